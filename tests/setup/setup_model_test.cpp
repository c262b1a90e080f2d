#include "image/setup_model.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "setup/tree_view.h"
#include "setup_fixture.h"
#include "texts/reasons.h"

namespace {

// A string store with the given id -> text strings.
void makeStringStore(SetupFixture& f, const std::map<uint16_t, std::string>& strings) {
  std::vector<uint8_t> ss(0x2000, 0);
  uint16_t pos = 0x400;  // strings
  std::map<int, uint16_t> tables;
  uint16_t tablePos = 0x100;
  for (const auto& [id, textValue] : strings) {
    const int page = id >> 8;
    if (!tables.count(page)) {
      tables[page] = tablePos;
      storeU16le(ss, 18 + 2 * size_t(page), tablePos);
      tablePos += 0x80;
    }
    storeU16le(ss, tables[page] + 2 + 2 * size_t(id & 0xFF), pos);
    for (char c : textValue) ss[pos++] = uint8_t(c);
    ss[pos++] = 0;
  }
  f.state.stringStore = ss;
  f.state.hasStringStore = true;
}

// Main menu "Main" (group 1) and "Exit" (none); group 1 holds B, C, A (orders
// 5, 7, 9 as stored in the order A, B, C); B heads group 2 with E, D; D heads
// group 3 with F.
void buildFourLevelTree(SetupFixture& f, bool wide) {
  // The same tree serves both group word layouts because its numbers fit the tighter field of
  // each: orders reach 9, and the wide layout has four bits for them.
  auto g = [&](unsigned p, unsigned o, unsigned h) { return wide ? wideGroup(p, o, h) : narrowGroup(p, o, h); };
  f.beginPage();
  f.item({.name = "A", .groupWord = g(1, 9, 0)});
  f.item({.name = "B", .groupWord = g(1, 5, 2)});
  f.item({.name = "C", .groupWord = g(1, 7, 0)});
  f.item({.name = "D", .groupWord = g(2, 3, 3), .flags = kItemDisabled});
  f.item({.name = "E", .groupWord = g(2, 1, 0), .flags = kItemShowOnly});
  f.item({.name = "F", .groupWord = g(3, 0, 0)});
  f.endPage();
  f.menuLine(1, "Main");
  // A line that opens no group loses its own text and is shown as DUMMY, which is why "Exit" does
  // not appear in the expected grids.
  f.menuLine(0, "Exit");
}

TEST(SetupModel, FourLevelTreeIsSortedAndLaidOut) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    SetupFixture f;
    f.state.wideGroups = wide;
    buildFourLevelTree(f, wide);
    ASSERT_EQ(f.build(), SetupFit::Fits);
    EXPECT_EQ(f.state.entryCount, 9);
    EXPECT_EQ(gridText(f.model), (std::vector<std::string>{"Main|B|E", ".|.|D|F", ".|C", ".|A", "DUMMY"}));
    EXPECT_EQ(f.state.levelCount, 4);
    EXPECT_EQ(treeColumnWidth(f.state.levelCount), 18);
    EXPECT_EQ(f.state.rowCount, 5);
    // Members sit in ascending slots by order; narrow orders are renumbered.
    const int b = slotNamed(f.model, "B"), c = slotNamed(f.model, "C"), a = slotNamed(f.model, "A");
    EXPECT_LT(b, c);
    EXPECT_LT(c, a);
    EXPECT_EQ(f.model.groupOrder(b), wide ? 5 : 0);
    EXPECT_EQ(f.model.groupOrder(c), wide ? 7 : 1);
    EXPECT_EQ(f.model.groupOrder(a), wide ? 9 : 2);
    EXPECT_FALSE(f.state.modified);  // renumbering is not an edit
    // Links, depth codes and member counts.
    const int main = slotNamed(f.model, "Main"), d = slotNamed(f.model, "D");
    EXPECT_EQ(f.model.entries[size_t(b)].parentEntry, main);
    EXPECT_EQ(f.model.entries[size_t(slotNamed(f.model, "F"))].parentEntry, d);
    EXPECT_EQ(f.model.entries[size_t(main)].depthCode, 7);
    EXPECT_EQ(f.model.entries[size_t(slotNamed(f.model, "F"))].depthCode, 4);
    EXPECT_EQ(f.model.entries[size_t(main)].memberCount, 3);
    // Cell status from the item flags.
    EXPECT_EQ(f.model.grid.at(1, 2).status, kCellDisabled);
    EXPECT_EQ(f.model.grid.at(0, 2).status, kCellShowOnly);
    EXPECT_EQ(f.model.grid.at(0, 0).status, kCellNormal);
  }
}

