// The grouping operations on hand-made trees in both group word layouts:
// marking, moving a group or items with Ins, making a group head with C, and
// the refusals, each of which must leave grid, buffers and marks as they were.
#include "image/setup_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../tui/widget_support.h"
#include "grouping_support.h"
#include "setup_fixture.h"
#include "texts/reasons.h"

namespace {

using namespace groupingtest;
using Rows = std::vector<std::string>;

uint16_t word(bool wide, unsigned parent, unsigned order, unsigned owned) {
  return wide ? wideGroup(parent, order, owned) : narrowGroup(parent, order, owned);
}

// Main (group 1): A, B (group 3: D, E (group 4: F, G)), C; Adv (group 2):
// H (group 5: K (group 6: L)), I, J; Exit opens no group.
const Rows kSampleGrid{"Main|A", ".|B|D", ".|.|E|F", ".|.|.|G", ".|C", "Adv|H|K|L", ".|I", ".|J", "DUMMY"};

void buildSample(SetupFixture& f, bool wide) {
  f.state.wideGroups = wide;
  f.state.groupLimit = wide ? 64 : 32;
  auto g = [&](unsigned p, unsigned o, unsigned h) { return word(wide, p, o, h); };
  f.beginPage();
  f.item({.name = "C", .groupWord = g(1, 2, 0)});
  f.item({.name = "A", .groupWord = g(1, 0, 0)});
  f.item({.name = "B", .groupWord = g(1, 1, 3)});
  f.item({.name = "D", .groupWord = g(3, 0, 0)});
  f.item({.name = "E", .groupWord = g(3, 1, 4)});
  f.item({.name = "G", .groupWord = g(4, 1, 0), .flags = kItemDisabled});
  f.item({.name = "F", .groupWord = g(4, 0, 0)});
  f.item({.name = "H", .groupWord = g(2, 0, 5)});
  f.item({.name = "I", .groupWord = g(2, 1, 0), .flags = kItemShowOnly});
  f.item({.name = "J", .groupWord = g(2, 2, 0)});
  f.item({.name = "K", .groupWord = g(5, 0, 6)});
  f.item({.name = "L", .groupWord = g(6, 0, 0)});
  f.endPage();
  f.menuLine(1, "Main");
  f.menuLine(2, "Adv");
  f.menuLine(0, "Exit");
  ASSERT_EQ(f.build(), SetupFit::Fits);
  ASSERT_EQ(gridText(f.model), kSampleGrid);
}

class Grouping : public widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    refusals.clear();
  }
  // The refusals of the edits since the last call.
  std::vector<SetupRefusal> takeRefusals() {
    std::vector<SetupRefusal> r = refusals;
    refusals.clear();
    return r;
  }
  // True when exactly one edit was refused, with title and text.
  ::testing::AssertionResult refusedWith(const std::string& title, const std::string& text) {
    const std::vector<SetupRefusal> r = takeRefusals();
    if (r.size() != 1) return ::testing::AssertionFailure() << r.size() << " refusals";
    if (setupRefusalTitle(r[0]) != title || setupRefusalText(r[0]) != text)
      return ::testing::AssertionFailure() << "refused with " << setupRefusalTitle(r[0]) << " / "
                                           << setupRefusalText(r[0]);
    return ::testing::AssertionSuccess();
  }
  // The operation is refused with the box's words, and nothing it could
  // change has.
  void expectRefused(SetupModel& model, const std::function<bool()>& operation, const char* title, const char* text) {
    takeRefusals();
    const Snapshot before = Snapshot::take(model);
    EXPECT_FALSE(operation());
    EXPECT_TRUE(refusedWith(title, text));
    EXPECT_TRUE(Snapshot::take(model) == before);
  }
};

