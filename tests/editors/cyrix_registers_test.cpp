// The Cyrix CPU register editor on the headless console: the grid and the
// heading, pages, every cursor key, the end-of-row rules, the digit entry,
// the write-back and `modified`, the disabled case and tables cut at the
// segment's end.
#include "editors/cyrix_registers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registers_fixture.h"
#include "editor_screen.h"

namespace {

using namespace regtest;

class CyrixTest : public regtest::RegisterEditorTest {
 public:
  // A table of n pairs at `at`: index 0x80 + i, value i.
  void cyrixTable(int n, size_t at = 0xF200) {
    put16(layout::kCyrixTablePtr, uint16_t(at));
    put8(layout::kCyrixCount, uint8_t(n));
    put8(layout::kCyrixPresent, layout::kCyrixPresentValue);
    for (int i = 0; i < n && at + 2 * size_t(i) + 1 < seg().size(); ++i) {
      put8(at + 2 * size_t(i), uint8_t(0x80 + i));
      put8(at + 2 * size_t(i) + 1, uint8_t(i));
    }
  }
};

TEST_F(CyrixTest, GridHeadingAndLabels) {
  // The builder's table: 12 pairs, index 0xC0 + i, value 0x11 x i.
  keys(kEsc);
  editCyrixRegisters(image, kMainScreen);
  const std::string s = console.screens.at(0);
  EXPECT_EQ(row(s, 4).substr(47, 8), "6x86 MII") << s;
  EXPECT_EQ(row(s, 5).substr(15, 49), "INDEX      C0   C1   C2   C3   C4   C5   C6   C7 ");
  EXPECT_EQ(row(s, 6).substr(15, 49), " DATA      00   11   22   33   44   55   66   77 ");
  EXPECT_EQ(row(s, 8).substr(15, 30), "INDEX      C8   C9   CA   CB  ");
  EXPECT_EQ(row(s, 9).substr(15, 30), " DATA      88   99   AA   BB  ");
  for (int r : {11, 14, 17, 20}) EXPECT_EQ(row(s, r).substr(15, 8), "INDEX   ") << r;
  for (int r : {7, 10, 13, 16, 19}) EXPECT_EQ(row(s, r).substr(13, 54), std::string(54, '*')) << r;
  EXPECT_EQ(console.cursors.at(0), Cursor(27, 6));
  EXPECT_EQ(console.attributeAtKey(0, 16, 5) & 0x0F, 7);  // label colours in monochrome mode
  EXPECT_EQ(console.attributeAtKey(0, 27, 5) & 0x0F, 15);
  EXPECT_FALSE(image.modified);
}

TEST_F(CyrixTest, HeadingFollowsTheCpuKind) {
  struct Case {
    uint8_t shown, control;
    uint16_t cpuWord;
    bool heading;
  } cases[] = {
      {0xF3, 0x88, 8, true},  {0xF3, 0x88, 9, false}, {0xF3, 0x08, 9, true}, {0xF3, 0x08, 8, false},
      {0x00, 0x88, 8, false}, {0xF3, 0x80, 8, false},  // length 0
      {0xF3, 0x84, 8, true},                            // 4 characters from column 50
  };
  for (const Case& c : cases) {
    reset();
    put8(layout::kCyrixHeadingShown, c.shown);
    put8(layout::kCyrixHeadingControl, c.control);
    image.cpuWord = c.cpuWord;
    keys(kEsc);
    editCyrixRegisters(image, kMainScreen);
    const std::string top = row(console.screens.at(0), 4);
    const int k = c.control & 0x7F;
    const std::string expected = std::string("6x86 MII").substr(0, size_t(k));
    if (c.heading) {
      EXPECT_EQ(top.substr(size_t(51 - k / 2), size_t(k)), expected) << int(c.control);
    } else {
      EXPECT_EQ(top.find("6x86"), std::string::npos) << int(c.control) << " " << c.cpuWord;
    }
  }
}

TEST_F(CyrixTest, CursorKeys) {
  // 20 pairs: rows of 8, 8 and 4.
  struct Case {
    std::string keys;
    Cursor at;
  } cases[] = {
      {kRight, {28, 6}},
      {kRight + kRight, {32, 6}},
      {kLeft, {63, 6}},  // from slot 0 to the end of the row
      {kLeft + kLeft, {62, 6}},
      {keyseq::Backspace, {63, 6}},
      {repeatKey(kRight, 16), {27, 6}},  // from the end of the row to slot 0
      {kUp, {27, 12}},               // from row 1 to the page's last row
      {kDown + kDown + kDown, {27, 6}},
      {kLeft + kDown, {63, 9}},
      {kLeft + kDown + kDown, {43, 12}},  // the last row ends at slot 3
      {kLeft + kUp, {43, 12}},
      {kLeft + kDown + kDown + kDown, {43, 6}},
      {kUp + kLeft, {43, 12}},
      {kUp + kRight + kRight + kRight + kRight + kRight + kRight + kRight + kRight, {27, 12}},
      {kPgDn + kPgUp, {27, 6}},  // one page: nothing
      {"g" + std::string(keyseq::Home) + "\t", {27, 6}},
  };
  for (const Case& c : cases) {
    reset();
    cyrixTable(20);
    const std::vector<uint8_t> before = seg();
    keys(c.keys + kEsc);
    editCyrixRegisters(image, kMainScreen);
    EXPECT_EQ(console.cursors.back(), c.at) << "keys " << c.keys.size();
    EXPECT_TRUE(changedOffsets(before).empty());
    EXPECT_FALSE(image.modified);
  }
}

TEST_F(CyrixTest, NineEntriesEndTheSecondRowAtItsOnlySlot) {
  cyrixTable(9);
  // Down to row 2: Right from the second digit of its slot goes to the
  // first; a digit typed on the second digit leaves the cursor there.
  keys(kDown + kRight + kRight + kRight + "c" + "D" + kEsc);
  editCyrixRegisters(image, kMainScreen);
  const auto& at = console.cursors;
  ASSERT_EQ(at.size(), 7u);
  EXPECT_EQ(at[1], Cursor(27, 9));
  EXPECT_EQ(at[2], Cursor(28, 9));
  EXPECT_EQ(at[3], Cursor(27, 9));
  EXPECT_EQ(at[4], Cursor(28, 9));
  EXPECT_EQ(at[5], Cursor(28, 9));  // "c" was typed on the second digit
  EXPECT_EQ(at[6], Cursor(28, 9));  // and "D" too
  EXPECT_EQ(row(console.screens[6], 9).substr(26, 2), "0D");
  EXPECT_EQ(seg()[0xF200 + 2 * 8 + 1], 0x0D);
  EXPECT_TRUE(image.modified);
}

TEST_F(CyrixTest, FiftyEntriesMakeTwoPages) {
  cyrixTable(50);
  // Row 5, slot 6 of page 0; PgDn: page 1, row 1, the second digit of slot 1.
  keys(repeatKey(kDown, 4) + repeatKey(kRight, 12) + kPgDn + kPgUp + kEsc);
  editCyrixRegisters(image, kMainScreen);
  const auto& at = console.cursors;
  ASSERT_EQ(at.size(), 19u);
  EXPECT_EQ(at[16], Cursor(57, 18));
  EXPECT_EQ(at[17], Cursor(33, 6));
  const std::string page1 = console.screens[17];
  EXPECT_EQ(row(page1, 5).substr(15, 20), "INDEX      B0   B1  ");
  EXPECT_EQ(row(page1, 6).substr(15, 20), " DATA      30   31  ");
  // The longer lines of page 0 are gone; the labels stay.
  for (int r = 2; r <= 6; ++r) {
    EXPECT_EQ(row(page1, 3 * r + 2).substr(15, 50), "INDEX " + std::string(44, ' ')) << r;
    EXPECT_EQ(row(page1, 3 * r + 3).substr(15, 50), " DATA " + std::string(44, ' ')) << r;
  }
  // PgUp: page 0 with its six rows, the cursor on row 1.
  EXPECT_EQ(row(console.screens[18], 20).substr(15, 15), "INDEX      A8  ");
  EXPECT_EQ(at[18], Cursor(33, 6));
}

TEST_F(CyrixTest, DigitsReplaceNibblesAndMoveOn) {
  struct Case {
    int n;
    std::string keys;
    size_t entry;
    uint8_t value;
    Cursor after;
  } cases[] = {
      // "1F" on slot 3 of row 2 of page 0: entry 11.
      {20, kDown + repeatKey(kRight, 6) + "1F", 11, 0x1F, {47, 9}},
      {20, "a", 0, 0xA0, {28, 6}},
      {20, "ab", 0, 0xAB, {32, 6}},
      // At the end of row 1: the first digit of row 2's slot 0.
      {20, kLeft + "e", 7, 0x0E, {27, 9}},
      // At the end of the table's last row: stays.
      {20, kUp + kLeft + "9", 19, 0x19, {43, 12}},
      // At the end of row 6: row 1 of the next page, which is drawn.
      {50, kUp + kLeft + "5", 47, 0x25, {27, 6}},
  };
  for (const Case& c : cases) {
    reset();
    cyrixTable(c.n);
    const std::vector<uint8_t> before = seg();
    keys(c.keys + kEsc);
    editCyrixRegisters(image, kMainScreen);
    EXPECT_EQ(seg()[0xF200 + 2 * c.entry + 1], c.value) << c.keys;
    EXPECT_EQ(changedOffsets(before), std::vector<size_t>{0xF200 + 2 * c.entry + 1}) << c.keys;
    EXPECT_EQ(console.cursors.back(), c.after) << c.keys;
    EXPECT_TRUE(image.modified) << c.keys;
  }
  // The new page of the last case shows entries 48 and 49.
  EXPECT_EQ(row(console.screens.back(), 5).substr(15, 20), "INDEX      B0   B1  ");
}

TEST_F(CyrixTest, RetypedDigitsLeaveModifiedAsItWas) {
  cyrixTable(20);
  const std::vector<uint8_t> before = seg();
  keys(std::string("0001") + kEsc);  // entries 0 and 1 keep their values
  editCyrixRegisters(image, kMainScreen);
  EXPECT_TRUE(changedOffsets(before).empty());
  EXPECT_FALSE(image.modified);
}

TEST_F(CyrixTest, DisabledWithoutAUsableTable) {
  struct Case {
    const char* what;
    void (*poke)(CyrixTest&);
  } cases[] = {
      {"no 0xAA marker", [](CyrixTest& t) { t.put8(layout::kCyrixPresent, 0x55); }},
      {"n = 0", [](CyrixTest& t) { t.put8(layout::kCyrixCount, 0); }},
      {"the table starts at the last byte", [](CyrixTest& t) { t.cyrixTable(3, 0xFFFF); }},
  };
  for (const Case& c : cases) {
    reset();
    exactSegment();
    c.poke(*this);
    const std::vector<uint8_t> before = seg();
    keys("zz");
    editCyrixRegisters(image, kMainScreen);
    EXPECT_EQ(console.keysLeft(), 1u) << c.what;  // the message took one key
    EXPECT_NE(console.screens.at(0).find("!! Function disabled !!"), std::string::npos) << c.what;
    EXPECT_EQ(console.screens.at(0).find("Cyrix CPU"), std::string::npos) << c.what;
    EXPECT_TRUE(changedOffsets(before).empty()) << c.what;
  }
}

TEST_F(CyrixTest, TableAndHeadingCutAtTheSegmentsEnd) {
  exactSegment();
  cyrixTable(9, 0xFFFC);  // two pairs fit
  put16(layout::kCyrixHeadingList, 0xFFFE);  // two of the eight characters fit
  put8(0xFFFE, 'Q');
  const std::vector<uint8_t> before = seg();
  keys(kRight + kRight + "7" + kRight + kEsc);
  editCyrixRegisters(image, kMainScreen);
  const std::string s = console.screens.at(0);
  EXPECT_EQ(row(s, 5).substr(15, 20), "INDEX      80   51  ");
  EXPECT_EQ(row(s, 4).substr(47, 1), "Q") << s;
  EXPECT_EQ(console.cursors.back(), Cursor(27, 6));  // the row ends at slot 1
  EXPECT_EQ(changedOffsets(before), std::vector<size_t>{0xFFFF});
  EXPECT_EQ(seg()[0xFFFF], 0x71);
}

}  // namespace
