#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/keys.h"
#include "tui/menu.h"
#include "widget_support.h"

namespace {

using widgettest::WidgetTest;

class MenuTest : public WidgetTest {};

const char kSubMenuItems[] = "BIOS ~Timing   \\~BIOS Option   ";
const char kFileItems[] = "~Load      F3\\~Save      F2\\Save ~as   F4\\E~xit   Alt+X";

// n items "Item 1" .. "Item n" joined by 0x01.
std::string numberedItems(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) text += '\x01';
    text += "Item " + std::to_string(i);
  }
  return text;
}

TEST_F(MenuTest, PullDownLooksAsInMonochrome) {
  PullDownMenu menu(" BIOS OPTION ", 32, 12, 49, 15, 7, 0, 0, 0, 1, 15);
  EXPECT_EQ(menu.barBackground, 7);
  EXPECT_EQ(menu.barTextColour, 0);
  EXPECT_EQ(menu.hotKeyColour, 12);
  menu.setItems(kSubMenuItems);
  EXPECT_EQ(menu.itemCount, 2);
  menu.open(0);
  EXPECT_EQ(screenRow(13).substr(33, 15), "BIOS Timing    ");
  EXPECT_EQ(screenRow(14).substr(33, 15), "BIOS Option    ");
  // Bar on item 0: text before the hot key black on grey, the hot key red on
  // grey, the rest white on grey, across columns left + 1 .. right - 1.
  EXPECT_EQ(attributeAt(33, 13), 0x7F);  // left + 1, bar cell before the text
  EXPECT_EQ(attributeAt(34, 13), 0x70);  // "B"
  EXPECT_EQ(attributeAt(39, 13), 0x74);  // "T"
  EXPECT_EQ(attributeAt(40, 13), 0x7F);  // "i"
  EXPECT_EQ(attributeAt(48, 13), 0x7F);  // right - 1
  // Item 1 unhighlighted: hot key light red, text white.
  EXPECT_EQ(attributeAt(34, 14), 0x0C);
  EXPECT_EQ(attributeAt(35, 14), 0x0F);
}

TEST_F(MenuTest, PullDownKeepsItsColoursWhenBuiltBeforeTheVideoSetUp) {
  videoBase = 0;
  PullDownMenu menu("FILE", 5, 3, 20, 8, 7, 0, 0, 0, 4, 15);
  videoBase = kMonochromeVideoBase;
  EXPECT_EQ(menu.barTextColour, 15);
  EXPECT_EQ(menu.hotKeyColour, 4);
  EXPECT_EQ(menu.window.background, 7);
  menu.setItems(kFileItems);
  menu.open(1);
  EXPECT_EQ(menu.window.textColour, 15);  // open sets it whatever was given
  EXPECT_EQ(attributeAt(7, 4), 0x7C);     // hot key 4 + 8 on the bar
}

TEST_F(MenuTest, PullDownBarMovesAndWraps) {
  PullDownMenu menu("FILE", 5, 3, 20, 8, 7, 0, 0, 0, 4, 15);
  menu.setItems(kFileItems);
  menu.open(0);
  const struct {
    int key;
    int current;
  } steps[] = {{kScanUp, 3}, {kScanDown, 0}, {kScanDown, 1}, {kScanEnd, 3},
               {kScanDown, 0}, {kScanEnd, 3}, {kScanHome, 0}};
  for (const auto& s : steps) {
    EXPECT_EQ(menu.handleKey(s.key), std::nullopt);
    EXPECT_EQ(menu.current, s.current) << "after key " << s.key;
    // Exactly one row carries the bar.
    for (int row = 0; row < 4; ++row)
      EXPECT_EQ(attributeAt(6, 4 + row) >> 4, row == s.current ? 7 : 0) << row;
  }
  // The old bar row is drawn as an ordinary item again.
  EXPECT_EQ(attributeAt(7, 7), 0x0F);
  EXPECT_EQ(attributeAt(8, 7), 0x0C);  // hot key "x" of "E~xit"
}

TEST_F(MenuTest, PullDownHotKeysAndTake) {
  const struct {
    int bottom;  // of the window: 8 shows four items, 6 only two
    int key;
    std::optional<int> result;
    int current;
  } cases[] = {
      {8, 'x', 3, 3}, {8, 'X', 3, 3}, {8, 'a', 2, 2}, {8, 'L', 0, 0},
      {8, 'q', std::nullopt, 0},  // no such hot key: the bar stays
      {6, 'x', std::nullopt, 0},  // item below the last row of the window
      {6, 's', 1, 1},
  };
  for (const auto& c : cases) {
    PullDownMenu menu("FILE", 5, 3, 20, c.bottom, 7, 0, 0, 0, 4, 15);
    menu.setItems(kFileItems);
    menu.open(0);
    EXPECT_EQ(menu.handleKey(c.key), c.result) << char(c.key) << " bottom " << c.bottom;
    EXPECT_EQ(menu.current, c.current) << char(c.key);
    menu.close();
  }
  PullDownMenu menu("FILE", 5, 3, 20, 8, 7, 0, 0, 0, 4, 15);
  menu.setItems(kFileItems);
  menu.open(0);
  menu.handleKey(kScanEnd);
  EXPECT_EQ(menu.handleKey(kMenuTakeKey), 3);
  EXPECT_EQ(menu.itemText(3), "E~xit   Alt+X");
}

