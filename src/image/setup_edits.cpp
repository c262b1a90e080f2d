#include "image/setup_edits.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Largest number of single items one move takes.
constexpr int kMaxMovedItems = 255;

bool inGrid(int row, int column) { return row >= 0 && row < kTreeRows && column >= 0 && column < kTreeColumns; }

bool occupied(const TreeGrid& grid, int row, int column) {
  return inGrid(row, column) && grid.at(row, column).entry != 0;
}

// A head: the right neighbour holds its first member.
bool isHeadCell(const TreeGrid& grid, int row, int column) { return occupied(grid, row, column + 1); }

bool anyOccupiedUpTo(const TreeGrid& grid, int row, int lastColumn) {
  for (int c = 0; c <= lastColumn && c < kTreeColumns; ++c)
    if (grid.at(row, c).entry) return true;
  return false;
}

// Rows in use: one past the last row holding a cell.
int rowsInUse(const TreeGrid& grid) {
  for (int r = kTreeRows - 1; r >= 0; --r)
    if (anyOccupiedUpTo(grid, r, kTreeColumns - 1)) return r + 1;
  return 0;
}

// The first cell holding the entry, scanning the rows in use.
bool cellOf(SetupModel& model, const TreeGrid& grid, int slot, int& row, int& column) {
  const int rows = std::max(rowsInUse(grid), model.st().rowCount);
  for (int r = 0; r < rows && r < kTreeRows; ++r)
    for (int c = 0; c < kTreeColumns; ++c)
      if (grid.at(r, c).entry == slot) {
        row = r;
        column = c;
        return true;
      }
  return false;
}

// Deepest column holding a cell of the subtree of (row, column).
int deepestColumn(const TreeGrid& grid, int row, int column) {
  const int k = rowsOfSubtree(grid, row, column);
  int deepest = column;
  for (int r = row; r < row + k; ++r)
    for (int c = column + 1; c < kTreeColumns; ++c)
      if (grid.at(r, c).entry) deepest = std::max(deepest, c);
  return deepest;
}

// Deepest column the moved cells of the subtree of (row, column) need: an
// entry that owns a group needs the column of its members, also while the
// group is empty, since the load counts that column as a level.
int deepestNeededColumn(SetupModel& model, const TreeGrid& grid, int row, int column) {
  const int k = rowsOfSubtree(grid, row, column);
  int deepest = column;
  for (int r = row; r < row + k; ++r)
    for (int c = r == row ? column : column + 1; c < kTreeColumns; ++c)
      if (const int e = grid.at(r, c).entry) deepest = std::max(deepest, model.ownedGroup(e) != 0 ? c + 1 : c);
  return deepest;
}

// Members of the head at (row, column) in grid order.
std::vector<int> membersInGrid(const TreeGrid& grid, int row, int column) {
  std::vector<int> members;
  if (column + 1 >= kTreeColumns) return members;
  const int k = rowsOfSubtree(grid, row, column);
  for (int r = row; r < row + k; ++r)
    if (const int e = grid.at(r, column + 1).entry) members.push_back(e);
  return members;
}

// Takes the block of the subtree of (row, column) out of the grid: the rows
// it used disappear.  When the head was the first member of the entry left
// of it, that entry keeps its row, and its next member, if any, moves up
// into the head's place.
void removeBlock(TreeGrid& grid, int row, int column) {
  const int k = rowsOfSubtree(grid, row, column);
  const int last = rowsInUse(grid) - 1;
  for (int r = row; r < row + k; ++r)
    for (int c = column; c < kTreeColumns; ++c) grid.at(r, c) = {};
  const bool keepsRow = column > 0 && anyOccupiedUpTo(grid, row, column - 1);
  if (!keepsRow) {
    shiftRowsUp(grid, row + k, 0, last, k);
    return;
  }
  const int next = row + k;
  const bool nextMember = next <= last && occupied(grid, next, column) && !anyOccupiedUpTo(grid, next, column - 1);
  if (nextMember)
    shiftRowsUp(grid, next, column, last, k);
  else
    shiftRowsUp(grid, next, 0, last, k - 1);
}

