// Item editing from the tree: status changes and their subtree, the "Item
// Structure", "EDIT ITEM VALUE", "EDIT ITEM VALUE NAME" and "Item
// Information" dialogs, renaming, and the value-name helpers, on the default
// builder image (see tree_screen_test.cpp for its layout) and on hand-made
// structures.
#include "setup/item_editing.h"

#include <gtest/gtest.h>

#include <functional>

#include "grouping_support.h"
#include "setup/tree_keys.h"
#include "setup_fixture.h"
#include "sample_recipe.h"
#include "tree_support.h"

namespace {

using namespace treetest;
using widgettest::rowOf;

class ItemEditingTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    load();
    drawSetupTree(screen());
  }
  CellInfo cellOf(const std::string& name) {
    CellInfo info;
    EXPECT_TRUE(findCell(model(), slotOf(name), info)) << name;
    return info;
  }
  uint8_t statusOf(const std::string& name) { return cellOf(name).status; }
  uint16_t flagsOf(const std::string& name) { return model().entryFlags(slotOf(name)); }
  // Puts the cursor on the entry's cell (first screen page).
  void cursorTo(const std::string& name) {
    const CellInfo c = cellOf(name);
    tree().setPosition({0, c.row, c.column});
  }
  std::string valueText(const std::string& item, int v) {
    std::string t = "unchanged";
    valueNameText(model(), slotOf(item), v, t);
    return t;
  }
};

TEST_F(ItemEditingTest, StatusCycles) {
  const CellInfo video = cellOf("Video");
  struct Case {
    const char* steps;  // f forward, b backward, d toggleDisabled, s toggleShowOnly
    uint8_t status;
    uint16_t flagBits;  // show only and disabled bits afterwards
  } cases[] = {
      {"f", 4, 0x0004},   {"ff", 8, 0x000C},  {"fff", 0, 0x0000}, {"b", 8, 0x0008},
      {"bb", 4, 0x0004},  {"bbb", 0, 0x0000}, {"d", 8, 0x0008},   {"dd", 0, 0x0000},
      {"s", 4, 0x0004},   {"ss", 0, 0x0000},  {"sd", 4, 0x0004},  // disabling a show-only cell: nothing
      {"ds", 8, 0x0008},  // and the other way round
  };
  for (const Case& c : cases) {
    setSubtreeStatus(model(), video.row, video.column, 0);
    for (const char* p = c.steps; *p; ++p) {
      const bool changed = *p == 'f'   ? cycleStatus(model(), video.row, video.column, true)
                           : *p == 'b' ? cycleStatus(model(), video.row, video.column, false)
                           : *p == 'd' ? toggleDisabled(model(), video.row, video.column)
                                       : toggleShowOnly(model(), video.row, video.column);
      EXPECT_EQ(changed, !(p > c.steps && ((*p == 'd' && p[-1] == 's') || (*p == 's' && p[-1] == 'd')))) << c.steps;
    }
    EXPECT_EQ(statusOf("Video"), c.status) << c.steps;
    EXPECT_EQ(flagsOf("Video") & 0x000C, c.flagBits) << c.steps;
  }
  // A marked cell changes with none of them.
  const uint8_t before = statusOf("Video");
  model().grid.at(video.row, video.column).mark = 1;
  EXPECT_FALSE(cycleStatus(model(), video.row, video.column, true));
  EXPECT_FALSE(cycleStatus(model(), video.row, video.column, false));
  EXPECT_FALSE(toggleDisabled(model(), video.row, video.column));
  EXPECT_FALSE(toggleShowOnly(model(), video.row, video.column));
  EXPECT_EQ(statusOf("Video"), before);
}

