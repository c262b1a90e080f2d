#include "setup/item_editing.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "image/setup_edits.h"
#include "image/setup_model.h"
#include "setup/tree_view.h"
#include "tui/console.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"
#include "tui/window.h"

namespace {

// A main-menu record holds only the group its line opens and its text, so a
// gap given to such an entry would show until the next load and never reach
// the image.  (A status given to it goes to its whole page, whose items store
// it; only the line's own cell shows normal again at the next load.)
constexpr const char* kMainMenuGap = "!! Main menu entries have no gap !!";

// True, after the refusal's box, when the slot is a main-menu entry.
bool refusedOnMainMenu(SetupModel& model, int slot, const char* text) {
  if (!model.isMainMenuEntry(slot)) return false;
  MessageDialog::show("MESSAGE", text, 0);
  return true;
}

// Left edge of an "Edit" box for a field of n characters wanted at x, moved
// left as far as needed to stay on the screen.
int editBoxX(int x, int n) {
  const int right = n <= 4 ? x + 7 : x + n + 3;
  if (right > 80) x -= right - 80;
  return std::max(x, 1);
}

// The "Edit" box over a text: the new text, or std::nullopt when the edit
// was cancelled.  A blank entry gives the text " ".  glyphs: the text takes
// code page 437 characters (names; value names stay ASCII).  note: a line
// shown with the box.
std::optional<std::string> editText(const std::string& current, int x, int y, int length, bool glyphs = false,
                                    const char* note = nullptr) {
  const int n = std::clamp(length, 1, 76);
  std::optional<std::string> result = editNameBox(current.c_str(), editBoxX(x, n), y, n, glyphs, note);
  // A field narrower than the text edits its start; the rest stays.
  if (result && n < int(current.size())) *result += current.substr(size_t(n));
  return result;
}

// The rename boxes say when the name text is shared, since the new name
// then reaches every entry that shares it.  Empty when it is not.
std::string sharedNameNote(SetupModel& model, int slot) {
  const int n = model.nameShareCount(slot);
  return n > 1 ? "This name is shared by " + std::to_string(n) + " items" : "";
}

// One step within lo..hi, wrapping at both ends; from a value outside the
// range '+' goes to lo and '-' to hi.
uint16_t stepValue(uint16_t v, uint16_t lo, uint16_t hi, bool up) {
  if (v < lo || v > hi) return up ? lo : hi;
  if (up) return v >= hi ? lo : uint16_t(v + 1);
  return v <= lo ? hi : uint16_t(v - 1);
}

// Whether a default line can be stepped: an empty mask holds no value.
bool defaultHasField(SetupModel& model, int slot, int which) {
  return (which == 0 ? model.biosDefaultMask(slot) : model.setupDefaultMask(slot)) != 0;
}

// The default words of the values the user changed in a dialog: each value
// goes under its mask, the word's other bits stay (a word without a mask is
// never written).  A default left at the value the dialog opened with keeps
// its word as stored.
// Leaving either dialog counts as a change of an item (`modified` is set as
// the dialogs always did), whatever was stored.
void storeChangedDefaults(SetupModel& model, int slot, const uint16_t (&values)[2], const uint16_t (&opened)[2]) {
  if (!model.isMainMenuEntry(slot)) model.st().modified = true;
  if (values[0] != opened[0]) model.setBiosDefaultValue(slot, values[0]);
  if (values[1] != opened[1]) model.setSetupDefaultValue(slot, values[1]);
}

std::string defaultText(SetupModel& model, int slot, uint16_t value) {
  std::string text = kNoValueText;
  defaultValueText(model, slot, value, text);
  return text;
}

std::string cut(const std::string& text, size_t width) { return text.substr(0, std::min(text.size(), width)); }

}  // namespace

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
    std::optional<int> item;
    if (isKeyPrefix(k)) {
      const int scan = readKey();
      if (scan == kScanHome || scan == kScanUp || scan == kScanEnd || scan == kScanDown) menu.handleKey(scan);
      continue;
    }
    if (k == kKeyEnter) item = menu.handleKey(kMenuTakeKey);
    else if (std::isalpha(k)) item = menu.handleKey(std::tolower(k));
    if (item) {
      result = *item;
      break;
    }
  }
  menu.close();
  return result;
}