TEST_F(MenuTest, PullDownDrawsOnlyTheRowsThatFitAndCloseRestores) {
  fillScreen(2, '.');
  const auto before = screenText();
  PullDownMenu menu("HELP", 25, 3, 45, 5, 7, 0, 0, 0, 5, 15);  // one visible row
  menu.setItems("~Help content   F1\\~About");
  menu.open(0);
  EXPECT_EQ(screenRow(4).substr(26, 18), "Help content   F1 ");
  EXPECT_EQ(screenRow(5).substr(24, 3), "|__");  // the frame, not "About"
  menu.close();
  EXPECT_EQ(screenText(), before);
}

// ListMenu key arithmetic, in the window of the main function list (17 rows,
// a track of 15 cells).
struct ListCase {
  int items;
  std::vector<int> keys;
  int firstVisible;
  int barRow;
  const char* counter;
  int thumb;  // track cell of the thumb
};

// `pages` PgDn, `downs` Down, then `last`.
std::vector<int> pageThenDown(int pages, int downs, int last) {
  std::vector<int> keys(size_t(pages), kScanPgDn);
  keys.insert(keys.end(), size_t(downs), kScanDown);
  keys.push_back(last);
  return keys;
}

TEST_F(MenuTest, ListMenuKeys) {
  const int D = kScanDown, U = kScanUp, E = kScanEnd, H = kScanHome, PD = kScanPgDn,
            PU = kScanPgUp;
  const std::vector<int> down20(20, D);
  const ListCase cases[] = {
      {3, {D, D}, 0, 2, "3/3", 14},
      {3, {D, D, D, D}, 0, 2, "3/3", 14},  // Down at the last item of a short list
      {3, {E}, 0, 2, "3/3", 14},
      {3, {PD}, 0, 2, "3/3", 14},
      {3, {E, PU}, 0, 0, "1/3", 0},
      {3, {E, U}, 0, 1, "2/3", 5},
      {12, {}, 0, 0, "01/12", 0},
      {12, {U}, 0, 0, "01/12", 0},  // Up at the top
      {12, {E}, 0, 11, "12/12", 14},
      {12, {PD, PD}, 0, 11, "12/12", 14},
      {100, {E}, 83, 16, "100/100", 14},
      {100, {E, D}, 83, 16, "100/100", 14},  // Down at the very end
      {100, down20, 4, 16, "021/100", 3},
      {100, {PD}, 17, 0, "018/100", 2},
      {100, {PD, PD, PD, PD}, 68, 0, "069/100", 10},
      {100, {PD, PD, PD, PD, PD}, 83, 2, "086/100", 12},  // near the end: to the last page
      {100, pageThenDown(3, 14, PD), 68, 14, "083/100", 12},  // f + 2 * 17 + b is the last item
      {100, {E, PU}, 66, 16, "083/100", 12},
      {100, {E, PU, PU, PU, PU}, 15, 16, "032/100", 4},
      {100, {E, PU, PU, PU, PU, PU}, 0, 14, "015/100", 2},  // f + b > visible: b = f + b - 17
      {100, {D, D, PU}, 0, 0, "001/100", 0},
      {100, {E, H}, 0, 0, "001/100", 0},
      {100, {E, 'x'}, 83, 16, "100/100", 14},  // other keys change nothing
  };
  for (const auto& c : cases) {
    resetConsoleGrid();
    ListMenu list("", 2, 4, 27, 22, 1, 15, 15);
    EXPECT_EQ(list.trackLength, 15);
    list.setItems(numberedItems(c.items));
    list.open(0);
    for (int key : c.keys) EXPECT_EQ(list.handleKey(key), std::nullopt);
    std::string where = std::to_string(c.items) + " items, " + std::to_string(c.keys.size()) + " keys";
    EXPECT_EQ(list.firstVisible, c.firstVisible) << where;
    EXPECT_EQ(list.barRow, c.barRow) << where;
    EXPECT_EQ(list.current(), c.firstVisible + c.barRow) << where;
    const std::string counter = c.counter;
    const size_t column = 27 - 2 - counter.size();  // right - 5, - 7 or - 9
    EXPECT_EQ(screenRow(22).substr(column - 1, counter.size()), counter) << where;
    // The bar row: white on light grey over columns 4 .. 24.
    EXPECT_EQ(attributeAt(4, 5 + c.barRow), 0x7F) << where;
    EXPECT_EQ(attributeAt(24, 5 + c.barRow), 0x7F) << where;
    // The item under the bar is the one drawn in that row.
    EXPECT_EQ(screenRow(5 + c.barRow).substr(3, 10),
              ("Item " + std::to_string(list.current() + 1) + "     ").substr(0, 10))
        << where;
    if (!c.keys.empty()) {  // open draws the thumb on the first cell; keys move it
      for (int k = 0; k < 15; ++k)
        EXPECT_EQ(cellAt(26, 6 + k).ch, k == c.thumb ? 8 : ' ') << where << " cell " << k;
    }
  }
}

