#include "setup/item_editing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "image/setup_model.h"
#include "setup/tree_view.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "tui/console.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"
#include "tui/window.h"

namespace {

// Value-name tables are walked at most this far (a table without end marks
// ends with its buffer anyway).
constexpr int kValueTableLimit = 0x10000;

// A main-menu record holds only the group its line opens and its text, so a
// gap given to such an entry would show until the next load and never reach
// the image.  (A status given to it goes to its whole page, whose items store
// it; only the line's own cell shows normal again at the next load.)
constexpr const char* kMainMenuGap = "!! Main menu entries have no gap !!";

// True, after the refusal's box, when the slot is a main-menu entry.
bool refusedOnMainMenu(int slot, const char* text) {
  if (!setupModel.isMainMenuEntry(slot)) return false;
  MessageDialog::show("MESSAGE", text, 0);
  return true;
}

struct NameSpan {
  int start = 0;  // index of the first byte of the name
  int end = 0;    // index of its end mark
  uint8_t mark = 0;
};

bool findValueName(int slot, int v, NameSpan& span) {
  if (v < 0) return false;
  int name = 0, start = 0;
  for (int k = 0; k < kValueTableLimit; ++k) {
    const uint8_t c = setupModel.valueNameByte(slot, k);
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

// A line editor's result, or false when the edit was abandoned.
bool takeEditResult(std::string& text) {
  const uint8_t first = uint8_t(editBuffer[0]);
  if (first == kKeyEsc || first == kKeyEnter) return false;
  text.assign(editBuffer, strnlen(editBuffer, sizeof editBuffer));
  return true;
}

// Left edge of an "Edit" box for a field of n characters wanted at x, moved
// left as far as needed to stay on the screen.
int editBoxX(int x, int n) {
  const int right = n <= 4 ? x + 7 : x + n + 3;
  if (right > 80) x -= right - 80;
  return std::max(x, 1);
}

// The "Edit" box over a text; false when it was left without a result.
// glyphs: the text takes code page 437 characters (names; value names stay
// ASCII).  note: a line shown with the box.
bool editText(const std::string& current, int x, int y, int length, std::string& result, bool glyphs = false,
              const char* note = nullptr) {
  const int n = std::clamp(length, 1, 76);
  editNameBox(current.c_str(), editBoxX(x, n), y, n, glyphs, note);
  if (!takeEditResult(result)) return false;
  // A field narrower than the text edits its start; the rest stays.
  if (n < int(current.size())) result += current.substr(size_t(n));
  return true;
}

// The rename boxes say when the name text is shared, since the new name
// then reaches every entry that shares it.  Empty when it is not.
std::string sharedNameNote(int slot) {
  const int n = setupModel.nameShareCount(slot);
  return n > 1 ? "This name is shared by " + std::to_string(n) + " items" : "";
}

uint16_t stepValue(uint16_t v, uint16_t lo, uint16_t hi, bool up) {
  if (up) return v >= hi ? lo : uint16_t(v + 1);
  return v <= lo ? hi : uint16_t(v - 1);
}

// The default words of the values the user changed in a dialog, each the
// value shifted to its mask's lowest bit (a word without a mask stores 0).
// A default left at the value the dialog opened with keeps its word as
// stored: bits below the mask, a value above the maximum and a word under an
// empty mask stay.
// Leaving either dialog counts as a change of an item (`modified` is set as
// the dialogs always did), whatever was stored.
void storeChangedDefaults(int slot, const uint16_t (&values)[2], const uint16_t (&opened)[2]) {
  if (!setupModel.isMainMenuEntry(slot)) session.modified = true;
  if (values[0] != opened[0]) {
    if (setupModel.biosDefaultMask(slot) == 0) setupModel.setBiosDefaultWord(slot, 0);
    else setupModel.setBiosDefaultValue(slot, values[0]);
  }
  if (values[1] != opened[1]) {
    if (setupModel.setupDefaultMask(slot) == 0) setupModel.setSetupDefaultWord(slot, 0);
    else setupModel.setSetupDefaultValue(slot, values[1]);
  }
}

std::string defaultText(int slot, uint16_t value) {
  std::string text = kNoValueText;
  valueNameText(slot, value, text);
  return text;
}

std::string cut(const std::string& text, size_t width) { return text.substr(0, std::min(text.size(), width)); }

// Applies a status to one cell and the flags of its entry.
void applyStatus(int row, int column, uint8_t status) {
  GridCell& cell = setupModel.grid.at(row, column);
  cell.status = status;
  uint16_t flags = setupModel.entryFlags(cell.entry);
  if (status == kCellNormal) flags &= uint16_t(~(kItemShowOnly | kItemDisabled));
  else if (status == kCellShowOnly) flags = uint16_t((flags & ~kItemDisabled) | kItemShowOnly);
  else flags |= kItemDisabled;
  setupModel.setEntryFlags(cell.entry, flags);
}

}  // namespace

// ---- Value helpers ------------------------------------------------------------

uint16_t biosDefault(int slot) { return setupModel.biosDefaultValue(slot); }
uint16_t setupDefault(int slot) { return setupModel.setupDefaultValue(slot); }

bool valueNameText(int slot, int v, std::string& text) {
  if (setupModel.valueMax(slot) < setupModel.valueMin(slot)) return false;
  if (setupModel.entryFlags(slot) & kItemNumeric) {
    text = (v < 10 ? " " : "") + std::to_string(v);
    return true;
  }
  NameSpan span;
  if (!findValueName(slot, v, span)) return false;
  text.clear();
  for (int k = span.start; k < span.end; ++k) text += char(setupModel.valueNameByte(slot, k));
  return true;
}

int valueNameLength(int slot, int v) {
  NameSpan span;
  return findValueName(slot, v, span) ? span.end - span.start : 0;
}

int valueNameStatus(int slot, int v) {
  if ((setupModel.entryFlags(slot) & kItemNumeric) || setupModel.valueMax(slot) < setupModel.valueMin(slot)) return 0;
  NameSpan span;
  return findValueName(slot, v, span) ? span.mark : 0;
}

bool setValueNameStatus(int slot, int v, uint8_t code) {
  NameSpan span;
  if (!findValueName(slot, v, span)) return false;
  setupModel.setValueNameByte(slot, span.end, code);
  return true;
}

void setValueNameText(int slot, int v, const std::string& text) {
  NameSpan span;
  if (!findValueName(slot, v, span)) return;
  for (int k = span.start; k < span.end; ++k) {
    const size_t i = size_t(k - span.start);
    uint8_t c = i < text.size() ? uint8_t(text[i]) : ' ';
    if (c < 0x20) c = ' ';  // control bytes would end the name or read as marks
    setupModel.setValueNameByte(slot, k, c);
  }
}

// ---- Status changes ----------------------------------------------------------------

void setSubtreeStatus(int row, int column, uint8_t status) {
  if (!cellOccupied(row, column)) return;
  applyStatus(row, column, status);
  for (int c = column + 1; c < kTreeColumns; ++c)
    if (cellOccupied(row, c)) applyStatus(row, c, status);
  // The subtree ends at the next row with a cell in this column or left of
  // it: a later sibling, or an entry of a shallower level.
  for (int r = row + 1; r < session.rowCount; ++r) {
    bool ends = false;
    for (int c = 0; c <= column && !ends; ++c) ends = cellOccupied(r, c);
    if (ends) break;
    for (int c = column + 1; c < kTreeColumns; ++c)
      if (cellOccupied(r, c)) applyStatus(r, c, status);
  }
}

bool toggleDisabled(int row, int column) {
  if (!cellOccupied(row, column) || cellMark(row, column)) return false;
  const uint8_t s = cellStatus(row, column);
  if (s == kCellShowOnly) return false;
  setSubtreeStatus(row, column, s == kCellDisabled ? kCellNormal : kCellDisabled);
  return true;
}

bool toggleShowOnly(int row, int column) {
  if (!cellOccupied(row, column) || cellMark(row, column)) return false;
  const uint8_t s = cellStatus(row, column);
  if (s == kCellDisabled) return false;
  setSubtreeStatus(row, column, s == kCellShowOnly ? kCellNormal : kCellShowOnly);
  return true;
}

bool cycleStatus(int row, int column, bool forward) {
  if (!cellOccupied(row, column) || cellMark(row, column)) return false;
  const uint8_t s = cellStatus(row, column);
  uint8_t next;
  if (forward) next = s == kCellNormal ? kCellShowOnly : s == kCellShowOnly ? kCellDisabled : kCellNormal;
  else next = s == kCellNormal ? kCellDisabled : s == kCellDisabled ? kCellShowOnly : kCellNormal;
  setSubtreeStatus(row, column, next);
  return true;
}

// ---- TOOLS menu and rename -------------------------------------------------------------

int runToolsMenu(int x, int y) {
  PullDownMenu menu("TOOLS", x, y, x + 26, y + 6, 7, 0, 0, 0, 1, 15);
  menu.setItems(
      "Edit Item ~Name  (Alt+E)\\Edit Item ~Value (Alt+V)\\Item ~Show Only    (+,-)\\Item ~Disable      "
      "(Del)\\~Infomation      (Alt+I)");
  menu.open(0);
  int result = 255;
  for (;;) {
    const int k = readKey();
    if (k == kKeyEsc) break;
    int item = -1;
    if (isKeyPrefix(k)) {
      const int scan = readKey();
      if (scan == kScanHome || scan == kScanUp || scan == kScanEnd || scan == kScanDown) menu.handleKey(scan);
      continue;
    }
    if (k == kKeyEnter) item = menu.handleKey(kMenuTakeKey);
    else if (std::isalpha(k)) item = menu.handleKey(std::tolower(k));
    if (item >= 0) {
      result = item;
      break;
    }
  }
  menu.close();
  return result;
}

bool renameEntry(int row, int column) {
  const int slot = cellEntry(row, column);
  if (slot == 0) return false;
  const std::string name = setupModel.entryNameText(slot);
  const int L = int(name.size());
  const int n = setupModel.entries[size_t(slot)].nameLength;
  const int w = session.columnWidth;
  const int X = treeColumnX(column);
  const int line = treeScreen.cursorLine;
  const int x = L + X + 9 > 79 ? X + w - n - 1 : X + 4;
  const int y = line + 9 > 24 ? line + 2 : line + 6;
  std::string text;
  if (!editText(name, std::max(x, 1), y, n, text, true, sharedNameNote(slot).c_str())) return false;
  setupModel.setEntryName(slot, text);
  return true;
}

// ---- "Item Structure" ---------------------------------------------------------------------

namespace {

const std::string kStructureStatusLine = std::string("\x18\x19") + "\x07" + "-Move Cursor " + "\x0F" + " ESC" +
                                         "\x07" + "-Abort " + "\x0F" + " ENTER" + "\x07" + "-Edit " + "\x0F" +
                                         " +-" + "\x07" + "-Modify " + "\x0F" + " SPACE" + "\x07" + "-Select " +
                                         "\x0F" + " " + "\x1A" + "\x07" + "-Sub Item";

constexpr const char* kStructureLabels[11] = {
    "Item  string  :", "", "       [ ] Normal", "       [ ] Show only", "       [ ] Disable", "",
    "       [ ] Gap",  "", "BIOS  default :",   "SETUP default :",     "HELP  content :"};

bool isTextLine(int i) { return i == 0 || i >= 8; }
bool isEmptyLine(int i) { return i == 1 || i == 5 || i == 7; }

struct StructureDialog {
  int slot;
  std::string name;
  int status;  // chosen: 0, 4 or 8
  bool gap;
  uint16_t lo, hi;
  uint16_t values[2];  // BIOS and SETUP default
  uint16_t opened[2];  // as the dialog showed them first
  std::string texts[2];
  int current = 0;

  std::string textOf(int i) const {
    if (i == 0) return name;
    if (i == 8 || i == 9) return texts[i - 8];
    return "None";
  }
  bool marked(int i) const {
    return (i == 2 && status == kCellNormal) || (i == 3 && status == kCellShowOnly) ||
           (i == 4 && status == kCellDisabled) || (i == 6 && gap);
  }
  void drawLine(int i) const {
    const int y = 7 + i;
    if (isTextLine(i)) {
      // The field up to the window's inner edge; the text cut there.
      clearRect(0, 28, y, 68, y);
      const std::string text = cut(textOf(i), 41);
      putStringAt(15, 28, y, text);
      if (i == current && !text.empty()) {
        const int last = 28 + int(text.size()) - 1;
        setRectBackground(7, 28, y, last, y);
        setRectForeground(0, 28, y, last, y);
      }
    } else if (!isEmptyLine(i)) {
      putCharAt(15, 20, y, marked(i) ? 'X' : ' ');
      putCharAt(7, 18, y, i == current ? 0x10 : ' ');
    }
  }
  void setCurrent(int i) {
    const int old = current;
    current = i;
    drawLine(old);
    drawLine(current);
  }
  void refreshText(int which) { texts[which] = defaultText(slot, values[which]); }
};

}  // namespace

int editItemStructure(int slot, int status, int row, int column, const std::string& name) {
  showStatusLine(15, kStructureStatusLine);
  StructureDialog d{slot, name, status, (setupModel.entryFlags(slot) & kItemGap) != 0, setupModel.valueMin(slot), setupModel.valueMax(slot), {}, {}, {}};
  const bool mainMenu = setupModel.isMainMenuEntry(slot);
  const bool gapOpened = d.gap;
  d.values[0] = biosDefault(slot);
  d.values[1] = setupDefault(slot);
  for (int i = 0; i < 2; ++i) {
    if (d.values[i] > d.hi) d.values[i] = d.lo;
    d.opened[i] = d.values[i];
    d.refreshText(i);
  }

  TextWindow window("Item Structure", 10, 6, 69, 20, 0, 15, 15);
  window.open(0);
  for (int i = 0; i < 11; ++i) {
    putStringAt(7, 12, 7 + i, kStructureLabels[i]);
    d.drawLine(i);
  }

  int result = -1;
  for (bool done = false; !done;) {
    const int k = readKey();
    const bool defaultLine = d.current == 8 || d.current == 9;
    if (k == kKeyEsc) break;
    if (isKeyPrefix(k)) {
      const int scan = readKey();
      if (scan == kScanUp || scan == kScanDown) {
        const int step = scan == kScanUp ? 10 : 1;
        int next = (d.current + step) % 11;
        if (isEmptyLine(next)) next = (next + step) % 11;
        d.setCurrent(next);
      } else if (scan == kScanRight) {
        const int member = pickMember(slot, 35, 8, 4, d.name);
        if (member >= 0) {
          result = member;
          done = true;
        }
      }
      continue;
    }
    int key = k;
    if (key == kKeyEnter && !isTextLine(d.current)) key = ' ';
    if (key == kKeyEnter && d.current == 0) {
      std::string text;
      if (editText(d.name, 28, 8, setupModel.entries[size_t(slot)].nameLength, text, true,
                   sharedNameNote(slot).c_str())) {
        setupModel.setEntryName(slot, text);
        d.name = setupModel.entryNameText(slot);
        d.drawLine(0);
      }
    } else if (key == kKeyEnter && defaultLine) {
      if (d.texts[d.current - 8] != kNoValueText && !(setupModel.entryFlags(slot) & kItemNumeric)) {
        editValueNames(slot, int(d.hi) - int(d.lo) + 1);
        d.refreshText(d.current - 8);
        d.drawLine(d.current);
      }
    } else if (key == ' ') {
      if (d.current >= 2 && d.current <= 4) {
        d.status = (d.current - 2) * 4;
        for (int i = 2; i <= 4; ++i) d.drawLine(i);
      } else if (d.current == 6) {
        if (refusedOnMainMenu(slot, kMainMenuGap)) continue;
        d.gap = !d.gap;
        d.drawLine(6);
      }
    } else if ((key == '+' || key == '-') && defaultLine && d.texts[d.current - 8] != kNoValueText) {
      const int which = d.current - 8;
      d.values[which] = stepValue(d.values[which], d.lo, d.hi, key == '+');
      d.refreshText(which);
      putStringAt(15, 28, 7 + d.current, std::string(40, ' '));
      d.drawLine(d.current);
    }
  }

  // Only what was changed here is stored: the gap, each default, and a new
  // status (which goes to the whole subtree, as the status keys give it; an
  // unchanged status leaves the members' own statuses alone).
  const uint16_t flags = setupModel.entryFlags(slot);
  if (!mainMenu && d.gap != gapOpened)
    setupModel.setEntryFlags(slot, d.gap ? uint16_t(flags | kItemGap) : uint16_t(flags & ~kItemGap));
  storeChangedDefaults(slot, d.values, d.opened);
  window.close();
  showStatusLine(15, kTreeStatusLine);
  if (d.status != status && !cellMark(row, column)) setSubtreeStatus(row, column, uint8_t(d.status));
  return result;
}

// ---- "Item Information" ----------------------------------------------------------------------

void showItemInformation(int row, int column, int slot) {
  const uint16_t lo = setupModel.valueMin(slot), hi = setupModel.valueMax(slot);
  const uint16_t n = uint16_t(hi - lo);
  const int h = n < 24 ? n / 2 + 5 : 5;
  const bool hasList = setupModel.valueNameByte(slot, 0) != 0;
  const int top = 12 - h / 2;
  const int bottom = hasList ? 12 + h - h / 2 : 17 - h / 2;
  TextWindow window("Item Information", 12, top, 66, bottom, 0, 15, 15);
  window.open(0);
  putStringAt(7, 14, 13 - h / 2, "Item Name       :");
  putStringAt(7, 14, 14 - h / 2, "Item Status     :");
  putStringAt(7, 14, 15 - h / 2, "Item Group Name :");
  putStringAt(7, 14, 16 - h / 2, "Item Value Name :");
  constexpr int kLeft = 32, kRight = 65;  // inside the window's frame
  const size_t width = size_t(kRight - kLeft + 1);
  putStringAt(7, kLeft, 13 - h / 2, cut(setupModel.entryNameText(slot), width));
  const uint8_t status = cellStatus(row, column);
  const char* statusText = status == kCellShowOnly ? "SHOW ONLY" : status == kCellDisabled ? "DISABLE" : "NORMAL";
  putStringAt(statusColour(row, column), kLeft, 14 - h / 2, statusText);
  const int parent = slot > 0 && slot < kSetupSlots ? setupModel.entries[size_t(slot)].parentEntry : 0;
  if (parent != 0) putStringAt(7, kLeft, 15 - h / 2, cut(setupModel.entryNameText(parent), width));

  // Value names two to a line; what lies beyond the window is not drawn.
  if (hasList && hi >= lo && !(setupModel.entryFlags(slot) & kItemNumeric)) {
    int x = kLeft;
    int v = 0;
    auto put = [&](uint8_t c) {
      const int y = 16 + v / 2 - h / 2;
      if (x <= kRight && y < bottom) putCharAt(7, x, y, c);
      ++x;
    };
    for (int k = 0; k < kValueTableLimit; ++k) {
      const uint8_t c = setupModel.valueNameByte(slot, k);
      if (c >= 0x03 && c <= 0x7F) {
        put(c);
        continue;
      }
      if (v >= n || c == 0) break;
      if (v % 2 == 0) {
        put(' ');
        put(',');
        put(' ');
      } else {
        x = kLeft;
      }
      ++v;
      if (16 + v / 2 - h / 2 >= bottom) break;
    }
  }
  readWholeKey();
  window.close();
}

// ---- "EDIT ITEM VALUE" ---------------------------------------------------------------------------

void editItemValue(int slot) {
  if (setupModel.entryFlags(slot) & (kItemValueFixed | kItemNumeric)) {
    MessageDialog::show("MESSAGE", "!! Can't modify value !!", 0);
    return;
  }
  TextWindow window("EDIT ITEM VALUE", 22, 10, 57, 13, 0, 15, 15);
  window.open(0);
  putStringAt(7, 24, 11, "BIOS  DEFAULT : ");
  putStringAt(7, 24, 12, "SETUP DEFAULT : ");
  const uint16_t lo = setupModel.valueMin(slot), hi = setupModel.valueMax(slot);
  uint16_t values[2] = {uint8_t(biosDefault(slot)), uint8_t(setupDefault(slot))};
  uint16_t opened[2] = {values[0], values[1]};
  int selected = 0;
  std::string lastText;
  auto draw = [&](int i) {
    const int y = 11 + i;
    lastText = defaultText(slot, values[i]);
    clearRect(0, 40, y, 56, y);  // the columns the text may take
    putStringAt(15, 40, y, cut(lastText, 17));  // up to the window's inner edge
    if (i == selected) {
      setRectBackground(7, 40, y, 55, y);
      setRectForeground(0, 40, y, 55, y);
    }
  };
  draw(1);
  draw(0);
  for (;;) {
    const int k = readKey();
    if (k == kKeyEsc) break;
    if (isKeyPrefix(k)) {
      const int scan = readKey();
      if (scan == kScanUp || scan == kScanDown) {
        selected ^= 1;
        draw(selected ^ 1);
        draw(selected);
      }
    } else if (k == '+' || k == '-') {
      values[selected] = uint8_t(stepValue(values[selected], lo, hi, k == '+'));  // held as 8-bit numbers
      draw(selected);
    } else if (k == kKeyEnter && lastText != kNoValueText) {
      editValueNames(slot, int(hi) - int(lo) + 1);
      values[0] = opened[0] = uint8_t(biosDefault(slot));
      values[1] = opened[1] = uint8_t(setupDefault(slot));
      selected = 0;
      draw(1);
      draw(0);
    }
  }
  storeChangedDefaults(slot, values, opened);
  window.close();
}

// ---- "EDIT ITEM VALUE NAME" --------------------------------------------------------------------------

void editValueNames(int slot, int count) {
  if (count <= 0) return;
  const bool fits = count < 20;
  const int top = fits ? 11 - count / 2 : 3;
  const int bottom = fits ? top + 2 + count : 24;
  TextWindow window("EDIT ITEM VALUE NAME", 22, top, 59, bottom, 0, 15, 15);
  window.open(0);
  if (!fits) putStringAt(15, 49, 24, "PgUp/PgDn");
  putStringAt(15, 24, top + 1, "Item Value Name");
  putStringAt(15, 44, top + 1, "Status");
  const int firstLine = fits ? top + 2 : 5;
  const int pageRows = fits ? count : 19;
  constexpr size_t kNameWidth = 19;  // x = 24 .. 42, a blank before the status
  int first = 0;                     // first name shown
  int row = 0;                       // bar row
  int column = 0;                    // 0 names, 1 status
  auto rowsShown = [&] { return std::min(pageRows, count - first); };
  auto drawRow = [&](int i) {
    const int y = firstLine + i;
    clearRect(0, 24, y, 58, y);
    const int v = first + i;
    if (v >= count) return;
    std::string text;
    valueNameText(slot, v, text);
    putStringAt(7, 24, y, cut(text, kNameWidth));
    const int st = valueNameStatus(slot, v);
    if (st == 1 || st == 2) putStringAt(7, 44, y, st == 1 ? "Selectable    " : "Non-Selectable");
  };
  auto drawBar = [&](bool on) {
    const int y = firstLine + row;
    const int l = column == 0 ? 24 : 44, r = column == 0 ? 39 : 57;
    setRectBackground(on ? 7 : 0, l, y, r, y);
    setRectForeground(on ? 0 : 7, l, y, r, y);
  };
  auto drawPage = [&] {
    for (int i = 0; i < pageRows; ++i) drawRow(i);
  };
  drawPage();
  drawBar(true);
  for (;;) {
    const int k = readKey();
    if (k == kKeyEsc) break;
    const int v = first + row;
    if (isKeyPrefix(k)) {
      const int scan = readKey();
      drawBar(false);
      if (scan == kScanDown) {
        if (fits) row = (row + 1) % count;
        else row = (row + 1 >= rowsShown()) ? 0 : row + 1;
      } else if (scan == kScanUp) {
        row = row == 0 ? rowsShown() - 1 : row - 1;
      } else if ((scan == kScanPgUp || scan == kScanPgDn) && !fits) {
        const int next = first + (scan == kScanPgDn ? 19 : -19);
        if (next >= 0 && next < count) {
          first = next;
          drawPage();
          row = 0;
        }
      } else if (scan == kScanLeft || scan == kScanRight) {
        column ^= 1;
      }
      drawBar(true);
      continue;
    }
    if (k == kKeyEnter && column == 0) {
      std::string text, result;
      valueNameText(slot, v, text);
      const int length = valueNameLength(slot, v);
      if (length > 0 && editText(text, 30, 11, length, result)) {
        setValueNameText(slot, v, result);
        drawRow(row);
        drawBar(true);
      }
    } else if ((k == kKeyEnter || k == '+' || k == '-') && column == 1) {
      const int st = valueNameStatus(slot, v);
      if (st == 1 || st == 2) {
        setValueNameStatus(slot, v, st == 1 ? 2 : 1);
        drawRow(row);
        drawBar(true);
      }
    }
  }
  window.close();
}