// Puts block rows (cells at columns relative to column) in from (row,
// column).  Before an occupied cell, that cell with everything from row on
// (row itself from column on) moves down; into an empty cell, the first block
// row shares row.  False when the rows would leave the grid.
using BlockRow = std::array<GridCell, kTreeColumns>;
bool insertBlock(TreeGrid& grid, int row, int column, const std::vector<BlockRow>& block, bool beforeOccupied) {
  const int k = int(block.size());
  const int last = rowsInUse(grid) - 1;
  if (!beforeOccupied)
    for (int c = column; c < kTreeColumns; ++c)
      if (grid.at(row, c).entry) return false;
  const bool made = beforeOccupied ? shiftRowsDown(grid, row, column, last, k)
                                   : shiftRowsDown(grid, row + 1, 0, last, k - 1);
  if (!made) return false;
  for (int i = 0; i < k; ++i) {
    if (row + i >= kTreeRows) return false;
    for (int j = 0; column + j < kTreeColumns; ++j) grid.at(row + i, column + j) = block[size_t(i)][size_t(j)];
  }
  return true;
}

std::vector<BlockRow> takeBlock(const TreeGrid& grid, int row, int column) {
  std::vector<BlockRow> block(size_t(rowsOfSubtree(grid, row, column)));
  for (size_t i = 0; i < block.size(); ++i)
    for (int c = column; c < kTreeColumns; ++c) {
      GridCell cell = grid.at(row + int(i), c);
      cell.mark = 0;
      block[i][size_t(c - column)] = cell;
    }
  return block;
}

// Orders an item group word can hold.
int orderCapacity(SetupModel& model) { return model.st().wideGroups ? 16 : 64; }

// A move worked out on a copy of the grid: nothing in the model or the image
// buffers changes until every check has passed.
struct MovePlan {
  SetupRefusal refusal = SetupRefusal::None;  // set: refused
  bool nothingMarked = false;
  TreeGrid grid;
  bool groupMove = false;
  std::vector<int> moved;       // the group head, or the items in reading order
  std::vector<int> oldParents;  // parent entries of the moved entries, distinct, in order
  int newParent = 0;
  unsigned newGroup = 0;
  int targetColumn = 0;
  int deepest = 0;  // deepest column the moved cells reach
};

MovePlan refused(MovePlan plan, SetupRefusal why) {
  plan.refusal = why;
  return plan;
}

