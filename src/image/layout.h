// Layout facts of a TovakBIOS 6.0 image: accepted sizes, markers, module
// header fields, module type words and the fixed places of the F000 system
// segment.  Every reader and writer of image data takes its numbers from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "lzh/lzh_format.h"

namespace layout {

// ---- Sizes --------------------------------------------------------------
inline constexpr uint32_t kSizeUnit = 0x20000;  // one size class = 128 KB
struct SizeInfo {
  uint32_t fileSize;
  int8_t sizeClass;
  std::string_view sizeText;
};
inline constexpr std::array<SizeInfo, 7> kSizes{{
    {0x20000, 1, "1M Bits"},
    {0x40000, 2, "2M Bits"},
    {0x60000, 3, "3M Bits"},
    {0x80000, 4, "4M Bits"},
    {0x100000, 8, "8M Bits"},
    {0x200000, 16, "16M Bits"},
    {0x400000, 32, "32M Bits"},
}};
// The largest image: no input file of a command may be larger.
inline constexpr uint64_t kMaxImageSize = kSizes.back().fileSize;
// sizeClass of a file size; 0 when the size is not accepted.
inline constexpr int8_t sizeClassOf(uint64_t fileSize) {
  for (const auto& s : kSizes)
    if (s.fileSize == fileSize) return s.sizeClass;
  return 0;
}
inline constexpr std::string_view sizeTextOf(int8_t sizeClass) {
  for (const auto& s : kSizes)
    if (s.sizeClass == sizeClass) return s.sizeText;
  return {};
}

// ---- Fixed bytes and markers of the file --------------------------------
inline constexpr uint32_t kVersionByteFromEnd = 2;  // at file size - 2
inline constexpr uint8_t kVersionByte = 0x60;
inline constexpr std::string_view kMrbMarker = "*MRB*";
inline constexpr int kMaxFeatureLevel = 2;
inline constexpr std::string_view kBbssMarker = "*BBSS*";
inline constexpr std::string_view kBs1Marker = "*BS1";
inline constexpr std::string_view kArenaMarker = "BTZELVOARENA";
inline constexpr std::string_view kMemInitMarker = "MEMINITENTRYPOINT";
inline constexpr std::string_view kHtInitMarker = "HTINITENTRYPOINT";
inline constexpr std::string_view kBootGdtMarker = "BootGDTtable";
inline constexpr std::string_view kFixupMarker = "FixupDescriptor";
using lzhfmt::kLhMarker;
inline constexpr std::string_view kSetupLevelMarker = "KcMoS";
inline constexpr std::string_view kMultiLanguageMarker = "$ml$";
inline constexpr std::string_view kWideGroupMarker = "*GMAX6*";

// "*BBSS*" record, offsets from its first byte.
inline constexpr uint32_t kBbssBootExtensionOffset = 6;  // u16 LE
inline constexpr uint32_t kBbssBootBlockStart = 10;      // u16 LE, within the top 64 KB
inline constexpr uint32_t kBbssLimit = 12;               // u16 BE (high byte first)
inline constexpr uint32_t kBbssFlagOffset = 26;          // u8
inline constexpr uint8_t kBbssFlagValue = 0x99;
inline constexpr uint32_t kTop64K = 0x10000;

// ---- Module chain -------------------------------------------------------
inline constexpr uint32_t kChainAlignment = 0x10000;  // system header search step
inline constexpr uint32_t kMinSystemModuleLength = 0x10000;
inline constexpr int kChainEndFFCount = 6;  // six 0xFF bytes end the length walk
// The split layout: a 256 KB image whose chain starts at 0x20000 may hold a
// run of modules of its own from offset 0, in front of the chain.
inline constexpr uint32_t kSplitImageSize = 0x40000;
inline constexpr uint32_t kSplitChainStart = 0x20000;

// Module header fields: the LZH format's own (offsets from the module's first byte).
using lzhfmt::kHdrSize;
using lzhfmt::kHdrSum;
using lzhfmt::kHdrMethod;
using lzhfmt::kHdrMethodDigit;
using lzhfmt::kHdrPacked;
using lzhfmt::kHdrOriginal;
using lzhfmt::kHdrLoadOffset;
using lzhfmt::kHdrType;
using lzhfmt::kHdrAttribute;
using lzhfmt::kHdrLevel;
using lzhfmt::kHdrNameLength;
using lzhfmt::kHdrName;
using lzhfmt::kHdrPrefix;
using lzhfmt::kHdrFixedPart;
using lzhfmt::kModuleTrailer;
inline constexpr uint32_t kSystemModuleExtra = 1;  // and one more after the system module

// Module type words (the load segment of a module's header).  What each
// type is and how the load, the checks and the save treat it is the table
// of image/module_types.h.
inline constexpr uint16_t kTypeSystem = 0x5000;
inline constexpr uint16_t kTypeStrings = 0x4029;
inline constexpr uint16_t kTypeItems = 0x40B5;
inline constexpr uint16_t kTypeGroups = 0x407F;
inline constexpr uint16_t kTypePeMemInit = 0x4069;
inline constexpr uint16_t kTypePeHtInit = 0x407A;
inline constexpr uint16_t kTypePeFixup1 = 0x407B;
inline constexpr uint16_t kTypePeFixup2 = 0x407C;
inline constexpr std::array<uint16_t, 4> kTypesPe{kTypePeMemInit, kTypePeHtInit, kTypePeFixup1, kTypePeFixup2};
inline constexpr uint16_t kTypeArenaMemInit = 0x3010;
inline constexpr uint16_t kTypeArena3011 = 0x3011;
inline constexpr uint16_t kTypeArena3012 = 0x3012;

// Decompressed system module: E000 segment, then F000 segment.
inline constexpr uint32_t kSystemModuleSize = 0x20000;
inline constexpr uint32_t kSystemSegmentStart = 0x10000;  // in the decompressed module
inline constexpr uint32_t kSystemSegmentSize = 0x10000;
inline constexpr uint32_t kSystemSegmentSlack = 16;

// ---- Fixed places in the SystemSegment (F000:offset) ---------------------
inline constexpr uint16_t kCpuWord = 0x0018;
inline constexpr uint16_t kSetupLevelSearchStart = 0xE000;  // "KcMoS" searched up to 0xFFFF
inline constexpr uint16_t kMessageLengthCode = 0xE0C0;
inline constexpr uint16_t kMessageText = 0xE0C1;
inline constexpr int kMessageMaxLength = 79;
inline constexpr uint16_t kTimeoutTableStart = 0xE73C;
inline constexpr uint16_t kTimeoutTableEnd = 0xE749;
inline constexpr uint16_t kOptionBytesStart = 0xEC60;
inline constexpr uint16_t kOptionBytesEnd = 0xEC70;
inline constexpr uint16_t kDateText = 0xEC71;  // "MM/DD/YYYY"
inline constexpr int kDateTextLength = 10;
inline constexpr uint16_t kCyrixAreaStart = 0xECD0;
inline constexpr uint16_t kCyrixAreaEnd = 0xECD3;
inline constexpr uint16_t kTableDirectory = 0xF85C;  // first byte 0xBB: chipset tables present
inline constexpr uint8_t kTableDirectoryPresent = 0xBB;
inline constexpr uint16_t kSetupPageDirectoryPtr = 0xF85D;
inline constexpr uint16_t kRegisterDefaultTable = 0xF85F;
inline constexpr uint16_t kRegisterDefaultTable2 = 0xF861;
inline constexpr uint16_t kAutoTableStart = 0xF863;  // 0xFFFF: no auto table
inline constexpr uint16_t kAutoTableEnd = 0xF865;
inline constexpr uint16_t kRangeTablePosNoAuto = 0xF865;  // used when kAutoTableStart is 0xFFFF
inline constexpr uint16_t kRangeTablePosWithAuto = 0xF869;
inline constexpr uint16_t kFurtherTablesStart = 0xF867;
inline constexpr uint16_t kFurtherTablesEnd = 0xF86B;
inline constexpr uint16_t kPmTableStart = 0xFE74;
inline constexpr uint16_t kPmTableEnd = 0xFE76;
inline constexpr uint16_t kChipsetFlags = 0xFE7A;
inline constexpr uint16_t kPciRoutingStart = 0xFE90;
inline constexpr uint16_t kPciRoutingEnd = 0xFE9A;
inline constexpr uint16_t kShortDate = 0xFFF5;  // "MM/DD/YY"
inline constexpr int kShortDateLength = 8;

// Further fixed places of the information display and the table editors.
inline constexpr uint16_t kBiosVersionText = 0xE061;
inline constexpr uint16_t kBiosIdText = 0xECE0;
inline constexpr uint16_t kPassword = 0xEC60;  // 8 encoded bytes
inline constexpr int kPasswordLength = 8;
inline constexpr uint16_t kRetryCount = 0xEC68;
inline constexpr uint16_t kRevisionBase = 0xEC6E;   // 2 characters at base + index
inline constexpr uint16_t kRevisionIndex = 0xEC70;
inline constexpr uint16_t kCyrixTablePtr = 0xECD0;  // u16 offset of the register table
inline constexpr uint16_t kCyrixCount = 0xECD2;
inline constexpr uint16_t kCyrixPresent = 0xECD3;   // 0xAA: table present
inline constexpr uint8_t kCyrixPresentValue = 0xAA;
inline constexpr uint16_t kAutoTableNames = 0xF867;      // u16 offset of the name list
inline constexpr uint16_t kCyrixHeadingShown = 0xF868;   // non-zero: heading may be shown
inline constexpr uint16_t kCyrixHeadingControl = 0xF869;  // bit 7 CPU kind, bits 0..6 length
inline constexpr uint16_t kCyrixHeadingList = 0xF86A;     // u16 offset of the heading text
inline constexpr uint8_t kPciNewLayout = 0xBB;            // at kPciRoutingStart
inline constexpr uint16_t kPciSlotListPtr = 0xFE91;
inline constexpr uint16_t kPciPinTablePresent = 0xFE98;   // 0xAA: pin table present
inline constexpr uint16_t kPciPinTablePtr = 0xFE99;
inline constexpr uint16_t kPowerOnDelay = 0xFEA8;         // u16
inline constexpr uint16_t kDefaultColors = 0xFEAA;        // setup low nibble, post high nibble
inline constexpr uint16_t kPostColorOption = 0xFEAB;      // bit 0
inline constexpr uint16_t kCustomerString = 0xFF43;
inline constexpr int kCustomerStringLength = 16;
inline constexpr uint16_t kPciDisplayOption = 0xFFE9;     // bit 1
inline constexpr uint16_t kKeylockOptions = 0xFFEC;       // bits 3, 6, 7

}  // namespace layout