TEST(SetupModel, ABuildAgainLaysTheTreeOutFromTheFirstRow) {
  SetupFixture f;
  buildFourLevelTree(f, false);
  ASSERT_EQ(f.build(), SetupFit::Fits);
  // The build of the next load over the same buffers.
  f.model.resetSetupModel();
  ASSERT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
  ASSERT_EQ(f.model.buildTree(), SetupFit::Fits);
  EXPECT_EQ(gridText(f.model), (std::vector<std::string>{"Main|B|E", ".|.|D|F", ".|C", ".|A", "DUMMY"}));
  EXPECT_EQ(f.state.rowCount, 5);
}

// A head moved below the slot being processed by the sort of its own group
// still has its members sorted.
TEST(SetupModel, HeadMovedBySortKeepsItsGroupSorted) {
  SetupFixture f;
  f.beginPage();
  f.item({.name = "Q", .groupWord = narrowGroup(1, 9, 0)});
  f.item({.name = "R", .groupWord = narrowGroup(1, 8, 0)});
  f.item({.name = "P", .groupWord = narrowGroup(0, 0, 1)});
  f.item({.name = "H", .groupWord = narrowGroup(1, 0, 2)});
  f.item({.name = "M1", .groupWord = narrowGroup(2, 2, 0)});
  f.item({.name = "M2", .groupWord = narrowGroup(2, 1, 0)});
  f.endPage();
  ASSERT_EQ(f.build(), SetupFit::Fits);
  EXPECT_EQ(gridText(f.model), (std::vector<std::string>{"P|H|M2", ".|.|M1", ".|R", ".|Q"}));
  EXPECT_LT(slotNamed(f.model, "M2"), slotNamed(f.model, "M1"));
}

TEST(SetupModel, EqualOrdersKeepSlotOrder) {
  SetupFixture f;
  f.beginPage();
  f.item({.name = "X", .groupWord = narrowGroup(1, 4, 0)});
  f.item({.name = "Y", .groupWord = narrowGroup(1, 4, 0)});
  f.item({.name = "Z", .groupWord = narrowGroup(1, 2, 0)});
  f.endPage();
  f.menuLine(1, "Top");
  ASSERT_EQ(f.build(), SetupFit::Fits);
  EXPECT_EQ(gridText(f.model), (std::vector<std::string>{"Top|Z", ".|X", ".|Y"}));
}

// One name and what the model should make of it. When entry is false the record takes no slot, and
// length, kind and shown are not looked at.
struct NameCase {
  const char* what;
  std::string bytes;
  uint16_t groupWord;
  bool entry;
  int length;
  uint8_t kind;
  std::string shown;
};

TEST(SetupModel, ItemNameRules) {
  const std::string long85(85, 'L');
  const std::vector<NameCase> cases = {
      {"plain", "Speed", narrowGroup(1, 0, 0), true, 5, kKindNormal, "Speed"},
      {"colon before a control byte", "Abcd:\r", narrowGroup(1, 0, 0), true, 4, kKindNormal, "Abcd"},
      {"colon before a letter", "Abcd:efg", narrowGroup(1, 0, 0), true, 8, kKindNormal, "Abcd:efg"},
      {"high bytes belong to the name", "A\x80\xFFz", narrowGroup(1, 0, 0), true, 4, kKindNormal, "A\x80\xFFz"},
      {"empty name", "", narrowGroup(1, 0, 0), true, 5, kKindEmpty, "XXXXX"},
      {"no group fields", "Lost", 0, false, 0, 0, ""},
      {"empty and no group fields", "", 0, false, 0, 0, ""},
      {"80 characters make an entry anyway", long85, 0, true, 80, kKindNormal, long85.substr(0, 80)},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetupFixture f;
    f.beginPage();
    f.item({.name = c.bytes, .groupWord = c.groupWord});
    f.endPage();
    f.finish();
    f.model.resetSetupModel();
    ASSERT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
    ASSERT_EQ(f.state.entryCount, c.entry ? 2 : 1);
    if (!c.entry) continue;
    EXPECT_EQ(f.model.entries[1].nameLength, c.length);
    EXPECT_EQ(f.model.entryKind(1), c.kind);
    EXPECT_EQ(f.model.entryNameText(1), c.shown);
  }
}

