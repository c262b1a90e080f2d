// The setup tree screen on the headless console, over an image state and a
// setup model of the test's own: drawing (names, connectors, column widths,
// scroll column), cursor moves and the placing rule, the position history,
// the member list, the requests the screen hands back; and the shell's tree
// entry over the session (its menus, F3 and the main loop).
#include <gtest/gtest.h>

#include "setup/tree_keys.h"
#include "setup_fixture.h"
#include "tree_support.h"

namespace {

using namespace treetest;

// The default builder image lays out 29 rows over 5 levels:
//  0 Main Settings | Date (mm:dd:yy)      ...  6 | XXXXX
//  7 Advanced Settings | Virus Warning
//  8 . | Boot Sequence | First Boot Device
//  9 . | . | Second Boot Device
// 10 . | . | Boot Device Details | Removable Order | Removable Device 1
// 11 . | . | . | . | Removable Device 2
// 12..16 . | Typematic Delay (Msec) .. Expert Timing
// 17 Chipset Settings | DRAM Timing By SPD   ... 19
// 20 Power Management Setup | ACPI Function
// 21 . | Suspend Mode | HDD Power Down      22 . | . | Soft-Off by PWR-BTTN
// 23 Integrated Peripherals | Onboard FDC Controller ... 26 USB Controller
// 27 DUMMY   28 DUMMY
class TreeScreenTest : public TreeTest {
 protected:
  // The screen drawn, cursor on the first cell.
  void open() {
    drawSetupTree(screen());
    showStatusLine(15, kTreeStatusLine);
  }
  void press(const std::string& codes) {
    for (char c : codes) treeAction(screen(), uint8_t(c));
  }
  static std::string line(int i) { return screenRow(kTreeFirstLine + i); }
};

// Codes for press(): the scan codes as characters.
const std::string U(1, char(kScanUp)), D(1, char(kScanDown)), L(1, char(kScanLeft)), R(1, char(kScanRight));
const std::string HOME(1, char(kScanHome)), END(1, char(kScanEnd)), PGUP(1, char(kScanPgUp)),
    PGDN(1, char(kScanPgDn)), BACK(1, char(kTreeBack));

TEST_F(TreeScreenTest, NamesAreCutAndConnectorsDrawn) {
  load();
  open();
  ASSERT_EQ(image().levelCount, 5);
  ASSERT_EQ(tree().columnWidth, 14);
  // Names cut to w - 2 = 12 characters; a first member on the same line
  // gets the link '*' at X + w + 2 and its own connectors at X + 2, X + 3.
  EXPECT_EQ(line(0).substr(3, 28), "Main Setting***Date (mm:dd: ");
  // Later members: the connectors only.
  EXPECT_EQ(line(1).substr(3, 20), std::string(13, ' ') + "**Video");
  // A head with three members (Boot Sequence: First, Second, Details): the
  // member column's vertical line runs on line 9 to the third member; the
  // group of Advanced Settings continues on lines 9..11 in column 1.
  EXPECT_EQ(line(8).substr(16, 29), "**Boot Sequenc***First Boot D");
  EXPECT_EQ(line(9).substr(16, 27), "*" + std::string(14, ' ') + "**Second Boo");
  EXPECT_EQ(line(10).substr(16, 59), "*" + std::string(14, ' ') + "**Boot Device ***Removable Or***Removable De");
  EXPECT_EQ(line(11).substr(16, 59), "*" + std::string(44, ' ') + "**Removable De");
  EXPECT_EQ(line(12).substr(15, 6), " **Typ");
  // An empty name shows as XXXXX; the scroll column: arrows and thumb.
  EXPECT_EQ(line(6).substr(18, 6), "XXXXX ");
  EXPECT_EQ(cellAt(77, 5).ch, 0x1E);
  EXPECT_EQ(cellAt(77, 21).ch, 0x1F);
  EXPECT_EQ(cellAt(77, 6).ch, 0x08);
  // Colours: names 7 on 0, the bar 0 on 7 over the name area of the cursor.
  EXPECT_EQ(attributeAt(20, 6), 0x07);
  for (int x = 4; x <= 15; ++x) EXPECT_EQ(attributeAt(x, 5), 0x70) << x;
  EXPECT_EQ(attributeAt(16, 5), 0x07);
}

TEST_F(TreeScreenTest, ColumnWidthsFollowTheLevelsInUse) {
  const int widths[] = {60, 35, 24, 18, 14, 11, 9};
  for (int levels = 1; levels <= 7; ++levels) {
    SetupFixture f;
    f.menuLine(1, "Top level entry with a long name that is cut somewhere");
    f.beginPage();
    for (int k = 1; k < levels; ++k)
      f.item({.name = "Level " + std::to_string(k) + " item with a long name to cut",
              .groupWord = narrowGroup(unsigned(k), 0, k + 1 < levels ? unsigned(k + 1) : 0)});
    f.endPage();
    ASSERT_EQ(f.build(), SetupFit::Fits);
    use(f);
  use(f);
    tree() = TreeScreenState{};
    open();
    const int w = widths[levels - 1];
    EXPECT_EQ(tree().columnWidth, w) << levels;
    EXPECT_EQ(columnsInUse(model()), levels);
    // The deepest name starts at X + 4 and is cut to w - 2 characters.
    const int X = (levels - 1) * (w + 1);
    const std::string name = levels == 1 ? "Top level entry with a long name that is cut somewhere"
                                         : "Level " + std::to_string(levels - 1) + " item with a long name to cut";
    const std::string shown = name.substr(0, size_t(w - 2));
    EXPECT_EQ(line(0).substr(size_t(X + 3), shown.size()), shown) << levels;
    SetupTreeWindow.close();
  }
}

TEST_F(TreeScreenTest, CursorMoves) {
  load();
  struct Case {
    std::string codes;
    int row, column, top;
  } cases[] = {
      {D, 7, 0, 0},
      {R, 0, 1, 0},
      {R + R, 1, 1, 0},        // nothing right of Date: the next line from column 0
      {R + D, 1, 1, 0},
      {L, 0, 0, 0},            // nothing left of the first cell
      {U, 0, 0, 0},            // nothing above it
      {R + R + L, 0, 0, 0},    // Left from Video wraps to the line above
      {D + L, 0, 0, 0},        // from Advanced Settings up to Main Settings
      {D + R + R + R, 8, 2, 0},
      {D + R + R + R + U, 8, 1, 0},  // no column-2 cell above: the cell before it
      {D + R + R + R + D + D + R, 10, 3, 0},
      {END, 28, 0, 12},
      {END + R, 28, 0, 12},    // the last cell stays with Right and Down
      {END + D, 28, 0, 12},
      {END + U, 27, 0, 12},
      {PGDN, 28, 0, 12},       // fewer than 34 rows below: as End
      {HOME + PGUP, 0, 0, 0},
      {END + PGUP, 0, 0, 0},   // top row 12: to the first cell
      {END + HOME, 0, 0, 0},
      // Down in column 1 scrolls line by line; past the last column-1 cell
      // the search finds row 27, placed on the last line.
      {R + repeatKey(D, 16), 19, 1, 3},
      {R + repeatKey(D, 22), 26, 1, 10},
      {R + repeatKey(D, 23), 27, 0, 11},
  };
  for (const Case& c : cases) {
    tree() = TreeScreenState{};
    open();
    press(c.codes);
    EXPECT_EQ(tree().cursorRow(), c.row) << testing::PrintToString(c.codes);
    EXPECT_EQ(tree().cursorColumn, c.column) << testing::PrintToString(c.codes);
    EXPECT_EQ(tree().topRow, c.top) << testing::PrintToString(c.codes);
    SetupTreeWindow.close();
  }
}

TEST_F(TreeScreenTest, PagesOfALongTree) {
  // 60 top-level items, one member under every tenth.
  SetupFixture f;
  f.beginPage();
  for (int i = 0; i < 60; ++i) {
    const unsigned owned = i % 10 == 0 ? unsigned(2 + i / 10) : 0;
    f.item({.name = "Item " + std::to_string(i), .groupWord = narrowGroup(1, unsigned(i), owned)});
    if (owned) f.item({.name = "Member " + std::to_string(i), .groupWord = narrowGroup(owned, 0, 0)});
  }
  f.endPage();
  ASSERT_EQ(f.build(), SetupFit::Fits);
  use(f);
  ASSERT_EQ(image().rowCount, 60);
  struct Case {
    std::string codes;
    int top, line, column;
  } cases[] = {
      {PGDN, 17, 0, 0},
      {PGDN + PGDN, 34, 0, 0},
      {PGDN + PGDN + PGDN, 43, 16, 0},  // 34 + 34 >= 60: as End
      {PGDN + PGDN + PGUP, 17, 0, 0},
      {PGDN + PGUP, 0, 0, 0},
      {R + PGDN, 17, 0, 0},  // the first occupied column of the new row
      {END, 43, 16, 0},
      {END + D, 43, 16, 0},
  };
  for (const Case& c : cases) {
    tree() = TreeScreenState{};
    open();
    press(c.codes);
    EXPECT_EQ(tree().position(), (TreePosition{c.top, c.line, c.column})) << testing::PrintToString(c.codes);
    SetupTreeWindow.close();
  }
  // The thumb follows the cursor row: row 17 of 60 is 3 of 14 steps down.
  tree() = TreeScreenState{};
  open();
  press(PGDN);
  EXPECT_EQ(cellAt(77, 9).ch, 0x08);
  EXPECT_EQ(cellAt(77, 6).ch, ' ');
  press(END);
  EXPECT_EQ(cellAt(77, 20).ch, 0x08);
}

TEST_F(TreeScreenTest, HistoryKeepsTheLastTenPositions) {
  load();
  open();
  // Eleven moves: the cursor leaves (0,0) (0,1) (1,1) .. (6,1) (7,0) (7,1) (8,1).
  press(repeatKey(R, 11));
  ASSERT_EQ(tree().cursorRow(), 8);
  ASSERT_EQ(tree().cursorColumn, 2);
  const int expected[][2] = {{8, 1}, {7, 1}, {7, 0}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 1},
                             {0, 1}};
  for (const auto& e : expected) {
    press(BACK);
    EXPECT_EQ(tree().cursorRow(), e[0]);
    EXPECT_EQ(tree().cursorColumn, e[1]);
  }
  // Going back records nothing; a move after it records again.
  press(D);
  press(BACK);
  EXPECT_EQ(tree().cursorRow(), 0);
  EXPECT_EQ(tree().cursorColumn, 1);
}

