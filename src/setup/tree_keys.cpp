#include "setup/tree_keys.h"

#include <algorithm>

#include "image/setup_edits.h"
#include "image/setup_model.h"
#include "setup/item_editing.h"
#include "setup/tree_view.h"
#include "texts/reasons.h"
#include "tui/help_viewer.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"

namespace {

// Shows the box of a refused edit; the edit's result otherwise.
bool changedOrShown(const SetupEdit& edit) {
  if (edit.refused()) MessageDialog::show(setupRefusalTitle(edit.refusal), setupRefusalText(edit.refusal), 0);
  return edit.changed;
}

// The keys of one run of the screen.
struct TreeKeys {
  // The references below are initialised from screen in declaration order, so screen has to stay
  // the first member.
  TreeScreen& screen;
  TreeScreenState& t = screen.state;
  SetupModel& model = screen.model;
  ImageState& image = screen.image();

  // The clamp keeps the column loops inside the grid whatever levelCount holds.
  int levels() { return std::clamp(int(image.levelCount), 0, kTreeColumns); }

  // The cursor climbs the page first, and the page scrolls once it is on the top line. Nothing
  // here stops topRow from reaching -1: moveUp and moveLeft take that as having run off the top.
  void lineUp() {
    if (t.cursorLine > 0) --t.cursorLine;
    else --t.topRow;
  }

  void lineDown() {
    if (t.cursorLine < kTreeLastLineIndex) ++t.cursorLine;
    else ++t.topRow;
  }

  // Puts the cursor on a cell found by a search from the start position.
  void placeFound(int row, int column) {
    // Scrolls no further than needed. With a start top of 10, row 7 becomes the top line, a row
    // already on the page changes the cursor line alone, and a row below the page lands on its
    // last line.
    const TreePosition& s = t.start;
    t.topRow = s.top;
    t.cursorLine = s.line;
    if (row < s.top) {
      t.topRow = row;
      t.cursorLine = 0;
    } else if (row - kTreeLastLineIndex < s.top) {
      t.cursorLine = row - s.top;
    } else {
      t.topRow = row - kTreeLastLineIndex;
      t.cursorLine = kTreeLastLineIndex;
    }
    t.cursorColumn = column;
  }

  // If the row has no occupied cell, the cursor column stays as it was.
  void toFirstOccupiedColumn(int row) {
    for (int c = 0; c < kTreeColumns; ++c)
      if (cellOccupied(model, row, c)) {
        t.cursorColumn = c;
        return;
      }
  }

  void moveUp() {
    for (;;) {
      lineUp();
      if (t.topRow < 0) break;
      if (cellOccupied(model, t.cursorRow(), t.cursorColumn)) return;
    }
    // Nothing above in this column: the nearest cell before the start cell in
    // reverse reading order.
    const TreePosition s = t.start;
    // The failed search left the cursor outside the tree, so it goes back first; when the loops
    // below find nothing either, it simply stays on the start cell.
    t.setPosition(s);
    const int startRow = s.top + s.line;
    // From row 5, column 2 this tries (5,1) and (5,0), then row 4 from its last column leftwards,
    // then row 3.
    for (int c = s.column - 1; c >= 0; --c)
      if (cellOccupied(model, startRow, c)) return placeFound(startRow, c);
    for (int r = startRow - 1; r >= 0; --r)
      for (int c = levels() - 1; c >= 0; --c)
        if (cellOccupied(model, r, c)) return placeFound(r, c);
  }

  void moveDown() {
    for (;;) {
      lineDown();
      if (t.topRow >= image.rowCount) break;
      if (cellOccupied(model, t.cursorRow(), t.cursorColumn)) return;
    }
    const TreePosition s = t.start;
    t.setPosition(s);
    const int startRow = s.top + s.line;
    // The mirror of moveUp: from row 5, column 1 of a three-level tree it tries (5,2), then (6,0),
    // (6,1), (6,2) and on in reading order.
    for (int c = s.column + 1; c < levels(); ++c)
      if (cellOccupied(model, startRow, c)) return placeFound(startRow, c);
    for (int r = startRow + 1; r < image.rowCount; ++r)
      for (int c = 0; c < levels(); ++c)
        if (cellOccupied(model, r, c)) return placeFound(r, c);
  }

  void moveLeft() {
    const TreePosition s = t.start;
    for (;;) {
      if (--t.cursorColumn < 0) {
        // Rows above are searched from the column left of the start, not from the last column:
        // from row 5, column 2 the order is (5,1), (5,0), (4,1), (4,0). From column 0 the search
        // stays in column 0.
        t.cursorColumn = std::max(s.column - 1, 0);
        lineUp();
        if (t.topRow < 0) {
          t.topRow = s.top;
          t.cursorLine = s.line;
          return;
        }
      }
      if (cellOccupied(model, t.cursorRow(), t.cursorColumn)) return;
    }
  }

