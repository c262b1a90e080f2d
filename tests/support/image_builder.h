// Synthetic TovakBIOS 6.0 images for tests, fuzz seeds, benchmarks and the
// sample tool.  No vendor image is used anywhere: every byte is laid down
// here, and the builder reports where it put everything (ImageFacts) so that
// tests compare against these facts instead of re-deriving them.
//
// Default image (ImageSpec{}): 512 KB, version 6.0, "*MRB*" level 1, a
// system module (type 0x5000) at least 64 KB long in the image, then the
// string (0x4029), item (0x40B5) and group (0x407F, narrow, with "$ml$"
// range table) modules, two carried modules, the four PE modules
// (0x4069, 0x407A, 0x407B, 0x407C), erased flash, and the boot area in the
// last 128 KB: boot extension with "FixupDescriptor" table and checksum byte,
// "BTZELVOARENA" arena (0x3010, 0x3011, 0x3012 modules), "*BS1",
// "MEMINITENTRYPOINT", "HTINITENTRYPOINT", "BootGDTtable", a boot block
// "FixupDescriptor" table, "*BBSS*" and "*MRB*"; 0x60 at size - 2.
//
// Every knob keeps the rest of the image valid, so one knob shows one
// refusal or edge case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A module carried through the image unchanged (any type word).
struct ExtraModuleSpec {
  uint16_t type = 0x4001;
  uint16_t loadOffset = 0;  // offset half of the load address
  std::string name = "EXTRA.BIN";
  std::vector<uint8_t> content;  // empty: some pseudo-random bytes
};

enum class MrbMarker { Upper, Lower, Missing };  // "*MRB*", "*mrb*", none
enum class GroupLayout { Narrow, Wide };         // "*GMAX6*" = wide

struct ImageSpec {
  // ---- Size and fixed bytes.
  uint32_t fileSize = 0x80000;  // any size; only the seven of the layout load
  uint8_t versionByte = 0x60;   // at fileSize - 2
  MrbMarker mrb = MrbMarker::Upper;
  uint8_t featureLevel = 1;  // byte behind "*MRB*" (3 and above refuse)

  // ---- Module chain.
  // Offset of the system module.  -1: the default of the size class
  // (128 KB: 0; 256 KB: 0x20000, or 0 with bbssFlag; 384 and 512 KB: 0;
  // 1 MB and above: fileSize - 0x80000).  Any other value is used as given
  // (e.g. 0x30000 or 0x50000, or a position off the 64 KB grid to get "no
  // system header on a 64 KB boundary").
  int64_t chainStart = -1;
  // The system module as laid down by the save: shorter than 64 KB in the
  // image (its area padded with 0xFF up to 0xFFFF bytes, then the sum byte).
  // Default false: the compressed module is made long enough that
  // h + c + 4 >= 0x10000, so the chain walk and the module search agree.
  bool smallSystemModule = false;
  bool storeOnly = false;  // every module "-lh0-" instead of "-lh5-"
  // The PE modules laid down without the end byte behind them, as images
  // saved by the original program have them: the next header then starts at
  // h + c + 2 from the PE module's header.
  bool peModulesWithoutEndByte = false;
  // Name in the system module header (the save writes the image's file name
  // there).  Empty: "TEST.BIN"; writeImageFile uses the file's base name.
  std::string systemModuleName;

  bool stringModule = true;  // 0x4029 "MLString.BIN" content
  bool itemModule = true;    // 0x40B5; without it the records live in the SystemSegment only
  bool groupModule = true;   // 0x407F
  GroupLayout groups = GroupLayout::Narrow;
  bool rangeTable = true;    // "$ml$" range table in the group module
  bool peModules = true;     // 0x4069, 0x407A, 0x407B, 0x407C
  // PE32 files to use for the four PE modules (same order as the types);
  // an empty path: the builder's own PE32 writer.
  std::array<std::string, 4> peFiles{};
  // Carried modules behind the setup modules (before the PE modules).
  std::vector<ExtraModuleSpec> extraModules{
      {0x4001, 0, "EXTBIOS.BIN", {}},
      {0x4002, 0, "LOGO.BIN", {}},
  };
  // Nothing behind the system module at all: the chain is followed at once
  // by 0xFF bytes (overrides the module switches above).
  bool onlySystemModule = false;