TEST_F(TreeScreenTest, MemberListJumpsToTheChosenMember) {
  load();
  open();
  // Advanced Settings: Alt+Right lists its members; the third is taken.
  press(D);
  console.addKeys(kDown + kDown + kEnter);
  press(std::string(1, char(kTreeMembers)));
  EXPECT_TRUE(console.screens.size() >= 1);
  EXPECT_NE(console.screens[0].find("Advanced Settings"), std::string::npos);
  EXPECT_NE(console.screens[0].find("Typematic Delay (Msec)"), std::string::npos);
  EXPECT_EQ(cursorName(), "Typematic Delay (Msec)");
  EXPECT_EQ(tree().topRow, 12);
  EXPECT_EQ(tree().cursorLine, 0);
  EXPECT_EQ(line(0).substr(18, 12), "Typematic De");
  // Esc and Left leave the list; a leaf has no list.
  press(HOME + D);
  for (const std::string& leave : {kEsc, kLeft}) {
    console.addKeys(kDown + leave);
    press(std::string(1, char(kTreeMembers)));
    EXPECT_EQ(cursorName(), "Advanced Settings");
  }
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(pickMember(model(), slotOf("Video"), 4, 5, 4, "Video"), -1);
}

// Right to the first member, Down to the next, + gives it and its subtree
// "show only" in the grid and in the item's flags; Esc leaves.
TEST_F(TreeScreenTest, WalkAndStatusChangeThenEsc) {
  load();
  const TreeRequest r = runTree(kRight + kDown + "+");
  EXPECT_EQ(r.command, TreeCommand::Leave);
  EXPECT_EQ(tree().cursorRow(), 1);
  EXPECT_EQ(tree().cursorColumn, 1);
  const int slot = cellEntry(model(), 1, 1);
  ASSERT_NE(slot, 0);
  EXPECT_EQ(cellStatus(model(), 1, 1), kCellShowOnly);
  EXPECT_TRUE(model().entryFlags(slot) & kItemShowOnly);
  EXPECT_TRUE(image().modified);
  EXPECT_NE(screenDump().find(model().entryNameText(slot).substr(0, 5)), std::string::npos);
  EXPECT_EQ(console.exhaustedReads(), 0);
}