TEST(SetupModel, RecordWithoutGroupFieldsLeavesItsSlotToTheNext) {
  SetupFixture f;
  f.beginPage();
  f.item({.name = "One", .groupWord = narrowGroup(1, 0, 0)});
  f.item({.name = "Gone"});
  f.item({.name = "Two", .groupWord = narrowGroup(1, 1, 0)});
  f.endPage();
  f.finish();
  f.model.resetSetupModel();
  f.model.buildSetupModel();
  ASSERT_EQ(f.state.entryCount, 3);
  EXPECT_EQ(f.model.entryNameText(2), "Two");
}

TEST(SetupModel, MainMenuLines) {
  SetupFixture f;
  makeStringStore(f, {{0x0102, "Referenced"}});
  const uint16_t ref = f.text(std::string("R\x15\x02\x01", 4));
  f.menuLine(1, "First");
  f.menuLine(0x00, "NoGroupA");
  f.menuLine(0xFF, "NoGroupB");
  f.menuLine(2, "");  // no text: no entry, the order counter stays
  f.menuLineAt(3, ref);
  f.menuLine(4, std::string("Ends:\x85more"));
  f.finish();
  f.model.resetSetupModel();
  ASSERT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
  ASSERT_EQ(f.state.entryCount, 6);
  const std::vector<std::string> names = {"First", "DUMMY", "DUMMY", "Referenced", "Ends"};
  const std::vector<uint8_t> kinds = {kKindNormal, kKindDummy, kKindDummy, kKindNormal, kKindNormal};
  const std::vector<uint8_t> owned = {1, 0, 0, 3, 4};
  for (int s = 1; s < 6; ++s) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(f.model.isMainMenuEntry(s));
    EXPECT_EQ(f.model.entryNameText(s), names[size_t(s - 1)]);
    EXPECT_EQ(f.model.entryKind(s), kinds[size_t(s - 1)]);
    EXPECT_EQ(f.model.ownedGroup(s), owned[size_t(s - 1)]);
    EXPECT_EQ(f.model.parentGroup(s), kMainMenuParentGroup);
    EXPECT_EQ(f.model.groupOrder(s), s - 1);
    EXPECT_EQ(f.model.entryFlags(s), 1);
    EXPECT_EQ(f.model.valueMin(s), 0);
  }
  EXPECT_EQ(f.model.entries[2].nameLength, 5);
  EXPECT_EQ(f.state.menuOrderCounter, 5);
  for (int g : {0, 1, 2, 3, 4}) EXPECT_EQ(f.state.groupUsed[size_t(g)], 1) << g;
  EXPECT_EQ(f.state.groupUsed[5], 0);
}

TEST(SetupModel, MultiLanguageNamesFollowPagesAndRanges) {
  SetupFixture f(/*ownItemStore=*/true);
  makeStringStore(f, {{0x0003, "Sprache"}, {0x0104, "Menu ML"}});
  const uint16_t mlTable = f.multiLanguageTable();
  f.beginPage();
  const uint16_t r1 = f.item({.name = "", .groupWord = narrowGroup(1, 0, 0), .nameWord = 0x0003});
  const uint16_t plainName = f.text("Plain");
  const uint16_t r2 = f.item({.name = "", .groupWord = narrowGroup(1, 1, 0), .nameWord = plainName});
  f.endPage(mlTable);
  const uint16_t menuRef = f.text(std::string("M\x15\x04\x01", 4));
  f.menuLineAt(1, menuRef);
  // The second record lies in a range without a table: single-language.
  f.state.multiLanguageRanges[0] = {r2, uint32_t(r2 + 24), false};
  f.state.multiLanguageRanges[1] = {r1, r1, true};
  ASSERT_EQ(f.build(mlTable), SetupFit::Fits);
  EXPECT_EQ(f.model.entryNameText(slotNamed(f.model, "Sprache")), "Sprache");
  EXPECT_TRUE(f.model.entries[size_t(slotNamed(f.model, "Sprache"))].kindFlags & kKindMultiLanguage);
  EXPECT_FALSE(f.model.entries[size_t(slotNamed(f.model, "Plain"))].kindFlags & kKindMultiLanguage);
  const int menu = slotNamed(f.model, "Menu ML");
  ASSERT_NE(menu, 0);
  EXPECT_TRUE(f.model.entries[size_t(menu)].kindFlags & kKindMultiLanguage);
  EXPECT_TRUE(f.model.inSingleLanguageRange(r2));
  EXPECT_FALSE(f.model.inSingleLanguageRange(r1));
}

