// The chipset register bit editor on the headless console: the cell layout,
// pages, every cursor key, the toggles, the write-back on Escape and Tab,
// and tables that lie partly or wholly outside the system segment.
#include "editors/register_bits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registers_fixture.h"
#include "editor_screen.h"

namespace {

using namespace regtest;

class RegisterBitsTest : public regtest::RegisterEditorTest {};

TEST_F(RegisterBitsTest, EightBitEntryShowsFixedCellsAndWritesBackInsideTheMask) {
  // Mask 0x0F, value 0x85: bit 7 is outside the mask; it stays until the
  // entry's cells are changed, and is cleared then.
  struct Case {
    std::string keys;
    uint16_t stored;
    bool modified;
  } cases[] = {
      {kEsc, 0x85, false},
      {repeatKey(kRight, 3) + kEnter + kEsc, 0x04, true},  // the last cell toggled
      {kEnter + "+" + kEsc, 0x09, true},                // bits 3 and 2 toggled
      {kEnter + kLeft + " -" + kEsc, 0x01, true},       // bit 3 on and off again, then bit 2 off
  };
  for (const Case& c : cases) {
    reset();
    registerDefaults({{0, 0x51, 0x000F, 0x0085}});
    const std::vector<uint8_t> before = seg();
    keys(c.keys);
    editRegisterDefaults(image, kMainScreen);
    EXPECT_EQ(console.keysLeft(), 0u) << c.keys;
    EXPECT_EQ(get16(0xF005), c.stored) << c.keys;
    EXPECT_EQ(image.modified, c.modified) << c.keys;
    for (size_t at : changedOffsets(before)) EXPECT_EQ(at, 0xF005u) << c.keys;
    const std::string first = console.screens.at(0);
    EXPECT_EQ(row(first, 6).substr(21, 8), "XXXX0101");
    EXPECT_EQ(row(first, 5).substr(21, 3), "51 ");
    EXPECT_EQ(console.cursors.at(0), Cursor(26, 6));  // the first editable cell
  }
}

TEST_F(RegisterBitsTest, FrameLabelsRulesAndStatusLine) {
  registerDefaults({{1, 0x1234, 0xF00F, 0x1001}});
  keys(kEsc);
  const std::vector<std::string> before = screenText();
  editRegisterDefaults(image, kMainScreen);
  const std::string s = console.screens.at(0);
  EXPECT_NE(row(s, 4).find("Register Default"), std::string::npos) << s;
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(row(s, 5 + 3 * k).substr(15, 6), "INDEX ") << k;
    EXPECT_EQ(row(s, 6 + 3 * k).substr(15, 6), " DATA ") << k;
    if (k < 5) {
      EXPECT_EQ(row(s, 7 + 3 * k).substr(13, 54), std::string(54, '*')) << k;
    }
  }
  EXPECT_EQ(row(s, 25).substr(1), "\x18\x19\x1A\x1B-Move Cursor  ESC-Abort  ENTER-Modify Value  +--Change Option");
  // Index with two digits (flag bit 1 clear), fixed cells as X.
  EXPECT_EQ(row(s, 5).substr(21, 3), "34 ");
  EXPECT_EQ(row(s, 6).substr(21, 16), "0001XXXXXXXX0001");
  // Closed again: the screen as before (the caller puts its status line back).
  EXPECT_EQ(screenRow(12), before[11]);
}

