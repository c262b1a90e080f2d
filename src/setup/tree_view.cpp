#include "setup/tree_view.h"

#include <algorithm>
#include <vector>

#include "image/setup_model.h"
#include "shell/actions.h"
#include "shell/session.h"
#include "shell/static_windows.h"
#include "tui/console.h"
#include "tui/keys.h"
#include "tui/menu.h"

TreeScreenState treeScreen;

namespace {

bool inGrid(int row, int column) {
  return row >= 0 && row < session.rowCount && row < kTreeRows && column >= 0 && column < kTreeColumns;
}

const GridCell* cellOf(int row, int column) {
  return inGrid(row, column) ? &setupModel.grid.at(row, column) : nullptr;
}

bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7F; }

// Characters of the name drawn in a cell: up to w - 2, up to the first byte
// that is not printable.
int drawnNameLength(int slot, int width) {
  const int n = setupModel.entryName(slot);
  int k = 0;
  while (k < n && k <= width - 3 && printable(uint8_t(setupModel.nameBuffer[k]))) ++k;
  return k;
}

}  // namespace

// ---- History -----------------------------------------------------------------

void PositionHistory::record(const TreePosition& p) {
  if (wrapped)
    for (int i = 1; i < int(slots.size()); ++i) slots[size_t(i - 1)] = slots[size_t(i)];
  slots[size_t(count)] = p;
  if (++count > 9) {
    count = 9;
    wrapped = true;
  }
}

TreePosition PositionHistory::back() {
  if (wrapped) {
    wrapped = false;
    count = 9;
    return slots[9];
  }
  if (count > 0) --count;
  return slots[size_t(count)];
}

// ---- Grid queries --------------------------------------------------------------

bool cellOccupied(int row, int column) {
  const GridCell* c = cellOf(row, column);
  return c && c->entry != 0;
}

uint8_t cellMark(int row, int column) {
  const GridCell* c = cellOf(row, column);
  return c ? c->mark : 0;
}

int cellEntry(int row, int column) {
  const GridCell* c = cellOf(row, column);
  return c ? c->entry : 0;
}

uint8_t cellStatus(int row, int column) {
  const GridCell* c = cellOf(row, column);
  return c ? c->status : 0;
}

int statusColour(int row, int column) { return cellMark(row, column) == 1 ? 15 : 7; }

bool findCell(int slot, CellInfo& info) {
  if (slot <= 0) return false;
  const int rows = std::min(session.rowCount, kTreeRows);
  const int columns = std::clamp(int(session.levelCount), 0, kTreeColumns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const GridCell& cell = setupModel.grid.at(r, c);
      if (cell.entry == slot) {
        info = {r, c, cell.status, cell.mark};
        return true;
      }
    }
  return false;
}

int rowOfEntry(int slot) {
  CellInfo info;
  return findCell(slot, info) ? info.row : -1;
}

int columnOfEntry(int slot) {
  CellInfo info;
  return findCell(slot, info) ? info.column : -1;
}

int columnsInUse() {
  int highest = -1;
  const int rows = std::min(session.rowCount, kTreeRows);
  for (int r = 0; r < rows; ++r)
    for (int c = kTreeColumns - 1; c > highest; --c)
      if (setupModel.grid.at(r, c).entry != 0) highest = c;
  return highest + 1;
}

void copyCell(int fromRow, int fromColumn, int toRow, int toColumn) {
  if (fromRow < 0 || fromRow >= kTreeRows || toRow < 0 || toRow >= kTreeRows) return;
  if (fromColumn < 0 || fromColumn >= kTreeColumns || toColumn < 0 || toColumn >= kTreeColumns) return;
  const GridCell from = setupModel.grid.at(fromRow, fromColumn);
  GridCell& to = setupModel.grid.at(toRow, toColumn);
  to.entry = from.entry;
  to.status = from.status;
  to.mark = 0;
}

int treeColumnWidth(int levels) {
  static constexpr int kWidths[] = {60, 60, 35, 24, 18, 14, 11, 9};
  return kWidths[std::clamp(levels, 0, 7)];
}

int treeColumnX(int column) { return column * (session.columnWidth + 1); }

bool treeIsEmpty() { return session.rowCount <= 0; }

// ---- Drawing -------------------------------------------------------------------