// What the screen cannot do itself it hands back, the key taken whole and
// the position kept for the next run.
TEST_F(TreeScreenTest, HandsBackWhatTheCallerDoes) {
  load();
  struct Case {
    std::string keys;
    TreeCommand command;
    int menuKey;
  };
  const Case cases[] = {
      {functionKey(2), TreeCommand::Save, 0},      {functionKey(4), TreeCommand::SaveAs, 0},
      {functionKey(3), TreeCommand::Reload, 0},    {"x", TreeCommand::Quit, 0},
      {"F", TreeCommand::Menu, kTreeFileMenu},     {"t", TreeCommand::Menu, kTreeToolMenu},
      {functionKey(9, true), TreeCommand::Menu, kTreeHelpMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const TreeRequest r = runTree(kDown + c.keys, false);
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.menuKey, c.menuKey);
    EXPECT_EQ(console.keysLeft(), 0u);
    const TreePosition left = tree().position();
    EXPECT_NE(left, TreePosition{});  // the Down before it
    EXPECT_EQ(runTree("").command, TreeCommand::Leave);
    EXPECT_EQ(tree().position(), left);
    tree().setPosition({});
  }
  EXPECT_EQ(console.exhaustedReads(), 0);
}

// A refused move shows its box and changes nothing; the screen goes on.
TEST_F(TreeScreenTest, ARefusedMoveShowsItsBox) {
  load();
  const TreeGrid before = model().grid;
  // Space marks the first main-menu line with its page, Down reaches the
  // next one, Ins would move the page before it.
  const TreeRequest r = runTree(" " + kDown + keyseq::Ins + kEnter);
  EXPECT_EQ(r.command, TreeCommand::Leave);
  EXPECT_TRUE(anyScreenHas("!! Main menu entries can't be moved !!"));
  for (auto& row : model().grid.cells)
    for (GridCell& cell : row) cell.mark = 0;
  EXPECT_TRUE(model().grid.cells == before.cells);
  EXPECT_EQ(console.exhaustedReads(), 0);
}

