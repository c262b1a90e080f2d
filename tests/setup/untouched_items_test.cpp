// The setup records are written back only where the user changed them:
// group orders the build numbers anew for the tree, default words the
// dialogs show in another form, the statuses of a head's members; and two
// details of the drawing (the value line, the tree's scroll arrows).
#include <gtest/gtest.h>

#include <functional>

#include "../image/save_check.h"
#include "oracles.h"
#include "sample_recipe.h"
#include "image/report.h"
#include "image/setup_edits.h"
#include "setup/item_editing.h"
#include "tree_support.h"
#include "texts/reasons.h"

namespace {

using namespace treetest;
using widgettest::rowOf;

SetupItemSpec item(const std::string& name, uint8_t parent, uint8_t order, uint8_t owned = 0) {
  SetupItemSpec d;
  d.storedName = d.name = name;
  d.parent = parent;
  d.order = order;
  d.owned = owned;
  d.values = {{"Disabled", true}, {"Enabled", true}};
  d.max = 1;
  d.biosMask = d.setupMask = 0x0001;
  return d;
}

// One page of two groups whose orders have gaps, as the BIOS tools leave
// them, and defaults stored in forms the dialogs do not show: bits below
// the mask, a value above the maximum, words under empty masks.
ImageSpec gappedRecipe(bool itemModule) {
  ImageSpec recipe;
  recipe.fileSize = 0x40000;
  recipe.itemModule = itemModule;
  SetupItemSpec lowBits = item("Low Bits", 1, 14);
  lowBits.biosMask = 0x000C;
  lowBits.biosWord = 0x0005;  // value 1, bit 0 below the mask
  lowBits.setupMask = 0x0003;
  lowBits.setupWord = 0x0003;  // value 3, above the maximum 1
  SetupItemSpec noMask = item("No Mask", 1, 20);
  noMask.biosMask = noMask.setupMask = 0;
  noMask.biosWord = 0x0080;
  noMask.setupWord = 0x0005;
  SetupItemSpec delta = item("Delta", 1, 12, 2);
  delta.values.clear();
  delta.max = 0;
  delta.flags = 0x0040;
  recipe.setupItems = {item("Alpha", 1, 4), item("Beta", 1, 9), item("Gamma", 1, 2), delta, lowBits, noMask,
                       item("Eps", 2, 5), item("Zeta", 2, 1)};
  recipe.mainMenuLines = {{1, "Main", false}};
  return recipe;
}

class UntouchedItemsTest : public TreeTest {
 protected:
  // The item records as the model reads them (the item store, or the F000
  // segment without an item module).
  std::vector<uint8_t> records() { return image().items(); }
  CellInfo cellOf(const std::string& name) {
    CellInfo info;
    EXPECT_TRUE(findCell(model(), slotOf(name), info)) << name;
    return info;
  }
  // Saves in place by the save's own path.
  void save() {
    const SaveResult r = openedimage::save(*opened);
    ASSERT_TRUE(r.ok) << r.error;
  }
  // The item records of the saved image.
  std::vector<uint8_t> savedRecords(bool itemModule) {
    if (itemModule) return savedModule(layout::kTypeItems);
    const std::vector<uint8_t> system = savedModule(layout::kTypeSystem);
    if (system.size() != layout::kSystemModuleSize) return {};
    return {system.begin() + layout::kSystemSegmentStart, system.end()};
  }
  std::vector<uint8_t> loadedRecords(bool itemModule) const {
    return itemModule ? facts.itemStore : facts.systemSegment;
  }
  uint16_t recordOf(const std::string& name) const {
    for (const SetupItemFacts& i : facts.items)
      if (i.name == name) return i.offset;
    ADD_FAILURE() << "no item " << name;
    return 0;
  }
};

TEST_F(UntouchedItemsTest, SaveWithoutEditKeepsTheLoadedGroupOrders) {
  NEED_TOOL(Tool::Lhasa);
  for (const bool itemModule : {true, false}) {
    SCOPED_TRACE(itemModule ? "records in the item module" : "records in the F000 segment");
    load(gappedRecipe(itemModule));
    // The tree works on the orders numbered 0, 1, 2 ...
    EXPECT_EQ(model().groupOrder(slotOf("Gamma")), 0);
    EXPECT_EQ(model().groupOrder(slotOf("No Mask")), 5);
    save();
    EXPECT_TRUE(savecheck::sameBytes(savedRecords(itemModule), loadedRecords(itemModule)));
    // ... and keeps doing so after the save.
    EXPECT_EQ(model().groupOrder(slotOf("Gamma")), 0);
    EXPECT_EQ(model().groupOrder(slotOf("No Mask")), 5);
  }
}

TEST_F(UntouchedItemsTest, MovedGroupIsNumberedAnewTheOthersKeepTheirOrders) {
  NEED_TOOL(Tool::Lhasa);
  load(gappedRecipe(true));
  const CellInfo eps = cellOf("Eps"), zeta = cellOf("Zeta");
  ASSERT_LT(zeta.row, eps.row);  // Zeta (order 1) above Eps (order 5)
  ASSERT_TRUE(markCell(model(), eps.row, eps.column).changed);
  ASSERT_TRUE(insertMarked(model(), zeta.row, zeta.column, false).changed);
  save();
  std::vector<uint8_t> expected = loadedRecords(true);
  // Group 2 is numbered from the top: Eps 0, Zeta 1; group 1 as loaded.
  storeU16le(expected, recordOf("Eps") + SetupItemRecord::kGroupWord, 2 | 0 << 5);
  storeU16le(expected, recordOf("Zeta") + SetupItemRecord::kGroupWord, 2 | 1 << 5);
  EXPECT_TRUE(savecheck::sameBytes(savedRecords(true), expected));
}

TEST_F(UntouchedItemsTest, DialogsStoreOnlyTheDefaultsChangedInThem) {
  load(gappedRecipe(true));
  const auto structure = [this](const std::string& name) {
    return [this, name] {
      const CellInfo c = cellOf(name);
      editItemStructure(screen(), slotOf(name), c.status, c.row, c.column, name);
    };
  };
  const auto value = [this](const std::string& name) { return [this, name] { editItemValue(model(), slotOf(name)); }; };
  const std::string toBios = kUp + kUp + kUp;  // line 0 -> 10 -> 9 -> 8
  struct Case {
    const char* name;
    std::function<void()> dialog;
    std::string keys;
    std::string item;
    uint16_t biosWord, setupWord;  // afterwards
  } cases[] = {
      {"Item Structure, Esc", structure("Low Bits"), kEsc, "Low Bits", 0x0005, 0x0003},
      {"Item Structure, Esc", structure("No Mask"), kEsc, "No Mask", 0x0080, 0x0005},
      {"Item Structure, gap toggled twice", structure("Low Bits"), repeatKey(kDown, 4) + "  " + kEsc, "Low Bits",
       0x0005, 0x0003},
      {"Item Structure, BIOS default stepped and back", structure("Low Bits"), toBios + "+-" + kEsc, "Low Bits",
       0x0005, 0x0003},
      {"Item Structure, BIOS default changed", structure("Low Bits"), toBios + "+" + kEsc, "Low Bits", 0x0001,
       0x0003},
      {"Item Structure, SETUP default changed", structure("Low Bits"), toBios + kDown + "+" + kEsc, "Low Bits",
       0x0005, 0x0000},
      {"EDIT ITEM VALUE, Esc", value("Low Bits"), kEsc, "Low Bits", 0x0005, 0x0003},
      {"EDIT ITEM VALUE, Esc", value("No Mask"), kEsc, "No Mask", 0x0080, 0x0005},
      {"EDIT ITEM VALUE, BIOS default changed", value("Low Bits"), "-" + kEsc, "Low Bits", 0x0001, 0x0003},
      {"EDIT ITEM VALUE, empty masks stepped", value("No Mask"), "+" + kDown + "+" + kEsc, "No Mask", 0x0080,
       0x0005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (" on " + c.item));
    reload();
    const int slot = slotOf(c.item);
    std::vector<uint8_t> expected = records();
    storeU16le(expected, model().entries[size_t(slot)].recordOffset + SetupItemRecord::kBiosDefault, c.biosWord);
    storeU16le(expected, model().entries[size_t(slot)].recordOffset + SetupItemRecord::kSetupDefault, c.setupWord);
    console.addKeys(c.keys);
    c.dialog();
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_TRUE(savecheck::sameBytes(records(), expected));
    EXPECT_TRUE(image().modified);  // leaving an item's dialog counts as a change, as it always did
  }
}

// Defaults in fields narrower than their words, as boards in the field keep
// them: the word's other bits hold something else, a value may lie past the
// item's six names, a mask may be empty.  The item behind has names of its
// own right after the list, which a read past the list would show.
ImageSpec narrowDefaultsRecipe() {
  ImageSpec recipe;
  recipe.fileSize = 0x40000;
  auto six = [](const std::string& name, uint16_t biosMask, uint16_t biosWord, uint16_t setupMask,
                uint16_t setupWord) {
    SetupItemSpec d = item(name, 1, 0);
    d.values = {{"Zero", true}, {"One", true}, {"Two", true}, {"Three", true}, {"Four", true}, {"Five", true}};
    d.max = 5;
    d.biosMask = biosMask;
    d.biosWord = biosWord;
    d.setupMask = setupMask;
    d.setupWord = setupWord;
    return d;
  };
  recipe.setupItems = {six("Bits Around", 0x000F, 0x0040, 0x00F0, 0x0F35),
                       six("Past The List", 0x000F, 0x0089, 0x0C00, 0x0BFF),
                       six("Empty Mask", 0x0000, 0x1234, 0x0000, 0x0040), item("Behind", 1, 3)};
  recipe.setupItems[1].order = 1;
  recipe.setupItems[2].order = 2;
  for (int k = 0; k < 12; ++k) recipe.setupItems[3].values.push_back({"Other" + std::to_string(k), true});
  recipe.setupItems[3].max = 11;
  recipe.mainMenuLines = {{1, "Main", false}};
  return recipe;
}

TEST_F(UntouchedItemsTest, NarrowDefaultsReadShowAndWriteOnlyTheirOwnBits) {
  load(narrowDefaultsRecipe());
  struct Case {
    const char* item;
    int line;  // 0 BIOS, 1 SETUP
    uint16_t value;
    const char* shown;
    std::string keys;
    uint16_t word;  // afterwards
  } cases[] = {
      {"Bits Around", 0, 0, "Zero", "+", 0x0041},
      {"Bits Around", 1, 3, "Three", "+", 0x0F45},
      {"Past The List", 0, 9, "value 9", "+", 0x0080},
      {"Past The List", 0, 9, "value 9", "-", 0x0085},
      {"Past The List", 1, 2, "Two", "-", 0x07FF},
      {"Past The List", 1, 2, "Two", "++++++", 0x0BFF},  // round the six names: unchanged
      {"Empty Mask", 0, 0, "Zero", "+", 0x1234},
      {"Empty Mask", 1, 0, "Zero", "-", 0x0040},
  };
  const std::string report = reportImage(ByteView(readFileBytes(dir.file("IMG.BIN"))), loadRefusalText).text;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + (c.line ? " SETUP " : " BIOS ") + c.keys);
    reload();
    const int slot = slotOf(c.item);
    const uint16_t read = c.line ? model().setupDefaultValue(slot) : model().biosDefaultValue(slot);
    EXPECT_EQ(read, c.value);
    // The report prints the same value.
    const size_t at = report.find(std::string(c.item) + "  @");
    ASSERT_NE(at, std::string::npos);
    const std::string line = report.substr(at, report.find('\n', at) - at);
    EXPECT_NE(line.find((c.line ? " setup=" : "  bios=") + std::to_string(c.value)), std::string::npos) << line;