  void moveRight() {
    for (;;) {
      // Wraps to column 0 of the next row, so cells are visited in reading order; past the last
      // row the start position is restored.
      if (++t.cursorColumn >= levels()) {
        t.cursorColumn = 0;
        lineDown();
        if (t.topRow >= image.rowCount) {
          t.setPosition(t.start);
          return;
        }
      }
      if (cellOccupied(model, t.cursorRow(), t.cursorColumn)) return;
    }
  }

  void moveEnd() {
    // A tree that fills the page is shown with its last row on the bottom line; a shorter one
    // starts at row 0 with the cursor on its last row.
    if (image.rowCount >= kTreePageLines) {
      t.topRow = image.rowCount - kTreePageLines;
      t.cursorLine = kTreeLastLineIndex;
    } else {
      t.topRow = 0;
      t.cursorLine = std::max(image.rowCount - 1, 0);
    }
    toFirstOccupiedColumn(t.cursorRow());
  }

  void pageUp() {
    // A full page back keeps the cursor line, so the column is chosen again for the new row. Top
    // rows 1 to 17 go to the default position, and at top row 0 nothing happens.
    if (t.topRow >= 18) {
      t.topRow -= kTreePageLines;
      toFirstOccupiedColumn(t.cursorRow());
    } else if (t.topRow >= 1) {
      t.setPosition({});
    }
  }

  void pageDown() {
    // Scrolls a whole page while rows remain beyond the next one; otherwise moveEnd shows the last
    // page, which avoids blank lines at the bottom.
    if (t.topRow + 2 * kTreePageLines < image.rowCount) {
      t.topRow += kTreePageLines;
      toFirstOccupiedColumn(t.cursorRow());
    } else if (t.topRow + kTreePageLines < image.rowCount) {
      moveEnd();
    }
  }

  // The cursor onto the first cell of an entry (a member chosen in a list).
  void jumpTo(int slot) {
    CellInfo cell;
    if (findCell(model, slot, cell)) {
      t.topRow = cell.row;
      t.cursorLine = 0;
      t.cursorColumn = cell.column;
    }
    // treeAction redraws when the top row changes; this redraw also covers an entry whose row was
    // already on top, or one without a cell.
    redrawTree(screen, t.topRow);
  }

  void redrawWhen(bool changed) {
    if (changed) redrawTree(screen, t.topRow);
  }

  // The TOOLS menu beside the cursor cell.
  int toolsMenuChoice() {
    const int X = treeColumnX(t, t.cursorColumn);
    const int x = X + 48 > 79 ? X - 6 : X + 4;
    const int y = t.cursorLine + 12 > 24 ? t.cursorLine - 2 : t.cursorLine + 6;
    static constexpr int kChoices[] = {kTreeRename, kTreeValue, kTreeShowOnly, kTreeDisable, kTreeInformation};
    const int choice = runToolsMenu(x, y);
    // An index outside 0 to 4, such as 255 for no choice, becomes 0, and the kTreeToolsMenu case
    // then runs nothing.
    return choice >= 0 && choice < 5 ? kChoices[choice] : 0;
  }

