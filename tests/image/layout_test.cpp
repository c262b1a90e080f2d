// Every constant of image/layout.h against its literal value.  The builder
// and most tests read the same constants as the code under test, so a wrong
// value there would go unnoticed everywhere else; this table is the one
// place that holds the numbers as the image format has them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "image/layout.h"

namespace {

// The rows pair a constant's value as the header gives it with the same value written out by hand,
// plus a name for the failure message. Two macros build the rows, one for numbers and one for
// marker texts, and each table is walked by a single loop. A last test checks the image sizes and
// module types through the header's lookup functions, with inputs that must be found and inputs
// that must not. The tables are filled by hand, so a new constant is checked only once it has a
// row here.
struct PinnedNumber {
  const char* name;
  int64_t value;
  // Must stay a written-out number; taking it from another layout constant would let both sides
  // change together.
  int64_t literal;
};
struct PinnedText {
  const char* name;
  // A view compares by length and characters, so a marker with one character too many or too few
  // fails as well.
  std::string_view value;
  std::string_view literal;
};

// The argument is used twice: as text for the name, and pasted behind layout:: for the value. That
// is why an indexed element or a size() call works as well as a plain name. The casts bring
// constants of different types to one signed type, so a single array and a single comparison serve
// them all.
#define PIN(constant, literal) PinnedNumber{#constant, int64_t(layout::constant), int64_t(literal)}
#define PIN_TEXT(constant, literal) PinnedText{#constant, layout::constant, literal}

}  // namespace

TEST(Layout, EveryNumberHasItsLiteralValue) {
  // Some places appear under two names, such as 0xEC60 for both kOptionBytesStart and kPassword.
  // Each name keeps its own row, because a change to one need not reach the other.
  const PinnedNumber numbers[] = {
      // Sizes and fixed bytes.
      PIN(kSizeUnit, 0x20000),
      PIN(kMaxImageSize, 0x400000),
      PIN(kVersionByteFromEnd, 2),
      PIN(kVersionByte, 0x60),
      PIN(kMaxFeatureLevel, 2),
      // "*BBSS*" record.
      PIN(kBbssBootExtensionOffset, 6),
      PIN(kBbssBootBlockStart, 10),
      PIN(kBbssLimit, 12),
      PIN(kBbssFlagOffset, 26),
      PIN(kBbssFlagValue, 0x99),
      PIN(kTop64K, 0x10000),
      // Module chain.
      PIN(kChainAlignment, 0x10000),
      PIN(kMinSystemModuleLength, 0x10000),
      PIN(kChainEndFFCount, 6),
      // Module header fields.
      PIN(kHdrSize, 0),
      PIN(kHdrSum, 1),
      PIN(kHdrMethod, 2),
      PIN(kHdrMethodDigit, 5),
      PIN(kHdrPacked, 7),
      PIN(kHdrOriginal, 11),
      PIN(kHdrLoadOffset, 15),
      PIN(kHdrType, 17),
      PIN(kHdrAttribute, 19),
      PIN(kHdrLevel, 20),
      PIN(kHdrNameLength, 21),
      PIN(kHdrName, 22),
      PIN(kHdrPrefix, 2),
      PIN(kHdrFixedPart, 22),
      PIN(kModuleTrailer, 1),
      PIN(kSystemModuleExtra, 1),
      // Module type words.
      PIN(kTypeSystem, 0x5000),
      PIN(kTypeStrings, 0x4029),
      PIN(kTypeItems, 0x40B5),
      PIN(kTypeGroups, 0x407F),
      PIN(kTypesPe[0], 0x4069),
      PIN(kTypesPe[1], 0x407A),
      PIN(kTypesPe[2], 0x407B),
      PIN(kTypesPe[3], 0x407C),
      PIN(kTypesPe.size(), 4),
      PIN(kTypeArenaMemInit, 0x3010),
      PIN(kTypeArena3011, 0x3011),
      PIN(kTypeArena3012, 0x3012),
      // Decompressed system module.
      PIN(kSystemModuleSize, 0x20000),
      PIN(kSystemSegmentStart, 0x10000),
      PIN(kSystemSegmentSize, 0x10000),
      PIN(kSystemSegmentSlack, 16),
      // Fixed places of the F000 segment.
      PIN(kCpuWord, 0x0018),
      PIN(kSetupLevelSearchStart, 0xE000),
      PIN(kMessageLengthCode, 0xE0C0),
      PIN(kMessageText, 0xE0C1),
      PIN(kMessageMaxLength, 79),
      PIN(kTimeoutTableStart, 0xE73C),
      PIN(kTimeoutTableEnd, 0xE749),
      PIN(kOptionBytesStart, 0xEC60),
      PIN(kOptionBytesEnd, 0xEC70),
      PIN(kDateText, 0xEC71),
      PIN(kDateTextLength, 10),
      PIN(kCyrixAreaStart, 0xECD0),
      PIN(kCyrixAreaEnd, 0xECD3),
      PIN(kTableDirectory, 0xF85C),
      PIN(kTableDirectoryPresent, 0xBB),
      PIN(kSetupPageDirectoryPtr, 0xF85D),
      PIN(kRegisterDefaultTable, 0xF85F),
      PIN(kRegisterDefaultTable2, 0xF861),
      PIN(kAutoTableStart, 0xF863),
      PIN(kAutoTableEnd, 0xF865),
      PIN(kRangeTablePosNoAuto, 0xF865),
      PIN(kRangeTablePosWithAuto, 0xF869),
      PIN(kFurtherTablesStart, 0xF867),
      PIN(kFurtherTablesEnd, 0xF86B),
      PIN(kPmTableStart, 0xFE74),
      PIN(kPmTableEnd, 0xFE76),
      PIN(kChipsetFlags, 0xFE7A),
      PIN(kPciRoutingStart, 0xFE90),
      PIN(kPciRoutingEnd, 0xFE9A),
      PIN(kShortDate, 0xFFF5),
      PIN(kShortDateLength, 8),
      // Places of the information display and the table editors.
      PIN(kBiosVersionText, 0xE061),
      PIN(kBiosIdText, 0xECE0),
      PIN(kPassword, 0xEC60),
      PIN(kPasswordLength, 8),
      PIN(kRetryCount, 0xEC68),
      PIN(kRevisionBase, 0xEC6E),
      PIN(kRevisionIndex, 0xEC70),
      PIN(kCyrixTablePtr, 0xECD0),
      PIN(kCyrixCount, 0xECD2),
      PIN(kCyrixPresent, 0xECD3),
      PIN(kCyrixPresentValue, 0xAA),
      PIN(kAutoTableNames, 0xF867),
      PIN(kCyrixHeadingShown, 0xF868),
      PIN(kCyrixHeadingControl, 0xF869),
      PIN(kCyrixHeadingList, 0xF86A),
      PIN(kPciNewLayout, 0xBB),
      PIN(kPciSlotListPtr, 0xFE91),
      PIN(kPciPinTablePresent, 0xFE98),
      PIN(kPciPinTablePtr, 0xFE99),
      PIN(kPowerOnDelay, 0xFEA8),
      PIN(kDefaultColors, 0xFEAA),
      PIN(kPostColorOption, 0xFEAB),
      PIN(kCustomerString, 0xFF43),
      PIN(kCustomerStringLength, 16),
      PIN(kPciDisplayOption, 0xFFE9),
      PIN(kKeylockOptions, 0xFFEC),
  };
  // EXPECT rather than ASSERT lets one run report every wrong constant. All failures come from
  // this one line, so the name tells them apart; values print in decimal, 0x20000 as 131072.
  for (const PinnedNumber& n : numbers) EXPECT_EQ(n.value, n.literal) << n.name;
}