// Works out the move of what is marked to (row, column): before the entry
// there, or, with intoHead, into the group of the entry there (headGroup: the
// group that entry is to own, when it owns none yet).
MovePlan planMove(SetupModel& model, int row, int column, bool intoHead, unsigned headGroup) {
  MovePlan plan;
  const TreeGrid& grid = model.grid;
  int fr = 0, fc = 0;
  if (!firstMarkedCell(model, fr, fc)) {
    plan.nothingMarked = true;
    return plan;
  }
  plan.groupMove = isHeadCell(grid, fr, fc);
  if (plan.groupMove) {
    plan.moved.push_back(grid.at(fr, fc).entry);
  } else {
    int r = fr, c = fc;
    do {
      if (int(plan.moved.size()) >= kMaxMovedItems) return refused(plan, SetupRefusal::TooManyItems);
      plan.moved.push_back(grid.at(r, c).entry);
    } while (nextMarkedCell(model, r, c));
  }
  for (int slot : plan.moved)
    if (model.isMainMenuEntry(slot)) return refused(plan, SetupRefusal::MainMenuMove);

  // Where the moved entries go and which group takes them.
  const int tc = intoHead ? column + 1 : column;
  const bool beforeOccupied = !intoHead && occupied(grid, row, tc);
  int anchor = 0;  // the target entry, or the head to move into
  if (beforeOccupied) {
    anchor = grid.at(row, tc).entry;
    plan.newParent = model.entries[size_t(anchor)].parentEntry;
    if (plan.newParent == 0) return refused(plan, SetupRefusal::TopLevel);
    plan.newGroup = model.parentGroup(anchor);
  } else {
    if (tc == 0 || !occupied(grid, row, tc - 1)) return refused(plan, SetupRefusal::UnableToInsert);
    if (tc < kTreeColumns && occupied(grid, row, tc)) return refused(plan, SetupRefusal::CannotCreate);
    if (grid.at(row, tc - 1).mark) return refused(plan, SetupRefusal::UnableToInsert);
    anchor = grid.at(row, tc - 1).entry;
    plan.newParent = anchor;
    plan.newGroup = model.ownedGroup(anchor) != 0 ? model.ownedGroup(anchor) : headGroup;
    if (plan.newGroup == 0) return refused(plan, SetupRefusal::TopLevel);
  }

  // Depth: the moved cells, and the members of the groups they own, must
  // stay within the seven columns.
  const int span = plan.groupMove ? deepestColumn(grid, fr, fc) - fc : 0;
  int needed = span;
  if (plan.groupMove) needed = deepestNeededColumn(model, grid, fr, fc) - fc;
  else
    for (int slot : plan.moved) needed = std::max(needed, model.ownedGroup(slot) != 0 ? 1 : 0);
  plan.targetColumn = tc;
  plan.deepest = tc + span;
  if (tc + needed >= kTreeColumns) return refused(plan, SetupRefusal::ClassOverflow);

  for (int slot : plan.moved) {
    const int p = model.entries[size_t(slot)].parentEntry;
    if (p != 0 && std::find(plan.oldParents.begin(), plan.oldParents.end(), p) == plan.oldParents.end())
      plan.oldParents.push_back(p);
  }

  // The move on a copy: take the moved cells out, then put them in at the
  // target, found again by its entry since rows above it may have closed.
  plan.grid = grid;
  std::vector<BlockRow> block;
  if (plan.groupMove) {
    block = takeBlock(plan.grid, fr, fc);
    removeBlock(plan.grid, fr, fc);
  } else {
    for (int slot : plan.moved) {
      int r = 0, c = 0;
      if (!cellOf(model, plan.grid, slot, r, c) || isHeadCell(plan.grid, r, c))
        return refused(plan, SetupRefusal::UnableToInsert);
      BlockRow cells{};
      cells[0] = plan.grid.at(r, c);
      cells[0].mark = 0;
      block.push_back(cells);
      removeBlock(plan.grid, r, c);
    }
  }
  int ar = 0, ac = 0;
  if (!cellOf(model, plan.grid, anchor, ar, ac)) return refused(plan, SetupRefusal::UnableToInsert);
  const int targetRow = ar, targetColumn = beforeOccupied ? ac : ac + 1;
  if (targetColumn != tc || (!beforeOccupied && occupied(plan.grid, targetRow, targetColumn)))
    return refused(plan, SetupRefusal::UnableToInsert);
  if (!insertBlock(plan.grid, targetRow, targetColumn, block, beforeOccupied))
    return refused(plan, SetupRefusal::TreeFull);
  for (auto& cells : plan.grid.cells)
    for (GridCell& cell : cells) cell.mark = 0;

  // Every group renumbered afterwards must hold its members' orders.
  int hr = 0, hc = 0;
  if (plan.newParent != 0 && cellOf(model, plan.grid, plan.newParent, hr, hc) &&
      int(membersInGrid(plan.grid, hr, hc).size()) > orderCapacity(model))
    return refused(plan, SetupRefusal::GroupFull);
  if (!plan.groupMove)
    for (int p : plan.oldParents)
      if (cellOf(model, plan.grid, p, hr, hc) && int(membersInGrid(plan.grid, hr, hc).size()) > orderCapacity(model))
        return refused(plan, SetupRefusal::GroupFull);
  return plan;
}

// Depth codes of the cells of the subtree at (row, column) follow their columns.
void setDepthCodes(SetupModel& model, int row, int column) {
  const int k = rowsOfSubtree(model.grid, row, column);
  for (int r = row; r < row + k; ++r)
    for (int c = column; c < kTreeColumns; ++c)
      if (const int e = model.grid.at(r, c).entry) model.entries[size_t(e)].depthCode = uint8_t(7 - c);
}

void changeMemberCount(SetupModel& model, int slot, int delta) {
  if (slot <= 0 || slot >= kSetupSlots) return;
  SetupEntry& e = model.entries[size_t(slot)];
  e.memberCount = uint8_t(std::max(0, int(e.memberCount) + delta));
}