TEST_F(Grouping, MarkingAHeadMarksItsSubtreeAndAgainUnmarksIt) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    SetupFixture f;
    buildSample(f, wide);
    EXPECT_TRUE(mark(f.model, "B"));
    auto marks = [&] {
      Rows rows;
      for (int r = 0; r < f.state.rowCount; ++r) {
        std::string line;
        for (int c = 0; c < kTreeColumns; ++c) line += char('0' + f.model.grid.at(r, c).mark);
        rows.push_back(line);
      }
      return rows;
    };
    const Rows marked{"0000000", "0110000", "0011000", "0001000", "0000000",
                      "0000000", "0000000", "0000000", "0000000"};
    EXPECT_EQ(marks(), marked);
    EXPECT_TRUE(f.model.marking.groupMarked);
    EXPECT_EQ(f.model.marking.markedSpan, 2);
    // A member of the marked group is neither unmarked nor marked alone.
    EXPECT_FALSE(mark(f.model, "D"));
    EXPECT_FALSE(mark(f.model, "F"));
    EXPECT_EQ(marks(), marked);
    EXPECT_TRUE(mark(f.model, "B"));
    EXPECT_EQ(marks(), Rows(9, "0000000"));
    EXPECT_FALSE(f.model.marking.groupMarked);
    EXPECT_TRUE(takeRefusals().empty());
  }
}