TEST(Layout, EveryMarkerHasItsLiteralText) {
  const PinnedText texts[] = {
      PIN_TEXT(kMrbMarker, "*MRB*"),
      PIN_TEXT(kBbssMarker, "*BBSS*"),
      PIN_TEXT(kBs1Marker, "*BS1"),
      PIN_TEXT(kArenaMarker, "BTZELVOARENA"),
      PIN_TEXT(kMemInitMarker, "MEMINITENTRYPOINT"),
      PIN_TEXT(kHtInitMarker, "HTINITENTRYPOINT"),
      PIN_TEXT(kBootGdtMarker, "BootGDTtable"),
      PIN_TEXT(kFixupMarker, "FixupDescriptor"),
      PIN_TEXT(kLhMarker, "-lh"),
      PIN_TEXT(kSetupLevelMarker, "KcMoS"),
      PIN_TEXT(kMultiLanguageMarker, "$ml$"),
      PIN_TEXT(kWideGroupMarker, "*GMAX6*"),
  };
  for (const PinnedText& t : texts) EXPECT_EQ(t.value, t.literal) << t.name;
}

// The seven sizes, their classes and texts, and the lookups over them.
TEST(Layout, SizeTableAndLookups) {
  struct Size {
    uint32_t fileSize;
    int8_t sizeClass;
    std::string_view text;
  };
  const Size sizes[] = {
      {0x20000, 1, "1M Bits"},   {0x40000, 2, "2M Bits"},   {0x60000, 3, "3M Bits"},   {0x80000, 4, "4M Bits"},
      {0x100000, 8, "8M Bits"},  {0x200000, 16, "16M Bits"}, {0x400000, 32, "32M Bits"},
  };
  ASSERT_EQ(layout::kSizes.size(), std::size(sizes));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(sizes[i].text);
    EXPECT_EQ(layout::kSizes[i].fileSize, sizes[i].fileSize);
    EXPECT_EQ(layout::kSizes[i].sizeClass, sizes[i].sizeClass);
    EXPECT_EQ(layout::kSizes[i].sizeText, sizes[i].text);
    EXPECT_EQ(layout::sizeClassOf(sizes[i].fileSize), sizes[i].sizeClass);
    EXPECT_EQ(layout::sizeTextOf(sizes[i].sizeClass), sizes[i].text);
  }
  for (uint64_t other : {0ull, 0x10000ull, 0x1FFFFull, 0xA0000ull, 0x800000ull, 0x100000000ull})
    EXPECT_EQ(layout::sizeClassOf(other), 0) << other;
  EXPECT_EQ(layout::sizeTextOf(0), "");
  EXPECT_EQ(layout::sizeTextOf(5), "");
}
