/*
 * Lays register entries out as a grid of bit cells, lets the user toggle the editable ones and
 * writes changed entries back. layoutRegisterGrid gives every cell its screen position once, for
 * all pages together, so cells of different pages share coordinates and a page is recognised by an
 * entry starting at the origin. BitEditor's movement methods search this flat cell list and use
 * jumps in the row number to notice a page change. Toggles live in the cells until Esc calls
 * writeBack.
 */
#include "editors/register_bits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "editors/editor_frame.h"
#include "tui/console.h"
#include "tui/keys.h"

namespace {

constexpr int kRowWidth = 45;   // columns a row of cells may take
constexpr int kRowStep = 3;     // screen rows from one row of cells to the next
constexpr int kPageRows = 6;

// An empty cell is neither editable nor set and draws nothing, so it cannot overwrite the real bit
// that shares its position.
void drawCellDigit(const RegisterCell& c) {
  if (c.editable) putCharAt(15, c.x, c.y, c.set ? '1' : '0');
  else if (c.set) putCharAt(modeColour(8, 7), c.x, c.y, 'X');
}

// The editor's working state: the grid and where the cursor and the shown
// page are.  cursor is -1 when the table has no cells at all.
struct BitEditor {
  explicit BitEditor(ImageState& image) : image(image) {}
  ImageState& image;
  RegisterGrid grid;
  int cursor = -1;
  size_t shownPage = 0;

  int cellCount() const { return int(grid.cells.size()); }
  const RegisterCell& cell(int i) const { return grid.cells[size_t(i)]; }
  bool editable(int i) const { return cell(i).editable; }
  int rowOf(int i) const { return cell(i).y; }
  int columnOf(int i) const { return cell(i).x; }
  size_t entryOf(int i) const { return size_t(i) / kCellsPerEntry; }

  // The first editable cell of the page from entry `page`, else its first cell.
  int firstCellOfPage(size_t page) const {
    for (size_t e = page; e < grid.entries.size(); ++e) {
      if (e > page && grid.startsPage(e)) break;
      for (int i = 0; i < kCellsPerEntry; ++i)
        if (grid.cells[e * kCellsPerEntry + size_t(i)].editable) return int(e * kCellsPerEntry) + i;
    }
    // With nothing editable the cursor still needs a place. For an 8-bit entry this is an empty
    // cell, which has the same position as bit 7.
    return int(page * kCellsPerEntry);
  }

  void showPage(size_t page) {
    // The old cell loses its cursor colours before the redraw. The cursor itself is not moved
    // here; the caller must set it to a cell of the new page.
    if (cursor >= 0) showPlainCell(columnOf(cursor), rowOf(cursor));
    drawRegisterPage(grid, page);
    shownPage = page;
  }

  // Puts the cursor on cell i, showing its page when it lies on another.
  void moveTo(int i) {
    // The searches return the cursor itself when there is nowhere to go, and that ends here
    // without drawing.
    if (i == cursor) return;
    showPlainCell(columnOf(cursor), rowOf(cursor));
    const size_t page = grid.pageOf(entryOf(i));
    if (page != shownPage) showPage(page);
    cursor = i;
  }

  int right() const {
    int c = cursor + 1;
    if (c >= cellCount()) return cursor;
    while (!editable(c)) {
      // A following cell higher on the screen than the cursor means the layout wrapped to a new
      // page; the search gives up and the cursor stays.
      if (c + 1 >= cellCount() || rowOf(c + 1) < rowOf(cursor)) return cursor;
      ++c;
    }
    return c;
  }

  int left() const {
    int c = cursor - 1;
    for (;;) {
      if (c <= 0) return cursor;
      if (editable(c)) return c;
      // The mirror case: a preceding cell lower on the screen than the cursor belongs to the page
      // before.
      if (rowOf(c - 1) > rowOf(cursor)) return cursor;
      --c;
    }
  }