TEST_F(Grouping, MarkingRefusals) {
  struct Case {
    const char* what;
    std::vector<std::string> accepted;
    std::string refused;  // empty: accepted too
  };
  const Case cases[] = {
      {"two items of one group", {"A", "C"}, ""},
      {"an item of another group", {"A"}, "I"},
      {"a head while items are marked", {"A", "C"}, "H"},
      {"an item while a group is marked", {"B"}, "A"},
      {"a second group", {"H"}, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupFixture f;
    buildSample(f, false);
    resetMarkingState(f.model);
    for (const std::string& name : c.accepted) EXPECT_TRUE(mark(f.model, name)) << name;
    EXPECT_TRUE(takeRefusals().empty());
    if (c.refused.empty()) {
      EXPECT_EQ(f.model.marking.markedItemCount, 2);
      EXPECT_EQ(f.model.marking.markedItemsGroup, 1);
      continue;
    }
    expectRefused(f.model, [&] { return mark(f.model, c.refused); }, "MESSAGE",
                  "!! You can only mark a group or multiple items within a group !!");
  }
}

// A mark, then an operation; the grid and stored fields that follow.
struct MoveCase {
  const char* what;
  std::vector<std::string> marks;
  std::function<bool(SetupModel&)> operation;
  Rows grid;
  std::vector<std::pair<std::string, Fields>> fields;
};

TEST_F(Grouping, MovesWriteTheGridAndGroupWords) {
  const MoveCase cases[] = {
      {"a group before an entry of another group",
       {"E"},
       [](SetupModel& m) { return insertBefore(m, "A"); },
       {"Main|E|F", ".|.|G", ".|A", ".|B|D", ".|C", "Adv|H|K|L", ".|I", ".|J", "DUMMY"},
       {{"E", {1, 0, 4}}, {"A", {1, 1, 0}}, {"B", {1, 2, 3}}, {"C", {1, 3, 0}}, {"D", {3, 0, 0}},
        {"F", {4, 0, 0}}, {"G", {4, 1, 0}}}},
      {"the first of three members: the second takes its place on the parent's row",
       {"H"},
       [](SetupModel& m) { return insertBefore(m, "A"); },
       {"Main|H|K|L", ".|A", ".|B|D", ".|.|E|F", ".|.|.|G", ".|C", "Adv|I", ".|J", "DUMMY"},
       {{"H", {1, 0, 5}}, {"A", {1, 1, 0}}, {"C", {1, 3, 0}}, {"I", {2, 1, 0}}, {"J", {2, 2, 0}},
        {"K", {5, 0, 6}}}},
      {"an only member: its head stays on its row without members",
       {"K"},
       [](SetupModel& m) { return insertBefore(m, "C"); },
       {"Main|A", ".|B|D", ".|.|E|F", ".|.|.|G", ".|K|L", ".|C", "Adv|H", ".|I", ".|J", "DUMMY"},
       {{"K", {1, 2, 6}}, {"C", {1, 3, 0}}, {"L", {6, 0, 0}}, {"H", {2, 0, 5}}}},
      {"two items keep their order before the target",
       {"C", "A"},
       [](SetupModel& m) { return insertBefore(m, "I"); },
       {"Main|B|D", ".|.|E|F", ".|.|.|G", "Adv|H|K|L", ".|A", ".|C", ".|I", ".|J", "DUMMY"},
       {{"B", {1, 0, 3}}, {"H", {2, 0, 5}}, {"A", {2, 1, 0}}, {"C", {2, 2, 0}}, {"I", {2, 3, 0}},
        {"J", {2, 4, 0}}}},
      {"an item to the front of its own group",
       {"C"},
       [](SetupModel& m) { return insertBefore(m, "A"); },
       {"Main|C", ".|A", ".|B|D", ".|.|E|F", ".|.|.|G", "Adv|H|K|L", ".|I", ".|J", "DUMMY"},
       {{"C", {1, 0, 0}}, {"A", {1, 1, 0}}, {"B", {1, 2, 3}}}},
      {"C on a leaf with two items of another group: a new group",
       {"A", "C"},
       [](SetupModel& m) { return groupUnder(m, "J"); },
       {"Main|B|D", ".|.|E|F", ".|.|.|G", "Adv|H|K|L", ".|I", ".|J|A", ".|.|C", "DUMMY"},
       {{"J", {2, 2, 7}}, {"A", {7, 0, 0}}, {"C", {7, 1, 0}}, {"B", {1, 0, 3}}}},
      {"C with a one-row group: it takes the cells right of the leaf",
       {"K"},
       [](SetupModel& m) { return groupUnder(m, "A"); },
       {"Main|A|K|L", ".|B|D", ".|.|E|F", ".|.|.|G", ".|C", "Adv|H", ".|I", ".|J", "DUMMY"},
       {{"A", {1, 0, 7}}, {"K", {7, 0, 6}}, {"L", {6, 0, 0}}}},
      {"C on a leaf in the last used column: the items go one column deeper",
       {"J"},
       [](SetupModel& m) { return groupUnder(m, "L"); },
       {"Main|A", ".|B|D", ".|.|E|F", ".|.|.|G", ".|C", "Adv|H|K|L|J", ".|I", "DUMMY"},
       {{"L", {6, 0, 7}}, {"J", {7, 0, 0}}, {"I", {2, 1, 0}}}},
      {"C on a head whose only member has left: its own group is used",
       {"K"},
       [](SetupModel& m) { return insertBefore(m, "C") && mark(m, "J") && groupUnder(m, "H"); },
       {"Main|A", ".|B|D", ".|.|E|F", ".|.|.|G", ".|K|L", ".|C", "Adv|H|J", ".|I", "DUMMY"},
       {{"H", {2, 0, 5}}, {"J", {5, 0, 0}}, {"I", {2, 1, 0}}}},
      {"a group moved four columns deeper",
       {"H"},
       [](SetupModel& m) { return groupUnder(m, "G"); },
       {"Main|A", ".|B|D", ".|.|E|F", ".|.|.|G|H|K|L", ".|C", "Adv|I", ".|J", "DUMMY"},
       {{"G", {4, 1, 7}}, {"H", {7, 0, 5}}, {"K", {5, 0, 6}}}},
  };
  for (bool wide : {false, true}) {
    for (const MoveCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (wide ? " (wide)" : " (narrow)"));
      SetupFixture f;
      buildSample(f, wide);
      resetMarkingState(f.model);
      for (const std::string& name : c.marks) ASSERT_TRUE(mark(f.model, name)) << name;
      ASSERT_TRUE(c.operation(f.model));
      EXPECT_TRUE(takeRefusals().empty());
      EXPECT_EQ(gridText(f.model), c.grid);
      EXPECT_EQ(f.state.rowCount, int(c.grid.size()));
      for (const auto& [name, fields] : c.fields) EXPECT_EQ(fieldsOf(f.model, name), fields) << name;
      EXPECT_TRUE(f.state.modified);
      // Nothing stays marked, and the tree screen may mark afresh.
      int r = 0, col = 0;
      EXPECT_FALSE(firstMarkedCell(f.model, r, col));
      EXPECT_FALSE(f.model.marking.groupMarked);
      EXPECT_EQ(f.model.marking.markedItemCount, 0);
      // Parent entries, depth codes and member counts agree with the grid.
      for (int row = 0; row < f.state.rowCount; ++row) {
        for (int column = 0; column < kTreeColumns; ++column) {
          const int e = f.model.grid.at(row, column).entry;
          if (!e) continue;
          const SetupEntry& entry = f.model.entries[size_t(e)];
          EXPECT_EQ(entry.depthCode, 7 - column) << f.model.entryNameText(e);
          int head = 0, members = 0;
          for (int up = row; column > 0 && up >= 0 && !head; --up) head = f.model.grid.at(up, column - 1).entry;
          EXPECT_EQ(entry.parentEntry, head) << f.model.entryNameText(e);
          for (int s = 1; s < f.state.entryCount; ++s) members += f.model.entries[size_t(s)].parentEntry == e;
          EXPECT_EQ(entry.memberCount, members) << f.model.entryNameText(e);
        }
      }
      // The next load lays the tree out the same way.
      f.model.resetSetupModel();
      ASSERT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
      ASSERT_EQ(f.model.buildTree(), SetupFit::Fits);
      EXPECT_EQ(gridText(f.model), c.grid);
    }
  }
}

