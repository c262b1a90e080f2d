// Shared pieces of the editor tests: a headless console that keeps the text
// and the attributes of the screen at every key read, and a fixture that
// opens a builder image of its own (its image state and setup model) so an
// editor runs on real segment bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../image/opened_image.h"
#include "image/layout.h"
#include "image_builder.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace editortest {

// The screen while a key byte was awaited.
struct Shot {
  std::vector<std::string> rows;  // design rows 1..25 at index 0..24, 80 characters
  std::array<std::array<uint16_t, kConsoleColumns>, kConsoleRows> attrs{};

  std::string text(int x, int y, int n) const { return rows[size_t(y - 1)].substr(size_t(x - 1), size_t(n)); }
  uint16_t attr(int x, int y) const { return attrs[size_t(y)][size_t(x)]; }
  bool has(const std::string& s) const {
    for (const std::string& r : rows)
      if (r.find(s) != std::string::npos) return true;
    return false;
  }
};

class ShotConsole : public HeadlessConsole {
 public:
  int nextByte() override {
    Shot s;
    s.rows = screenText();
    const ConsoleGrid& g = consoleGrid();
    for (int y = 0; y < kConsoleRows; ++y)
      for (int x = 0; x < kConsoleColumns; ++x) s.attrs[size_t(y)][size_t(x)] = g.cells[y][x].attr;
    shots.push_back(std::move(s));
    return HeadlessConsole::nextByte();
  }
  bool anyShotHas(const std::string& text) const {
    for (const Shot& s : shots)
      if (s.has(text)) return true;
    return false;
  }
  std::vector<Shot> shots;
};


struct Byte {
  size_t at;
  uint8_t value;
  bool operator==(const Byte&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Byte& b) {
  return o << std::hex << "0x" << b.at << "=0x" << unsigned(b.value) << std::dec;
}

// One key script of an editor: the bytes stored first, the keys, the bytes
// that differ afterwards and whether the run counts as a change.
struct KeyCase {
  const char* name;
  std::vector<Byte> stored;
  std::string keys;
  std::vector<Byte> after;
  bool modified;
};

// Field bytes of the recipes below.
constexpr uint16_t kRegisterDefault0Value = 0xF005;  // 8-bit entry, mask 0x00FF
constexpr uint16_t kRegisterDefault1Value = 0xF00C;  // 16-bit entry, mask 0xF0F0
constexpr uint16_t kAutoTable2Value = 0xF170;         // table 2, entry 0: 8-bit, mask 0x0F0F
constexpr uint16_t kPmTable1Value = 0xF345;           // table 1, entry 0: 8-bit, mask 0x00F3

// A customer string of control bytes, register values with bits outside
// their masks and high bytes in 8-bit entries, a length code that does not
// match the message.
inline ImageSpec fieldRecipe(uint32_t size) {
  ImageSpec recipe = imageSpecForSize(size);
  recipe.segmentBytes = {
      {layout::kCustomerString, 0xFF}, {layout::kCustomerString + 1, 0xFF}, {layout::kCustomerString + 2, 0x00},
      {layout::kCustomerString + 3, 0x00}, {layout::kCustomerString + 4, 0x07}, {layout::kCustomerString + 5, 0x00},
      {kRegisterDefault0Value, 0x95}, {kRegisterDefault0Value + 1, 0x02},
      {kRegisterDefault1Value, 0x95}, {kRegisterDefault1Value + 1, 0x5F},
      {kAutoTable2Value, 0x02}, {kAutoTable2Value + 1, 0x02},
      {kPmTable1Value, 0x46}, {kPmTable1Value + 1, 0x02},
      {layout::kMessageLengthCode, 0x4E},
  };
  return recipe;
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    initVideo();
    setConsoleBackend(&console);
  }
  void TearDown() override {
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }

  // Writes IMG.BIN from the recipe and opens it as the editor does; the
  // segment as loaded is kept in `before`.
  void load(ImageSpec recipe = imageSpecForSize(0x20000)) {
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    opened = openedimage::openImage(dir.path(), "IMG.BIN");
    ASSERT_EQ(opened->loaded.refusal, LoadRefusal::None);
    // -d: the date text of the segment is the one the editor shows and saves.
    if (dateOption)
      image().updateString =
          std::string(ByteView(image().systemSegment).cstr(layout::kDateText, layout::kDateTextLength));
    image().modified = false;
    before = image().systemSegment;
    console.shots.clear();
  }
  // The state of the opened image, handed to the editors.
  ImageState& image() { return opened->state; }
  SetupModel& model() { return opened->model; }
  // Puts bytes into the segment and takes them into `before`.
  void store(const std::vector<Byte>& bytes) {
    for (const Byte& b : bytes) image().systemSegment[b.at] = b.value;
    before = image().systemSegment;
  }
  // The segment bytes that differ from `before`, in offset order.
  std::vector<Byte> changes() {
    const std::vector<uint8_t>& seg = image().systemSegment;
    std::vector<Byte> out;
    for (size_t i = 0; i < seg.size(); ++i)
      if (i >= before.size() || seg[i] != before[i]) out.push_back({i, seg[i]});
    return out;
  }
  void keys(const std::string& script) { console.addKeys(script); }
  // Runs each case on a freshly opened image: every key is read and exactly
  // the expected bytes have changed.
  void expectCases(const std::function<void()>& editor, const std::vector<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(c.name);
      load();
      store(c.stored);
      keys(c.keys);
      editor();
      EXPECT_EQ(console.keysLeft(), 0u);
      EXPECT_EQ(changes(), c.after);
      EXPECT_EQ(image().modified, c.modified);
    }
  }

  std::string savedCwd = currentDir();
  TempDir dir;
  ShotConsole console;
  ImageFacts facts;
  std::unique_ptr<openedimage::Opened> opened;
  bool dateOption = false;  // the -d option the BIOS option editor is handed
  std::vector<uint8_t> before;
};

// Bytes of a text at an offset.
inline std::vector<Byte> textBytes(size_t at, const std::string& text) {
  std::vector<Byte> out;
  for (size_t i = 0; i < text.size(); ++i) out.push_back({at + i, uint8_t(text[i])});
  return out;
}

}  // namespace editortest