TEST_F(TreeScreenTest, KeysOfTheScreen) {
  loadIntoSession();
  const std::string f8 = functionKey(8), shiftF1 = functionKey(1, true), shiftF5 = functionKey(5, true);
  struct Case {
    std::string keys;
    const char* shows;  // on the screen while the last key is awaited
    int result;
  } cases[] = {
      {"b" + kEsc, "Edit Item Name", -1},
      {"B" + kEsc, "Edit Item Name", -1},
      {f8 + kEsc, "Edit Item Name", -1},  // F8 is B's twin
      {"xy", "Quit ? (Y/N)", 0},
      {"X" + std::string("y"), "Quit ? (Y/N)", 0},
      {shiftF5 + "y", "Quit ? (Y/N)", 0},
      {"xn", "Quit ? (Y/N)", -1},
      {"t" + kEsc, "BIOS Message", -1},
      {shiftF1 + kEsc, "BIOS Message", -1},
      {"fx", "Save as", kMenuEndProgram},  // FILE Exit ends the program
      {"fl", "Save as", kMenuLoadImage},   // FILE Load loads another image
      {functionKey(3), "", kMenuLoadImage},
      {"i", "Item Information", -1},
      {"I", "Item Information", -1},
      {functionKey(1) + kEsc, " Help Content ", -1},
      {functionKey(4) + kEsc, "Please enter an output file name", -1},  // F4 given up: the tree stays
      {"q!", "", -1},  // ignored keys
  };
  for (const Case& c : cases) {
    console.screens.clear();
    treeScreen = TreeScreenState{};
    // Keys after the result are Esc (the script runs out).
    const int r = enterTreeInShell(c.keys + (c.result == -1 ? kEsc : ""), false);
    EXPECT_EQ(r, c.result) << testing::PrintToString(c.keys);
    if (*c.shows) {
      EXPECT_TRUE(anyScreenHas(c.shows)) << testing::PrintToString(c.keys);
    }
    EXPECT_EQ(console.keysLeft(), 0u) << testing::PrintToString(c.keys);
    leaveTree();
  }
}

