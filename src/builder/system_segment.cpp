// The system segment's fixed places (option bytes, texts, register, auto,
// power-management and PCI tables) and the 128 KB system module around it.
#include <algorithm>

#include "builder_internal.h"
#include "image_builder.h"
#include "image/layout.h"

namespace imagebuild {

namespace {

// ---- F000 segment places of the tables -----------------------------------------

constexpr uint16_t kRegisterDefaults = 0xF000;
// The tables must not grow into each other. The register defaults end before 0xF08C, the last auto
// table before 0xF19A, the Cyrix pairs before 0xF218 and the last power-management table before
// 0xF363. A larger count or stride in buildFixedPlaces has to fit these gaps.
constexpr uint16_t kAutoDirectory = 0xF100;
constexpr uint16_t kCyrixTable = 0xF200;
constexpr uint16_t kPmDirectory = 0xF300;
constexpr uint16_t kAutoNames = 0xF3A0;
constexpr uint16_t kCyrixHeading = 0xF410;  // low byte 0x10 is the high byte of P
constexpr uint8_t kCyrixHeadingControl = 0x88;  // CPU kind bit and 8 characters
constexpr uint16_t kPciSlotList = 0xF450;
constexpr uint16_t kPciPinTable = 0xF460;

}  // namespace

// Offsets within the segment index seg directly. Addresses chosen here are also noted in f, but
// only on the branches taken, so the caller's values stay in the other fields.
void buildFixedPlaces(const ImageSpec& recipe, std::vector<uint8_t>& seg, ImageFacts& f) {
  Writer s{seg};
  s.u16(layout::kCpuWord, 8);
  // Setup level record.
  s.u8(0xE01E, recipe.setupLevelByte);
  if (recipe.setupLevelMarker) {
    s.text(0xE020, layout::kSetupLevelMarker, false);
    f.setupLevelMarkerOffset = 0xE020;
    // A low nibble of 0x0F keeps the byte, so 0x3F gives 0x3F; another one gives 0x7F, as 0x31
    // does.
    f.setupLevel = (recipe.setupLevelByte & 0x0F) == 0x0F ? recipe.setupLevelByte : 0x7F;
  }
  // Version and sign-on message.
  s.text(layout::kBiosVersionText, "TovakBIOS v6.00, Synthetic Board Edition");
  const std::string msg = recipe.message.substr(0, size_t(layout::kMessageMaxLength));
  // The length is stored as twice the count less one: 10 characters give 18. The int cast makes an
  // empty message -2, stored as 0xFE.
  s.u8(layout::kMessageLengthCode, uint8_t(2 * (int(msg.size()) - 1)));
  s.text(layout::kMessageText, msg);
  // I/O time-out table, 38 bytes.
  const uint8_t timeouts[38] = {0x00, 0x10, 0x00, 0x00, 0x12, 0x00, 0x0F, 0x00, 0x20, 0x01, 0x00,
                                0x80, 0x84, 0x1E, 0x00, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x80,
                                0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00, 0x40, 0x00,
                                0x00, 0x04, 0x00, 0x00, 0x10};
  for (int i = 0; i < 38; ++i) s.u8(layout::kTimeoutTableStart + i, timeouts[i]);
  // Options: a stored password, 3 retries, revision "A1", date and info text.
  for (size_t i = 0; i < 8; ++i) s.u8(layout::kPassword + i, recipe.passwordBytes[i]);
  s.u8(layout::kRetryCount, 3);
  s.text(layout::kRevisionBase, "A1", false);
  s.u8(layout::kRevisionIndex, 0);
  // Padding to exactly 10 characters keeps substr(8, 2) for the short date below from throwing on
  // a short text.
  const std::string date = (recipe.dateText + "0000000000").substr(0, 10);
  s.text(layout::kDateText, date + "-SYNTH-TVX6-6A");
  // Cyrix register table.
  if (recipe.cyrixTable) {
    s.u16(layout::kCyrixTablePtr, kCyrixTable);
    s.u8(layout::kCyrixCount, 12);
    s.u8(layout::kCyrixPresent, layout::kCyrixPresentValue);
    // Pairs of index and value: the last one, i = 11, is 0xCB with 0xBB.
    for (int i = 0; i < 12; ++i) {
      s.u8(kCyrixTable + 2 * i, uint8_t(0xC0 + i));
      s.u8(kCyrixTable + 2 * i + 1, uint8_t(0x11 * (i % 16)));
    }
    f.cyrixTable = kCyrixTable;
  }
  s.text(layout::kBiosIdText, "TVX6-SYN-0001-00");
  // Register default table: 20 entries of 8- and 16-bit registers.
  auto entry = [&](size_t at, uint8_t flags, uint16_t index, uint16_t mask, uint16_t value) {
    // An entry takes 7 bytes: flags at 0, index at 1, mask at 3, value at 5. The value is cut to
    // its mask, so no bit is set outside it: 0x5A5A under 0x00FF is stored as 0x005A.
    s.u8(at, flags);
    s.u16(at + 1, index);
    s.u16(at + 3, mask);
    s.u16(at + 5, uint16_t(value & mask));
  };
  // Flags 0 and 1 go with a byte-sized index and flags 2 and 3 with a word-sized one: i = 5 gives
  // 0x55, i = 2 gives 0x8008.
  for (int i = 0; i < 20; ++i)
    entry(kRegisterDefaults + 7 * i, uint8_t(i % 4), uint16_t(i % 4 >= 2 ? 0x8000 + 4 * i : 0x50 + i),
          uint16_t(i % 2 ? 0xF0F0 : 0x00FF), uint16_t(0x5A5A + i));
  f.registerDefaultStart = kRegisterDefaults;
  // The end is exclusive: 0xF000 + 140 = 0xF08C.
  f.registerDefaultEnd = uint16_t(kRegisterDefaults + 7 * 20);
  s.u8(layout::kTableDirectory, layout::kTableDirectoryPresent);
  s.u16(layout::kRegisterDefaultTable, f.registerDefaultStart);
  s.u16(layout::kRegisterDefaultTable2, f.registerDefaultEnd);
  // Auto tables: a directory of three tables of six entries, with names.
  if (recipe.autoTable) {
    s.u8(kAutoDirectory, 6);
    for (int t = 0; t < 3; ++t) {
      // Tables start at 0xF110, 0xF140 and 0xF170. The stride of 48 bytes leaves room for six
      // entries, which take 42.
      const uint16_t at = uint16_t(kAutoDirectory + 0x10 + 0x30 * t);
      s.u16(kAutoDirectory + 1 + 2 * t, at);
      for (int i = 0; i < 6; ++i) entry(at + 7 * i, uint8_t(i == 5), uint16_t(0x60 + i), 0x0F0F, uint16_t(0x0101 * t));
    }
    f.autoTableStart = kAutoDirectory;
    // This is the end of the directory's pointers, 0xF107, not of the tables they lead to.
    f.autoTableEnd = uint16_t(kAutoDirectory + 1 + 2 * 3);
    s.u16(layout::kAutoTableStart, f.autoTableStart);
    s.u16(layout::kAutoTableEnd, f.autoTableEnd);
    // The trailing blank makes this name 12 characters like the others, which keeps the 13-byte
    // spacing even.
    s.text(kAutoNames, "66MHz SDRAM ");
    s.text(kAutoNames + 13, "100MHz SDRAM");
    s.text(kAutoNames + 26, "133MHz SDRAM");
    s.u16(layout::kAutoTableNames, kAutoNames);
    s.u8(layout::kCyrixHeadingControl, kCyrixHeadingControl);
    s.u16(layout::kCyrixHeadingList, kCyrixHeading);  // the word at 0xF869 is now P
  } else {
    // 0xFFFF stands in place of a directory address here, and f.autoTableEnd is not set.
    f.autoTableStart = 0xFFFF;
    s.u16(layout::kAutoTableStart, 0xFFFF);
    s.u16(layout::kRangeTablePosNoAuto, kRangeTablePosition);
    s.u16(layout::kAutoTableNames, 0xF300);  // non-zero high byte: a heading may be shown
    s.u8(layout::kCyrixHeadingControl, kCyrixHeadingControl);
    s.u16(layout::kCyrixHeadingList, kCyrixHeading);
  }
  // Written in either case, because both branches above point to it. Its 8 characters must agree
  // with the count in kCyrixHeadingControl.
  s.text(kCyrixHeading, "6x86 MII");
  // Power-management tables: two tables of five entries.
  s.u8(kPmDirectory, 5);
  for (int t = 0; t < 2; ++t) {
    const uint16_t at = uint16_t(kPmDirectory + 0x10 + 0x30 * t);
    s.u16(kPmDirectory + 1 + 2 * t, at);
    for (int i = 0; i < 5; ++i) entry(at + 7 * i, uint8_t(i % 2), uint16_t(0x40 + i), 0x00F3, uint16_t(0x21 * (t + 1)));
  }
  f.pmTableStart = kPmDirectory;
  // As with the auto tables, the end follows the pointers: 0xF300 + 5 = 0xF305.
  f.pmTableEnd = uint16_t(kPmDirectory + 1 + 2 * 2);
  s.u16(layout::kPmTableStart, f.pmTableStart);
  s.u16(layout::kPmTableEnd, f.pmTableEnd);
  s.u8(layout::kChipsetFlags, 0x01);
  // PCI interrupt routing.
  if (recipe.pciNewLayout) {
    s.u8(layout::kPciRoutingStart, layout::kPciNewLayout);
    s.u16(layout::kPciSlotListPtr, kPciSlotList);
    s.u8(layout::kPciPinTablePresent, 0xAA);
    s.u16(layout::kPciPinTablePtr, kPciPinTable);
    const uint8_t slots[] = {0x0A, 0x1B, 0x2C, 0x3D, 0xFF};
    for (size_t i = 0; i < sizeof slots; ++i) s.u8(kPciSlotList + i, slots[i]);
    // Values cycle through 0x09 to 0x0C, except that entry 3 holds 0x12 where the cycle would give
    // 0x0C.
    for (int i = 0; i < 16; ++i) s.u8(kPciPinTable + i, uint8_t(i == 3 ? 0x12 : 0x09 + i % 4));
    f.pciSlotList = kPciSlotList;
    f.pciPinTable = kPciPinTable;
  } else {
    const uint8_t nibbles[] = {0x21, 0x43, 0x00, 0x90};
    s.u8(layout::kPciRoutingStart, 0x00);
    // These four bytes start where the other layout keeps its slot list pointer, so only one
    // layout can be present.
    for (int i = 0; i < 4; ++i) s.u8(layout::kPciSlotListPtr + i, nibbles[i]);
  }
  // Further options.
  s.u16(layout::kPowerOnDelay, 0x03E8);
  s.u8(layout::kDefaultColors, 0x71);
  s.u8(layout::kPostColorOption, 0x00);
  s.text(layout::kCustomerString, "SYNTH BOARD REV1", false);
  s.u8(layout::kPciDisplayOption, 0x02);
  s.u8(layout::kKeylockOptions, 0x80);
  // Reset vector and the short date.
  const uint8_t reset[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
  for (int i = 0; i < 5; ++i) s.u8(0xFFF0 + i, reset[i]);
  // Drops the century: "01/02/1999" becomes "01/02/99".
  s.text(layout::kShortDate, date.substr(0, 6) + date.substr(8, 2), false);
  s.u8(0xFFFE, 0xFC);
  // Comes last so that the recipe can override bytes written above. The facts in f do not follow
  // such changes.
  for (const auto& [at, value] : recipe.segmentBytes) s.u8(at, value);
}

std::vector<uint8_t> systemModuleContent(const std::vector<uint8_t>& f000, uint32_t randomBytes, uint32_t seed,
                                         bool fieldLike) {
  std::vector<uint8_t> m(layout::kSystemModuleSize, 0);
  Writer w{m};
  Rng rng(seed);
  if (fieldLike)
    w.bytes(0, fieldLikeCode(std::min<uint32_t>(randomBytes, 0xFF00), seed));
  else
    w.random(0, std::min<uint32_t>(randomBytes, 0xFF00), rng);
  std::copy(f000.begin(), f000.end(), m.begin() + layout::kSystemSegmentStart);
  // Places named by the multi-language ranges.
  w.text(0xFFFC, layout::kMultiLanguageMarker, false);
  w.text(kRangePlaceWithMarker - 4, layout::kMultiLanguageMarker, false);
  w.fill(kRangePlaceWithout - 4, 4, 0);
  return m;
}

}  // namespace imagebuild