TEST_F(ItemEditingTest, StatusReachesTheWholeSubtreeOnly) {
  // Boot Sequence (row 8, column 1) holds rows 8..11 right of column 1.
  const CellInfo boot = cellOf("Boot Sequence");
  ASSERT_TRUE(cycleStatus(model(), boot.row, boot.column, true));
  for (const char* name : {"Boot Sequence", "First Boot Device", "Second Boot Device", "Boot Device Details",
                           "Removable Order", "Removable Device 1", "Removable Device 2"}) {
    EXPECT_EQ(statusOf(name), kCellShowOnly) << name;
    EXPECT_EQ(flagsOf(name) & kItemShowOnly, kItemShowOnly) << name;
  }
  for (const char* name : {"Advanced Settings", "Virus Warning", "Typematic Delay (Msec)"})
    EXPECT_EQ(statusOf(name), kCellNormal) << name;
  // Del on a group head at column 0 (a main-menu line) disables everything
  // below it, down to the next top-level entry; the next group keeps its
  // status.
  const CellInfo main = cellOf("Main Settings");
  ASSERT_TRUE(toggleDisabled(model(), main.row, main.column));
  for (const char* name : {"Main Settings", "Date (mm:dd:yy)", "Video", "XXXXX"})
    EXPECT_EQ(statusOf(name), kCellDisabled) << name;
  EXPECT_EQ(statusOf("Advanced Settings"), kCellNormal);
  EXPECT_EQ(statusOf("Virus Warning"), kCellNormal);
  ASSERT_TRUE(toggleDisabled(model(), main.row, main.column));
  // So does Del on the last head of a page; the next page keeps its status.
  const CellInfo suspend = cellOf("Suspend Mode");
  ASSERT_TRUE(toggleDisabled(model(), suspend.row, suspend.column));
  for (const char* name : {"Suspend Mode", "HDD Power Down", "Soft-Off by PWR-BTTN"})
    EXPECT_EQ(statusOf(name), kCellDisabled) << name;
  for (const char* name : {"Power Management Setup", "ACPI Function", "Integrated Peripherals",
                           "Onboard FDC Controller"})
    EXPECT_EQ(statusOf(name), kCellNormal) << name;
  // Through the tree's keys: '+' on the cursor cell and a redraw in white
  // for nothing but marked cells.
  cursorTo("Virus Warning");
  treeAction(screen(), kTreeStatusForward);
  EXPECT_EQ(statusOf("Virus Warning"), kCellShowOnly);
  treeAction(screen(), kTreeDisable);  // Del on a show-only cell does nothing
  EXPECT_EQ(statusOf("Virus Warning"), kCellShowOnly);
}