// Makes the planned move: the grid, then the group words and orders.
void commitMove(SetupModel& model, const MovePlan& plan) {
  model.grid = plan.grid;
  for (int slot : plan.moved) {
    SetupEntry& e = model.entries[size_t(slot)];
    changeMemberCount(model, e.parentEntry, -1);
    e.parentEntry = uint16_t(plan.newParent);
    model.setParentGroup(slot, plan.newGroup);
    changeMemberCount(model, plan.newParent, +1);
    int r = 0, c = 0;
    if (cellOf(model, model.grid, slot, r, c)) {
      if (plan.groupMove)
        setDepthCodes(model, r, c);
      else
        e.depthCode = uint8_t(7 - c);
    }
  }
  // The group a marked group left keeps its orders; groups items left are
  // numbered again.
  if (!plan.groupMove)
    for (int p : plan.oldParents)
      if (p != plan.newParent) renumberGroupOrder(model, p);
  renumberGroupOrder(model, plan.newParent);
  model.st().rowCount = rowsInUse(model.grid);
  model.st().levelCount = uint8_t(std::max<int>(model.st().levelCount, plan.deepest + 1));
}

// After a load the grid holds no marks, whatever the marking state says.
void forgetStaleMarks(SetupModel& model) {
  int r = 0, c = 0;
  if ((model.marking.groupMarked || model.marking.markedItemCount > 0) && !firstMarkedCell(model, r, c))
    resetMarkingState(model);
}

}  // namespace

void resetMarkingState(SetupModel& model) { model.marking = MarkingState{}; }

int setSubtreeMark(SetupModel& model, int row, int column, uint8_t mark) {
  if (!inGrid(row, column)) return 0;
  TreeGrid& grid = model.grid;
  grid.at(row, column).mark = mark;
  int deepest = 0;
  const int k = rowsOfSubtree(grid, row, column);
  for (int r = row; r < row + k; ++r)
    for (int c = column + 1; c < kTreeColumns; ++c) {
      GridCell& cell = grid.at(r, c);
      if (!cell.entry) continue;
      cell.mark = mark;
      deepest = std::max(deepest, c);
    }
  return deepest - column;
}

void clearMarks(SetupModel& model) {
  for (int r = 0; r < model.st().rowCount && r < kTreeRows; ++r)
    for (int c = 0; c < kTreeColumns; ++c) model.grid.at(r, c).mark = 0;
}

namespace {
// The first marked cell from (row, column) on in reading order.
bool markedCellFrom(const SetupModel& model, int r, int c, int& row, int& column) {
  for (; r < model.st().rowCount && r < kTreeRows; ++r, c = 0)
    for (; c < kTreeColumns; ++c) {
      const GridCell& cell = model.grid.at(r, c);
      if (cell.entry && cell.mark) {
        row = r;
        column = c;
        return true;
      }
    }
  return false;
}
}  // namespace

bool firstMarkedCell(const SetupModel& model, int& row, int& column) {
  return markedCellFrom(model, 0, 0, row, column);
}

bool nextMarkedCell(const SetupModel& model, int& row, int& column) {
  return markedCellFrom(model, row, column + 1, row, column);
}

int allocateFreeGroup(SetupModel& model) {
  model.markGroupsUsed();
  std::array<bool, kMaxGroupNumbers> named{};
  for (int slot = 1; slot < model.st().entryCount && slot < kSetupSlots; ++slot)
    if (const uint8_t g = model.parentGroup(slot); g < kMaxGroupNumbers) named[g] = true;
  for (int g = 1; g < model.st().groupLimit && g < kMaxGroupNumbers; ++g) {
    if (model.st().groupUsed[size_t(g)] || named[size_t(g)]) continue;
    model.st().groupUsed[size_t(g)] = 1;
    return g;
  }
  return 0;
}

int rowsOfSubtree(const TreeGrid& grid, int row, int column) {
  if (!inGrid(row, column)) return 1;
  int r = row + 1;
  while (r < kTreeRows && anyOccupiedUpTo(grid, r, kTreeColumns - 1) && !anyOccupiedUpTo(grid, r, column)) ++r;
  return r - row;
}

namespace {
// Highest row from row to lastRow holding a cell that a shift would move.
int lastMovedRow(const TreeGrid& grid, int row, int column, int lastRow) {
  for (int r = std::min(lastRow, kTreeRows - 1); r >= row; --r)
    for (int c = r == row ? column : 0; c < kTreeColumns; ++c)
      if (grid.at(r, c).entry) return r;
  return -1;
}
bool shiftArguments(int row, int column, int n) {
  return row >= 0 && row <= kTreeRows && column >= 0 && column < kTreeColumns && n >= 0;
}
}  // namespace

