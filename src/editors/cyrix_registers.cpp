/*
 * Edits a table of register values as hexadecimal digits and stores them back on Esc.
 * editCyrixRegisters reads the table into a CyrixEditor, derives the row count from the number of
 * values and loops over keys; typed digits change the editor's own copy until writeBack. The
 * cursor is held as page, row, slot and digit, and both its screen position and its table entry
 * are computed from these. The loop takes the cursor colours off a cell before a key acts and puts
 * them on the new cell afterwards.
 */
#include "editors/cyrix_registers.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "tui/console.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"

namespace {

constexpr int kSlotsPerRow = 8;
constexpr int kRowsPerPage = 6;
constexpr int kEntriesPerPage = kSlotsPerRow * kRowsPerPage;
constexpr int kLineStart = 16;

// Screen rows of row r (1..6) of a page.
int indexLineOf(int r) { return 3 * r + 2; }
// For r = 1 the two lines are rows 5 and 6, equal to gridIndexRow(0) and gridValueRow(0); they
// must agree, or labels and digits drift apart.
int valueLineOf(int r) { return 3 * r + 3; }
// Column of digit d (0 high, 1 low) of slot j.
int digitColumn(int j, int d) { return 27 + 5 * j + d; }

// The heading of the CPU kind, centred on column 52 of row 4.
void drawCyrixHeading(ByteView segment, uint16_t cpuWord) {
  const auto heading = cyrixHeading(segment, cpuWord);
  if (!heading) return;
  // The start column depends on length alone: a length of 10 starts the text at column 47.
  for (size_t i = 0; i < heading->text.size(); ++i)
    putCharAt(15, 52 - heading->length / 2 + int(i), 4, *heading->text.u8(i));
}

struct CyrixEditor {
  CyrixTable table;
  int rows = 0;  // rows of the whole table
  int last = 0;  // entries in its last row
  int page = 0;
  int row = 1;   // 1..6 on the page
  int slot = 0;
  int digit = 0;

  int pageRows(int p) const { return std::min(kRowsPerPage, rows - kRowsPerPage * p); }
  int tableRow() const { return kRowsPerPage * page + row; }
  bool onLastRow() const { return tableRow() == rows; }
  int rowEnd() const { return onLastRow() ? last - 1 : kSlotsPerRow - 1; }
  // Page 1, row 2, slot 3 gives 48 + 8 + 3 = 59, since row counts from 1 while page and slot count
  // from 0.
  int entry() const { return kEntriesPerPage * page + kSlotsPerRow * (row - 1) + slot; }
  int x() const { return digitColumn(slot, digit); }
  int y() const { return valueLineOf(row); }

  void drawPage(int p) {
    page = p;
    const int n = pageRows(p);
    drawCyrixRows(table, kRowsPerPage * p + 1, n, kRowsPerPage * p + n == rows ? last : kSlotsPerRow);
  }
  // On the table's last row the cursor goes no further than its end.
  void limitColumn() {
    // With 20 values the last row has slots 0 to 3, so arriving from slot 6 lands on the low digit
    // of slot 3.
    if (onLastRow() && slot > rowEnd()) {
      slot = rowEnd();
      digit = 1;
    }
  }
  void right() {
    if (digit == 0) digit = 1;
    else {
      slot = slot == rowEnd() ? 0 : slot + 1;
      digit = 0;
    }
  }
  void left() {
    if (digit == 1) digit = 0;
    else {
      slot = slot == 0 ? rowEnd() : slot - 1;
      digit = 1;
    }
  }
  void down() {
    row = row < pageRows(page) ? row + 1 : 1;
    limitColumn();
  }
  void up() {
    row = row > 1 ? row - 1 : pageRows(page);
    limitColumn();
  }
  void pageDown() {
    // With 8 rows, page 0 can advance because 8 > 6, while page 1 stays because 8 <= 12.
    if (rows <= kRowsPerPage * (page + 1)) return;
    drawPage(page + 1);
    row = std::min(row, pageRows(page));
    limitColumn();
  }
  void pageUp() {
    if (page == 0) return;
    // A page before another one has six full rows, so row and slot stay valid without limitColumn.
    drawPage(page - 1);
  }
  void typeDigit(int value) {
    putCharAt(15, x(), y(), hexDigit(value));
    uint8_t& v = table.values[size_t(entry())];
    // Typing 5 over 3A gives 5A on the high digit and 35 on the low one.
    v = digit == 0 ? uint8_t((v & 0x0F) | value << 4) : uint8_t((v & 0xF0) | value);
    // After a row's final digit right() would wrap to the start of the same row. Typing goes on to
    // the next row instead, or stays put at the end of the table.
    if (digit == 0 || slot != rowEnd()) {
      right();
    } else if (!onLastRow()) {
      slot = 0;
      digit = 0;
      if (row == kRowsPerPage) {
        row = 1;
        // Another page must follow here, because the cursor is not on the table's last row.
        drawPage(page + 1);
      } else {
        ++row;
      }
    }
  }
  // Writes every value back; a change in the table marks the image modified.
  void writeBack(ImageState& image) const {
    if (storeCyrixValues(systemSegmentBytes(image), table)) image.modified = true;
  }
};

int hexValue(int key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'a' && key <= 'f') return key - 'a' + 10;
  if (key >= 'A' && key <= 'F') return key - 'A' + 10;
  return -1;
}

}  // namespace