TEST_F(RegisterBitsTest, CellColoursInMonochromeAndColourMode) {
  for (const bool colour : {false, true}) {
    reset();
    videoBase = colour ? 0 : kMonochromeVideoBase;
    registerDefaults({{1, 0x1234, 0xF00F, 0x1001}});
    const RegisterGrid g = layoutRegisterGrid(ByteView(seg()), 0xF000, 0xF007);
    drawRegisterPage(g, 0);
    EXPECT_EQ(attributeAt(22, 6) & 0x0F, 15) << colour;           // editable digit
    EXPECT_EQ(attributeAt(26, 6) & 0x0F, colour ? 8 : 7) << colour;  // fixed X
    EXPECT_EQ(attributeAt(22, 5) & 0x0F, 15) << colour;           // index
    EXPECT_EQ(attributeAt(40, 5) & 0x0F, colour ? 6 : 7) << colour;  // cleared index row
    EXPECT_EQ(attributeAt(40, 6) & 0x0F, colour ? 4 : 7) << colour;  // cleared bit row
  }
}

TEST_F(RegisterBitsTest, CursorCellColours) {
  for (const bool colour : {false, true}) {
    reset();
    videoBase = colour ? 0 : kMonochromeVideoBase;
    registerDefaults({{1, 0x1234, 0xFFFF, 0}});
    keys(kRight + kEsc);
    editRegisterDefaults(image, kMainScreen);
    // The first cell while the first key is awaited, then the first two cells.
    EXPECT_EQ(console.attributeAtKey(0, 22, 6) & 0xFF, colour ? 0x4E : 0x70) << colour;
    EXPECT_EQ(console.attributeAtKey(1, 22, 6) & 0xFF, colour ? 0x3F : 0x0F) << colour;
    EXPECT_EQ(console.attributeAtKey(1, 23, 6) & 0xFF, colour ? 0x4E : 0x70) << colour;
  }
}

TEST_F(RegisterBitsTest, RowsHoldTwoWideAndOneNarrowEntry) {
  registerDefaults({{1, 0x10, 0xFFFF, 0}, {1, 0x11, 0xFFFF, 0xFFFF}, {0, 0x12, 0xFF, 0}, {3, 0x13, 0xFFFF, 0}});
  keys(kEsc);
  editRegisterDefaults(image, kMainScreen);
  const std::string s = console.screens.at(0);
  EXPECT_EQ(row(s, 6).substr(21, 43), std::string(16, '0') + " " + std::string(16, '1') + " " + std::string(8, '0') + " ");
  EXPECT_EQ(row(s, 5).substr(21, 37), "10" + std::string(15, ' ') + "11" + std::string(15, ' ') + "12 ");
  // The third wide entry starts the next row, its index with four digits.
  EXPECT_EQ(row(s, 8).substr(21, 5), "0013 ");
  EXPECT_EQ(row(s, 9).substr(21, 17), std::string(16, '0') + " ");
}

TEST_F(RegisterBitsTest, CursorKeys) {
  // Row 6: a wide entry all editable (22..37), a wide one with only its low
  // byte editable (47..54).  Row 9: a wide entry all editable (22..37), a
  // narrow one with bits 7..4 editable (39..42).
  const std::vector<Entry> table = {
      {1, 0x20, 0xFFFF, 0}, {1, 0x21, 0x00FF, 0}, {1, 0x22, 0xFFFF, 0}, {0, 0x23, 0x00F0, 0}};
  struct Case {
    std::string keys;
    Cursor at;
  } cases[] = {
      {"", {22, 6}},
      {kRight, {23, 6}},
      {repeatKey(kRight, 16), {47, 6}},  // over the fixed cells of the row
      {repeatKey(kRight, 16) + kLeft, {37, 6}},
      {repeatKey(kRight, 16) + keyseq::Backspace, {37, 6}},
      {kLeft, {22, 6}},
      {kRight + kLeft, {23, 6}},  // cell 0 is never taken
      {repeatKey(kRight, 8) + kDown, {30, 9}},
      {repeatKey(kRight, 19) + kDown, {42, 9}},  // no cell right of 50: the last one of the row
      {kDown + repeatKey(kRight, 17) + kUp, {37, 6}},
      {kDown + repeatKey(kRight, 16), {39, 9}},  // past the narrow entry's empty cells
      {kDown + repeatKey(kRight, 20), {42, 9}},  // the end of the table: stays
      {kUp, {22, 6}},
      {kDown + kDown, {22, 9}},
      {"Q" + std::string(keyseq::Home) + keyseq::End, {22, 6}},  // other keys ignored
  };
  for (const Case& c : cases) {
    reset();
    registerDefaults(table);
    const std::vector<uint8_t> before = seg();
    keys(c.keys + kEsc);
    editRegisterDefaults(image, kMainScreen);
    EXPECT_EQ(console.cursors.back(), c.at) << "keys " << c.keys.size();
    EXPECT_TRUE(changedOffsets(before).empty());
  }
}