bool shiftRowsDown(TreeGrid& grid, int row, int column, int lastRow, int n) {
  if (!shiftArguments(row, column, n)) return false;
  if (n == 0 || row >= kTreeRows) return true;
  const int last = lastMovedRow(grid, row, column, lastRow);
  if (last < 0) return true;
  if (last + n >= kTreeRows) return false;
  for (int r = last; r >= row; --r)
    for (int c = r == row ? column : 0; c < kTreeColumns; ++c) {
      grid.at(r + n, c) = grid.at(r, c);
      grid.at(r, c) = {};
    }
  return true;
}

bool shiftRowsUp(TreeGrid& grid, int row, int column, int lastRow, int n) {
  if (!shiftArguments(row, column, n) || n > row) return false;
  if (n == 0 || row >= kTreeRows) return true;
  const int last = std::min(lastRow, kTreeRows - 1);
  for (int r = row; r <= last; ++r)
    for (int c = r == row ? column : 0; c < kTreeColumns; ++c) {
      grid.at(r - n, c) = grid.at(r, c);
      grid.at(r, c) = {};
    }
  return true;
}

void renumberGroupOrder(SetupModel& model, int headSlot) {
  int r = 0, c = 0;
  if (headSlot <= 0 || !cellOf(model, model.grid, headSlot, r, c)) return;
  const std::vector<int> members = membersInGrid(model.grid, r, c);
  for (size_t i = 0; i < members.size(); ++i) {
    // The save writes this group's new orders, not the ones it was loaded with.
    const uint8_t group = model.parentGroup(members[i]);
    if (!model.isMainMenuEntry(members[i]) && group < kMaxGroupNumbers) model.st().groupsRenumbered[group] = true;
    model.setGroupOrder(members[i], unsigned(i));
  }
}

namespace {
SetupEdit refusal(SetupRefusal why) { return {false, why}; }
}  // namespace

SetupEdit markCell(SetupModel& model, int row, int column) {
  if (!occupied(model.grid, row, column)) return {true, {}};
  forgetStaleMarks(model);
  TreeGrid& grid = model.grid;
  const int slot = grid.at(row, column).entry;
  if (column > 0) {
    int pr = 0, pc = 0;
    const int parent = model.entries[size_t(slot)].parentEntry;
    if (parent != 0 && cellOf(model, grid, parent, pr, pc) && grid.at(pr, pc).mark) return {};
  }
  const bool head = isHeadCell(grid, row, column);
  uint8_t mark = 0;
  if (!grid.at(row, column).mark) {
    if (head) {
      if (model.marking.groupMarked || model.marking.markedItemCount > 0) {
        return refusal(SetupRefusal::MarkRefused);
      }
      model.marking.groupMarked = true;
    } else {
      if (model.marking.groupMarked ||
          (model.marking.markedItemCount > 0 && model.parentGroup(slot) != model.marking.markedItemsGroup)) {
        return refusal(SetupRefusal::MarkRefused);
      }
      if (model.marking.markedItemCount == 0) model.marking.markedItemsGroup = model.parentGroup(slot);
      ++model.marking.markedItemCount;
    }
    mark = 1;
  } else if (head) {
    model.marking.groupMarked = false;
  } else if (model.marking.markedItemCount > 0) {
    --model.marking.markedItemCount;
  }
  model.marking.markedSpan = setSubtreeMark(model, row, column, mark);
  return {true, {}};
}

SetupEdit insertMarked(SetupModel& model, int row, int column, bool intoHead) {
  if (!inGrid(row, column)) return {};
  if (model.grid.at(row, column).mark) {
    return refusal(SetupRefusal::UnableToInsert);
  }
  const MovePlan plan = planMove(model, row, column, intoHead, 0);
  if (plan.nothingMarked) {
    resetMarkingState(model);
    return {};
  }
  if (plan.refusal != SetupRefusal::None) return refusal(plan.refusal);
  commitMove(model, plan);
  resetMarkingState(model);
  clearMarks(model);
  return {true, {}};
}