void redrawTree(int top) {
  session.levelCount = uint8_t(columnsInUse());
  session.columnWidth = treeColumnWidth(session.levelCount);
  const int w = session.columnWidth;
  clearRect(0, 4, 5, 76, 21);
  setTextAttribute(7);
  const int levels = session.levelCount;
  for (int i = 0; i < kTreePageLines; ++i) {
    const int r = top + i;
    const int y = i + kTreeFirstLine;
    for (int j = 0; j < levels; ++j) {
      if (!cellOccupied(r, j)) continue;
      const int slot = cellEntry(r, j);
      const int X = treeColumnX(j);
      if (j > 0) putCharAt(7, X + 3, y, kTreeLineChar);
      const int k = drawnNameLength(slot, w);
      const int colour = statusColour(r, j);
      for (int n = 0; n < k; ++n) putCharAt(colour, X + 4 + n, y, uint8_t(setupModel.nameBuffer[n]));
      if (cellOccupied(r, j + 1))
        for (int x = X + 4 + k; x <= X + w + 2; ++x) putCharAt(7, x, y, kTreeLineChar);
      if (j > 0) putCharAt(7, X + 2, y, kTreeLineChar);
      // Vertical lines of the groups this row lies inside: column n continues
      // down to a later member of the same group.
      for (int n = j - 1; n >= 1; --n) {
        if (cellOccupied(r, n)) continue;
        const int left = cellEntry(r, n - 1);
        if (left != 0 && setupModel.entries[size_t(left)].parentEntry == 0) continue;
        const int lastRow = std::min(session.entryCount, kTreeRows);
        for (int below = r + 1; below < lastRow && !cellOccupied(below, n - 1); ++below) {
          if (cellOccupied(below, n)) {
            putCharAt(7, treeColumnX(n) + 2, y, kTreeLineChar);
            break;
          }
        }
      }
    }
  }
}

void drawCursorBar(bool on) {
  if (treeIsEmpty()) return;
  const TreeScreenState& t = treeScreen;
  const int w = session.columnWidth;
  const int X = treeColumnX(t.cursorColumn);
  const int y = t.cursorLine + kTreeFirstLine;
  const int first = X + 4, last = X + w + 1;
  if (on) {
    setRectBackground(7, first, y, last, y);
    setRectForeground(0, first, y, last, y);
    return;
  }
  setRectBackground(0, first, y, last, y);
  setRectForeground(7, first, y, last, y);
  const int row = t.cursorRow();
  const int slot = cellEntry(row, t.cursorColumn);
  if (slot == 0) return;
  int n = setupModel.entryKind(slot) == kKindEmpty ? session.emptyNameLength : setupModel.entries[size_t(slot)].nameLength;
  n = std::min(n, w - 2);
  setRectForeground(statusColour(row, t.cursorColumn), first, y, first + n - 1, y);
}

void drawScrollColumn() {
  const TreeScreenState& t = treeScreen;
  // The background first: it gives the cells the text attribute's foreground.
  setRectBackground(0, kTreeScrollColumn, kTreeFirstLine, kTreeScrollColumn, kTreeFirstLine + kTreeLastLineIndex);
  putCharAt(15, kTreeScrollColumn, kTreeFirstLine, 0x1E);
  putCharAt(15, kTreeScrollColumn, kTreeFirstLine + kTreeLastLineIndex, 0x1F);
  int p = 0;
  const int row = t.cursorRow();
  if (t.topRow == 0 && t.cursorLine == 0) p = 0;
  else if (row < session.rowCount - 1) p = row * 14 / session.rowCount;
  else p = 14;
  for (int y = 6; y <= 20; ++y) putCharAt(15, kTreeScrollColumn, y, y == 6 + p ? 0x08 : ' ');
}

void drawSetupTree() {
  SetupTreeWindow.open(0);
  TreeScreenState& t = treeScreen;
  // After a load the screen starts on the first cell; a position that no
  // longer lies in the tree does too.
  if (session.reloadFlag != 0 || t.cursorRow() >= session.rowCount || t.topRow < 0) {
    t.setPosition({});
    session.reloadFlag = 0;
  }
  redrawTree(t.topRow);
  drawScrollColumn();
  drawCursorBar(true);
}

// ---- Member list -----------------------------------------------------------------

int pickMember(int slot, int x, int y, int background, const std::string& title) {
  const uint8_t group = setupModel.ownedGroup(slot);
  std::vector<int> members;
  std::string items;
  if (group != 0)
    for (int s = 1; s < session.entryCount; ++s) {
      if (s == slot || setupModel.parentGroup(s) != group) continue;
      std::string name;
      if (setupModel.entryKind(s) == kKindEmpty && !setupModel.isMainMenuEntry(s)) {
        name = "XXXXX";
      } else {
        const int n = setupModel.entryName(s);
        for (int k = 0; k < n && k < 30 && printable(uint8_t(setupModel.nameBuffer[k])); ++k)
          name += setupModel.nameBuffer[k];
      }
      if (!items.empty()) items += '\x01';
      items += name;
      members.push_back(s);
    }
  if (members.empty()) return -1;
  const int count = int(members.size());
  const int h = count < 11 ? count + 1 : 10;
  ListMenu list(title.c_str(), x, y, x + 30, y + h, background, 15, 15);
  list.setItems(items);
  list.open(0);
  int result = -1;
  for (;;) {
    const int k = readKey();
    if (k == kKeyEsc) break;
    if (k == kKeyEnter) {
      const int i = list.current();
      if (i >= 0 && i < count) result = members[size_t(i)];
      break;
    }
    if (!isKeyPrefix(k)) continue;
    const int scan = readKey();
    if (scan == kScanLeft) break;
    if (scan == kScanHome || scan == kScanUp || scan == kScanPgUp || scan == kScanEnd || scan == kScanDown ||
        scan == kScanPgDn)
      list.handleKey(scan);
  }
  list.close();
  return result;
}