// The narrow word splits into 5, 6 and 5 bits for parent, order and owned group, the wide one into
// 6, 4 and 6. All bits set therefore read as 31, 63, 31 and as 63, 15, 63.
TEST(SetupModel, GroupWordLayouts) {
  struct Case {
    bool wide;
    uint16_t word;
    uint8_t parent, order, owned;
  };
  for (const Case& c : std::vector<Case>{{false, 0xFFFF, 31, 63, 31},
                                         {false, narrowGroup(5, 17, 30), 5, 17, 30},
                                         {true, 0xFFFF, 63, 15, 63},
                                         {true, wideGroup(40, 9, 62), 40, 9, 62}}) {
    const GroupWord g{c.word, c.wide};
    EXPECT_EQ(g.parentGroup(), c.parent);
    EXPECT_EQ(g.order(), c.order);
    EXPECT_EQ(g.ownedGroup(), c.owned);
    const GroupWord z{0, c.wide};
    // Setting the three fields one after another on a zero word must rebuild the case's word, so
    // the setters and getters agree on the bit positions.
    EXPECT_EQ(z.withParentGroup(c.parent).withOrder(c.order).withOwnedGroup(c.owned).word, c.word);
    // One field replaced, the others kept; a value too wide does not spill.
    const GroupWord o = g.withOrder(0xFF);
    EXPECT_EQ(o.parentGroup(), c.parent);
    EXPECT_EQ(o.ownedGroup(), c.owned);
  }
}

TEST(SetupModel, GroupSettersWriteTheItemStore) {
  SetupFixture f(/*ownItemStore=*/true);
  f.beginPage();
  const uint16_t r = f.item({.name = "Item", .groupWord = narrowGroup(3, 2, 0)});
  f.endPage();
  f.finish();
  f.model.resetSetupModel();
  f.model.buildSetupModel();
  f.model.setGroupOrder(1, 12);
  EXPECT_FALSE(f.state.modified);
  f.model.setParentGroup(1, 7);
  EXPECT_TRUE(f.state.modified);
  f.model.setOwnedGroup(1, 9);
  EXPECT_EQ(ByteView(f.state.itemStore).u16le(r + SetupItemRecord::kGroupWord), narrowGroup(7, 12, 9));
  EXPECT_EQ(ByteView(f.state.systemSegment).u16le(r + SetupItemRecord::kGroupWord), 0);
}

TEST(SetupModel, DefaultsAreTheFieldUnderTheMask) {
  // value = (word AND mask) >> lowest mask bit; a write changes the bits
  // under the mask only; an empty mask reads 0 and takes nothing.
  struct Case {
    uint16_t mask, word, value, written, after;
  } cases[] = {
      {0x000F, 0x0040, 0x0, 0x3, 0x0043},  {0x000F, 0x0009, 0x9, 0x2, 0x0002},
      {0x000F, 0xFFF5, 0x5, 0x1F, 0xFFFF},  // a value wider than the mask keeps its low bits
      {0x00F0, 0x0F35, 0x3, 0x4, 0x0F45},  {0x00F0, 0x000F, 0x0, 0xA, 0x00AF},
      {0x0C00, 0x0BFF, 0x2, 0x1, 0x07FF},  {0x0C00, 0xF3FF, 0x0, 0x3, 0xFFFF},
      {0x0000, 0x1234, 0x0, 0x5, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask << " word 0x" << c.word);
    SetupFixture f(/*ownItemStore=*/true);
    f.beginPage();
    const uint16_t r = f.item({.name = "Item", .groupWord = narrowGroup(1, 0, 0)});
    f.endPage();
    f.finish();
    for (const uint16_t field : {SetupItemRecord::kBiosDefaultMask, SetupItemRecord::kSetupDefaultMask})
      storeU16le(f.state.itemStore, r + field, c.mask);
    for (const uint16_t field : {SetupItemRecord::kBiosDefault, SetupItemRecord::kSetupDefault})
      storeU16le(f.state.itemStore, r + field, c.word);
    f.model.resetSetupModel();
    f.model.buildSetupModel();
    EXPECT_EQ(f.model.biosDefaultValue(1), c.value);
    EXPECT_EQ(f.model.setupDefaultValue(1), c.value);
    f.state.modified = false;
    f.model.setBiosDefaultValue(1, c.written);
    EXPECT_EQ(f.model.biosDefaultWord(1), c.after);
    EXPECT_EQ(f.model.setupDefaultWord(1), c.word);
    EXPECT_EQ(f.state.modified, c.mask != 0);
    f.model.setSetupDefaultValue(1, c.written);
    EXPECT_EQ(f.model.setupDefaultWord(1), c.after);
  }
}

