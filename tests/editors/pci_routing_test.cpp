// The PCI IRQ routing view on the headless console: both layouts, the slot
// list's end and limits, the pin table, and lists past the segment's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registers_fixture.h"
#include "editor_screen.h"

namespace {

class PciRoutingTest : public regtest::RegisterEditorTest {
 public:
  // The rows of the window while the view waits for its key.
  std::string shownRow(int y) const { return row(console.screens.at(0), y); }
  std::string field(int y, int x, size_t n) const {
    const std::string r = shownRow(y);
    return size_t(x - 1) < r.size() ? r.substr(size_t(x - 1), n) : std::string();
  }
};

TEST_F(PciRoutingTest, NewerLayoutWithPinTable) {
  // The builder's list 0A 1B 2C 3D FF; pin bytes 09 0A 0B 12, then 09 0A 0B 0C.
  const std::vector<uint8_t> before = seg();
  keys("x");
  showPciRouting(image, kMainScreen);
  EXPECT_NE(shownRow(8).find("PCI slots interrupt routing"), std::string::npos);
  EXPECT_EQ(field(9, 29, 25), "PCI Slot 00 : 0A  9 A B 2");
  EXPECT_EQ(field(10, 29, 25), "PCI Slot 01 : 1B  9 A B C");
  EXPECT_EQ(field(12, 29, 16), "PCI Slot 03 : 3D");
  EXPECT_EQ(field(13, 29, 25), std::string(25, ' '));
  EXPECT_EQ(console.attributeAtKey(0, 29, 9) & 0x0F, 7);
  EXPECT_EQ(console.attributeAtKey(0, 43, 9) & 0x0F, 7);
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(changedOffsets(before).empty());
  EXPECT_EQ(screenRow(9), std::string(80, ' '));  // closed again
}

TEST_F(PciRoutingTest, SlotListsAndPinTables) {
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
    bool pins;
    std::vector<std::string> rows;  // from row 9, columns 29..53
  } cases[] = {
      {"two slots", {0x0A, 0x1B, 0xFF}, false, {"PCI Slot 00 : 0A", "PCI Slot 01 : 1B", ""}},
      {"empty list", {0xFF, 0x0A}, true, {""}},
      {"pin bytes show their low 4 bits", {0x05, 0xFF}, true, {"PCI Slot 00 : 05  C 2 0 F", ""}},
  };
  for (const Case& c : cases) {
    reset();
    for (size_t i = 0; i < c.list.size(); ++i) put8(0xF450 + i, c.list[i]);
    put8(layout::kPciPinTablePresent, c.pins ? 0xAA : 0x00);
    for (uint8_t i = 0; i < 4; ++i) put8(0xF460 + i, std::vector<uint8_t>{0x0C, 0x12, 0xF0, 0xFF}[i]);
    keys(keyseq::Down);  // an extended key is taken whole
    showPciRouting(image, kMainScreen);
    EXPECT_EQ(console.keysLeft(), 0u) << c.what;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      std::string expected = c.rows[i];
      expected.resize(25, ' ');
      EXPECT_EQ(field(9 + int(i), 29, 25), expected) << c.what << " row " << i;
    }
  }
}

TEST_F(PciRoutingTest, ListsStopAt32SlotsAndAtTheSegmentsEnd) {
  // 32 slots from 0xFFE0 to the segment's last byte, none of them 0xFF; the
  // pin table at 0xFFFC has room for slot 0 only.
  exactSegment();
  put16(layout::kPciSlotListPtr, 0xFFE0);
  put16(layout::kPciPinTablePtr, 0xFFFC);
  for (size_t i = 0; i < 32; ++i) put8(0xFFE0 + i, uint8_t(i));
  keys("x");
  showPciRouting(image, kMainScreen);
  EXPECT_EQ(field(9, 29, 25), "PCI Slot 00 : 00  C D E F");
  EXPECT_EQ(field(10, 29, 25), "PCI Slot 01 : 01         ");
  EXPECT_EQ(field(25, 29, 16), "PCI Slot 16 : 10");  // rows below 25 are off the screen

  // A list cut by the segment's end after 8 bytes.
  reset();
  exactSegment();
  put16(layout::kPciSlotListPtr, 0xFFF8);
  for (size_t i = 0; i < 8; ++i) put8(0xFFF8 + i, uint8_t(0x40 + i));
  put8(layout::kPciPinTablePresent, 0x00);
  keys("x");
  showPciRouting(image, kMainScreen);
  EXPECT_EQ(field(16, 29, 16), "PCI Slot 07 : 47");
  EXPECT_EQ(field(17, 29, 16), std::string(16, ' '));
}

TEST_F(PciRoutingTest, OlderLayoutFields) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<const char*> rows;  // column 37..39 of rows 9..16
  } cases[] = {
      {{0x21, 0x00, 0x00, 0x90}, {"1  ", "2  ", "N/A", "N/A", "N/A", "N/A", "N/A", "9  "}},
      // Fields 10 to 15 show their hexadecimal digit; nothing at column 38.
      {{0xBA, 0xDC, 0xFE, 0x03}, {"A  ", "B  ", "C  ", "D  ", "E  ", "F  ", "3  ", "N/A"}},
  };
  for (const Case& c : cases) {
    reset();
    put8(layout::kPciRoutingStart, 0x00);
    for (size_t i = 0; i < 4; ++i) put8(layout::kPciSlotListPtr + i, c.bytes[i]);
    keys("x");
    showPciRouting(image, kMainScreen);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(field(9 + int(i), 37, 3), c.rows[i]) << i;
    EXPECT_EQ(console.attributeAtKey(0, 37, 9) & 0x0F, 7);
  }
}

TEST_F(PciRoutingTest, ColourModeLabelAndValueColours) {
  videoBase = 0;
  keys("x");
  showPciRouting(image, kMainScreen);
  EXPECT_EQ(console.attributeAtKey(0, 29, 9) & 0x0F, 8);
  EXPECT_EQ(console.attributeAtKey(0, 43, 9) & 0x0F, 0);
  EXPECT_EQ(console.attributeAtKey(0, 47, 9) & 0x0F, 0);
}

}  // namespace