  // ---- Boot area (last 128 KB).
  bool bbss = true;                  // "*BBSS*" record present
  bool bbssFlag = false;             // 0x99 at record offset 26
  std::optional<uint16_t> bbssLimit;  // default: bytes from the boot area start to the end
  // Record offset 10: the boot block starts at size - 0x10000 + word.  The
  // boot block holds the arena and the boot records; the word must be a
  // multiple of 16 and at most 0x8800 (the boot records' searches reach
  // that far).
  uint16_t bootBlockWord = 0x8000;
  bool bs1 = true;
  uint8_t bs1Kind = 5;               // byte at "*BS1" + 5 (6, 7 choose the checksum modes)
  // Kind 6 puts the checksum at the end of the 64 KB "*BS1" lies in.  By
  // default such a record lies in the lower half of the last 128 KB; set this
  // to lay it in the top 64 KB like the other kinds, where that checksum place
  // is the version byte at size - 2 (the builder then leaves 0x60 there).
  bool bs1KindSixInTop64K = false;
  bool bootExtension = true;         // only where the last 128 KB has room for it
  bool arena = true;
  std::vector<uint16_t> arenaModuleTypes{0x3010, 0x3011, 0x3012};
  bool memInitEntry = true;          // "MEMINITENTRYPOINT" (boot extension and boot block)
  bool htInitEntry = true;
  bool bootGdt = true;               // "BootGDTtable" (boot extension and boot block)
  bool fixupInBootExtension = true;  // "FixupDescriptor" tables
  bool fixupInBootBlock = true;
  uint8_t fixupVersion = 0;          // V (0 accepted)
  uint8_t fixupFormat = 9;           // F (9 accepted)
  int8_t fixupCheckError = 0;        // added to the check byte C (0: correct)

  // ---- System segment content.
  std::string message = "TovakBIOS v6.00 Synthetic Test Board, built by the TARVEX6 tests";
  std::string dateText = "06/15/2001";  // 10 characters "MM/DD/YYYY"
  uint8_t setupLevelByte = 0x3F;         // byte two before "KcMoS"
  // The 8 stored (encoded) password bytes at 0xEC60; all zero: no password.
  std::array<uint8_t, 8> passwordBytes{0x8C, 0x46, 0x9A, 0x2E, 0x00, 0x00, 0x00, 0x00};
  bool autoTable = true;                 // 0xFFFF at 0xF863 without it
  bool pciNewLayout = true;              // 0xBB at 0xFE90
  bool cyrixTable = true;

  uint32_t seed = 1;  // pseudo-random filler
};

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
  uint32_t systemSumOffset = 0;      // the byte behind the system module area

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

// Builds the image into `image` (resized to recipe.fileSize).
ImageFacts buildImage(const ImageSpec& recipe, std::vector<uint8_t>& image);
// Builds the image and writes it to path; facts (optional) receive the facts.
bool writeImageFile(const std::string& path, const ImageSpec& recipe, ImageFacts* facts = nullptr);

// An ImageSpec of one of the seven sizes with the defaults of that size.
ImageSpec imageSpecForSize(uint32_t fileSize);
// The seven accepted file sizes, smallest first.
std::vector<uint32_t> imageSizes();

// One module archive as the module writer makes it (header, data, 0x00), for
// tests that want a single module.
std::vector<uint8_t> makeModuleArchive(const std::vector<uint8_t>& content, uint16_t type,
                                       const std::string& name, bool storeOnly = false);
