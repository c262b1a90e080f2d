/*
 * Checks the console layer on its in-memory grid: the right limit of text, attribute arithmetic,
 * rectangles, clearing and key input. The grid and the installed back end are shared by the tests,
 * so each one starts from resetConsoleGrid, and the key tests uninstall their local console before
 * it goes out of scope.
 */
#include <gtest/gtest.h>

#include "tui/console.h"
#include "tui/headless.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { resetConsoleGrid(); }
};

TEST_F(ConsoleTest, PutStringStopsBeforeColumn79) {
  // Columns 70 to 78 take the nine letters A to I; the rest is dropped, and columns 79 and 80 stay
  // blank.
  putStringAt(15, 70, 3, "ABCDEFGHIJKL");
  EXPECT_EQ(screenRow(3).substr(69, 11), "ABCDEFGHI  ");
  EXPECT_EQ(cellAt(79, 3).ch, ' ');
}

struct AttrCase {
  const char* what;
  uint16_t textAttr, before;
  int op;  // 0 foreground, 1 background
  int colour;
  uint16_t after;
};

TEST_F(ConsoleTest, AttributeArithmetic) {
  // A foreground call joins the colour to the cell's bits above the low four: 0x4F with 0x37 gives
  // 0x40 | 0x37 = 0x77. A background call builds the cell from T instead: 0x801E with 2 gives
  // 0x8000 | 0x20 | 0x0E = 0x802E.
  const AttrCase cases[] = {
      {"background takes T's foreground", 0x1E, 0x4F, 1, 0, 0x0E},
      {"title colour over black cell", 0x07, 0x0F, 0, 0x37, 0x37},
      {"title colour over red cell", 0x07, 0x4F, 0, 0x37, 0x77},
      {"flags above the colour byte kept", 0x07, 0x812F, 0, 0x03, 0x8123},
      {"background keeps T's flags", 0x801E, 0x0000, 1, 2, 0x802E},
  };
  for (const auto& c : cases) {
    resetConsoleGrid();
    // With T = the wanted attribute, a background call gives the cell exactly T.
    setTextAttribute(c.before);
    setCellBackground(c.before >> 4 & 0x0F, 5, 5);
    ASSERT_EQ(attributeAt(5, 5), c.before) << c.what;
    setTextAttribute(c.textAttr);
    if (c.op == 0) setCellForeground(c.colour, 5, 5);
    else setCellBackground(c.colour, 5, 5);
    EXPECT_EQ(attributeAt(5, 5), c.after) << c.what;
  }
}

TEST_F(ConsoleTest, EmptyRectangleChangesNothing) {
  // Left edge 10 lies past right edge 9; in the next call top row 5 lies below bottom row 4.
  setRectForeground(4, 10, 2, 9, 3);
  setRectForeground(4, 2, 5, 3, 4);
  EXPECT_EQ(attributeAt(9, 2), 0x07);
  EXPECT_EQ(attributeAt(10, 2), 0x07);
  EXPECT_EQ(attributeAt(2, 4), 0x07);
}

TEST_F(ConsoleTest, WholeScreenRectCopiesColumns1To79OfRows1To24) {
  fillScreen(2, 'a');
  ScreenBuffer saved{};
  readRect(1, 1, 80, 25, saved.data());
  fillScreen(3, 'b');
  // Column 0 is outside the rectangle, so this character must survive the write.
  putCharAt(3, 0, 10, 'z');
  writeRect(1, 1, 80, 25, saved.data());
  EXPECT_EQ(screenRow(1), std::string(79, 'a') + "b");
  EXPECT_EQ(screenRow(24), std::string(79, 'a') + "b");
  EXPECT_EQ(screenRow(25), std::string(80, 'b'));
  EXPECT_EQ(cellAt(0, 10).ch, 'z');
}

TEST_F(ConsoleTest, ClearsAndFills) {
  setTextAttribute(0x1E);
  clearRect(4, 2, 2, 4, 2);
  EXPECT_EQ(attributeAt(3, 2), 0x44);
  clearLine(5, 7);
  EXPECT_EQ(attributeAt(1, 7), 0x55);
  EXPECT_EQ(attributeAt(80, 7), 0x55);
  // The bit above the colour byte survives the clear, while the colour byte itself becomes 0.
  setTextAttribute(0x0107);
  gotoXY(5, 5);
  clearScreen();
  EXPECT_EQ(attributeAt(0, 0), 0x0100);
  EXPECT_EQ(attributeAt(80, 25), 0x0100);
  EXPECT_EQ(cursorColumn(), 0);
  EXPECT_EQ(cursorRow(), 0);
}

TEST_F(ConsoleTest, DisplayModeTurnsMonochromeAtVideoSetUp) {
  videoBase = 0;
  EXPECT_FALSE(monochromeMode());
  EXPECT_TRUE(initVideo());
  EXPECT_TRUE(monochromeMode());
}

TEST_F(ConsoleTest, HeadlessKeysThenEsc) {
  HeadlessConsole console(std::string("a\xE0H", 3));
  setConsoleBackend(&console);
  EXPECT_EQ(keyWaiting(), 1);
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(readKey(), 0xE0);
  EXPECT_EQ(readKey(), 'H');
  EXPECT_EQ(keyWaiting(), 0);
  // Once the script is used up, a read returns Esc and is counted in exhaustedReads.
  EXPECT_EQ(readKey(), 27);
  EXPECT_EQ(console.exhaustedReads(), 1);
  setConsoleBackend(nullptr);
}

// A prefix (0 or 224) and its scan code are one key; the letters whose bytes
// equal the scan codes of the moves stay plain keys.
TEST_F(ConsoleTest, KeyPressJoinsPrefixAndScanCode) {
  // The length is given because the string would otherwise end at the first zero byte, after three
  // of the seven.
  HeadlessConsole console(std::string("H\xE0H\0Q\0\x3B", 7));
  setConsoleBackend(&console);
  // Declarators in one declaration are evaluated left to right, so the keys are read in script
  // order.
  const KeyPress plain = readKeyPress(), up = readKeyPress(), pgDn = readKeyPress(), f1 = readKeyPress();
  EXPECT_TRUE(plain.is('H'));
  EXPECT_FALSE(isScrollKey(plain));
  EXPECT_TRUE(up.scan && up.code == kScanUp && isScrollKey(up));
  EXPECT_TRUE(pgDn.scan && pgDn.code == kScanPgDn && isScrollKey(pgDn));
  EXPECT_TRUE(f1.scan && f1.code == kScanF1 && !isScrollKey(f1));
  EXPECT_TRUE(readKeyPress().is(kKeyEsc));  // no keys left
  setConsoleBackend(nullptr);
}

}  // namespace
