// The system segment's tables read and written over hand-set bytes: where
// each table is found, what makes it absent, and where a table that runs
// into the segment's end is cut.
#include "image/segment_tables.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "image/layout.h"

namespace {

class SegmentTables : public ::testing::Test {
 protected:
  std::vector<uint8_t> segment = std::vector<uint8_t>(layout::kSystemSegmentSize, 0);
  void set(size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) segment[at++] = b;
  }
  void set16(size_t at, uint16_t v) { set(at, {uint8_t(v), uint8_t(v >> 8)}); }
  ByteView view() const { return ByteView(segment.data(), segment.size()); }
};

TEST_F(SegmentTables, RegisterDefaultsAndTheirEntries) {
  EXPECT_FALSE(registerDefaultTable(view()));  // directory not marked
  set(layout::kTableDirectory, {layout::kTableDirectoryPresent});
  set16(layout::kRegisterDefaultTable, 0xF000);
  set16(layout::kRegisterDefaultTable2, 0xEFFF);
  EXPECT_FALSE(registerDefaultTable(view()));  // end below start
  set16(layout::kRegisterDefaultTable2, 0xF00E);
  const auto table = registerDefaultTable(view());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->start, 0xF000);
  EXPECT_EQ(table->end, 0xF00E);

  set(0xF000, {0x03, 0x34, 0x12, 0x0F, 0xF0, 0x01, 0x10});
  const auto entries = readRegisterEntries(view(), 0xF000, 0xF00D);  // the second entry is cut
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].flags, 0x03);
  EXPECT_EQ(entries[0].index, 0x1234);
  EXPECT_EQ(entries[0].mask, 0xF00F);
  EXPECT_EQ(entries[0].value, 0x1001);
  // Only the entries that lie wholly inside the segment.
  EXPECT_EQ(readRegisterEntries(view(), 0xFFF0, 0x10000 + 7).size(), 2u);
  EXPECT_TRUE(readRegisterEntries(view(), 0xF007, 0xF000).empty());

  storeRegisterValue(segment, 0xF000, 1, 0xBEEF);
  EXPECT_EQ(segment[0xF00C], 0xEF);
  EXPECT_EQ(segment[0xF00D], 0xBE);
  storeRegisterValue(segment, 0xFFF0, 2, 0x1234);  // its value word would end past the segment
  EXPECT_EQ(segment[0xFFFF], 0x00);
}

TEST_F(SegmentTables, AutoAndPmDirectories) {
  set16(layout::kAutoTableStart, 0xF100);
  set16(layout::kAutoTableEnd, 0xF107);
  set16(layout::kPmTableStart, 0xF200);
  EXPECT_FALSE(autoTableDirectory(view()));  // chipset tables not flagged
  EXPECT_FALSE(pmTable(view(), 0));
  set(layout::kChipsetFlags, {0x01});
  const auto directory = autoTableDirectory(view());
  ASSERT_TRUE(directory);
  EXPECT_EQ(directory->at, 0xF100);
  EXPECT_EQ(directory->last, 2);
  set16(layout::kAutoTableEnd, 0xF102);
  EXPECT_FALSE(autoTableDirectory(view()));  // below d + 3

  set(0xF100, {3});
  set16(0xF103, 0xF300);
  const auto second = directoryTable(view(), 0xF100, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->start, 0xF300);
  EXPECT_EQ(second->end, 0xF300 + 3 * kRegisterEntrySize);
  EXPECT_FALSE(directoryTable(view(), 0xFFFE, 0));  // the word would end past the segment
  set(0xF200, {2});
  set16(0xF201, 0xF400);
  ASSERT_TRUE(pmTable(view(), 0));
  EXPECT_EQ(pmTable(view(), 0)->end, 0xF400 + 2 * kRegisterEntrySize);

  set16(layout::kAutoTableNames, 0xF500);
  set(0xF500, {'O', 'N', 'E', 0, 'T', 'W', 0, 0});
  EXPECT_EQ(autoTableName(view(), 0), "ONE");
  EXPECT_EQ(autoTableName(view(), 1), "TW ");  // padded to the first name's length
}

TEST_F(SegmentTables, CyrixPairsAndHeading) {
  set16(layout::kCyrixTablePtr, 0xFFFA);
  set(layout::kCyrixCount, {5});
  EXPECT_FALSE(readCyrixTable(view()));  // not marked present
  set(layout::kCyrixPresent, {layout::kCyrixPresentValue});
  set(0xFFFA, {0xC0, 0x11, 0xC1, 0x22, 0xC2, 0x33});
  auto table = readCyrixTable(view());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->indexes, (std::vector<uint8_t>{0xC0, 0xC1, 0xC2}));  // cut at the segment's end
  EXPECT_EQ(table->values, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  EXPECT_FALSE(storeCyrixValues(segment, *table));
  table->values[2] = 0x44;
  EXPECT_TRUE(storeCyrixValues(segment, *table));
  EXPECT_EQ(segment[0xFFFF], 0x44);
  set(layout::kCyrixCount, {0});
  EXPECT_FALSE(readCyrixTable(view()));

  set(layout::kCyrixHeadingShown, {1});
  set(layout::kCyrixHeadingControl, {0x80 | 4});
  set16(layout::kCyrixHeadingList, 0xFFFE);
  EXPECT_FALSE(cyrixHeading(view(), 9));  // bit 7 asks for the other kind
  const auto heading = cyrixHeading(view(), 8);
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->length, 4);
  EXPECT_EQ(heading->text.size(), 2u);  // cut at the segment's end
}

TEST_F(SegmentTables, PciSlotsPinsAndFields) {
  set(layout::kPciRoutingStart, {layout::kPciNewLayout});
  EXPECT_TRUE(pciNewLayout(view()));
  set16(layout::kPciSlotListPtr, 0xF600);
  set(0xF600, {0x12, 0x34, 0xFF});
  set(layout::kPciPinTablePresent, {0xAA});
  set16(layout::kPciPinTablePtr, 0xFFF8);
  set(0xFFF8, {1, 2, 3, 4, 5, 6, 7, 8});
  auto slots = readPciSlots(view());
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[1].value, 0x34);
  ASSERT_TRUE(slots[1].pins);
  EXPECT_EQ(*slots[1].pins, (std::array<uint8_t, 4>{5, 6, 7, 8}));
  set16(layout::kPciPinTablePtr, 0xFFFA);  // the second slot's pins would end past the segment
  slots = readPciSlots(view());
  EXPECT_TRUE(slots[0].pins);
  EXPECT_FALSE(slots[1].pins);

  set(layout::kPciSlotListPtr, {0x21, 0x03, 0xF0, 0x00});
  EXPECT_EQ(readPciFields(view()), (std::array<uint8_t, 8>{1, 2, 3, 0, 0, 15, 0, 0}));
}

TEST_F(SegmentTables, TimingTableInsideTheSegmentOnly) {
  set(layout::kTimeoutTableStart, {0xAB});
  auto table = readTimingTable(view());
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)[0], 0xAB);
  (*table)[kTimingTableBytes - 1] = 0x5A;
  storeTimingTable(segment, *table);
  EXPECT_EQ(segment[layout::kTimeoutTableStart + kTimingTableBytes - 1], 0x5A);
  EXPECT_FALSE(readTimingTable(ByteView(segment.data(), layout::kTimeoutTableStart + kTimingTableBytes - 1)));
}

}  // namespace