SetupEdit createGroup(SetupModel& model, int row, int column) {
  if (!occupied(model.grid, row, column)) return {};
  const int h = model.grid.at(row, column).entry;
  const bool hasGroup = model.ownedGroup(h) != 0;
  // Main-menu lines keep the group they open in the image, and one that
  // opens none is an action of the setup program: it does not become a group.
  if (!hasGroup && model.isMainMenuEntry(h)) {
    return refusal(SetupRefusal::CannotCreate);
  }
  unsigned group = model.ownedGroup(h);
  if (!hasGroup) {
    const std::array<int, kMaxGroupNumbers> used = model.st().groupUsed;
    group = unsigned(allocateFreeGroup(model));
    model.st().groupUsed = used;  // taken for real only when the group is made
    if (group == 0) {
      return refusal(SetupRefusal::NoFreeGroup);
    }
  }
  if (occupied(model.grid, row, column + 1)) {
    return refusal(SetupRefusal::CannotCreate);
  }
  if (model.grid.at(row, column).mark) {
    return refusal(SetupRefusal::UnableToInsert);
  }
  // The members of a group here would stand past the last column.
  if (column + 1 >= kTreeColumns) {
    return refusal(SetupRefusal::ClassOverflow);
  }
  const MovePlan plan = planMove(model, row, column, true, group);
  if (plan.refusal != SetupRefusal::None) return refusal(plan.refusal);
  if (!hasGroup) {
    allocateFreeGroup(model);
    model.setOwnedGroup(h, group);
  }
  if (plan.nothingMarked) {
    resetMarkingState(model);
    return {};
  }
  commitMove(model, plan);
  resetMarkingState(model);
  clearMarks(model);
  return {true, {}};
}

// ---- Grid queries ----------------------------------------------------------------

namespace {
const GridCell* cellAt(const SetupModel& model, int row, int column) {
  const bool in = row >= 0 && row < model.st().rowCount && row < kTreeRows && column >= 0 && column < kTreeColumns;
  return in ? &model.grid.at(row, column) : nullptr;
}
}  // namespace

bool cellOccupied(const SetupModel& model, int row, int column) {
  const GridCell* c = cellAt(model, row, column);
  return c && c->entry != 0;
}

uint8_t cellMark(const SetupModel& model, int row, int column) {
  const GridCell* c = cellAt(model, row, column);
  return c ? c->mark : 0;
}

int cellEntry(const SetupModel& model, int row, int column) {
  const GridCell* c = cellAt(model, row, column);
  return c ? c->entry : 0;
}

uint8_t cellStatus(const SetupModel& model, int row, int column) {
  const GridCell* c = cellAt(model, row, column);
  return c ? c->status : 0;
}

// ---- Value names -------------------------------------------------------------------

namespace {

struct NameSpan {
  int start = 0;  // index of the first byte of the name
  int end = 0;    // index of its end mark
  uint8_t mark = 0;
};

bool findValueName(SetupModel& model, int slot, int v, NameSpan& span) {
  if (v < 0) return false;
  int name = 0, start = 0;
  for (int k = 0; k < kValueTableLimit; ++k) {
    const uint8_t c = model.valueNameByte(slot, k);
    if (c == 0) return false;
    if (c == 1 || c == 2) {
      if (name == v) {
        span = {start, k, c};
        return true;
      }
      ++name;
      start = k + 1;
    }
  }
  return false;
}

}  // namespace

bool valueNameText(SetupModel& model, int slot, int v, std::string& text) {
  if (model.valueMax(slot) < model.valueMin(slot)) return false;
  if (model.entryFlags(slot) & kItemNumeric) {
    text = (v < 10 ? " " : "") + std::to_string(v);
    return true;
  }
  // The item's list holds the names of the values up to its maximum; what
  // follows belongs to other items.
  if (v > int(model.valueMax(slot))) return false;
  NameSpan span;
  if (!findValueName(model, slot, v, span)) return false;
  text.clear();
  for (int k = span.start; k < span.end; ++k) text += char(model.valueNameByte(slot, k));
  return true;
}

bool defaultValueText(SetupModel& model, int slot, int v, std::string& text) {
  if (valueNameText(model, slot, v, text)) return true;
  if (model.valueMax(slot) < model.valueMin(slot) || model.valueNameByte(slot, 0) == 0) return false;
  text = "value " + std::to_string(v);
  return true;
}