void drawCyrixRows(const CyrixTable& table, int first, int count, int lastEntries) {
  for (int r = 1; r <= kRowsPerPage; ++r)
    for (int x = kLineStart; x <= 65; ++x) {
      putCharAt(15, x, indexLineOf(r), ' ');
      putCharAt(15, x, valueLineOf(r), ' ');
    }
  for (int row = first; row < first + count; ++row) {
    const int slots = row == first + count - 1 ? lastEntries : kSlotsPerRow;
    std::string indexLine = "INDEX   ", valueLine = " DATA   ";
    for (int j = 0; j < slots; ++j) {
      const size_t e = size_t(kSlotsPerRow * (row - 1) + j);
      // An entry beyond the end of either list is shown as 00.
      const uint8_t index = e < table.indexes.size() ? table.indexes[e] : 0;
      const uint8_t value = e < table.values.size() ? table.values[e] : 0;
      indexLine += std::string("   ") + hexDigit(index >> 4) + hexDigit(index);
      valueLine += std::string("   ") + hexDigit(value >> 4) + hexDigit(value);
    }
    indexLine += ' ';
    valueLine += ' ';
    const int r = (row - 1) % kRowsPerPage + 1;
    putStringAt(15, kLineStart, indexLineOf(r), indexLine);
    putStringAt(15, kLineStart, valueLineOf(r), valueLine);
  }
  // The clearing above also blanks the label columns, and the row texts carry the label words in
  // colour 15, so the coloured labels have to be drawn last.
  drawGridLabels();
}

void editCyrixRegisters(ImageState& image, const ScreenContext&) {
  EditorWindow editor("Cyrix CPU");
  const ByteView segment = systemSegmentView(image);
  const auto table = readCyrixTable(segment);
  if (!table) {
    MessageDialog::show("MESSAGE", "!! Function disabled !!", 0);
    return;
  }
  editor.window.open(0);
  drawGridRules();
  CyrixEditor ed;
  ed.table = *table;
  const int n = int(ed.table.values.size());
  // 20 values give 3 rows with 4 in the last; 16 values give 2 rows with 8 in the last.
  ed.rows = (n - 1) / kSlotsPerRow + 1;
  ed.last = (n - 1) % kSlotsPerRow + 1;
  ed.drawPage(0);
  drawCyrixHeading(segment, image.cpuWord);
  for (;;) {
    showCursorCell(ed.x(), ed.y());
    const int key = readKey();
    const int scan = isKeyPrefix(key) ? readKey() : -1;
    if (key == kKeyEsc) break;
    showPlainCell(ed.x(), ed.y());
    if (scan < 0) {
      if (key == kKeyBackspace) ed.left();
      else if (const int v = hexValue(key); v >= 0) ed.typeDigit(v);
      continue;
    }
    switch (scan) {
      case kScanRight: ed.right(); break;
      case kScanLeft: ed.left(); break;
      case kScanDown: ed.down(); break;
      case kScanUp: ed.up(); break;
      case kScanPgDn: ed.pageDown(); break;
      case kScanPgUp: ed.pageUp(); break;
      default: break;
    }
  }
  // Esc is the loop's only exit, so leaving the editor stores the edits and does not drop them.
  ed.writeBack(image);
  editor.window.close();
}