  void performAction(int code) {
    const int row = t.cursorRow(), column = t.cursorColumn;
    const int slot = cellEntry(model, row, column);
    switch (code) {
      case kTreeEdit: {
        if (slot == 0) break;
        const int r = editItemStructure(screen, slot, cellStatus(model, row, column), row, column, model.entryNameText(slot));
        if (r < 0) redrawTree(screen, t.topRow);
        else jumpTo(r);
        break;
      }
      case kTreeMembers: {
        if (slot == 0) break;
        const int r = pickMember(model, slot, 4, 5, 4, model.entryNameText(slot));
        if (r >= 0) jumpTo(r);
        break;
      }
      case kTreeBack:
        // Going back must not be recorded as a move, or the next * would return to the position
        // just left.
        t.suppressRecording = true;
        t.setPosition(t.history.back());
        // A position recorded before the tree changed may lie outside it now.
        if (t.topRow < 0 || t.cursorRow() >= image.rowCount) t.setPosition({});
        break;
      case kScanHome: t.setPosition({}); break;
      case kScanUp: moveUp(); break;
      case kScanDown: moveDown(); break;
      case kScanLeft: moveLeft(); break;
      case kScanRight: moveRight(); break;
      case kScanPgUp: pageUp(); break;
      case kScanPgDn: pageDown(); break;
      case kScanEnd: moveEnd(); break;
      case kTreeMark:
        // treeAction has taken the bar off; it goes on again so that the cell stays highlighted
        // while a box is up.
        drawCursorBar(screen, true);
        redrawWhen(changedOrShown(markCell(model, row, column)));
        break;
      case kTreeStatusForward:
      case kTreeStatusBack:
      case kTreeInsert:
        drawCursorBar(screen, true);
        if (code == kTreeInsert) redrawWhen(changedOrShown(insertMarked(model, row, column, false)));
        else redrawWhen(cycleStatus(model, row, column, code == kTreeStatusForward));
        // The change may have emptied the cell under the cursor, so the cursor looks for an
        // occupied one to the left or above.
        if (!cellOccupied(model, t.cursorRow(), t.cursorColumn)) moveLeft();
        break;
      case kTreeCreateGroup:
        drawCursorBar(screen, true);
        redrawWhen(changedOrShown(createGroup(model, row, column)));
        break;
      case kTreeDisable:
        drawCursorBar(screen, true);
        redrawWhen(toggleDisabled(model, row, column));
        break;
      case kTreeShowOnly:
        drawCursorBar(screen, true);
        redrawWhen(toggleShowOnly(model, row, column));
        break;
      case kTreeToolsMenu: {
        drawCursorBar(screen, true);
        const int chosen = toolsMenuChoice();
        // Runs inside the same treeAction call, so the start position and the history are handled
        // once for the menu and the command chosen in it.
        if (chosen != 0) performAction(chosen);
        break;
      }
      case kTreeRename:
        drawCursorBar(screen, true);
        redrawWhen(renameEntry(screen, row, column));
        break;
      case kTreeValue:
        drawCursorBar(screen, true);
        if (slot != 0) editItemValue(model, slot);
        break;
      case kTreeInformation:
        if (slot != 0) showItemInformation(model, row, column, slot);
        break;
      default:
        break;
    }
  }

};

// kTreeShowOnly is not listed: it reaches performAction through the TOOLS menu, and a scan code of
// that value is ignored.
bool isTreeAction(int code) {
  switch (code) {
    case kTreeEdit: case kTreeMark: case kTreeBack: case kTreeStatusForward: case kTreeStatusBack:
    case kScanHome: case kScanUp: case kScanPgUp: case kScanLeft: case kScanRight: case kScanEnd:
    case kScanDown: case kScanPgDn: case kTreeInsert: case kTreeDisable: case kTreeMembers:
    case kTreeToolsMenu: case kTreeCreateGroup: case kTreeRename: case kTreeValue: case kTreeInformation:
      return true;
    default:
      return false;
  }
}

// A plain key as its command code; -1 for keys the screen does not take.
// Letters are folded to the codes their scan-code twins share.
int plainKeyCode(int key) {
  switch (key) {
    case kKeyEnter: return kTreeEdit;
    case ' ': return kTreeMark;
    case '*': return kTreeBack;
    case '+': return kTreeStatusForward;
    case '-': return kTreeStatusBack;
    default: break;
  }
  // Setting bit 0x20 brings 'B' (0x42) and 'b' (0x62) to the same case.
  switch (key | 0x20) {
    case 'b': return kTreeToolsMenu;
    case 'c': return kTreeCreateGroup;
    case 'e': return kTreeRename;
    case 'f': return kTreeFileMenu;
    case 'h': return kTreeHelpMenu;
    case 'i': return kTreeInformation;
    case 't': return kTreeToolMenu;
    case 'v': return kTreeValue;
    case 'x': return kTreeQuit;
    default: return -1;
  }
}

}  // namespace

void treeAction(TreeScreen& screen, int code) {
  TreeScreenState& t = screen.state;
  // A position from before a load means nothing in the new tree, so it is dropped before start is
  // copied from it.
  if (t.reloaded) {
    t.setPosition({});
    t.reloaded = false;
  }
  t.suppressRecording = false;
  t.start = t.position();
  // The bar comes off while the state still names the old cell, because drawCursorBar takes its
  // place and colours from the current cursor.
  drawCursorBar(screen, false);
  TreeKeys{screen}.performAction(code);
  // redrawTree clears the whole tree area, so the bar can go on only after it.
  if (t.topRow != t.start.top) redrawTree(screen, t.topRow);
  drawCursorBar(screen, true);
  if (t.topRow != t.start.top || t.cursorLine != t.start.line) drawScrollColumn(screen);
  // The history takes the position left, not the one reached, so that * leads back to it. A
  // command that leaves the cursor in place adds nothing.
  if (t.position() != t.start && !t.suppressRecording) t.history.record(t.start);
}

TreeRequest runSetupTree(TreeScreen& screen) {
  for (;;) {
    const KeyPress key = readKeyPress();
    int code;
    if (key.scan) {
      code = key.code;
    } else if (key.code == kKeyEsc) {
      return {TreeCommand::Leave};
    } else {
      code = plainKeyCode(key.code);
      if (code < 0) continue;
    }
    if (isTreeAction(code)) {
      // An empty tree has nothing to move to or edit.
      if (!treeIsEmpty(screen.model)) treeAction(screen, code);
      continue;
    }
    switch (code) {
      case kTreeFileMenu:
      case kTreeToolMenu:
      case kTreeHelpMenu:
        return {TreeCommand::Menu, code};
      case kScanF1:
        showHelpContent();
        break;
      case kScanF1 + 1:  // F2
        return {TreeCommand::Save};
      case kScanF1 + 2:  // F3
        return {TreeCommand::Reload};
      case kScanF1 + 3:  // F4
        return {TreeCommand::SaveAs};
      case kTreeQuit:
        return {TreeCommand::Quit};
      default:
        break;
    }
  }
}
