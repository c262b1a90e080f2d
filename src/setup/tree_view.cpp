/*
 * Draws the setup tree as columns of names joined by lines, answers questions about its grid and
 * keeps the history of cursor positions. redrawTree works out the column count and width from the
 * grid, and treeColumnX and drawCursorBar place things by that width, so it has to run after a
 * grid change and before the bar is drawn. The bar changes colours alone and takes them from the
 * grid again when switched off. Entry 0 stands for an empty cell. pickMember stands apart: it
 * lists the members of a group and returns the chosen slot, leaving any cursor move to its caller.
 */
#include "setup/tree_view.h"

#include <algorithm>
#include <vector>

#include "image/setup_model.h"
#include "tui/console.h"
#include "tui/keys.h"
#include "tui/menu.h"

const std::string kTreeStatusLine = std::string("\x18\x19\x1A\x1B") + "\x07" + "-Move Cursor " +
                                    "\x0F" + " ESC" + "\x07" + "-Abort " + "\x0F" + " ENTER" +
                                    "\x07" + "-Edit " + "\x0F" + " +-" + "\x07" + "-Modify " +
                                    "\x0F" + " SPACE" + "\x07" + "-Mark " + "\x0F" + " *" +
                                    "\x07" + "-Prev Locate";

namespace {

// Bytes from 0x80 up fail as control codes do, so either ends a drawn name.
bool printable(uint8_t c) { return c >= 0x20 && c <= 0x7F; }

// Characters of the name drawn in a cell: up to w - 2, up to the first byte
// that is not printable.
int drawnNameLength(SetupModel& model, int slot, int width) {
  // entryName leaves the text in model.nameBuffer, and redrawTree draws from that buffer after
  // this returns. With width 18 the loop stops at 16 characters, the width of the cursor bar.
  const int n = model.entryName(slot);
  int k = 0;
  while (k < n && k <= width - 3 && printable(uint8_t(model.nameBuffer[k]))) ++k;
  return k;
}

}  // namespace

// ---- History -----------------------------------------------------------------

void PositionHistory::record(const TreePosition& p) {
  // The first nine records fill slots 0 to 8. The tenth goes to slot 9 and sets wrapped with count
  // held at 9; from then on the slots shift down one place first, which drops the oldest position.
  if (wrapped)
    for (int i = 1; i < int(slots.size()); ++i) slots[size_t(i - 1)] = slots[size_t(i)];
  slots[size_t(count)] = p;
  if (++count > 9) {
    count = 9;
    wrapped = true;
  }
}

TreePosition PositionHistory::back() {
  // A full history gives slot 9 and clears wrapped, so the next call continues with slot 8. At
  // count 0 nothing is left to step back to, and slot 0 is returned again each time.
  if (wrapped) {
    wrapped = false;
    count = 9;
    return slots[9];
  }
  if (count > 0) --count;
  return slots[size_t(count)];
}

// ---- Grid queries --------------------------------------------------------------

int statusColour(const SetupModel& model, int row, int column) { return cellMark(model, row, column) == 1 ? 15 : 7; }

// Searches in reading order, so an entry shown in several cells is found at the topmost, then
// leftmost one. Slot 0 is refused because it would match empty cells; info is untouched when
// nothing is found.
bool findCell(const SetupModel& model, int slot, CellInfo& info) {
  if (slot <= 0) return false;
  const int rows = std::min(model.st().rowCount, kTreeRows);
  const int columns = std::clamp(int(model.st().levelCount), 0, kTreeColumns);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const GridCell& cell = model.grid.at(r, c);
      if (cell.entry == slot) {
        info = {r, c, cell.status, cell.mark};
        return true;
      }
    }
  return false;
}

int rowOfEntry(const SetupModel& model, int slot) {
  CellInfo info;
  return findCell(model, slot, info) ? info.row : -1;
}

int columnOfEntry(const SetupModel& model, int slot) {
  CellInfo info;
  return findCell(model, slot, info) ? info.column : -1;
}

// Each row is scanned from the right and no further than the highest column known so far: once
// column 2 is found, later rows test just the columns beyond it. A tree without entries gives 0.
int columnsInUse(const SetupModel& model) {
  int highest = -1;
  const int rows = std::min(model.st().rowCount, kTreeRows);
  for (int r = 0; r < rows; ++r)
    for (int c = kTreeColumns - 1; c > highest; --c)
      if (model.grid.at(r, c).entry != 0) highest = c;
  return highest + 1;
}

