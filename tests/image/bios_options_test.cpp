// The options form's field table read and written over hand-set segment
// bytes, the password encoding and the digits of a number field.
#include "image/bios_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BiosOptions, FieldsReadAndShownFromTheirPlaces) {
  std::vector<uint8_t> segment(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  auto set = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) segment[at++] = b;
  };
  set(layout::kRetryCount, {150});                // more than the two digits: all of them shown
  set(layout::kPowerOnDelay, {0xE8, 0x03});       // 1000, low byte first
  set(layout::kDefaultColors, {0x7A});            // setup 10, post 7
  set(layout::kPostColorOption, {0xFE});          // bit 0 clear, the others set
  set(layout::kRevisionIndex, {0x20});            // the characters at 0xEC8E
  set(layout::kRevisionBase + 0x20, {'B', '7'});
  set(layout::kPciDisplayOption, {0x02});
  set(layout::kKeylockOptions, {0x48});           // bits 3 and 6
  set(layout::kDateText, {'1', '2', '/', '3', '1', '/', '1', '9', '9', '9'});
  set(layout::kCustomerString, {'A', 'B', 0x07, 'C'});
  // The view reads the vector's storage in place, so the password byte set further down shows
  // through it without a new view. The vector must keep its size while the view is in use.
  const ByteView view(segment.data(), segment.size());

  // One text per field, in table order. Bytes left zero give the asterisks of the password and the
  // Disabled entries, and in the customer string the 0x07 and the zeros behind C come out as
  // blanks, up to 16 characters.
  const char* shown[] = {"********", "150",      "01000",    "10", "07",       "Post default ", "B7", "Enabled ",
                         "Disabled", "Disabled", "Disabled", "12", "31",       "1999",          "AB C            "};
  // A field added to the table stops the build here instead of letting the loop read past the
  // texts.
  static_assert(std::size(shown) == kBiosOptionFields.size());
  for (size_t i = 0; i < kBiosOptionFields.size(); ++i)
    EXPECT_EQ(biosOptionText(kBiosOptionFields[i], view), shown[i]) << kBiosOptionFields[i].label;

  EXPECT_EQ(biosOptionValue(kBiosOptionFields[2], view), 1000u);
  EXPECT_EQ(biosOptionValue(kBiosOptionFields[13], view), 1999u);
  EXPECT_EQ(biosOptionName(kBiosOptionFields[2]), "Power on delay count");
  // The place depends on the segment's contents: the index byte 0x20 is added to the base, so
  // another index moves the field.
  EXPECT_EQ(biosOptionPlace(kBiosOptionFields[6], view), size_t(layout::kRevisionBase + 0x20));

  set(layout::kPassword, {0x8C});
  // One nonzero byte is enough to change the mask, and the value is a flag, 1, not the stored
  // 0x8C.
  EXPECT_EQ(biosOptionText(kBiosOptionFields[0], view), "########");
  EXPECT_EQ(biosOptionValue(kBiosOptionFields[0], view), 1u);
}

TEST(PasswordEncoding, SwapsTheLowAndHighBitsOfACharacter) {
  // Bits 0-1 and 6-7 trade places; bits 2-5 stay.
  const struct {
    // For example 'b' is 0x62, bits 01 1000 10; with the outer pairs swapped it is 10 1000 01,
    // 0xA1. Swapping twice gives the character back.
    uint8_t plain, stored;
  } table[] = {{0x00, 0x00}, {'a', 0x61}, {'b', 0xA1}, {'c', 0xE1}, {'z', 0xB9}, {'A', 0x41}, {'0', 0x30},
               {'~', 0xBD}, {0x3C, 0x3C}, {0x03, 0xC0}, {0x40, 0x01}};
  for (const auto& t : table) EXPECT_EQ(encodePasswordByte(t.plain), t.stored) << int(t.plain);
}

TEST(FieldDigits, PadsAndCutsFromTheLeft) {
  EXPECT_EQ(fieldDigits(3, 2), "03");
  EXPECT_EQ(fieldDigits(1000, 5), "01000");
  // The low digits are kept, so 200 in two digits is 00, whereas the form's text for a retry count
  // of 150 shows all three.
  EXPECT_EQ(fieldDigits(200, 2), "00");
  EXPECT_EQ(fieldDigits(255, 2), "55");
  EXPECT_EQ(fieldDigits(0, 4), "0000");
}

TEST(BiosOptions, WritesOnlyTheChangedFields) {
  // The filler is nonzero so that cleared bits and written zeros show up as changes. It also makes
  // the revision index 0xEE.
  std::vector<uint8_t> segment(layout::kSystemSegmentSize, 0xEE);
  const std::vector<uint8_t> before = segment;
  BiosOptionEdits edits;
  edits.value[kOptionRetry] = edits.loaded[kOptionRetry] = 7;  // unchanged: its byte stays
  edits.value[kOptionDelay] = 1000;
  edits.value[kOptionKeylock] = 0;
  edits.loaded[kOptionKeylock] = 1;
  edits.value[kOptionMonth] = 3;
  edits.dateFields = true;
  std::string date = "12/3";
  writeBiosOptions(segment, date, edits);
  EXPECT_EQ(date, "03/3//////");  // padded, then the month written
  std::vector<size_t> changed;
  for (size_t i = 0; i < segment.size(); ++i)
    if (segment[i] != before[i]) changed.push_back(i);
  // The delay takes two bytes, 0xE8 and 0x03; the month goes to the date string and not to the
  // segment.
  EXPECT_EQ(changed, (std::vector<size_t>{layout::kPowerOnDelay, layout::kPowerOnDelay + 1u, layout::kKeylockOptions}));
  EXPECT_EQ(segment[layout::kPowerOnDelay], 0xE8);
  EXPECT_EQ(segment[layout::kKeylockOptions], 0xE6);  // bit 3 cleared

  edits = BiosOptionEdits{};
  edits.revision = {'A', '1'};
  // The seven elements not named are zero, and they overwrite the filler too.
  edits.password = std::array<uint8_t, layout::kPasswordLength>{0x61};
  date = "01/01/1999";
  writeBiosOptions(segment, date, edits);
  EXPECT_EQ(date, "01/01/1999");  // no date fields on the form
  EXPECT_EQ(segment[layout::kPassword], 0x61);
  EXPECT_EQ(segment[layout::kPassword + 7], 0x00);
  // The index byte still holds the filler, so the characters land 0xEE behind the base.
  const size_t revisionAt = layout::kRevisionBase + 0xEE;
  EXPECT_EQ(segment[revisionAt], 'A');
  EXPECT_EQ(segment[revisionAt + 1], '1');

  // A short string is filled up with the character '0', here 14 of them.
  writeCustomerString(segment, "XY");
  EXPECT_EQ(std::string(segment.begin() + layout::kCustomerString,
                        segment.begin() + layout::kCustomerString + layout::kCustomerStringLength),
            "XY00000000000000");
}

}  // namespace
