// The options form's field table read over hand-set segment bytes.
#include "image/bios_options.h"

#include <gtest/gtest.h>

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
  const ByteView view(segment.data(), segment.size());

  const char* shown[] = {"********", "150",      "01000",    "10", "07",       "Post default ", "B7", "Enabled ",
                         "Disabled", "Disabled", "Disabled", "12", "31",       "1999",          "AB C            "};
  static_assert(std::size(shown) == kBiosOptionFields.size());
  for (size_t i = 0; i < kBiosOptionFields.size(); ++i)
    EXPECT_EQ(biosOptionText(kBiosOptionFields[i], view), shown[i]) << kBiosOptionFields[i].label;

  EXPECT_EQ(biosOptionValue(kBiosOptionFields[2], view), 1000u);
  EXPECT_EQ(biosOptionValue(kBiosOptionFields[13], view), 1999u);
  EXPECT_EQ(biosOptionName(kBiosOptionFields[2]), "Power on delay count");
  EXPECT_EQ(biosOptionPlace(kBiosOptionFields[6], view), size_t(layout::kRevisionBase + 0x20));

  set(layout::kPassword, {0x8C});
  EXPECT_EQ(biosOptionText(kBiosOptionFields[0], view), "########");
  EXPECT_EQ(biosOptionValue(kBiosOptionFields[0], view), 1u);
}

}  // namespace