    const std::vector<uint8_t> before = records();
    const uint16_t otherWord = c.line ? model().biosDefaultWord(slot) : model().setupDefaultWord(slot);
    console.screens.clear();
    console.addKeys((c.line ? kDown : "") + c.keys + kEsc);
    editItemValue(model(), slot);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_TRUE(anyScreenHas((c.line ? "SETUP DEFAULT : " : "BIOS  DEFAULT : ") + std::string(c.shown)));
    EXPECT_FALSE(anyScreenHas("Other"));  // nothing of the list behind
    EXPECT_EQ(c.line ? model().setupDefaultWord(slot) : model().biosDefaultWord(slot), c.word);
    EXPECT_EQ(c.line ? model().biosDefaultWord(slot) : model().setupDefaultWord(slot), otherWord);
    // Only the one word changed.
    std::vector<uint8_t> expected = before;
    storeU16le(expected,
               model().entries[size_t(slot)].recordOffset +
                   (c.line ? SetupItemRecord::kSetupDefault : SetupItemRecord::kBiosDefault),
               c.word);
    EXPECT_TRUE(savecheck::sameBytes(records(), expected));
  }
  // The structure dialog shows the same text for a value past the list.
  reload();
  const CellInfo past = cellOf("Past The List");
  console.screens.clear();
  console.addKeys(kEsc);
  editItemStructure(screen(), slotOf("Past The List"), past.status, past.row, past.column, "Past The List");
  EXPECT_TRUE(anyScreenHas("BIOS  default : value 9"));
  EXPECT_TRUE(anyScreenHas("SETUP default : Two"));
}

