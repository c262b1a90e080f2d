// Shared pieces of the grouping tests, each over the setup model it is
// handed: the edits on cells found by the names shown in them (their refusals
// collected), the group fields of an entry, and a snapshot of everything a
// refused operation must leave as it was.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "image/setup_edits.h"
#include "image/setup_model.h"
#include "test_support.h"

namespace groupingtest {

struct Cell {
  int row = -1, column = -1;
};

// The first cell showing the name.
inline Cell cellNamed(SetupModel& model, const std::string& name) {
  for (int r = 0; r < model.st().rowCount; ++r)
    for (int c = 0; c < kTreeColumns; ++c)
      if (const int e = model.grid.at(r, c).entry; e && model.entryNameText(e) == name) return {r, c};
  ADD_FAILURE() << "no cell shows " << name;
  return {};
}

// The refusals of the edits made through the helpers below, oldest first.
inline std::vector<SetupRefusal> refusals;
inline bool edited(const SetupEdit& edit) {
  if (edit.refused()) refusals.push_back(edit.refusal);
  return edit.changed;
}

inline bool mark(SetupModel& model, const std::string& name) {
  const Cell c = cellNamed(model, name);
  return edited(markCell(model, c.row, c.column));
}
inline bool insertBefore(SetupModel& model, const std::string& name) {
  const Cell c = cellNamed(model, name);
  return edited(insertMarked(model, c.row, c.column, false));
}
inline bool groupUnder(SetupModel& model, const std::string& name) {
  const Cell c = cellNamed(model, name);
  return edited(createGroup(model, c.row, c.column));
}

// Parent group, order and owned group of the entry shown as name, as stored.
using Fields = std::tuple<int, int, int>;
inline Fields fieldsOf(SetupModel& model, const std::string& name) {
  const int slot = slotNamed(model, name);
  return {model.parentGroup(slot), model.groupOrder(slot), model.ownedGroup(slot)};
}

// Everything an operation may change.
struct Snapshot {
  TreeGrid grid;
  std::vector<uint8_t> items, system, strings;
  GroupUsedTable used;
  bool modified;
  int rowCount;
  uint8_t levelCount;
  MarkingState marking;

  static Snapshot take(const SetupModel& model) {
    const ImageState& s = model.st();
    return {model.grid, s.items(), s.systemSegment, s.stringStore, s.groupUsed,
            s.modified, s.rowCount, s.levelCount, model.marking};
  }
  bool operator==(const Snapshot& o) const {
    return grid.cells == o.grid.cells && items == o.items && system == o.system && strings == o.strings &&
           used == o.used && modified == o.modified && rowCount == o.rowCount && levelCount == o.levelCount &&
           marking.groupMarked == o.marking.groupMarked && marking.markedItemCount == o.marking.markedItemCount &&
           marking.markedItemsGroup == o.marking.markedItemsGroup;
  }
};

}  // namespace groupingtest