// Refused operations: the box, and grid (marks included), buffers, used
// group flags and marking state byte for byte as they were.
TEST_F(Grouping, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::function<void(SetupModel&)> setUp;  // marks, and a move before when needed
    std::function<bool(SetupModel&)> operation;
    const char* title;
    const char* text;
  };
  auto marks = [](std::vector<std::string> names) {
    return [names](SetupModel& m) {
      for (const std::string& n : names) ASSERT_TRUE(mark(m, n)) << n;
    };
  };
  const Case cases[] = {
      {"Ins onto a marked item", marks({"A", "C"}), [](SetupModel& m) { return insertBefore(m, "C"); }, "Error",
       "!! Unable to insert !!"},
      {"Ins onto a cell of the marked group", marks({"B"}), [](SetupModel& m) { return insertBefore(m, "F"); }, "Error",
       "!! Unable to insert !!"},
      {"C on a marked item", marks({"A"}), [](SetupModel& m) { return groupUnder(m, "A"); }, "Error",
       "!! Unable to insert !!"},
      {"Ins before a main-menu entry", marks({"A"}), [](SetupModel& m) { return insertBefore(m, "Adv"); }, "MESSAGE",
       "!! Can't insert at the top level !!"},
      {"Ins of a group before a DUMMY line", marks({"E"}), [](SetupModel& m) { return insertBefore(m, "DUMMY"); },
       "MESSAGE",
       "!! Can't insert at the top level !!"},
      {"a marked main-menu group moved", marks({"Adv"}), [](SetupModel& m) { return insertBefore(m, "A"); }, "MESSAGE",
       "!! Main menu entries can't be moved !!"},
      {"a marked DUMMY line moved into a new group", marks({"DUMMY"}), [](SetupModel& m) { return groupUnder(m, "J"); },
       "MESSAGE", "!! Main menu entries can't be moved !!"},
      {"C on an entry with members", marks({"A"}), [](SetupModel& m) { return groupUnder(m, "B"); }, "MESSAGE",
       "!! Can't create new group here !!"},
      {"C on a main-menu line that opens no group", marks({"A"}),
       [](SetupModel& m) { return groupUnder(m, "DUMMY"); }, "MESSAGE",
       "!! Can't create new group here !!"},
      {"a group that would reach column 7",
       [](SetupModel& m) {
         ASSERT_TRUE(mark(m, "E"));
         ASSERT_TRUE(groupUnder(m, "L"));  // Adv|H|K|L|E|F / .|.|.|.|.|G
         ASSERT_TRUE(mark(m, "B"));
       },
       [](SetupModel& m) { return groupUnder(m, "F"); }, "MESSAGE", "!! Group class overflow !!"},
      {"items under an entry in column 6",
       [](SetupModel& m) {
         ASSERT_TRUE(mark(m, "H"));
         ASSERT_TRUE(groupUnder(m, "G"));
         ASSERT_TRUE(mark(m, "A"));
       },
       [](SetupModel& m) { return groupUnder(m, "L"); }, "MESSAGE", "!! Group class overflow !!"},
  };
  for (bool wide : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (wide ? " (wide)" : " (narrow)"));
      SetupFixture f;
      buildSample(f, wide);
      resetMarkingState(f.model);
      c.setUp(f.model);
      expectRefused(f.model, [&] { return c.operation(f.model); }, c.title, c.text);
    }
  }
}

TEST_F(Grouping, NothingMarked) {
  SetupFixture f;
  buildSample(f, false);
  const Snapshot before = Snapshot::take(f.model);
  EXPECT_FALSE(insertBefore(f.model, "A"));
  EXPECT_TRUE(Snapshot::take(f.model) == before);
  // C with nothing marked still gives a leaf its own (empty) group.
  EXPECT_FALSE(groupUnder(f.model, "A"));
  EXPECT_EQ(fieldsOf(f.model, "A"), Fields(1, 0, 7));
  EXPECT_EQ(gridText(f.model), kSampleGrid);
  EXPECT_TRUE(takeRefusals().empty());
}

