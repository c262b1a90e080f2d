// The state of a loaded image the image layer works on: its module chain
// (ModuleChain, with the chain facts), its size class, the edited values, the
// buffers decoded from it and the facts of its setup structure.  The shell
// keeps one inside its session; tests and tools make their own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "image/chain.h"
#include "image/layout.h"

struct MultiLanguageRange {
  uint32_t start = 0xFFFF;
  uint32_t end = 0xFFFF;
  bool hasTable = false;
};

inline constexpr int kMultiLanguageRangeCount = 10;
inline constexpr int kMaxGroupNumbers = 64;

struct ImageState {
  int8_t sizeClass = 0;

  // The module chain of the image (as loaded, or as the last module edit or
  // save left it), with its facts (chainStart, chainEnd, the boot block):
  // the one copy of them every reader of the state reads.
  ModuleChain moduleChain;

  // ---- Edit state.
  bool modified = false;
  std::string updateString;  // BIOS date text "MM/DD/YYYY"
  std::string messageText;   // sign-on message, at most 79 characters
  uint8_t pmTableIndex = 0;
  uint8_t autoTableIndex = 0;
  uint16_t cpuWord = 0;

  // ---- Buffers.  itemStoreShared: the item store is the system segment.
  std::vector<uint8_t> systemSegment;  // 64 KB + 16 slack
  // The decoded system BIOS module (128 KB); the save packs its lower half
  // with the systemSegment, never a work file another run may have rewritten.
  std::vector<uint8_t> systemModule;
  // The image as loaded (after a save: as saved), the load's mapping of the
  // file itself where it made one.  The save writes "BACKUP.BIN" from it and
  // rebuilds from it; before it writes over the mapped file it takes a copy,
  // so a failed save that already wrote over the image file cannot spoil a
  // second try or the backup.
  HeldBytes imageBytes;
  // The offsets of the modules of imageBytes whose content the load found
  // not matching their CRC, so the save need not unpack them again to know;
  // none: not known (after a save).
  std::optional<std::vector<uint32_t>> loadedDamage;
  // What the image file held when it was loaded (size, time and a hash of
  // the bytes as loaded, taken at the load): a save in place compares the
  // file on disk with it first.  The mapping can't tell: it shows what
  // another program wrote into the file.
  FileStamp imageStamp;
  std::vector<uint8_t> stringStore;    // module size + 16, or empty
  std::vector<uint8_t> itemStore;      // module size + 16, unless shared
  bool itemStoreShared = false;
  bool hasStringStore = false;

  // ---- Set by the save; reset by each load.
  uint32_t newSystemModuleLength = 0;

  // ---- Module edits (src/image/modules.h) not saved yet: the whole image
  // with its changed chain, which the save rebuilds from in place of the
  // file.  Empty: no module was changed.  moduleChain describes it.
  std::vector<uint8_t> editedImage;

  // ---- Setup-structure facts.
  uint32_t setupDirectoryOffset = layout::kTableDirectory;
  int entryCount = 1;
  uint8_t groupLimit = 32;
  bool wideGroups = false;
  uint8_t setupLevel = 0;
  std::array<MultiLanguageRange, kMultiLanguageRangeCount> multiLanguageRanges{};
  std::array<int, kMaxGroupNumbers> groupUsed{};
  uint8_t levelCount = 0;
  int rowCount = 0;
  uint8_t menuOrderCounter = 0;
  // Group orders as loaded where the build numbered a narrow group's members
  // 0, 1, 2 ... in the buffers (record offset, order), and the groups a move
  // has numbered anew since the load.  The save writes the loaded orders of
  // every group no move touched (LoadedGroupOrders in setup_model.h).
  std::vector<std::pair<uint16_t, uint8_t>> loadedOrders;
  std::array<bool, kMaxGroupNumbers> groupsRenumbered{};


  // The item store as the setup code reads it (the system segment when shared).
  std::vector<uint8_t>& items() { return itemStoreShared ? systemSegment : itemStore; }
  const std::vector<uint8_t>& items() const { return itemStoreShared ? systemSegment : itemStore; }
};
