// The recipe of a synthetic image (see image_builder.h): the size, the
// fixed bytes, the module chain, the boot area and the system segment
// content, one knob per refusal or edge case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A logo as the logo modules hold it (0x4002 beside the power-on text,
// 0x4000 full screen): a 16-colour bitmap, or VGA text cells of 8 x 14
// pixels with bytes behind them.  Pixels, palette and attributes are
// pseudo-random from the seed, every palette colour a different one.
// logoModule (image_builder.h) makes the extra module that holds one.
enum class LogoLayout { Bitmap, Cells };
struct LogoSpec {
  LogoLayout layout = LogoLayout::Bitmap;
  uint16_t width = 136, height = 84;  // pixels of a bitmap (width a multiple of 8); cells of the cell form
  size_t trailing = 0;                // bytes behind the cells
  std::array<uint8_t, 4> signature{'T', 'X', 'L', 'G'};  // the bitmap's first four bytes
};
// The small logo of 17 x 6 cells with 70 bytes behind them (1,602 bytes),
// the 136 x 84 bitmap (5,772 bytes) and the 640 x 480 full-screen picture
// (153,660 bytes).
inline LogoSpec cellLogo() { return {LogoLayout::Cells, 17, 6, 70, {}}; }
inline LogoSpec smallBitmapLogo() { return {}; }
inline LogoSpec fullScreenLogo() { return {LogoLayout::Bitmap, 640, 480, 0, {'T', 'X', 'F', 'S'}}; }

// A module carried through the image unchanged (any type word).
struct ExtraModuleSpec {
  uint16_t type = 0x4001;
  uint16_t loadOffset = 0;  // offset half of the load address
  std::string name = "EXTRA.BIN";
  std::vector<uint8_t> content;  // empty: some pseudo-random bytes (logoModule: a logo)
};

enum class MrbMarker { Upper, Lower, Missing };  // "*MRB*", "*mrb*", none
enum class GroupLayout { Narrow, Wide };         // "*GMAX6*" = wide

// A setup structure of the recipe's own (ImageSpec::setupItems): items on
// pages, their value names, and the main-menu lines.  Page 1 is the
// multi-language page (names and value names in the string module); page 2
// lies in a single-language range of the range table.
struct SetupValueSpec {
  std::string text;
  bool selectable = true;
};
struct SetupItemSpec {
  int page = 0;            // 0 .. kMaxSetupPages - 1
  std::string storedName;  // bytes as stored (may carry ':' and a control byte)
  std::string name;        // effective name
  uint16_t flags = 0;
  uint8_t level = 0;
  std::vector<SetupValueSpec> values;
  uint16_t min = 0, max = 0;
  uint8_t parent = 0, order = 0, owned = 0;
  uint16_t biosMask = 0x0003, setupMask = 0x0003;
  uint8_t biosValue = 0, setupValue = 0;
  // The default words as stored, in place of value << lowest mask bit (as
  // boards in the field have them: bits below the mask, a value above the
  // maximum, a word under an empty mask).
  std::optional<uint16_t> biosWord, setupWord;
};
struct SetupMenuSpec {
  uint8_t group;
  std::string text;
  bool reference;  // the text as a 0x15 reference into the string module
};
inline constexpr size_t kMaxSetupPages = 8;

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
  // The system module's bytes in front of the F000 segment are real-looking
  // code and tables (fieldLikeCode) instead of pseudo-random filler.
  bool fieldLikeSystemModule = false;
  // The PE modules laid down without the end byte behind them, as images in
  // the field carry them: the next header then starts at h + c + 2 from the
  // PE module's header.
  bool peModulesWithoutEndByte = false;
  // Name in the system module header (the save writes the image's file name
  // there).  Empty: "TEST.BIN"; writeImageFile uses the file's base name.
  std::string systemModuleName;

  bool stringModule = true;  // 0x4029 "MLString.BIN" content
  bool itemModule = true;    // 0x40B5; without it the records live in the SystemSegment only
  bool groupModule = true;   // 0x407F
  // Wide needs the group module and an image of 256 KB or more (buildImage
  // refuses it otherwise: the load would read the records narrow).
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
  // The split layout: modules laid down header to header from offset 0, in
  // front of the chain (which must then start at 0x20000 or later).  The
  // setup modules of the types named in setupModulesInLowRun (0x4029,
  // 0x40B5, 0x407F) go first into that run instead of into the chain.
  std::vector<ExtraModuleSpec> lowRunModules;
  std::vector<uint16_t> setupModulesInLowRun;
  // Bytes laid down behind the last module (behind its end byte), before
  // the erased flash: what a flash tool leaves when it writes a shorter
  // chain over a longer one (e.g. FF 2E 00 and a few bytes of packed data).
  std::vector<uint8_t> unusedTail;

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
  // The word at "*BBSS*" + 6 as given, with no boot extension area laid
  // down (e.g. 0x6000 on a 256 KB image whose chain runs past 0x26000, so
  // that the place it names lies inside the chain).
  std::optional<uint16_t> bbssExtensionWord;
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
  bool setupLevelMarker = true;          // "KcMoS" in the system segment
  // The 8 stored (encoded) password bytes at 0xEC60; all zero: no password.
  std::array<uint8_t, 8> passwordBytes{0x8C, 0x46, 0x9A, 0x2E, 0x00, 0x00, 0x00, 0x00};
  bool autoTable = true;                 // 0xFFFF at 0xF863 without it
  bool pciNewLayout = true;              // 0xBB at 0xFE90
  bool cyrixTable = true;
  // The setup structure; empty: the one of the tests (three pages, groups of
  // three levels, every kind of item).  Pages of a structure given here are
  // laid down one after another.
  std::vector<SetupItemSpec> setupItems;
  std::vector<SetupMenuSpec> mainMenuLines;
  // Bytes of the F000 segment laid over everything above, as images from the
  // field have them (a customer string of control bytes, register values with
  // bits outside their masks, a message length code that does not match).
  std::vector<std::pair<uint16_t, uint8_t>> segmentBytes;

  uint32_t seed = 1;  // pseudo-random filler
};