// Marks do not survive a load, but the marking state did: a head must be
// markable again after the next build.
TEST_F(Grouping, MarkingStateAfterALoad) {
  SetupFixture f;
  buildSample(f, false);
  ASSERT_TRUE(mark(f.model, "B"));
  f.model.resetSetupModel();
  ASSERT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
  ASSERT_EQ(f.model.buildTree(), SetupFit::Fits);
  EXPECT_TRUE(mark(f.model, "H"));
  EXPECT_TRUE(takeRefusals().empty());
  EXPECT_TRUE(f.model.marking.groupMarked);
}

// An entry that owns a group needs the column of its members, also while
// the group is empty: the load counts that column, so such an entry in
// column 6 would make the next load refuse the tree as too deep.
TEST_F(Grouping, AGroupOwnedInTheLastColumnIsRefused) {
  const std::function<void(SetupModel&)> setUps[] = {
      // C with nothing marked on L, in column 6 after the move.
      [](SetupModel& m) {
        ASSERT_TRUE(mark(m, "H"));
        ASSERT_TRUE(groupUnder(m, "G"));  // Main|..|G|H|K|L
        resetMarkingState(m);
      },
      // D, given an empty group of its own, marked and moved under F (column 5).
      [](SetupModel& m) {
        ASSERT_TRUE(mark(m, "E"));
        ASSERT_TRUE(groupUnder(m, "L"));  // Adv|H|K|L|E|F / .|.|.|.|.|G
        EXPECT_FALSE(groupUnder(m, "D"));
        ASSERT_NE(std::get<2>(fieldsOf(m, "D")), 0);
        ASSERT_TRUE(mark(m, "D"));
      },
  };
  const std::function<bool(SetupModel&)> operations[] = {[](SetupModel& m) { return groupUnder(m, "L"); },
                                                         [](SetupModel& m) { return groupUnder(m, "F"); }};
  for (bool wide : {false, true}) {
    for (size_t i = 0; i < std::size(setUps); ++i) {
      SCOPED_TRACE(std::to_string(i) + (wide ? " (wide)" : " (narrow)"));
      SetupFixture f;
      buildSample(f, wide);
      resetMarkingState(f.model);
      setUps[i](f.model);
      expectRefused(f.model, [&] { return operations[i](f.model); }, "MESSAGE", "!! Group class overflow !!");
      f.model.resetSetupModel();
      ASSERT_EQ(f.model.buildSetupModel(), SetupFit::Fits);
      EXPECT_EQ(f.model.buildTree(), SetupFit::Fits);
    }
  }
}

// Group numbers: owned groups and groups some entry belongs to are taken; with
// none left C refuses.
TEST_F(Grouping, FreeGroupNumbers) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    const unsigned limit = wide ? 64 : 32;
    {
      SetupFixture f;
      f.state.wideGroups = wide;
      f.state.groupLimit = uint8_t(limit);
      f.beginPage();
      f.item({.name = "X", .groupWord = word(wide, 1, 0, 2)});
      f.item({.name = "Y", .groupWord = word(wide, 3, 0, 0)});  // group 3 has no head
      f.item({.name = "Z", .groupWord = word(wide, 1, 1, 0)});
      f.endPage();
      f.menuLine(1, "M");
      ASSERT_EQ(f.build(), SetupFit::Fits);
      EXPECT_EQ(allocateFreeGroup(f.model), 4);
      EXPECT_EQ(f.state.groupUsed[4], 1);
      EXPECT_EQ(allocateFreeGroup(f.model), 5);
    }
    SetupFixture f;
    f.state.wideGroups = wide;
    f.state.groupLimit = uint8_t(limit);
    f.beginPage();
    for (unsigned g = 2; g < limit; ++g)
      f.item({.name = "X" + std::to_string(g), .groupWord = word(wide, 1, wide ? 0 : g, g)});
    f.item({.name = "Leaf", .groupWord = word(wide, 1, 0, 0)});
    f.item({.name = "Other", .groupWord = word(wide, 2, 0, 0)});
    f.endPage();
    f.menuLine(1, "M");
    ASSERT_EQ(f.build(), SetupFit::Fits);
    ASSERT_TRUE(mark(f.model, "Other"));
    expectRefused(f.model, [&] { return groupUnder(f.model, "Leaf"); }, "MESSAGE", "!! Free Group not found !!");
  }
}