// Indices outside the grid make the call do nothing. The mark is not copied but cleared, and
// copying an empty cell empties the target.
void copyCell(SetupModel& model, int fromRow, int fromColumn, int toRow, int toColumn) {
  if (fromRow < 0 || fromRow >= kTreeRows || toRow < 0 || toRow >= kTreeRows) return;
  if (fromColumn < 0 || fromColumn >= kTreeColumns || toColumn < 0 || toColumn >= kTreeColumns) return;
  const GridCell from = model.grid.at(fromRow, fromColumn);
  GridCell& to = model.grid.at(toRow, toColumn);
  to.entry = from.entry;
  to.status = from.status;
  to.mark = 0;
}

// Indexed by the number of levels; more than 7 use the last width. With four levels of width 18
// the last column starts at 57 and its cursor bar ends at 76, the right edge of the area
// redrawTree clears.
int treeColumnWidth(int levels) {
  static constexpr int kWidths[] = {60, 60, 35, 24, 18, 14, 11, 9};
  return kWidths[std::clamp(levels, 0, 7)];
}

int treeColumnX(const TreeScreenState& state, int column) { return column * (state.columnWidth + 1); }

bool treeIsEmpty(const SetupModel& model) { return model.st().rowCount <= 0; }

// ---- Drawing -------------------------------------------------------------------

void redrawTree(TreeScreen& screen, int top) {
  SetupModel& model = screen.model;
  ImageState& image = screen.image();
  // Edits can fill or empty a column, so the count is taken afresh and stored in the image, where
  // findCell and the cursor moves read it too.
  image.levelCount = uint8_t(columnsInUse(model));
  screen.state.columnWidth = treeColumnWidth(image.levelCount);
  const int w = screen.state.columnWidth;
  clearRect(0, 4, 5, 76, 21);
  setTextAttribute(7);
  const int levels = image.levelCount;
  for (int i = 0; i < kTreePageLines; ++i) {
    const int r = top + i;
    const int y = i + kTreeFirstLine;
    for (int j = 0; j < levels; ++j) {
      if (!cellOccupied(model, r, j)) continue;
      const int slot = cellEntry(model, r, j);
      const int X = treeColumnX(screen.state, j);
      if (j > 0) putCharAt(7, X + 3, y, kTreeLineChar);
      const int k = drawnNameLength(model, slot, w);
      const int colour = statusColour(model, r, j);
      for (int n = 0; n < k; ++n) putCharAt(colour, X + 4 + n, y, uint8_t(model.nameBuffer[n]));
      // The line runs from the name's end up to the next column's connector. With width 18 and a
      // 5-letter name in column 0 it fills 9 to 20; the connector takes 21 and 22, and the next
      // name starts at 23.
      if (cellOccupied(model, r, j + 1))
        for (int x = X + 4 + k; x <= X + w + 2; ++x) putCharAt(7, x, y, kTreeLineChar);
      if (j > 0) putCharAt(7, X + 2, y, kTreeLineChar);
      // Vertical lines of the groups this row lies inside: column n continues
      // down to a later member of the same group.
      for (int n = j - 1; n >= 1; --n) {
        if (cellOccupied(model, r, n)) continue;
        const int left = cellEntry(model, r, n - 1);
        if (left != 0 && model.entries[size_t(left)].parentEntry == 0) continue;
        const int lastRow = std::min(image.entryCount, kTreeRows);
        // An occupied cell in column n - 1 ends the scan, as another parent starts there. A cell
        // in column n before that shows that the group goes on: with members at (0,1) and (3,1)
        // and cells at (1,2) and (2,2), rows 1 and 2 get a line in column 1.
        for (int below = r + 1; below < lastRow && !cellOccupied(model, below, n - 1); ++below) {
          if (cellOccupied(model, below, n)) {
            putCharAt(7, treeColumnX(screen.state, n) + 2, y, kTreeLineChar);
            break;
          }
        }
      }
    }
  }
}