bool renameEntry(TreeScreen& screen, int row, int column) {
  SetupModel& model = screen.model;
  const int slot = cellEntry(model, row, column);
  if (slot == 0) return false;
  const std::string name = model.entryNameText(slot);
  const int L = int(name.size());
  const int n = model.entries[size_t(slot)].nameLength;
  const int w = screen.state.columnWidth;
  const int X = treeColumnX(screen.state, column);
  const int line = screen.state.cursorLine;
  const int x = L + X + 9 > 79 ? X + w - n - 1 : X + 4;
  const int y = line + 9 > 24 ? line + 2 : line + 6;
  const std::optional<std::string> text = editText(name, std::max(x, 1), y, n, true, sharedNameNote(model, slot).c_str());
  if (!text) return false;
  model.setEntryName(slot, *text);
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
  SetupModel& model;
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
  void refreshText(int which) { texts[which] = defaultText(model, slot, values[which]); }
};

}  // namespace

int editItemStructure(TreeScreen& screen, int slot, int status, int row, int column, const std::string& name) {
  SetupModel& model = screen.model;
  screen.context.showStatusLine(15, kStructureStatusLine);
  StructureDialog d{model, slot, name, status, (model.entryFlags(slot) & kItemGap) != 0, model.valueMin(slot), model.valueMax(slot), {}, {}, {}};
  const bool mainMenu = model.isMainMenuEntry(slot);
  const bool gapOpened = d.gap;
  d.values[0] = model.biosDefaultValue(slot);
  d.values[1] = model.setupDefaultValue(slot);
  for (int i = 0; i < 2; ++i) {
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
        const int member = pickMember(model, slot, 35, 8, 4, d.name);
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
      if (const std::optional<std::string> text =
              editText(d.name, 28, 8, model.entries[size_t(slot)].nameLength, true, sharedNameNote(model, slot).c_str())) {
        model.setEntryName(slot, *text);
        d.name = model.entryNameText(slot);
        d.drawLine(0);
      }
    } else if (key == kKeyEnter && defaultLine) {
      if (d.texts[d.current - 8] != kNoValueText && !(model.entryFlags(slot) & kItemNumeric)) {
        editValueNames(model, slot, int(d.hi) - int(d.lo) + 1);
        d.refreshText(d.current - 8);
        d.drawLine(d.current);
      }
    } else if (key == ' ') {
      if (d.current >= 2 && d.current <= 4) {
        d.status = (d.current - 2) * 4;
        for (int i = 2; i <= 4; ++i) d.drawLine(i);
      } else if (d.current == 6) {
        if (refusedOnMainMenu(model, slot, kMainMenuGap)) continue;
        d.gap = !d.gap;
        d.drawLine(6);
      }
    } else if ((key == '+' || key == '-') && defaultLine && d.texts[d.current - 8] != kNoValueText &&
               defaultHasField(model, slot, d.current - 8)) {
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
  const uint16_t flags = model.entryFlags(slot);
  if (!mainMenu && d.gap != gapOpened)
    model.setEntryFlags(slot, d.gap ? uint16_t(flags | kItemGap) : uint16_t(flags & ~kItemGap));
  storeChangedDefaults(model, slot, d.values, d.opened);
  window.close();
  screen.showTreeStatusLine();
  if (d.status != status && !cellMark(model, row, column)) setSubtreeStatus(model, row, column, uint8_t(d.status));
  return result;
}

// ---- "Item Information" ----------------------------------------------------------------------

void showItemInformation(SetupModel& model, int row, int column, int slot) {
  const uint16_t lo = model.valueMin(slot), hi = model.valueMax(slot);
  const uint16_t n = uint16_t(hi - lo);
  const int h = n < 24 ? n / 2 + 5 : 5;
  const bool hasList = model.valueNameByte(slot, 0) != 0;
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
  putStringAt(7, kLeft, 13 - h / 2, cut(model.entryNameText(slot), width));
  const uint8_t status = cellStatus(model, row, column);
  const char* statusText = status == kCellShowOnly ? "SHOW ONLY" : status == kCellDisabled ? "DISABLE" : "NORMAL";
  putStringAt(statusColour(model, row, column), kLeft, 14 - h / 2, statusText);
  const int parent = slot > 0 && slot < kSetupSlots ? model.entries[size_t(slot)].parentEntry : 0;
  if (parent != 0) putStringAt(7, kLeft, 15 - h / 2, cut(model.entryNameText(parent), width));

  // Value names two to a line; what lies beyond the window is not drawn.
  if (hasList && hi >= lo && !(model.entryFlags(slot) & kItemNumeric)) {
    int x = kLeft;
    int v = 0;
    auto put = [&](uint8_t c) {
      const int y = 16 + v / 2 - h / 2;
      if (x <= kRight && y < bottom) putCharAt(7, x, y, c);
      ++x;
    };
    for (int k = 0; k < kValueTableLimit; ++k) {
      const uint8_t c = model.valueNameByte(slot, k);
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

void editItemValue(SetupModel& model, int slot) {
  if (model.entryFlags(slot) & (kItemValueFixed | kItemNumeric)) {
    MessageDialog::show("MESSAGE", "!! Can't modify value !!", 0);
    return;
  }
  TextWindow window("EDIT ITEM VALUE", 22, 10, 57, 13, 0, 15, 15);
  window.open(0);
  putStringAt(7, 24, 11, "BIOS  DEFAULT : ");
  putStringAt(7, 24, 12, "SETUP DEFAULT : ");
  const uint16_t lo = model.valueMin(slot), hi = model.valueMax(slot);
  uint16_t values[2] = {model.biosDefaultValue(slot), model.setupDefaultValue(slot)};
  uint16_t opened[2] = {values[0], values[1]};
  int selected = 0;
  std::string lastText;
  auto draw = [&](int i) {
    const int y = 11 + i;
    lastText = defaultText(model, slot, values[i]);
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
    } else if ((k == '+' || k == '-') && defaultHasField(model, slot, selected)) {
      values[selected] = stepValue(values[selected], lo, hi, k == '+');
      draw(selected);
    } else if (k == kKeyEnter && lastText != kNoValueText) {
      editValueNames(model, slot, int(hi) - int(lo) + 1);
      values[0] = opened[0] = model.biosDefaultValue(slot);
      values[1] = opened[1] = model.setupDefaultValue(slot);
      selected = 0;
      draw(1);
      draw(0);
    }
  }
  storeChangedDefaults(model, slot, values, opened);
  window.close();
}

// ---- "EDIT ITEM VALUE NAME" --------------------------------------------------------------------------

void editValueNames(SetupModel& model, int slot, int count) {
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
    valueNameText(model, slot, v, text);
    putStringAt(7, 24, y, cut(text, kNameWidth));
    const int st = valueNameStatus(model, slot, v);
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
      std::string text;
      valueNameText(model, slot, v, text);
      const int length = valueNameLength(model, slot, v);
      if (const std::optional<std::string> result = length > 0 ? editText(text, 30, 11, length) : std::nullopt) {
        setValueNameText(model, slot, v, *result);
        drawRow(row);
        drawBar(true);
      }
    } else if ((k == kKeyEnter || k == '+' || k == '-') && column == 1) {
      const int st = valueNameStatus(model, slot, v);
      if (st == 1 || st == 2) {
        setValueNameStatus(model, slot, v, st == 1 ? 2 : 1);
        drawRow(row);
        drawBar(true);
      }
    }
  }
  window.close();
}