TEST_F(UntouchedItemsTest, HeadDialogLeftAtOnceKeepsItsMembersStatuses) {
  load(sampleImageSpec());
  const CellInfo head = cellOf("IDE Primary Master"), member = cellOf("Access Mode");
  setSubtreeStatus(model(), head.row, head.column, kCellShowOnly);
  setSubtreeStatus(model(), member.row, member.column, kCellDisabled);
  const uint16_t memberFlags = model().entryFlags(slotOf("Access Mode"));
  const std::vector<uint8_t> before = records();
  console.addKeys(kEsc);
  editItemStructure(screen(), slotOf("IDE Primary Master"), kCellShowOnly, head.row, head.column, "IDE Primary Master");
  EXPECT_EQ(cellOf("IDE Primary Master").status, kCellShowOnly);
  EXPECT_EQ(cellOf("Access Mode").status, kCellDisabled);
  EXPECT_EQ(model().entryFlags(slotOf("Access Mode")), memberFlags);
  EXPECT_TRUE(savecheck::sameBytes(records(), before));
}

TEST_F(UntouchedItemsTest, ValueLineClearedWhereItIsDrawnAndScrollArrowsBright) {
  load();
  drawSetupTree(screen());
  const ConsoleGrid& grid = consoleGrid();
  EXPECT_EQ(grid.cells[5][77].ch, 0x1E);
  EXPECT_EQ(grid.cells[5][77].attr & 0x0F, 15);
  EXPECT_EQ(grid.cells[21][77].ch, 0x1F);
  EXPECT_EQ(grid.cells[21][77].attr & 0x0F, 15);
  // Halt On: BIOS default "No Errors"; "+" shows "All, But Keyboard" up to
  // column 56, "-" the shorter text again.
  console.screens.clear();
  console.addKeys("+-" + kEsc);
  editItemValue(model(), slotOf("Halt On"));
  ASSERT_EQ(console.screens.size(), 3u);
  EXPECT_EQ(rowOf(console.screens[1], 11).substr(39, 17), "All, But Keyboard");
  EXPECT_EQ(rowOf(console.screens[2], 11).substr(39, 17), "No Errors        ");
}

}  // namespace