  // Down (step 1) and Up (step -1): the nearest editable cell on the next
  // row in that direction, at or beyond the cursor's column.
  int vertical(int step) const {
    int candidate = -1;
    for (int c = cursor + step; c >= 0 && c < cellCount(); c += step) {
      const int before = c - step;
      // Within a page the rows never run backwards, so a reversal marks its edge.
      if (step > 0 ? rowOf(c) < rowOf(before) : rowOf(c) > rowOf(before)) break;
      if (rowOf(c) == rowOf(cursor) || !editable(c)) continue;
      candidate = c;
      // Going down from column 30 to a row with editable cells from 22 to 37, each cell becomes
      // the candidate in turn until column 30 is reached. If the page or table ends first, the
      // last candidate stands.
      const bool reached = step > 0 ? columnOf(c) >= columnOf(cursor) : columnOf(c) <= columnOf(cursor);
      if (reached || std::abs(rowOf(c) - rowOf(cursor)) > kRowStep) break;
    }
    return candidate < 0 ? cursor : candidate;
  }

  void nextPage() {
    // On the last page no later entry starts a page, so nothing changes.
    for (size_t e = entryOf(cursor) + 1; e < grid.entries.size(); ++e)
      if (grid.startsPage(e)) {
        showPage(e);
        cursor = firstCellOfPage(e);
        return;
      }
  }

  void previousPage() {
    const size_t page = grid.pageOf(entryOf(cursor));
    if (page == 0) return;
    // Entry page - 1 is the last one of the page before. With pages starting at entries 0 and 12,
    // a cursor in entry 14 gives page 12, and pageOf(11) gives 0.
    const size_t previous = grid.pageOf(page - 1);
    showPage(previous);
    cursor = firstCellOfPage(previous);
  }

  void toggle() {
    RegisterCell& c = grid.cells[size_t(cursor)];
    // The cursor can rest on a fixed cell when its page has no editable one.
    if (!c.editable) return;
    c.set = !c.set;
    image.modified = true;
    drawCellDigit(c);
    // Stepping on lets repeated key presses work through successive bits.
    moveTo(right());
  }

  // Only an entry whose editable bits differ from the table is written, as
  // its cells give it (bits outside the mask cleared); every other entry
  // keeps its bytes, bits outside the mask and high bytes included.
  void writeBack() const {
    const std::span<uint8_t> seg = systemSegmentBytes(image);
    for (size_t e = 0; e < grid.entries.size(); ++e) {
      uint16_t value = 0, editableBits = 0;
      for (int i = 0; i < kCellsPerEntry; ++i) {
        const RegisterCell& c = grid.cells[e * kCellsPerEntry + size_t(i)];
        const uint16_t bit = uint16_t(1u << (15 - i));
        if (c.editable) editableBits = uint16_t(editableBits | bit);
        if (c.editable && c.set) value = uint16_t(value | bit);
      }
      // With value C5 and mask F0 the untouched cells give C0, equal to C5 & F0, and the entry is
      // skipped. Setting bit 4 gives D0, which is stored. A bit toggled twice compares equal
      // again.
      if (value == (grid.entries[e].value & editableBits)) continue;
      storeRegisterValue(seg, grid.start, e, value);
    }
  }
};

}  // namespace

const RegisterCell& RegisterGrid::firstShownCell(size_t e) const {
  return cells[e * kCellsPerEntry + ((entries[e].flags & 1) ? 0 : 8)];
}

bool RegisterGrid::startsPage(size_t e) const {
  // No page numbers are stored: the layout returns to the origin only when a page is full, so the
  // position alone tells.
  const RegisterCell& first = firstShownCell(e);
  return first.x == x0 && first.y == y0;
}

size_t RegisterGrid::pageOf(size_t e) const {
  while (e > 0 && !startsPage(e)) --e;
  return e;
}

