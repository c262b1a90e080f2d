// Hand-made setup structures in an image state of the fixture's own: item
// records, pages, a main-menu list and texts, written where the setup
// directory points, and the setup model over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/layout.h"
#include "image/setup_model.h"
#include "image/image_state.h"
#include "test_support.h"

struct ItemSpec {
  std::string name;
  uint16_t groupWord = 0;
  uint16_t flags = 0;
  uint16_t valueNames = 0;  // offset of a value-name table (0 = none)
  uint16_t minimum = 0;
  uint16_t maximum = 1;
  uint8_t level = 0;
  uint16_t nameWord = 0;  // used instead of name when set (a string id, say)
};

class SetupFixture {
 public:
  // Fresh buffers: the item store is the system segment unless
  // ownItemStore is given.
  explicit SetupFixture(bool ownItemStore = false) {
    state.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
    state.itemStoreShared = !ownItemStore;
    if (ownItemStore) state.itemStore.assign(0x10000 + 16, 0);
    state.groupLimit = 32;
    state.setupLevel = 0x7F;
    state.setupDirectoryOffset = layout::kTableDirectory;
  }
  SetupFixture(const SetupFixture&) = delete;
  SetupFixture& operator=(const SetupFixture&) = delete;

  ImageState state;         // the buffers the structure is written into
  SetupModel model{state};  // the setup model over them

  std::vector<uint8_t>& sys() { return state.systemSegment; }
  std::vector<uint8_t>& items() { return state.items(); }

  // Writes bytes into the system segment text area; returns their offset.
  uint16_t text(const std::string& bytes, bool terminate = true) {
    const uint16_t at = textPos_;
    for (char c : bytes) sys()[textPos_++] = uint8_t(c);
    if (terminate) sys()[textPos_++] = 0;
    return at;
  }

  void beginPage() { pageStart_ = recordPos_; }
  void endPage(uint16_t stringTable = 0) { pages_.push_back({pageStart_, recordPos_, stringTable}); }

  uint16_t item(const ItemSpec& s) {
    const uint16_t r = recordPos_;
    recordPos_ += SetupItemRecord::kSize;
    const uint16_t nameWord = s.nameWord ? s.nameWord : text(s.name);
    put(items(), r + SetupItemRecord::kFlags, s.flags);
    put(sys(), r + SetupItemRecord::kName, nameWord);
    if (!state.itemStoreShared) put(items(), r + SetupItemRecord::kName, nameWord);
    items()[r + SetupItemRecord::kLevel] = s.level;
    put(sys(), r + SetupItemRecord::kValueNames, s.valueNames);
    if (!state.itemStoreShared) put(items(), r + SetupItemRecord::kValueNames, s.valueNames);
    put(items(), r + SetupItemRecord::kMinimum, s.minimum);
    put(items(), r + SetupItemRecord::kMaximum, s.maximum);
    put(items(), r + SetupItemRecord::kGroupWord, s.groupWord);
    return r;
  }

  // A main-menu line opening group g with the given text (or a text offset).
  uint16_t menuLine(uint8_t group, const std::string& label) { return menuLineAt(group, text(label)); }
  uint16_t menuLineAt(uint8_t group, uint16_t textOffset) {
    menu_.push_back({group, textOffset});
    return uint16_t(kMenuBase + 3 * (menu_.size() - 1));
  }

  // Writes the page table, the main-menu list and the directory word.
  void finish(uint16_t menuStringTable = 0) {
    uint16_t at = kPageTableBase;
    for (const Page& p : pages_) {
      put(sys(), at, p.first);
      put(sys(), at + 2, p.end);
      at += kPageEntrySize;
    }
    put(sys(), at, kPageTableEnd);
    put(sys(), at + 2, kMenuBase);
    put(sys(), at + 4, uint16_t(kMenuBase + 3 * menu_.size()));
    put(sys(), at + kStringListOffset, kStringListBase);
    for (size_t k = 0; k < pages_.size(); ++k) put(sys(), kStringListBase + 4 * k, pages_[k].stringTable);
    put(sys(), kStringListBase + 4 * pages_.size(), menuStringTable);
    for (size_t i = 0; i < menu_.size(); ++i) {
      sys()[kMenuBase + 3 * i] = menu_[i].group;
      put(sys(), kMenuBase + 3 * i + 1, menu_[i].text);
    }
    sys()[layout::kTableDirectory] = layout::kTableDirectoryPresent;
    put(sys(), layout::kSetupPageDirectoryPtr, kPageTableBase);
  }

  // finish, then the build of a load.
  SetupFit build(uint16_t menuStringTable = 0) {
    finish(menuStringTable);
    model.resetSetupModel();
    SetupFit fit = model.buildSetupModel();
    if (fit == SetupFit::Fits) fit = model.buildTree();
    return fit;
  }

  // A "$ml$" marked string table position in the system segment.
  uint16_t multiLanguageTable() {
    text("$ml$", false);
    return text("T");
  }

  static void put(std::vector<uint8_t>& b, size_t at, uint16_t v) { storeU16le(b, at, v); }

  static constexpr uint16_t kPageTableBase = 0xA000;
  static constexpr uint16_t kStringListBase = 0xA800;
  static constexpr uint16_t kMenuBase = 0xB000;

 private:
  struct Page {
    uint16_t first, end, stringTable;
  };
  struct MenuRec {
    uint8_t group;
    uint16_t text;
  };
  uint16_t textPos_ = 0x1000;
  uint16_t recordPos_ = 0x4000;
  uint16_t pageStart_ = 0x4000;
  std::vector<Page> pages_;
  std::vector<MenuRec> menu_;
};

// Group words.
inline uint16_t narrowGroup(unsigned parent, unsigned order, unsigned owned) {
  return uint16_t(parent | order << 5 | owned << 11);
}
inline uint16_t wideGroup(unsigned parent, unsigned order, unsigned owned) {
  return uint16_t(parent | order << 6 | owned << 10);
}

// The grid as text: one line per row, the names of the columns in use joined
// by '|', '.' for an empty cell; trailing empty cells left out.
inline std::vector<std::string> gridText(SetupModel& model) {
  std::vector<std::string> rows;
  for (int r = 0; r < model.st().rowCount; ++r) {
    int last = -1;
    for (int c = 0; c < kTreeColumns; ++c)
      if (model.grid.at(r, c).entry) last = c;
    std::string line;
    for (int c = 0; c <= last; ++c) {
      if (c) line += '|';
      const int e = model.grid.at(r, c).entry;
      line += e ? model.entryNameText(e) : ".";
    }
    rows.push_back(line);
  }
  return rows;
}