void drawCursorBar(TreeScreen& screen, bool on) {
  SetupModel& model = screen.model;
  if (treeIsEmpty(model)) return;
  const TreeScreenState& t = screen.state;
  const int w = t.columnWidth;
  const int X = treeColumnX(t, t.cursorColumn);
  const int y = t.cursorLine + kTreeFirstLine;
  const int first = X + 4, last = X + w + 1;
  // Only colours change, so the name and lines under the bar stay and need no redrawing.
  if (on) {
    setRectBackground(7, first, y, last, y);
    setRectForeground(0, first, y, last, y);
    return;
  }
  setRectBackground(0, first, y, last, y);
  setRectForeground(7, first, y, last, y);
  const int row = t.cursorRow();
  const int slot = cellEntry(model, row, t.cursorColumn);
  if (slot == 0) return;
  // The grey set above suits the lines after the name; the name itself gets its status colour
  // back, over at most the w - 2 characters redrawTree draws.
  int n = model.entryKind(slot) == kKindEmpty ? t.emptyNameLength : model.entries[size_t(slot)].nameLength;
  n = std::min(n, w - 2);
  setRectForeground(statusColour(model, row, t.cursorColumn), first, y, first + n - 1, y);
}

void drawScrollColumn(TreeScreen& screen) {
  const TreeScreenState& t = screen.state;
  const ImageState& image = screen.image();
  // The background first: it gives the cells the text attribute's foreground.
  setRectBackground(0, kTreeScrollColumn, kTreeFirstLine, kTreeScrollColumn, kTreeFirstLine + kTreeLastLineIndex);
  putCharAt(15, kTreeScrollColumn, kTreeFirstLine, 0x1E);
  putCharAt(15, kTreeScrollColumn, kTreeFirstLine + kTreeLastLineIndex, 0x1F);
  // The marker has 15 places, y 6 to 20: row 25 of 50 gives 25 * 14 / 50 = 7, so y 13. The first
  // cell is tested first, or a tree of one row would show the marker at the bottom.
  int p = 0;
  const int row = t.cursorRow();
  if (t.topRow == 0 && t.cursorLine == 0) p = 0;
  else if (row < image.rowCount - 1) p = row * 14 / image.rowCount;
  else p = 14;
  for (int y = 6; y <= 20; ++y) putCharAt(15, kTreeScrollColumn, y, y == 6 + p ? 0x08 : ' ');
}

void drawSetupTree(TreeScreen& screen) {
  screen.context.window.open(0);
  TreeScreenState& t = screen.state;
  // After a load the screen starts on the first cell; a position that no
  // longer lies in the tree does too.
  if (t.reloaded || t.cursorRow() >= screen.image().rowCount || t.topRow < 0) {
    t.setPosition({});
    t.reloaded = false;
  }
  // The tree goes first because it sets the column width the bar is placed by and clears the area
  // the bar lies in.
  redrawTree(screen, t.topRow);
  drawScrollColumn(screen);
  drawCursorBar(screen, true);
}

// ---- Member list -----------------------------------------------------------------

int pickMember(SetupModel& model, int slot, int x, int y, int background, const std::string& title) {
  // An entry that owns no group has group 0, so the list stays empty and -1 comes back without a
  // window being opened.
  const uint8_t group = model.ownedGroup(slot);
  std::vector<int> members;
  std::string items;
  if (group != 0)
    for (int s = 1; s < model.st().entryCount; ++s) {
      if (s == slot || model.parentGroup(s) != group) continue;
      std::string name;
      if (model.entryKind(s) == kKindEmpty && !model.isMainMenuEntry(s)) {
        name = "XXXXX";
      } else {
        const int n = model.entryName(s);
        for (int k = 0; k < n && k < 30 && printable(uint8_t(model.nameBuffer[k])); ++k)
          name += model.nameBuffer[k];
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
    // A prefix key arrives as two reads; the scan code has to be taken here, or the next pass
    // would treat it as a plain key. Left closes the list without a choice, as Esc does.
    const int scan = readKey();
    if (scan == kScanLeft) break;
    if (scan == kScanHome || scan == kScanUp || scan == kScanPgUp || scan == kScanEnd || scan == kScanDown ||
        scan == kScanPgDn)
      list.handleKey(scan);
  }
  list.close();
  return result;
}