TEST_F(RegisterBitsTest, DownStopsAtACandidateMoreThanOneRowBelow) {
  // Row 9 has no editable cell: from column 37 of row 6, Down walks on to
  // row 12 and stops at its first editable cell.
  const std::vector<Entry> table = {{1, 0, 0xFFFF, 0}, {1, 1, 0, 0}, {0, 2, 0, 0},
                                    {1, 3, 0, 0},      {1, 4, 0, 0}, {0, 5, 0, 0},
                                    {1, 6, 0xFFFF, 0}};
  registerDefaults(table);
  keys(repeatKey(kRight, 15) + kDown + kUp + kEsc);
  editRegisterDefaults(image, kMainScreen);
  ASSERT_EQ(console.cursors.size(), 18u);
  EXPECT_EQ(console.cursors[15], Cursor(37, 6));
  EXPECT_EQ(console.cursors[16], Cursor(22, 12));
  EXPECT_EQ(console.cursors[17], Cursor(37, 6));  // the same rule upwards
}

TEST_F(RegisterBitsTest, SeventhRowStartsANewPage) {
  // Two wide entries to a row: entries 0..11 fill page 0, entry 12 starts page 1.
  std::vector<Entry> table;
  for (uint16_t i = 0; i < 13; ++i) table.push_back({1, i, 0xFFFF, 0});
  registerDefaults(table);
  keys(kPgDn + kPgDn + kPgUp + kPgDn + kLeft + kRight + kPgUp + kPgUp + kEsc);
  editRegisterDefaults(image, kMainScreen);
  const auto& s = console.screens;
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(row(s[0], 20).substr(21, 20), "0A" + std::string(15, ' ') + "0B ");
  EXPECT_EQ(console.cursors[0], Cursor(22, 6));
  // PgDn: entry 12 alone at the origin of the new page; PgDn again does nothing.
  for (int i : {1, 2}) {
    EXPECT_EQ(row(s[size_t(i)], 5).substr(21, 3), "0C ") << i;
    EXPECT_EQ(row(s[size_t(i)], 6).substr(21, 17), std::string(16, '0') + " ") << i;
    EXPECT_EQ(row(s[size_t(i)], 8).substr(21, 44), std::string(44, ' ')) << i;
    EXPECT_EQ(console.cursors[size_t(i)], Cursor(22, 6)) << i;
  }
  EXPECT_EQ(row(s[3], 5).substr(21, 3), "00 ");
  EXPECT_EQ(row(s[4], 5).substr(21, 3), "0C ");
  // Left from the first cell of page 1 reaches the last cell of page 0,
  // which is shown with it; Right goes back.
  EXPECT_EQ(row(s[5], 20).substr(21, 3), "0A ");
  EXPECT_EQ(console.cursors[5], Cursor(54, 21));
  EXPECT_EQ(row(s[6], 5).substr(21, 3), "0C ");
  EXPECT_EQ(console.cursors[6], Cursor(22, 6));
  EXPECT_EQ(row(s[7], 5).substr(21, 3), "00 ");
  EXPECT_EQ(row(s[8], 5).substr(21, 3), "00 ");  // PgUp on page 0 does nothing
}