// A main-menu record stores no flags: a gap given to a main-menu entry is
// refused with a box, and grid, records and the modified flag stay as they
// were.
TEST_F(ItemEditingTest, MainMenuEntriesRefuseAGap) {
  const CellInfo main = cellOf("Main Settings");
  const int slot = slotOf("Main Settings");
  ASSERT_TRUE(model().isMainMenuEntry(slot));
  const std::string kGap = "!! Main menu entries have no gap !!";
  struct Case {
    const char* what;
    std::function<void()> operation;
    std::string text;
  };
  const Case cases[] = {
      {"Item Structure: Gap ticked",
       [&] {
         console.addKeys(kDown + kDown + kDown + kDown + kEnter + kEnter + kEsc);  // 0 -> 2 3 4 6
         editItemStructure(screen(), slot, kCellNormal, main.row, main.column, "Main Settings");
       },
       kGap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.screens.clear();
    const groupingtest::Snapshot before = groupingtest::Snapshot::take(model());
    const auto records = model().menuEntries;
    c.operation();
    EXPECT_TRUE(anyScreenHas(c.text));
    EXPECT_TRUE(anyScreenHas("MESSAGE"));
    EXPECT_TRUE(groupingtest::Snapshot::take(model()) == before);
    EXPECT_EQ(model().entryFlags(slot), records[size_t(slot)].flags);
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(model().menuEntries[i].flags, records[i].flags) << i;
    EXPECT_EQ(console.keysLeft(), 0u);
  }
  // Esc in the dialog of a main-menu entry changes nothing either.
  const groupingtest::Snapshot before = groupingtest::Snapshot::take(model());
  console.addKeys(kEsc);
  editItemStructure(screen(), slot, kCellNormal, main.row, main.column, "Main Settings");
  EXPECT_TRUE(groupingtest::Snapshot::take(model()) == before);
}

TEST_F(ItemEditingTest, ItemStructureStatusAndGap) {
  const CellInfo boot = cellOf("Boot Sequence");
  ASSERT_TRUE(toggleShowOnly(model(), boot.row, boot.column));
  const int slot = slotOf("Boot Sequence");
  // Esc leaves a show-only entry show only, its subtree too.
  console.addKeys(kEsc);
  EXPECT_EQ(editItemStructure(screen(), slot, kCellShowOnly, boot.row, boot.column, "Boot Sequence"), -1);
  EXPECT_EQ(statusOf("Boot Sequence"), kCellShowOnly);
  EXPECT_EQ(statusOf("Removable Device 2"), kCellShowOnly);
  EXPECT_TRUE(anyScreenHas("       [X] Show only"));
  // Normal chosen (Down twice to line 2, Space) and Gap ticked (Down to 6, Enter).
  console.screens.clear();
  console.addKeys(kDown + " " + kDown + kDown + kDown + kEnter + kEsc);
  EXPECT_EQ(editItemStructure(screen(), slot, kCellShowOnly, boot.row, boot.column, "Boot Sequence"), -1);
  EXPECT_EQ(statusOf("Boot Sequence"), kCellNormal);
  EXPECT_EQ(statusOf("Removable Device 2"), kCellNormal);
  EXPECT_EQ(flagsOf("Removable Device 2") & 0x000C, 0);
  EXPECT_EQ(flagsOf("Boot Sequence") & kItemGap, kItemGap);
  EXPECT_EQ(flagsOf("Boot Sequence") & kItemValueFixed, kItemValueFixed);  // other bits kept
  const std::string last = console.screens.back();
  EXPECT_NE(last.find("       [X] Normal"), std::string::npos);
  EXPECT_NE(last.find("[X] Gap"), std::string::npos) << widgettest::pictureText(last);
  EXPECT_NE(last.find("HELP  content : None"), std::string::npos);
  EXPECT_NE(last.find("BIOS  default : ( No Value )"), std::string::npos);
  // Disable chosen: the status applied on leaving.
  console.addKeys(kUp + kUp + kUp + kUp + kUp + " " + kEsc);  // 0 -> 10 9 8 6 4
  editItemStructure(screen(), slot, kCellNormal, boot.row, boot.column, "Boot Sequence");
  EXPECT_EQ(statusOf("First Boot Device"), kCellDisabled);
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(ItemEditingTest, ItemStructureLinesWrapAndSkipBlanks) {
  const CellInfo video = cellOf("Video");
  // Up from line 0 goes to line 10; Down from 4 skips 5; the marker 0x10
  // shows on the radio and check-box lines only.
  console.addKeys(kUp + kDown + kDown + kDown + kDown + kDown + kDown + kEsc);
  editItemStructure(screen(), slotOf("Video"), 0, video.row, video.column, "Video");
  auto markerOn = [&](size_t screen, int line) { return rowOf(console.screens.at(screen), 7 + line)[17] == '\x10'; };
  EXPECT_FALSE(markerOn(0, 2));  // line 0 first
  // Two key bytes each: the screen after key k is the one read at byte 2k.
  EXPECT_TRUE(markerOn(6, 2));   // 10 -> 0 -> 2
  EXPECT_TRUE(markerOn(10, 4));
  EXPECT_TRUE(markerOn(12, 6));  // 5 skipped
  EXPECT_FALSE(markerOn(12, 4));
}

TEST_F(ItemEditingTest, DefaultsStepAndWrap) {
  // Halt On: values 0..3, BIOS default 1, SETUP default 3 (the maximum).
  const int slot = slotOf("Halt On");
  const CellInfo c = cellOf("Halt On");
  ASSERT_EQ(model().biosDefaultValue(slot), 1);
  ASSERT_EQ(model().setupDefaultValue(slot), 3);
  const uint16_t biosMask = model().biosDefaultMask(slot);
  int shift = 0;
  while (!(biosMask & (1u << shift))) ++shift;
  // Line 8: '-' twice (1 -> 0 -> 3); line 9: '+' (3 -> 0).
  console.addKeys(kUp + kUp + kUp + "--" + kDown + "+" + kEsc);
  editItemStructure(screen(), slot, 0, c.row, c.column, "Halt On");
  EXPECT_EQ(model().biosDefaultValue(slot), 3);
  EXPECT_EQ(model().setupDefaultValue(slot), 0);
  EXPECT_EQ(model().biosDefaultWord(slot), 3 << shift);
  EXPECT_TRUE(anyScreenHas("BIOS  default : All, But Diskette"));
  EXPECT_TRUE(anyScreenHas("SETUP default : All Errors"));
  // The value dialog: the same rules on 8-bit values; Up/Down switch lines.
  console.screens.clear();
  console.addKeys("+" + kDown + "-" + "-" + kEsc);
  editItemValue(model(), slot);
  EXPECT_EQ(model().biosDefaultValue(slot), 0);
  EXPECT_EQ(model().setupDefaultValue(slot), 2);
  EXPECT_TRUE(anyScreenHas("BIOS  DEFAULT : All Errors"));
  EXPECT_TRUE(anyScreenHas("SETUP DEFAULT : All, But Keyboard"));
  // A numeric item and a value-fixed one refuse the value dialog.
  for (const char* name : {"Typematic Rate (Chars/Sec)", "Base Memory"}) {
    console.screens.clear();
    const uint16_t before = model().biosDefaultWord(slotOf(name));
    console.addKeys("+");
    editItemValue(model(), slotOf(name));
    EXPECT_TRUE(anyScreenHas("!! Can't modify value !!")) << name;
    EXPECT_EQ(model().biosDefaultWord(slotOf(name)), before) << name;
  }
  // A numeric item's defaults are numbers in the structure dialog.
  console.screens.clear();
  const CellInfo rate = cellOf("Typematic Rate (Chars/Sec)");
  console.addKeys(kUp + kUp + kUp + "+" + kEsc);
  editItemStructure(screen(), slotOf("Typematic Rate (Chars/Sec)"), 0, rate.row, rate.column,
                    "Typematic Rate (Chars/Sec)");
  EXPECT_TRUE(anyScreenHas("BIOS  default :  6"));
  EXPECT_TRUE(anyScreenHas("BIOS  default :  7"));
  EXPECT_EQ(model().biosDefaultValue(slotOf("Typematic Rate (Chars/Sec)")), 7);
}

TEST_F(ItemEditingTest, ItemInformation) {
  const CellInfo c = cellOf("Virus Warning");
  console.addKeys(kDown);  // an extended key closes it, scan code and all
  showItemInformation(model(), c.row, c.column, slotOf("Virus Warning"));
  EXPECT_EQ(console.keysLeft(), 0u);
  const std::string s = console.screens.at(0);
  EXPECT_NE(s.find("Item Name       : Virus Warning"), std::string::npos) << s;
  EXPECT_NE(s.find("Item Status     : NORMAL"), std::string::npos);
  EXPECT_NE(s.find("Item Group Name : Advanced Settings"), std::string::npos);
  EXPECT_NE(s.find("Item Value Name : Disabled , Enabled"), std::string::npos);
  // Eight names of which one is not selectable, four rows of two; a
  // disabled item's status.
  const CellInfo h = cellOf("Security Option");
  console.screens.clear();
  console.addKeys("x");
  showItemInformation(model(), h.row, h.column, slotOf("Security Option"));
  EXPECT_NE(console.screens.at(0).find("Item Status     : DISABLE"), std::string::npos);
  const CellInfo halt = cellOf("Halt On");
  console.screens.clear();
  console.addKeys("x");
  showItemInformation(model(), halt.row, halt.column, slotOf("Halt On"));
  const std::string t = console.screens.at(0);
  EXPECT_NE(t.find("Item Value Name : All Errors , No Errors"), std::string::npos) << t;
  EXPECT_NE(t.find("All, But Keyboard , All, But Diske|"), std::string::npos) << t;  // cut at the frame
}

TEST_F(ItemEditingTest, ValueNamesKeepTheirLength) {
  const int slot = slotOf("Halt On");
  struct Case {
    int v;
    std::string text, expected;
  } cases[] = {
      {0, "None Of Them At All", "None Of Th"},  // cut at the name's 10 characters
      {1, "Any", "Any      "},                   // padded with blanks
      {2, "A\x01" "B", "A B" + std::string(14, ' ')},        // a control byte would end the name
  };
  for (const Case& c : cases) {
    setValueNameText(model(), slot, c.v, c.text);
    EXPECT_EQ(valueText("Halt On", c.v), c.expected);
  }
  EXPECT_EQ(valueText("Halt On", 3), "All, But Diskette");  // the next name is untouched
  EXPECT_EQ(valueNameStatus(model(), slot, 3), 2);
  EXPECT_EQ(valueNameStatus(model(), slot, 2), 1);
  EXPECT_EQ(valueText("Base Memory", 0), "unchanged");  // no value list
  EXPECT_EQ(valueText("Typematic Rate (Chars/Sec)", 7), " 7");
  EXPECT_EQ(valueText("Typematic Rate (Chars/Sec)", 12), "12");
  EXPECT_TRUE(setValueNameStatus(model(), slot, 3, 1));
  EXPECT_EQ(valueNameStatus(model(), slot, 3), 1);
}

TEST_F(ItemEditingTest, ValueNameDialog) {
  const int slot = slotOf("Halt On");
  // Down wraps from the last row to the first; Enter edits the name under
  // the bar; Right and Enter (or '+') flip its status.
  console.addKeys(kDown + kDown + kDown + kDown + kDown + kEnter + std::string(10, '\b') + "Never" + kEnter + kRight +
                  kEnter + kUp + "+" + kEsc);
  editValueNames(model(), slot, 4);
  EXPECT_EQ(valueText("Halt On", 1), "Never    ");
  EXPECT_EQ(valueNameStatus(model(), slot, 1), 2);
  EXPECT_EQ(valueNameStatus(model(), slot, 0), 2);
  EXPECT_TRUE(anyScreenHas("Item Value Name     Status"));
  EXPECT_TRUE(anyScreenHas("Never" + std::string(15, ' ') + "Non-Selectable"));
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(image().modified);
}

TEST_F(ItemEditingTest, RenameThroughTheEditBox) {
  // E on Video: the box over the name; a shorter name is padded.
  cursorTo("Video");
  console.addKeys(std::string(5, '\b') + "VGA" + kEnter);
  treeAction(screen(), kTreeRename);
  EXPECT_EQ(slotOf("Video"), 0);
  EXPECT_NE(slotOf("VGA  "), 0);
  EXPECT_TRUE(anyScreenHas("Edit"));
  EXPECT_EQ(screenRow(kTreeFirstLine + 1).substr(18, 6), "VGA   ");
  // Esc keeps the name; an empty name (XXXXX) is never written.
  console.addKeys("Z" + kEsc);
  treeAction(screen(), kTreeRename);
  EXPECT_NE(slotOf("VGA  "), 0);
  cursorTo("XXXXX");
  console.addKeys("Named" + kEnter);
  treeAction(screen(), kTreeRename);
  EXPECT_NE(slotOf("XXXXX"), 0);
  // The TOOLS menu's first line renames too (hot key N).
  cursorTo("Drive A");
  console.addKeys("n" + std::string(7, '\b') + "Disk A" + kEnter);
  treeAction(screen(), kTreeToolsMenu);
  EXPECT_NE(slotOf("Disk A "), 0);
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(ItemEditingTest, NamesTakeCodePage437Characters) {
  // The keyboard gives code page 437 bytes: e acute is 0x82.  A shorter name
  // afterwards leaves none of the old characters behind.
  cursorTo("Video");
  console.addKeys(std::string(5, '\b') + "Vid\x82o" + kEnter);
  treeAction(screen(), kTreeRename);
  EXPECT_NE(slotOf("Vid\x82o"), 0);
  cursorTo("Vid\x82o");
  console.addKeys(std::string(5, '\b') + "Vi" + kEnter);
  treeAction(screen(), kTreeRename);
  EXPECT_NE(slotOf("Vi   "), 0);
  // Control bytes never reach a name.
  cursorTo("Vi   ");
  console.addKeys(std::string(5, '\b') + "A\t\x07\x15" "B" + kEnter);
  treeAction(screen(), kTreeRename);
  EXPECT_NE(slotOf("AB   "), 0);
  EXPECT_EQ(console.keysLeft(), 0u);
}

class SharedNameTest : public TreeTest {};

TEST_F(SharedNameTest, RenameBoxSaysWhenTheNameIsShared) {
  // Four IDE pages' "Access Mode" items with one stored text, as images have.
  ImageSpec recipe = sampleImageSpec();
  const auto access = std::find_if(recipe.setupItems.begin(), recipe.setupItems.end(),
                                   [](const SetupItemSpec& d) { return d.name == "Access Mode"; });
  ASSERT_NE(access, recipe.setupItems.end());
  const SetupItemSpec copy = *access;
  for (int i = 1; i <= 3; ++i) {
    SetupItemSpec d = copy;
    d.order = uint8_t(copy.order + 20 + i);
    recipe.setupItems.push_back(d);
  }
  load(recipe);
  drawSetupTree(screen());
  struct Case {
    const char* name;
    const char* note;  // null: no note
  } cases[] = {{"Access Mode", "This name is shared by 4 items"}, {"Drive A", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellInfo cell;
    ASSERT_TRUE(findCell(model(), slotOf(c.name), cell));
    tree().setPosition({0, cell.row, cell.column});
    console.screens.clear();
    console.addKeys(kEsc);
    treeAction(screen(), kTreeRename);
    ASSERT_EQ(console.screens.size(), 1u);
    EXPECT_NE(console.screens[0].find("_Edit"), std::string::npos) << console.screens[0];
    const size_t said = console.screens[0].find("This name is shared");
    if (c.note) {
      EXPECT_NE(said, std::string::npos) << console.screens[0];
      EXPECT_EQ(said, console.screens[0].find(c.note)) << console.screens[0];
    } else {
      EXPECT_EQ(said, std::string::npos) << console.screens[0];
    }
  }
  // The Item Structure dialog's name line says so too.
  CellInfo cell;
  ASSERT_TRUE(findCell(model(), slotOf("Access Mode"), cell));
  tree().setPosition({0, cell.row, cell.column});
  console.screens.clear();
  console.addKeys(kEnter + kEsc + kEsc);
  treeAction(screen(), kTreeEdit);
  EXPECT_TRUE(anyScreenHas("This name is shared by 4 items"));
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(ItemEditingTest, ItemStructureRightJumpsToAMember) {
  cursorTo("Boot Sequence");
  console.addKeys(kRight + kDown + kEnter);
  treeAction(screen(), kTreeEdit);
  EXPECT_EQ(cursorName(), "Second Boot Device");
  EXPECT_EQ(tree().topRow, 9);
  EXPECT_EQ(tree().cursorLine, 0);
}

// Long value names and lists of 20 or more values, on a hand-made item.
class ValueListTest : public TreeTest {};

TEST_F(ValueListTest, LongNamesAndPages) {
  SetupFixture f;
  std::string table;
  for (int i = 0; i < 25; ++i) table += "Value number " + std::to_string(i) + std::string(1, '\0');
  const std::string longName = "A value name of thirty letters";
  const uint16_t longTable = f.text(longName + std::string(1, '\0') + "Short", true);
  const uint16_t manyTable = f.text(table, true);
  f.menuLine(1, "Menu");
  f.beginPage();
  f.item({.name = "Long", .groupWord = narrowGroup(1, 0, 0), .valueNames = longTable, .minimum = 0, .maximum = 1});
  f.item({.name = "Many", .groupWord = narrowGroup(1, 1, 0), .valueNames = manyTable, .minimum = 0, .maximum = 24});
  f.endPage();
  ASSERT_EQ(f.build(), SetupFit::Fits);
  use(f);
  const int longSlot = slotOf("Long"), manySlot = slotOf("Many");
  // A 30-character name is edited whole: the box fits it and all of it is
  // written back.
  console.addKeys(kEnter + kHome + keyseq::Ins + "The" + kEnter + kEsc);
  editValueNames(model(), longSlot, 2);
  std::string text;
  ASSERT_TRUE(valueNameText(model(), longSlot, 0, text));
  EXPECT_EQ(text, "Thealue name of thirty letters");
  ASSERT_TRUE(valueNameText(model(), longSlot, 1, text));
  EXPECT_EQ(text, "Short");
  // 25 names: pages of 19 from row 5; PgDn moves by 19 while names remain,
  // Down past the last name goes back to row 5, Up from row 5 to the last
  // row of the page.
  console.screens.clear();
  console.addKeys(kPgDn + kPgDn + kDown + kDown + kDown + kDown + kDown + kDown + kUp + kEnter +
                  std::string(15, '\b') + "Last" + kEnter + kEsc);
  editValueNames(model(), manySlot, 25);
  ASSERT_TRUE(valueNameText(model(), manySlot, 24, text));
  EXPECT_EQ(text, "Last" + std::string(11, ' '));
  EXPECT_TRUE(anyScreenHas("PgUp/PgDn"));
  EXPECT_EQ(rowOf(console.screens.at(2), 5).substr(23, 15), "Value number 19");
  EXPECT_EQ(rowOf(console.screens.at(4), 5).substr(23, 15), "Value number 19");  // a second PgDn: no page left
}

}  // namespace