TEST(SetupModel, ValueNamesAndTheirGuards) {
  struct Case {
    const char* what;
    ItemSpec recipe;
    bool hasList;
  };
  const uint16_t g = narrowGroup(1, 0, 0);
  std::vector<Case> cases = {
      {"list", {.name = "", .groupWord = g, .minimum = 0, .maximum = 1}, true},
      {"level above the setup level", {.name = "", .groupWord = g, .level = 0x80}, false},
      {"value fixed", {.name = "", .groupWord = g, .flags = kItemValueFixed}, false},
      {"numeric", {.name = "", .groupWord = g, .flags = kItemNumeric}, false},
      {"maximum below minimum", {.name = "", .groupWord = g, .minimum = 3, .maximum = 2}, false},
      {"range above 0x7FFF", {.name = "", .groupWord = g, .minimum = 0, .maximum = 0x8000}, false},
      {"heads a group", {.name = "", .groupWord = narrowGroup(1, 0, 4)}, false},
      {"parent group 0", {.name = "", .groupWord = narrowGroup(0, 1, 0)}, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupFixture f;
    const uint16_t table = f.text(std::string("Off\0On\x01", 7));
    c.recipe.name = "Item";
    c.recipe.valueNames = table;
    f.beginPage();
    f.item(c.recipe);
    f.endPage();
    f.finish();
    f.model.resetSetupModel();
    f.model.buildSetupModel();
    ASSERT_EQ(f.state.entryCount, 2);
    std::vector<int> got;
    for (int k = 0; k < 7; ++k) got.push_back(f.model.valueNameByte(1, k));
    if (c.hasList) {
      EXPECT_EQ(got, (std::vector<int>{'O', 'f', 'f', 1, 'O', 'n', 2}));
      f.model.setValueNameByte(1, 3, 2);  // code 2 is stored as 0x01
      EXPECT_EQ(f.state.systemSegment[size_t(table) + 3], 0x01);
      f.model.setValueNameByte(1, 0, 'X');
      EXPECT_EQ(f.state.systemSegment[table], 'X');
      EXPECT_TRUE(f.state.modified);
    } else {
      EXPECT_EQ(got, std::vector<int>(7, 0));
      f.model.setValueNameByte(1, 0, 'X');
      EXPECT_EQ(f.state.systemSegment[table], 'O');
      EXPECT_FALSE(f.state.modified);
    }
  }
}

TEST(SetupModel, SetEntryNameOverwritesInPlace) {
  SetupFixture f;
  f.beginPage();
  const uint16_t name = f.text("Memory Test");
  f.item({.name = "", .groupWord = narrowGroup(1, 0, 0), .nameWord = name});
  f.item({.name = "", .groupWord = narrowGroup(1, 1, 0)});
  f.endPage();
  f.menuLine(0, "Dummy");
  f.finish();
  f.model.resetSetupModel();
  f.model.buildSetupModel();
  ASSERT_EQ(f.state.entryCount, 4);
  f.model.setEntryName(1, "Mem");
  EXPECT_EQ(ByteView(f.state.systemSegment).cstr(name), "Mem        ");
  EXPECT_TRUE(f.state.modified);
  f.model.setEntryName(1, "A much longer name than before");
  EXPECT_EQ(ByteView(f.state.systemSegment).cstr(name), "A much long");
  // An empty name has no room and a DUMMY line no text: nothing is written.
  const std::vector<uint8_t> before = f.state.systemSegment;
  f.state.modified = false;
  f.model.setEntryName(2, "Named");
  f.model.setEntryName(3, "Named");
  EXPECT_EQ(f.state.systemSegment, before);
  EXPECT_FALSE(f.state.modified);
  EXPECT_EQ(f.model.entryNameText(2), "XXXXX");
  EXPECT_EQ(f.model.entryNameChar(2, 1), 'X');
  EXPECT_EQ(f.model.entryNameChar(1, 2), 'm');
}

TEST(SetupModel, ItemsWithoutItemStoreUseTheSystemSegment) {
  SetupFixture f;  // shared item store
  f.beginPage();
  const uint16_t r = f.item({.name = "Item", .groupWord = narrowGroup(1, 0, 0)});
  f.endPage();
  f.finish();
  f.model.resetSetupModel();
  f.model.buildSetupModel();
  f.model.setEntryFlags(1, kItemDisabled);
  EXPECT_TRUE(f.state.modified);
  EXPECT_EQ(ByteView(f.state.systemSegment).u16le(r), kItemDisabled);
  EXPECT_EQ(f.model.entryFlags(1), kItemDisabled);
}

TEST(SetupModel, StructuresTheModelCannotHoldAreRefused) {
  {
    SCOPED_TRACE("360 entries");
    SetupFixture f;
    f.beginPage();
    for (int i = 0; i < 360; ++i) f.item({.name = "I", .groupWord = narrowGroup(1, 0, 0)});
    f.endPage();
    EXPECT_EQ(f.build(), SetupFit::TooManyEntries);
  }
  {
    SCOPED_TRACE("359 entries fit");
    SetupFixture f;
    f.beginPage();
    for (int i = 0; i < 359; ++i) f.item({.name = "I", .groupWord = narrowGroup(1, 0, 0)});
    f.endPage();
    EXPECT_EQ(f.build(), SetupFit::Fits);
    EXPECT_EQ(f.state.entryCount, 360);
  }
  {
    SCOPED_TRACE("group loop");
    SetupFixture f;
    f.beginPage();
    f.item({.name = "A", .groupWord = narrowGroup(1, 0, 2)});
    f.item({.name = "B", .groupWord = narrowGroup(2, 0, 1)});
    f.endPage();
    EXPECT_EQ(f.build(), SetupFit::GroupLoop);
  }
  {
    SCOPED_TRACE("a head in its own group");
    SetupFixture f;
    f.beginPage();
    f.item({.name = "A", .groupWord = narrowGroup(3, 0, 3)});
    f.endPage();
    EXPECT_EQ(f.build(), SetupFit::GroupLoop);
  }
  for (int levels : {7, 8}) {
    SCOPED_TRACE(levels);
    SetupFixture f;
    f.beginPage();
    // A chain: level 0 heads group 1, level i is in group i and heads i + 1.
    f.item({.name = "L0", .groupWord = narrowGroup(0, 0, 1)});
    for (int i = 1; i < levels; ++i)
      f.item({.name = "L", .groupWord = narrowGroup(unsigned(i), 0, i + 1 < levels ? unsigned(i + 1) : 0)});
    f.endPage();
    EXPECT_EQ(f.build(), levels == 7 ? SetupFit::Fits : SetupFit::TooDeep);
    if (levels == 7) {
      EXPECT_EQ(f.state.levelCount, 7);
      EXPECT_EQ(treeColumnWidth(f.state.levelCount), 9);
      EXPECT_EQ(f.model.grid.at(0, 6).entry, 7);
    }
  }
  for (int group : {0x40, 0xFE}) {
    SetupFixture f;
    f.menuLine(uint8_t(group), "Bad");
    EXPECT_EQ(f.build(), SetupFit::MenuGroupInvalid) << group;
  }
  for (SetupFit fit : {SetupFit::TooManyEntries, SetupFit::TooDeep, SetupFit::GroupLoop, SetupFit::MenuGroupInvalid}) {
    const std::string_view m = setupFitText(fit);
    EXPECT_TRUE(m.starts_with("!! ") && m.ends_with(" !!")) << m;
  }
}

// Directory words, page tables and string ids that point past the buffers
// read as absent.
TEST(SetupModel, OffsetsPastTheBuffersReadAsAbsent) {
  {
    SCOPED_TRACE("page table without terminator at the end of the segment");
    SetupFixture f;
    storeU16le(f.state.systemSegment, layout::kSetupPageDirectoryPtr, 0xFFFE);
    for (size_t i = 0xFFFE; i < f.state.systemSegment.size(); ++i) f.state.systemSegment[i] = 0x11;
    f.model.resetSetupModel();
    EXPECT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
    EXPECT_EQ(f.model.buildTree(), SetupFit::Fits);
    EXPECT_EQ(f.state.entryCount, 1);
  }
  {
    SCOPED_TRACE("records at the top of a short item store");
    SetupFixture f(/*ownItemStore=*/true);
    f.state.itemStore.assign(0x100, 0xFF);
    f.beginPage();
    f.endPage();
    f.finish();
    // One page from 0xFFF0 to 0xFFFF: its record runs past every buffer.
    storeU16le(f.state.systemSegment, SetupFixture::kPageTableBase, 0xFFF0);
    storeU16le(f.state.systemSegment, SetupFixture::kPageTableBase + 2, 0xFFFF);
    f.model.resetSetupModel();
    EXPECT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
    EXPECT_EQ(f.model.buildTree(), SetupFit::Fits);
  }
  {
    SCOPED_TRACE("string ids past the string store");
    SetupFixture f(/*ownItemStore=*/true);
    // Page 0 table at 24: id 2 is "Nm" at 40, id 1 points past the store.
    f.state.stringStore.assign(64, 0);
    storeU16le(f.state.stringStore, 18, 24);
    storeU16le(f.state.stringStore, 28, 0xFFF0);
    storeU16le(f.state.stringStore, 30, 40);
    f.state.stringStore[40] = 'N';
    f.state.stringStore[41] = 'm';
    f.state.hasStringStore = true;
    const uint16_t ml = f.multiLanguageTable();
    f.beginPage();
    f.item({.name = "", .groupWord = narrowGroup(1, 0, 0), .valueNames = 0x0001, .nameWord = 0x0002});
    f.item({.name = "", .groupWord = narrowGroup(1, 1, 0), .nameWord = 0x0001});
    f.endPage(ml);
    ASSERT_EQ(f.build(), SetupFit::Fits);
    EXPECT_EQ(f.model.entryNameText(1), "Nm");
    EXPECT_EQ(f.model.valueNameByte(1, 0), 0);
    EXPECT_EQ(f.model.entryNameText(2), "XXXXX");
    EXPECT_EQ(f.model.stringStoreText(0x0001), "");
    EXPECT_EQ(f.model.stringStoreText(0x0500), "");  // page table word past the store
    EXPECT_EQ(f.model.stringStoreText(0x0002), "Nm");
  }
  {
    SCOPED_TRACE("slots outside the table");
    SetupFixture f;
    EXPECT_EQ(f.model.entryFlags(-1), 0);
    EXPECT_EQ(f.model.entryName(kSetupSlots), 0);
    f.model.swapEntries(0, kSetupSlots);
  }
}

TEST(SetupModel, SwapEntriesMovesBothTables) {
  SetupFixture f;
  f.menuLine(1, "One");
  f.menuLine(2, "Two");
  f.finish();
  f.model.resetSetupModel();
  f.model.buildSetupModel();
  f.model.swapEntries(1, 2);
  EXPECT_EQ(f.model.entryNameText(1), "Two");
  EXPECT_EQ(f.model.ownedGroup(1), 2);
  EXPECT_EQ(f.model.groupOrder(1), 1);
}

}  // namespace

TEST(SetupModel, MarkGroupsUsedSetsOwnedGroupsAndClearsNothing) {
  SetupFixture f;
  buildFourLevelTree(f, /*wide=*/false);
  f.finish();
  f.model.resetSetupModel();
  ASSERT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
  ASSERT_EQ(f.model.buildTree(), SetupFit::Fits);
  f.state.groupUsed.fill(0);
  f.state.groupUsed[40] = 1;
  f.model.markGroupsUsed();
  // Group 0 means "none": whatever its flag says, no number 0 is shown or taken.
  for (int g = 1; g < kMaxGroupNumbers; ++g)
    EXPECT_EQ(f.state.groupUsed[size_t(g)], (g == 1 || g == 2 || g == 3 || g == 40) ? 1 : 0) << g;
}