int valueNameLength(SetupModel& model, int slot, int v) {
  NameSpan span;
  return findValueName(model, slot, v, span) ? span.end - span.start : 0;
}

int valueNameStatus(SetupModel& model, int slot, int v) {
  if ((model.entryFlags(slot) & kItemNumeric) || model.valueMax(slot) < model.valueMin(slot)) return 0;
  NameSpan span;
  return findValueName(model, slot, v, span) ? span.mark : 0;
}

bool setValueNameStatus(SetupModel& model, int slot, int v, uint8_t code) {
  NameSpan span;
  if (!findValueName(model, slot, v, span)) return false;
  model.setValueNameByte(slot, span.end, code);
  return true;
}

void setValueNameText(SetupModel& model, int slot, int v, const std::string& text) {
  NameSpan span;
  if (!findValueName(model, slot, v, span)) return;
  for (int k = span.start; k < span.end; ++k) {
    const size_t i = size_t(k - span.start);
    uint8_t c = i < text.size() ? uint8_t(text[i]) : ' ';
    if (c < 0x20) c = ' ';  // control bytes would end the name or read as marks
    model.setValueNameByte(slot, k, c);
  }
}

// ---- Status changes ----------------------------------------------------------------

namespace {

// Applies a status to one cell and the flags of its entry.
void applyStatus(SetupModel& model, int row, int column, uint8_t status) {
  GridCell& cell = model.grid.at(row, column);
  cell.status = status;
  uint16_t flags = model.entryFlags(cell.entry);
  if (status == kCellNormal) flags &= uint16_t(~(kItemShowOnly | kItemDisabled));
  else if (status == kCellShowOnly) flags = uint16_t((flags & ~kItemDisabled) | kItemShowOnly);
  else flags |= kItemDisabled;
  model.setEntryFlags(cell.entry, flags);
}

}  // namespace

void setEntryStatus(SetupModel& model, int row, int column, uint8_t status) {
  if (cellOccupied(model, row, column)) applyStatus(model, row, column, status);
}

void setSubtreeStatus(SetupModel& model, int row, int column, uint8_t status) {
  if (!cellOccupied(model, row, column)) return;
  applyStatus(model, row, column, status);
  for (int c = column + 1; c < kTreeColumns; ++c)
    if (cellOccupied(model, row, c)) applyStatus(model, row, c, status);
  // The subtree ends at the next row with a cell in this column or left of
  // it: a later sibling, or an entry of a shallower level.
  for (int r = row + 1; r < model.st().rowCount; ++r) {
    bool ends = false;
    for (int c = 0; c <= column && !ends; ++c) ends = cellOccupied(model, r, c);
    if (ends) break;
    for (int c = column + 1; c < kTreeColumns; ++c)
      if (cellOccupied(model, r, c)) applyStatus(model, r, c, status);
  }
}

namespace {
// Between normal and status; refused on a marked cell and on the other
// status.
bool toggleStatus(SetupModel& model, int row, int column, uint8_t status, uint8_t other) {
  if (!cellOccupied(model, row, column) || cellMark(model, row, column)) return false;
  const uint8_t s = cellStatus(model, row, column);
  if (s == other) return false;
  setSubtreeStatus(model, row, column, s == status ? kCellNormal : status);
  return true;
}
}  // namespace

bool toggleDisabled(SetupModel& model, int row, int column) {
  return toggleStatus(model, row, column, kCellDisabled, kCellShowOnly);
}

bool toggleShowOnly(SetupModel& model, int row, int column) {
  return toggleStatus(model, row, column, kCellShowOnly, kCellDisabled);
}

bool cycleStatus(SetupModel& model, int row, int column, bool forward) {
  if (!cellOccupied(model, row, column) || cellMark(model, row, column)) return false;
  const uint8_t s = cellStatus(model, row, column);
  uint8_t next;
  if (forward) next = s == kCellNormal ? kCellShowOnly : s == kCellShowOnly ? kCellDisabled : kCellNormal;
  else next = s == kCellNormal ? kCellDisabled : s == kCellDisabled ? kCellShowOnly : kCellNormal;
  setSubtreeStatus(model, row, column, next);
  return true;
}