TEST_F(RegisterBitsTest, TableWithoutEditableCells) {
  // Value bits outside the mask stay as they are: nothing is written.
  registerDefaults({{1, 0x30, 0, 0x1234}, {0, 0x31, 0, 0x00FF}});
  const std::vector<uint8_t> before = seg();
  keys(kEnter + " +-" + kRight + kDown + kPgDn + kEsc);
  editRegisterDefaults(image, kMainScreen);
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(changedOffsets(before).empty());
  EXPECT_FALSE(image.modified);
  EXPECT_EQ(console.cursors.at(0), Cursor(22, 6));  // on the first cell record
  // Tab leaves with 9, also here.
  keys(kTab);
  EXPECT_EQ(editRegisterBits(image, 0xF000, 0xF00E), kRegisterBitsNextTable);
}

TEST_F(RegisterBitsTest, TabWritesNothingAndEscapeGivesOne) {
  registerDefaults({{1, 0x30, 0xFFFF, 0x0000}});
  const std::vector<uint8_t> before = seg();
  keys(kEnter + kTab);
  EXPECT_EQ(editRegisterBits(image, 0xF000, 0xF007), kRegisterBitsNextTable);
  EXPECT_TRUE(changedOffsets(before).empty());
  EXPECT_TRUE(image.modified);
  keys(kEnter + kEsc);
  EXPECT_EQ(editRegisterBits(image, 0xF000, 0xF007), kRegisterBitsWritten);
  EXPECT_EQ(get16(0xF005), 0x8000);
}

TEST_F(RegisterBitsTest, AutoTableTabStepsBackwardsWithTheWrap) {
  const std::vector<uint8_t> before = seg();
  image.autoTableIndex = 0;
  // A change in table 0, then Tab: table 2, the last; Tab: table 1; Escape.
  keys(kEnter + kTab + kTab + kEsc);
  editAutoTables(image, kMainScreen);
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(image.autoTableIndex, 1);
  // Table 0 is not written back; table 1 was left unchanged, so its 8-bit
  // entries keep the value bits of their high byte (the builder set 0x0101
  // there).
  EXPECT_TRUE(changedOffsets(before).empty());
  const auto& s = console.screens;
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(row(s[0], 4).substr(37, 12), "66MHz SDRAM ");
  EXPECT_EQ(row(s[2], 4).substr(37, 12), "133MHz SDRAM");
  EXPECT_EQ(row(s[3], 4).substr(37, 12), "100MHz SDRAM");
  EXPECT_EQ(console.attributeAtKey(0, 38, 4) & 0x0F, 1);
  // Table 1 as the builder laid it down: index 0x60.., value 0x0101.
  EXPECT_EQ(row(s[3], 5).substr(21, 2), "60");
  EXPECT_EQ(row(s[3], 6).substr(21, 8), "XXXX0001");
}

TEST_F(RegisterBitsTest, PmTableWritesTheShownTable) {
  // pmTableIndex 1: the second table of the directory at 0xF300, 0x00F3 masks.
  const std::vector<uint8_t> before = seg();
  keys(kEnter + kEsc);
  editPmTable(image, kMainScreen);
  const std::string s = console.screens.at(0);
  EXPECT_NE(row(s, 4).find("PM Table"), std::string::npos);
  EXPECT_EQ(row(s, 6).substr(21, 8), "0100XX10");
  EXPECT_EQ(get16(0xF340 + 5), 0x00C2);
  EXPECT_EQ(changedOffsets(before), std::vector<size_t>{0xF345});
  EXPECT_TRUE(image.modified);
}