TEST_F(MenuTest, ListMenuOpenDrawsScrollBarItemsAndCounter) {
  ListMenu list("", 2, 4, 27, 22, 1, 15, 15);
  list.setItems("A very long item that does not fit in the window\x01Second");
  list.open(0);
  // 21 characters from column left + 2; column right - 2 stays blank.
  EXPECT_EQ(screenRow(5).substr(3, 22), "A very long item that ");
  EXPECT_EQ(cellAt(26, 5).ch, 30);
  EXPECT_EQ(cellAt(26, 6).ch, 8);
  EXPECT_EQ(cellAt(26, 7).ch, ' ');
  EXPECT_EQ(cellAt(26, 21).ch, 31);
  EXPECT_EQ(attributeAt(26, 7) & 0xF0, 0x90);  // light blue track
  EXPECT_EQ(screenRow(22).substr(21, 3), "1/2");
}

TEST_F(MenuTest, ListMenuTakeGivesTheItemUnderTheBar) {
  ListMenu list("", 2, 4, 27, 22, 1, 15, 15);
  const std::string longItem(100, 'L');
  list.setItems("Load BIOS   \x01" + longItem);
  list.open(0);
  const auto before = screenText();
  EXPECT_EQ(list.handleKey(kMenuTakeKey), 0);
  EXPECT_EQ(list.itemText(0), "Load BIOS   ");  // trailing spaces kept
  EXPECT_EQ(screenText(), before);              // nothing redrawn
  EXPECT_EQ(list.handleKey(kScanDown), std::nullopt);
  EXPECT_EQ(list.handleKey(kMenuTakeKey), 1);
  EXPECT_EQ(list.itemText(1), longItem);  // the whole item, wider than the window
  EXPECT_EQ(list.itemText(2), "");        // no such item
  // A list that could not be filled offers nothing to take.
  ListMenu empty("", 2, 4, 27, 22, 1, 15, 15);
  EXPECT_EQ(empty.handleKey(kMenuTakeKey), std::nullopt);
}

TEST_F(MenuTest, ListMenuScrollRedrawsRowsAndSetItemsStartsAfresh) {
  ListMenu list("", 2, 4, 27, 22, 1, 15, 15);
  list.setItems(numberedItems(30));
  list.open(0);
  list.handleKey(kScanEnd);  // f = 13
  EXPECT_EQ(screenRow(5).substr(3, 9), "Item 14  ");
  EXPECT_EQ(screenRow(21).substr(3, 9), "Item 30  ");
  EXPECT_EQ(attributeAt(26, 6) & 0xF0, 0x90);

  list.setItems("One\x01Two");
  EXPECT_EQ(list.firstVisible, 0);
  EXPECT_EQ(list.barRow, 0);
  EXPECT_EQ(list.window.screenSaved, 1);  // drawn afresh, empty
  EXPECT_EQ(screenRow(5).substr(3, 9), "         ");
  list.handleKey(kScanHome);
  EXPECT_EQ(screenRow(5).substr(3, 9), "One      ");
  EXPECT_EQ(screenRow(6).substr(3, 9), "Two      ");
  EXPECT_EQ(screenRow(7).substr(3, 9), "         ");
  EXPECT_EQ(screenRow(22).substr(21, 3), "1/2");
}

TEST_F(MenuTest, ListMenuCounterFormats) {
  const struct {
    int items;
    int column;  // right - 5, - 7, - 9, - 11
    const char* text;
  } cases[] = {{9, 22, "1/9"}, {10, 20, "01/10"}, {999, 18, "001/999"}, {1000, 16, "0001/1000"}};
  for (const auto& c : cases) {
    resetConsoleGrid();
    ListMenu list("", 2, 4, 27, 22, 1, 15, 15);
    list.setItems(numberedItems(c.items));
    list.open(0);
    EXPECT_EQ(screenRow(22).substr(size_t(c.column - 1), std::string(c.text).size()), c.text)
        << c.items;
  }
  resetConsoleGrid();
  ListMenu big("", 2, 4, 27, 22, 1, 15, 15);
  big.setItems(numberedItems(10000));
  big.open(0);
  EXPECT_EQ(screenRow(22).substr(1, 26), "|________________________|");  // no counter
}

}  // namespace
