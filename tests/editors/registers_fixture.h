// Shared pieces of the register editor tests: an image state of the test's
// own with the system segment of the default builder image, a console that notes where the
// cursor cell is at every key read, and writers for small register tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../tui/widget_support.h"
#include "image/layout.h"
#include "image_builder.h"
#include "image/image_state.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace regtest {

inline const std::string kEsc = keyseq::Esc, kTab = keyseq::Tab, kEnter = keyseq::Enter;
inline const std::string kRight = keyseq::Right, kLeft = keyseq::Left, kUp = keyseq::Up, kDown = keyseq::Down;
inline const std::string kPgDn = keyseq::PgDn, kPgUp = keyseq::PgUp, kCtrlA = keyseq::CtrlA;


using Cursor = std::pair<int, int>;

// The cursor cell: the cell with background 7 inside the editor window.
inline std::pair<int, int> cursorCell() {
  for (int y = 5; y <= 21; ++y)
    for (int x = 15; x <= 66; ++x)
      if (((attributeAt(x, y) >> 4) & 7) == 7) return {x, y};
  return {-1, -1};
}

// Offsets at which two byte strings differ (compared up to the shorter).
inline std::vector<size_t> differingOffsets(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) out.push_back(i);
  return out;
}

// Keeps the screen text, the cursor cell and the cell attributes each time a
// key is awaited (the scan code of an extended key is not a key of its own).
struct CursorConsole : CapturingConsole {
  CursorConsole() {
    wholeKeys = true;
    cursorOf = cursorCell;
  }
};

struct Entry {
  uint8_t flags;
  uint16_t index, mask, value;
};

inline const ImageFacts& defaultFacts() {
  static ImageFacts facts = [] {
    std::vector<uint8_t> bytes;
    return buildImage(ImageSpec{}, bytes);
  }();
  return facts;
}

class RegisterEditorTest : public ::testing::Test {
 public:
  RegisterEditorTest() : image(ownImage) {}
  // The tests that run the main loop hand the session's state.
  explicit RegisterEditorTest(ImageState& state) : image(state) {}

  void SetUp() override {
    reset();
  }
  // A fresh console, grid and segment for the next case of a table.
  void reset() {
    console = CursorConsole();
    resetConsoleGrid();
    videoBase = kMonochromeVideoBase;
    setConsoleBackend(&console);
    image.modified = false;
    image.systemSegment = defaultFacts().systemSegment;
    image.systemSegment.resize(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
    // As the load sets them for the default image: the last table of each
    // directory.
    image.autoTableIndex = 2;
    image.pmTableIndex = 1;
    image.cpuWord = 8;
  }
  void TearDown() override {
    setConsoleBackend(nullptr);
  }
  void keys(const std::string& script) { console.addKeys(script); }
  // The segment without its spare bytes, so a read past offset 0xFFFF is a
  // read outside the buffer (the sanitizer build shows it).
  void exactSegment() { image.systemSegment.resize(layout::kSystemSegmentSize); }

  std::vector<uint8_t>& seg() { return image.systemSegment; }
  void put8(size_t at, uint8_t v) { seg()[at] = v; }
  void put16(size_t at, uint16_t v) {
    seg()[at] = uint8_t(v);
    seg()[at + 1] = uint8_t(v >> 8);
  }
  uint16_t get16(size_t at) const { return uint16_t(image.systemSegment[at] | image.systemSegment[at + 1] << 8); }
  void putEntries(size_t at, const std::vector<Entry>& entries) {
    for (size_t i = 0; i < entries.size(); ++i) {
      put8(at + 7 * i, entries[i].flags);
      put16(at + 7 * i + 1, entries[i].index);
      put16(at + 7 * i + 3, entries[i].mask);
      put16(at + 7 * i + 5, entries[i].value);
    }
  }
  // Makes `entries` the register default table, at 0xF000.
  void registerDefaults(const std::vector<Entry>& entries, size_t at = 0xF000) {
    putEntries(at, entries);
    put16(layout::kRegisterDefaultTable, uint16_t(at));
    put16(layout::kRegisterDefaultTable2, uint16_t(at + 7 * entries.size()));
  }
  // The bytes that differ from `before`, as offsets.
  std::vector<size_t> changedOffsets(const std::vector<uint8_t>& before) const {
    return differingOffsets(before, image.systemSegment);
  }
  static std::string row(const std::string& screen, int y) { return widgettest::rowOf(screen, y); }

  ImageState ownImage;
  ImageState& image;  // the state the editors are handed
  CursorConsole console;
};

}  // namespace regtest
