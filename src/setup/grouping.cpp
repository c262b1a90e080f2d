#include "setup/grouping.h"

#include <algorithm>
#include <vector>

#include "shell/session.h"
#include "tui/message_dialog.h"

MarkingState markingState;

namespace {

// Largest number of single items one move takes.
constexpr int kMaxMovedItems = 255;

constexpr const char* kMarkRefused = "!! You can only mark a group or multiple items within a group !!";
constexpr const char* kUnableToInsert = "!! Unable to insert !!";
constexpr const char* kClassOverflow = "!! Group class overflow !!";
constexpr const char* kCannotCreate = "!! Can't create new group here !!";
constexpr const char* kNoFreeGroup = "!! Free Group not found !!";
constexpr const char* kTopLevel = "!! Can't insert at the top level !!";
constexpr const char* kMainMenuMove = "!! Main menu entries can't be moved !!";
constexpr const char* kTooManyItems = "!! Too many items marked !!";
constexpr const char* kGroupFull = "!! Too many items in group !!";
constexpr const char* kTreeFull = "!! Not enough rows in the tree !!";

void message(const char* title, const char* text) { MessageDialog::show(title, text, 0); }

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
bool cellOf(const TreeGrid& grid, int slot, int& row, int& column) {
  const int rows = std::max(rowsInUse(grid), session.rowCount);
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
int deepestNeededColumn(const TreeGrid& grid, int row, int column) {
  const int k = rowsOfSubtree(grid, row, column);
  int deepest = column;
  for (int r = row; r < row + k; ++r)
    for (int c = r == row ? column : column + 1; c < kTreeColumns; ++c)
      if (const int e = grid.at(r, c).entry) deepest = std::max(deepest, setupModel.ownedGroup(e) != 0 ? c + 1 : c);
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
int orderCapacity() { return session.wideGroups ? 16 : 64; }

// A move worked out on a copy of the grid: nothing in the model or the image
// buffers changes until every check has passed.
struct MovePlan {
  const char* refusalTitle = nullptr;  // set: refused with this box
  const char* refusal = nullptr;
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

MovePlan refused(MovePlan plan, const char* title, const char* text) {
  plan.refusalTitle = title;
  plan.refusal = text;
  return plan;
}

// Works out the move of what is marked to (row, column): before the entry
// there, or, with intoHead, into the group of the entry there (headGroup: the
// group that entry is to own, when it owns none yet).
MovePlan planMove(int row, int column, bool intoHead, unsigned headGroup) {
  MovePlan plan;
  const TreeGrid& grid = setupModel.grid;
  int fr = 0, fc = 0;
  if (!firstMarkedCell(true, fr, fc)) {
    plan.nothingMarked = true;
    return plan;
  }
  plan.groupMove = isHeadCell(grid, fr, fc);
  if (plan.groupMove) {
    plan.moved.push_back(grid.at(fr, fc).entry);
  } else {
    int r = fr, c = fc;
    do {
      if (int(plan.moved.size()) >= kMaxMovedItems) return refused(plan, "MESSAGE", kTooManyItems);
      plan.moved.push_back(grid.at(r, c).entry);
    } while (firstMarkedCell(false, r, c));
  }
  for (int slot : plan.moved)
    if (setupModel.isMainMenuEntry(slot)) return refused(plan, "MESSAGE", kMainMenuMove);

  // Where the moved entries go and which group takes them.
  const int tc = intoHead ? column + 1 : column;
  const bool beforeOccupied = !intoHead && occupied(grid, row, tc);
  int anchor = 0;  // the target entry, or the head to move into
  if (beforeOccupied) {
    anchor = grid.at(row, tc).entry;
    plan.newParent = setupModel.entries[size_t(anchor)].parentEntry;
    if (plan.newParent == 0) return refused(plan, "MESSAGE", kTopLevel);
    plan.newGroup = setupModel.parentGroup(anchor);
  } else {
    if (tc == 0 || !occupied(grid, row, tc - 1)) return refused(plan, "Error", kUnableToInsert);
    if (tc < kTreeColumns && occupied(grid, row, tc)) return refused(plan, "MESSAGE", kCannotCreate);
    if (grid.at(row, tc - 1).mark) return refused(plan, "Error", kUnableToInsert);
    anchor = grid.at(row, tc - 1).entry;
    plan.newParent = anchor;
    plan.newGroup = setupModel.ownedGroup(anchor) != 0 ? setupModel.ownedGroup(anchor) : headGroup;
    if (plan.newGroup == 0) return refused(plan, "MESSAGE", kTopLevel);
  }

  // Depth: the moved cells, and the members of the groups they own, must
  // stay within the seven columns.
  const int span = plan.groupMove ? deepestColumn(grid, fr, fc) - fc : 0;
  int needed = span;
  if (plan.groupMove) needed = deepestNeededColumn(grid, fr, fc) - fc;
  else
    for (int slot : plan.moved) needed = std::max(needed, setupModel.ownedGroup(slot) != 0 ? 1 : 0);
  plan.targetColumn = tc;
  plan.deepest = tc + span;
  if (tc + needed >= kTreeColumns) return refused(plan, "MESSAGE", kClassOverflow);

  for (int slot : plan.moved) {
    const int p = setupModel.entries[size_t(slot)].parentEntry;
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
      if (!cellOf(plan.grid, slot, r, c) || isHeadCell(plan.grid, r, c))
        return refused(plan, "Error", kUnableToInsert);
      BlockRow cells{};
      cells[0] = plan.grid.at(r, c);
      cells[0].mark = 0;
      block.push_back(cells);
      removeBlock(plan.grid, r, c);
    }
  }
  int ar = 0, ac = 0;
  if (!cellOf(plan.grid, anchor, ar, ac)) return refused(plan, "Error", kUnableToInsert);
  const int targetRow = ar, targetColumn = beforeOccupied ? ac : ac + 1;
  if (targetColumn != tc || (!beforeOccupied && occupied(plan.grid, targetRow, targetColumn)))
    return refused(plan, "Error", kUnableToInsert);
  if (!insertBlock(plan.grid, targetRow, targetColumn, block, beforeOccupied))
    return refused(plan, "MESSAGE", kTreeFull);
  for (auto& cells : plan.grid.cells)
    for (GridCell& cell : cells) cell.mark = 0;

  // Every group renumbered afterwards must hold its members' orders.
  int hr = 0, hc = 0;
  if (plan.newParent != 0 && cellOf(plan.grid, plan.newParent, hr, hc) &&
      int(membersInGrid(plan.grid, hr, hc).size()) > orderCapacity())
    return refused(plan, "MESSAGE", kGroupFull);
  if (!plan.groupMove)
    for (int p : plan.oldParents)
      if (cellOf(plan.grid, p, hr, hc) && int(membersInGrid(plan.grid, hr, hc).size()) > orderCapacity())
        return refused(plan, "MESSAGE", kGroupFull);
  return plan;
}

// Depth codes of the cells of the subtree at (row, column) follow their columns.
void setDepthCodes(int row, int column) {
  const int k = rowsOfSubtree(setupModel.grid, row, column);
  for (int r = row; r < row + k; ++r)
    for (int c = column; c < kTreeColumns; ++c)
      if (const int e = setupModel.grid.at(r, c).entry) setupModel.entries[size_t(e)].depthCode = uint8_t(7 - c);
}

void changeMemberCount(int slot, int delta) {
  if (slot <= 0 || slot >= kSetupSlots) return;
  SetupEntry& e = setupModel.entries[size_t(slot)];
  e.memberCount = uint8_t(std::max(0, int(e.memberCount) + delta));
}

// Makes the planned move: the grid, then the group words and orders.
void commitMove(const MovePlan& plan) {
  setupModel.grid = plan.grid;
  for (int slot : plan.moved) {
    SetupEntry& e = setupModel.entries[size_t(slot)];
    changeMemberCount(e.parentEntry, -1);
    e.parentEntry = uint16_t(plan.newParent);
    setupModel.setParentGroup(slot, plan.newGroup);
    changeMemberCount(plan.newParent, +1);
    int r = 0, c = 0;
    if (cellOf(setupModel.grid, slot, r, c)) {
      if (plan.groupMove)
        setDepthCodes(r, c);
      else
        e.depthCode = uint8_t(7 - c);
    }
  }
  // The group a marked group left keeps its orders; groups items left are
  // numbered again.
  if (!plan.groupMove)
    for (int p : plan.oldParents)
      if (p != plan.newParent) renumberGroupOrder(p);
  renumberGroupOrder(plan.newParent);
  session.rowCount = rowsInUse(setupModel.grid);
  session.levelCount = uint8_t(std::max<int>(session.levelCount, plan.deepest + 1));
}

bool showRefusal(const MovePlan& plan) {
  if (!plan.refusal) return false;
  message(plan.refusalTitle, plan.refusal);
  return true;
}

// After a load the grid holds no marks, whatever the marking state says.
void forgetStaleMarks() {
  int r = 0, c = 0;
  if ((markingState.groupMarked || markingState.markedItemCount > 0) && !firstMarkedCell(true, r, c))
    resetMarkingState();
}

// Where firstMarkedCell goes on from.
int markScanRow = 0, markScanColumn = -1;

}  // namespace

void resetMarkingState() { markingState = MarkingState{}; }

int setSubtreeMark(int row, int column, uint8_t mark) {
  if (!inGrid(row, column)) return 0;
  TreeGrid& grid = setupModel.grid;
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

void clearMarks() {
  for (int r = 0; r < session.rowCount && r < kTreeRows; ++r)
    for (int c = 0; c < kTreeColumns; ++c) setupModel.grid.at(r, c).mark = 0;
}

bool firstMarkedCell(bool restart, int& row, int& column) {
  if (restart) {
    markScanRow = 0;
    markScanColumn = -1;
  }
  int r = markScanRow, c = markScanColumn + 1;
  for (; r < session.rowCount && r < kTreeRows; ++r, c = 0)
    for (; c < kTreeColumns; ++c) {
      const GridCell& cell = setupModel.grid.at(r, c);
      if (cell.entry && cell.mark) {
        markScanRow = row = r;
        markScanColumn = column = c;
        return true;
      }
    }
  markScanRow = r;
  markScanColumn = kTreeColumns;
  return false;
}

int allocateFreeGroup() {
  setupModel.markGroupsUsed();
  std::array<bool, kMaxGroupNumbers> named{};
  for (int slot = 1; slot < session.entryCount && slot < kSetupSlots; ++slot)
    if (const uint8_t g = setupModel.parentGroup(slot); g < kMaxGroupNumbers) named[g] = true;
  for (int g = 1; g < session.groupLimit && g < kMaxGroupNumbers; ++g) {
    if (session.groupUsed[size_t(g)] || named[size_t(g)]) continue;
    session.groupUsed[size_t(g)] = 1;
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
int rowsOfSubtree(int row, int column) { return rowsOfSubtree(setupModel.grid, row, column); }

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
bool shiftRowsDown(int row, int column, int lastRow, int n) {
  return shiftRowsDown(setupModel.grid, row, column, lastRow, n);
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
bool shiftRowsUp(int row, int column, int lastRow, int n) {
  return shiftRowsUp(setupModel.grid, row, column, lastRow, n);
}

void renumberGroupOrder(int headSlot) {
  int r = 0, c = 0;
  if (headSlot <= 0 || !cellOf(setupModel.grid, headSlot, r, c)) return;
  const std::vector<int> members = membersInGrid(setupModel.grid, r, c);
  for (size_t i = 0; i < members.size(); ++i) {
    // The save writes this group's new orders, not the ones it was loaded with.
    const uint8_t group = setupModel.parentGroup(members[i]);
    if (!setupModel.isMainMenuEntry(members[i]) && group < kMaxGroupNumbers) session.groupsRenumbered[group] = true;
    setupModel.setGroupOrder(members[i], unsigned(i));
  }
}

bool markCell(int row, int column) {
  if (!occupied(setupModel.grid, row, column)) return true;
  forgetStaleMarks();
  TreeGrid& grid = setupModel.grid;
  const int slot = grid.at(row, column).entry;
  if (column > 0) {
    int pr = 0, pc = 0;
    const int parent = setupModel.entries[size_t(slot)].parentEntry;
    if (parent != 0 && cellOf(grid, parent, pr, pc) && grid.at(pr, pc).mark) return false;
  }
  const bool head = isHeadCell(grid, row, column);
  uint8_t mark = 0;
  if (!grid.at(row, column).mark) {
    if (head) {
      if (markingState.groupMarked || markingState.markedItemCount > 0) {
        message("MESSAGE", kMarkRefused);
        return false;
      }
      markingState.groupMarked = true;
    } else {
      if (markingState.groupMarked ||
          (markingState.markedItemCount > 0 && setupModel.parentGroup(slot) != markingState.markedItemsGroup)) {
        message("MESSAGE", kMarkRefused);
        return false;
      }
      if (markingState.markedItemCount == 0) markingState.markedItemsGroup = setupModel.parentGroup(slot);
      ++markingState.markedItemCount;
    }
    mark = 1;
  } else if (head) {
    markingState.groupMarked = false;
  } else if (markingState.markedItemCount > 0) {
    --markingState.markedItemCount;
  }
  markingState.markedSpan = setSubtreeMark(row, column, mark);
  return true;
}

bool insertMarked(int row, int column, bool intoHead) {
  if (!inGrid(row, column)) return false;
  if (setupModel.grid.at(row, column).mark) {
    message("Error", kUnableToInsert);
    return false;
  }
  const MovePlan plan = planMove(row, column, intoHead, 0);
  if (plan.nothingMarked) {
    resetMarkingState();
    return false;
  }
  if (showRefusal(plan)) return false;
  commitMove(plan);
  resetMarkingState();
  clearMarks();
  return true;
}

bool createGroup(int row, int column) {
  if (!occupied(setupModel.grid, row, column)) return false;
  const int h = setupModel.grid.at(row, column).entry;
  const bool hasGroup = setupModel.ownedGroup(h) != 0;
  // Main-menu lines keep the group they open in the image, and one that
  // opens none is an action of the setup program: it does not become a group.
  if (!hasGroup && setupModel.isMainMenuEntry(h)) {
    message("MESSAGE", kCannotCreate);
    return false;
  }
  unsigned group = setupModel.ownedGroup(h);
  if (!hasGroup) {
    const std::array<int, kMaxGroupNumbers> used = session.groupUsed;
    group = unsigned(allocateFreeGroup());
    session.groupUsed = used;  // taken for real only when the group is made
    if (group == 0) {
      message("MESSAGE", kNoFreeGroup);
      return false;
    }
  }
  if (occupied(setupModel.grid, row, column + 1)) {
    message("MESSAGE", kCannotCreate);
    return false;
  }
  if (setupModel.grid.at(row, column).mark) {
    message("Error", kUnableToInsert);
    return false;
  }
  // The members of a group here would stand past the last column.
  if (column + 1 >= kTreeColumns) {
    message("MESSAGE", kClassOverflow);
    return false;
  }
  const MovePlan plan = planMove(row, column, true, group);
  if (showRefusal(plan)) return false;
  if (!hasGroup) {
    allocateFreeGroup();
    setupModel.setOwnedGroup(h, group);
  }
  if (plan.nothingMarked) {
    resetMarkingState();
    return false;
  }
  commitMove(plan);
  resetMarkingState();
  clearMarks();
  return true;
}