TEST_F(RegisterBitsTest, AbsentTablesOpenNoEditor) {
  // Each case: the segment change, the action, whether a window is shown.
  struct Case {
    const char* what;
    void (*poke)(regtest::RegisterEditorTest&);
    void (*action)(ImageState&, const ScreenContext&);
    bool windowShown;
  };
  const Case cases[] = {
      {"register default marker 0x00", [](auto& t) { t.put8(0xF85C, 0x00); }, editRegisterDefaults, false},
      {"register default end below start", [](auto& t) { t.put16(0xF861, 0xEFFF); }, editRegisterDefaults, false},
      {"auto flag clear", [](auto& t) { t.put8(0xFE7A, 0x00); }, editAutoTables, true},
      {"pm flag clear", [](auto& t) { t.put8(0xFE7A, 0x02); }, editPmTable, true},
      {"auto directory end below D + 3", [](auto& t) { t.put16(0xF865, 0xF102); }, editAutoTables, true},
      {"no auto table (0xFFFF)", [](auto& t) { t.put16(0xF863, 0xFFFF); }, editAutoTables, true},
      {"pm directory at the segment's end", [](auto& t) { t.put16(0xFE74, 0xFFFF); }, editPmTable, true},
      {"auto table slot past the segment", [](auto& t) {
         t.put16(0xF863, 0xFFFC);
         t.put16(0xF865, 0xFFFF);
         t.put8(0xFFFC, 6);
         t.put16(0xFFFD, 0xF000);
         t.image.autoTableIndex = 1;  // its slot would be at 0xFFFF
       }, editAutoTables, true},
  };
  for (const Case& c : cases) {
    reset();
    exactSegment();
    c.poke(*this);
    const std::vector<uint8_t> before = seg();
    const std::vector<std::string> screenBefore = screenText();
    keys("never read");
    c.action(image, kMainScreen);
    EXPECT_EQ(console.keysLeft(), 10u) << c.what;
    EXPECT_TRUE(changedOffsets(before).empty()) << c.what;
    if (!c.windowShown) {
      EXPECT_EQ(screenText(), screenBefore) << c.what;
    }
  }
}

TEST_F(RegisterBitsTest, TablesCutAtTheSegmentsEnd) {
  // A directory slot names a table of 6 entries at 0xFFF0: two fit.
  struct Case {
    const char* what;
    void (*action)(ImageState&, const ScreenContext&);
  } cases[] = {{"auto", editAutoTables}, {"pm", editPmTable}};
  for (const Case& c : cases) {
    reset();
    exactSegment();
    image.autoTableIndex = 0;
    image.pmTableIndex = 0;
    put8(0xF100, 6);
    put16(0xF101, 0xFFF0);
    put8(0xF300, 6);
    put16(0xF301, 0xFFF0);
    putEntries(0xFFF0, {{0, 0x40, 0xFF, 0}, {0, 0x41, 0xFF, 0}});
    put16(0xFFFE, 0xEEEE);
    const std::vector<uint8_t> before = seg();
    keys(repeatKey(kRight, 8) + kEnter + repeatKey(kRight, 20) + kEnter + kEsc);
    c.action(image, kMainScreen);
    EXPECT_EQ(console.keysLeft(), 0u) << c.what;
    const std::string s = console.screens.at(0);
    EXPECT_EQ(row(s, 6).substr(21, 18), "00000000 00000000 ") << c.what;
    EXPECT_EQ(row(s, 5).substr(21, 12), "40       41 ") << c.what;
    EXPECT_EQ(get16(0xFFF5), 0x0000) << c.what;
    EXPECT_EQ(get16(0xFFFC), 0x0081) << c.what;
    EXPECT_EQ(changedOffsets(before), (std::vector<size_t>{0xFFFC})) << c.what;
  }
  // An empty grid (the slot names a table that starts 6 bytes before the
  // end): Escape leaves, nothing is written.
  reset();
  exactSegment();
  image.pmTableIndex = 0;
  put16(0xF301, 0xFFFA);
  const std::vector<uint8_t> before = seg();
  keys(kEnter + kRight + kPgDn + kEsc);
  editPmTable(image, kMainScreen);
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(changedOffsets(before).empty());
  EXPECT_FALSE(image.modified);
}

}  // namespace
