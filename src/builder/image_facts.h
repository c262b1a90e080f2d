// What the image builder laid down and where (see image_builder.h): the
// chain, the markers and records of the boot area, the content and the
// setup structure, for tests to compare against.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One module as laid down in the image.
struct ModuleFacts {
  uint32_t offset = 0;        // file offset of the header
  uint32_t length = 0;        // bytes in the image: h + c + 3 (+1 for 0x5000, h + c + 2 without end byte)
  uint8_t headerSize = 0;     // h
  uint32_t packedSize = 0;    // c
  uint32_t originalSize = 0;  // u
  uint16_t type = 0;
  uint16_t loadOffset = 0;
  std::string name;
  char method = '5';              // '5' or '0'
  std::vector<uint8_t> content;   // the uncompressed content
};

struct SetupItemFacts {
  uint16_t offset = 0;  // record offset R
  std::string name;     // effective name ("" for an empty name)
  uint16_t flags = 0;
  uint8_t parentGroup = 0, order = 0, ownedGroup = 0;
  bool multiLanguage = false;  // name and value names come from the StringStore
  std::vector<std::string> valueNames;
  std::vector<bool> valueSelectable;
};
struct SetupPageFacts {
  uint16_t first = 0, end = 0;  // record range
  uint16_t stringTable = 0;
  bool multiLanguage = false;  // "$ml$" in front of its string table
};
struct MainMenuFacts {
  uint16_t offset = 0;       // of the MainMenuRecord
  uint8_t group = 0;         // byte 0
  uint16_t textOffset = 0;   // T
  bool reference = false;    // 0x15 at T + 1
  std::string text;          // effective text ("" when empty; "DUMMY" shown for group 0)
};
struct RangeFacts {
  uint16_t start = 0, end = 0;
  uint16_t s = 0, t = 0;
  bool hasTable = false;
};

// One entry of a "FixupDescriptor" table and the file offset it targets.
struct FixupEntryFacts {
  int64_t table = -1;  // offset of the table's marker
  bool bootExtension = false;  // table of the boot extension (else boot block)
  int kind = 0;
  uint16_t x = 0;
  uint8_t y = 0;
  int64_t target = -1;  // file offset A
};

struct ImageFacts {
  bool ok = false;
  std::string error;  // why the build failed (ok false)

  uint32_t fileSize = 0;
  int8_t sizeClass = 0;

  // ---- Chain, as the load measures it.
  uint32_t chainStart = 0;
  uint32_t systemModuleLength = 0;
  uint32_t otherModulesLength = 0;
  uint32_t chainEnd = 0;  // systemModuleLength + otherModulesLength
  uint32_t bootBlockOffset = 0;
  uint32_t bootBlockLength = 0;
  std::vector<ModuleFacts> modules;  // in chain order; modules[0] is the system module
  std::vector<ModuleFacts> lowRunModules;  // the split layout's run from offset 0, in order
  uint32_t lowRunEnd = 0;                  // behind its last module
  uint32_t systemSumOffset = 0;      // the byte behind the system module area
  uint32_t unusedTailOffset = 0;     // of the recipe's unusedTail (its length is the recipe's)

  // ---- Markers and records (file offsets; -1 = not present).
  int64_t mrbOffset = -1;
  int64_t bbssOffset = -1;
  uint16_t bbssBootExtensionWord = 0;  // record offset 6
  uint16_t bbssBootBlockWord = 0;      // record offset 10
  uint16_t bbssLimit = 0;
  bool bbssFlag = false;
  int64_t bs1Offset = -1;
  uint8_t bs1Kind = 0;
  int64_t bootExtensionOffset = -1;  // B + w'
  uint16_t bootExtensionLength = 0;  // word at area + 10
  int64_t bootExtensionChecksumOffset = -1;  // B + P
  int64_t arenaMarkerOffset = -1;
  int64_t arenaStart = -1, arenaEnd = -1;  // file offsets
  std::vector<ModuleFacts> arenaModules;
  std::vector<int64_t> memInitOffsets;  // each "MEMINITENTRYPOINT"
  std::vector<int64_t> htInitOffsets;
  std::vector<int64_t> bootGdtOffsets;
  std::vector<int64_t> fixupTableOffsets;  // each "FixupDescriptor"
  std::vector<FixupEntryFacts> fixupEntries;  // every entry of those tables
  int64_t imageChecksumOffset = -1;  // E of the image checksum (s at E, adjust at E + 1)
  int checksumMode = 0;

  // ---- Content.
  std::vector<uint8_t> systemModule;   // 128 KB decompressed
  std::vector<uint8_t> systemSegment;  // its upper 64 KB
  std::vector<uint8_t> stringStore;    // empty without the module
  std::vector<uint8_t> itemStore;      // empty without the module
  std::vector<uint8_t> groupModule;    // decompressed 0x407F, empty without it
  std::array<std::vector<uint8_t>, 4> peImages;  // the PE32 files put into the PE modules

  // ---- Setup structure (offsets in the SystemSegment / ItemStore).
  uint16_t setupPageDirectory = 0;  // D, the word at 0xF85D
  uint16_t stringTableList = 0;     // S
  std::vector<SetupPageFacts> pages;
  uint16_t mainMenuStart = 0, mainMenuEnd = 0;
  bool mainMenuMultiLanguage = false;
  std::vector<SetupItemFacts> items;
  std::vector<MainMenuFacts> mainMenu;
  int64_t rangeTableOffset = -1;  // P in the group module
  std::vector<RangeFacts> ranges;
  uint8_t setupLevel = 0;  // as the load derives it from the byte before "KcMoS"
  int64_t setupLevelMarkerOffset = -1;  // of "KcMoS" in the SystemSegment

  // ---- System segment tables.
  uint16_t registerDefaultStart = 0, registerDefaultEnd = 0;
  uint16_t autoTableStart = 0xFFFF, autoTableEnd = 0;
  uint16_t pmTableStart = 0, pmTableEnd = 0;
  uint16_t cyrixTable = 0;
  uint16_t pciSlotList = 0, pciPinTable = 0;
};