// More marked items than one move takes, and a group with more members than
// its order field can number: refused before anything moves.
TEST_F(Grouping, MoveLimits) {
  {
    SetupFixture f;
    f.beginPage();
    for (int i = 0; i < 256; ++i) f.item({.name = "N" + std::to_string(i), .groupWord = narrowGroup(1, 0, 0)});
    f.item({.name = "T", .groupWord = narrowGroup(2, 0, 0)});
    f.endPage();
    f.menuLine(1, "M");
    f.menuLine(2, "P");
    ASSERT_EQ(f.build(), SetupFit::Fits);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(mark(f.model, "N" + std::to_string(i)));
    EXPECT_EQ(f.model.marking.markedItemCount, 256);
    expectRefused(f.model, [&] { return insertBefore(f.model, "T"); }, "MESSAGE", "!! Too many items marked !!");
  }
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "wide" : "narrow");
    const int capacity = wide ? 16 : 64;
    SetupFixture f;
    f.state.wideGroups = wide;
    f.state.groupLimit = wide ? 64 : 32;
    f.beginPage();
    for (int i = 0; i < capacity; ++i)
      f.item({.name = "N" + std::to_string(i), .groupWord = word(wide, 1, unsigned(i), 0)});
    f.item({.name = "T1", .groupWord = word(wide, 2, 0, 0)});
    f.item({.name = "T2", .groupWord = word(wide, 2, 1, 0)});
    f.endPage();
    f.menuLine(1, "M");
    f.menuLine(2, "P");
    ASSERT_EQ(f.build(), SetupFit::Fits);
    ASSERT_TRUE(mark(f.model, "T2"));
    expectRefused(f.model, [&] { return insertBefore(f.model, "N0"); }, "MESSAGE", "!! Too many items in group !!");
    // With one member gone the group takes T2, numbered to the last order.
    ASSERT_TRUE(mark(f.model, "T2"));  // unmarked: a refusal kept the mark
    ASSERT_TRUE(mark(f.model, "N5"));
    ASSERT_TRUE(insertBefore(f.model, "T1"));
    EXPECT_EQ(fieldsOf(f.model, "N6"), Fields(1, 5, 0));
    ASSERT_TRUE(mark(f.model, "T2"));
    ASSERT_TRUE(insertBefore(f.model, "N0"));
    EXPECT_EQ(fieldsOf(f.model, "T2"), Fields(1, 0, 0));
    EXPECT_EQ(fieldsOf(f.model, "N" + std::to_string(capacity - 1)), Fields(1, capacity - 1, 0));
  }
}

// The row shifts on their own: a shift that would push a cell off the grid is
// refused and changes nothing; n = 0 changes nothing.
TEST(GroupingRows, ShiftsStayInsideTheGrid) {
  TreeGrid grid;
  grid.at(0, 0).entry = 1;
  grid.at(1, 2).entry = 2;
  grid.at(kTreeRows - 1, 3).entry = 3;
  const TreeGrid before = grid;
  EXPECT_FALSE(shiftRowsDown(grid, 1, 0, kTreeRows - 1, 1));
  EXPECT_TRUE(grid.cells == before.cells);
  EXPECT_TRUE(shiftRowsDown(grid, 1, 0, kTreeRows - 1, 0));
  EXPECT_TRUE(grid.cells == before.cells);
  EXPECT_FALSE(shiftRowsUp(grid, 1, 0, 5, 2));  // row 1 cannot rise two rows
  EXPECT_TRUE(grid.cells == before.cells);
  // Down from column 2 of row 1: row 1 keeps its cells left of column 2.
  grid.at(1, 0).entry = 4;
  EXPECT_TRUE(shiftRowsDown(grid, 1, 2, 10, 2));
  EXPECT_EQ(grid.at(1, 0).entry, 4);
  EXPECT_EQ(grid.at(1, 2).entry, 0);
  EXPECT_EQ(grid.at(3, 2).entry, 2);
  EXPECT_TRUE(shiftRowsUp(grid, 3, 2, 10, 2));
  EXPECT_EQ(grid.at(1, 2).entry, 2);
  EXPECT_EQ(grid.at(3, 2).entry, 0);
  EXPECT_EQ(grid.at(kTreeRows - 1, 3).entry, 3);
}

}  // namespace