RegisterGrid layoutRegisterGrid(ByteView segment, int start, int end, int x0, int y0) {
  RegisterGrid g;
  g.start = start;
  g.x0 = x0;
  g.y0 = y0;
  g.entries = readRegisterEntries(segment, start, end);
  int x = x0, y = y0;
  for (const RegisterBitsEntry& entry : g.entries) {
    const bool wide = entry.flags & 1;
    const int width = wide ? 16 : 8;
    // A row holds two 16-bit entries (16 + 1 + 16 = 33 columns) or five 8-bit ones (44 columns); a
    // further one would pass column 45.
    if (x + width > x0 + kRowWidth) {
      x = x0;
      // From y0 = 6 the rows run 6, 9, .. 21, and after 21 the next page starts at 6 again.
      y = y == y0 + kRowStep * (kPageRows - 1) ? y0 : y + kRowStep;
    }
    for (int i = 0; i < kCellsPerEntry; ++i) {
      const int bit = 15 - i;
      RegisterCell c;
      c.x = x;
      c.y = y;
      // The upper eight cells of an 8-bit entry do not advance x. They are still pushed, because
      // cell numbers are computed as 16 per entry.
      if (wide || bit < 8) {
        c.editable = (entry.mask >> bit) & 1;
        // A fixed bit is set whatever its value, so the screen shows that it is fixed and not what
        // it holds.
        c.set = c.editable ? ((entry.value >> bit) & 1) != 0 : true;
        ++x;
      }
      g.cells.push_back(c);
    }
    ++x;
  }
  return g;
}

void drawRegisterPage(const RegisterGrid& grid, size_t firstEntry) {
  for (int r = 0; r < kGridLinePairs; ++r)
    for (int x = 22; x <= 65; ++x) {
      putCharAt(modeColour(6), x, gridIndexRow(r), ' ');
      putCharAt(modeColour(4), x, gridValueRow(r), ' ');
    }
  for (size_t e = firstEntry; e < grid.entries.size(); ++e) {
    if (e > firstEntry && grid.startsPage(e)) break;
    const RegisterBitsEntry& entry = grid.entries[e];
    const RegisterCell& first = grid.firstShownCell(e);
    char index[8];
    if (entry.flags & 2) std::snprintf(index, sizeof index, "%04X", unsigned(entry.index));
    else std::snprintf(index, sizeof index, "%02X", unsigned(entry.index & 0xFF));
    putStringAt(15, first.x, first.y - 1, index);
    for (int i = 0; i < kCellsPerEntry; ++i) drawCellDigit(grid.cells[e * kCellsPerEntry + size_t(i)]);
  }
}

int editRegisterBits(ImageState& image, int start, int end, int x0, int y0) {
  BitEditor ed(image);
  ed.grid = layoutRegisterGrid(systemSegmentView(image), start, end, x0, y0);
  drawRegisterPage(ed.grid, 0);
  // An empty table leaves the cursor at -1, and then only Esc and Tab have an effect.
  if (ed.cellCount() > 0) ed.cursor = ed.firstCellOfPage(0);
  for (;;) {
    if (ed.cursor >= 0) showCursorCell(ed.columnOf(ed.cursor), ed.rowOf(ed.cursor));
    int key = readKey();
    int scan = -1;
    if (isKeyPrefix(key)) scan = readKey();
    if (key == kKeyEsc || key == kKeyTab) {
      if (ed.cursor >= 0) showPlainCell(ed.columnOf(ed.cursor), ed.rowOf(ed.cursor));
      if (key == kKeyTab) return kRegisterBitsNextTable;
      ed.writeBack();
      return kRegisterBitsWritten;
    }
    if (ed.cursor < 0) continue;
    // Scan codes are negated so that one switch can hold them beside character codes with the same
    // numbers.
    switch (scan < 0 ? key : -scan) {
      case kKeyEnter:
      case ' ':
      case '+':
      case '-': ed.toggle(); break;
      case -kScanRight: ed.moveTo(ed.right()); break;
      case -kScanLeft:
      case kKeyBackspace: ed.moveTo(ed.left()); break;
      case -kScanDown: ed.moveTo(ed.vertical(1)); break;
      case -kScanUp: ed.moveTo(ed.vertical(-1)); break;
      case -kScanPgDn: ed.nextPage(); break;
      case -kScanPgUp: ed.previousPage(); break;
      default: break;
    }
  }
}