TEST_F(TreeScreenTest, ReenteredScreenKeepsItsPositionUntilTheNextLoad) {
  load();
  runTree(kDown + kRight);
  EXPECT_EQ(cursorName(), "Virus Warning");
  leaveTree();
  runTree("");
  EXPECT_EQ(cursorName(), "Virus Warning");
  // The bar is drawn where the cursor is.
  EXPECT_EQ(attributeAt(20, 12), 0x70);
  leaveTree();
  reload();
  runTree("");
  EXPECT_EQ(cursorName(), "Main Settings");
  EXPECT_EQ(tree().position(), TreePosition{});
}

TEST_F(TreeScreenTest, AnotherImageLoadedFromTheTreeShowsOnTheNextVisit) {
  // A.BIN loaded; F3 in the tree picks B.BIN from the LOAD list; the tree
  // entered again and left shows the main screen of B.BIN.
  ASSERT_TRUE(writeImageFile(dir.file("A.BIN"), ImageSpec{}));
  ASSERT_TRUE(writeImageFile(dir.file("B.BIN"), ImageSpec{}));
  session.imageFileName = dir.file("A.BIN");
  loadImage();
  ASSERT_EQ(session.selectedFileName, "A.BIN");
  session.imageFileName.clear();
  showLoadedMainScreen();
  const std::string toTree = repeatKey(kDown, 5) + kEnter;
  console.addKeys(toTree + functionKey(3) + kDown + kEnter + toTree + kEsc + keyseq::CtrlA);
  runMainLoop();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(session.selectedFileName, "B.BIN");
  EXPECT_EQ(screenRow(2).substr(47, 5), "B.BIN");
  EXPECT_EQ(screenDump().find(" Setup Screen Structure Tree "), std::string::npos);
  MainList.close();
  RightPanel.close();
}

TEST_F(TreeScreenTest, EmptyTreeTakesOnlyTheScreenKeys) {
  SetupFixture f;
  f.beginPage();
  f.endPage();
  ASSERT_EQ(f.build(), SetupFit::Fits);
  use(f);
  ASSERT_EQ(image().rowCount, 0);
  // Moves, edits and marks do nothing; Esc leaves.
  const TreeRequest r = runTree(kDown + kRight + kEnd + kEnter + " +-*" + kDel + "ebcvi" + kAltRight);
  EXPECT_EQ(r.command, TreeCommand::Leave);
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(tree().position(), TreePosition{});
  EXPECT_FALSE(anyScreenHas("Item Structure"));
  EXPECT_FALSE(anyScreenHas("TOOLS"));
  EXPECT_NE(screenDump().find(" Setup Screen Structure Tree "), std::string::npos);
}

}  // namespace
