// The bit grid of the chipset register tables: every 7-byte entry of a table
// (flags, register index, mask, value) is a row of bit cells; the bits the
// mask lets the BIOS set can be toggled, the others are shown as fixed.
#pragma once

#include <cstdint>
#include <vector>

#include "base/byte_view.h"
#include "image/image_state.h"
#include "image/segment_tables.h"

inline constexpr int kCellsPerEntry = 16;

// One bit position of an entry.  editable: the mask bit is 1; set: the value
// bit of an editable cell, for a fixed cell the mark that it is shown.  A
// cell with neither is one of the 8 empty cells in front of an 8-bit entry.
struct RegisterCell {
  int x = 0, y = 0;
  bool editable = false;
  bool set = false;
  bool shown() const { return editable || set; }
};

struct RegisterGrid {
  int start = 0;  // segment offset of entry 0
  int x0 = 22, y0 = 6;
  std::vector<RegisterBitsEntry> entries;
  std::vector<RegisterCell> cells;  // 16 per entry, from bit 15 down
  // The cell of entry e's highest real bit (bit 15, or bit 7 of an 8-bit entry).
  const RegisterCell& firstShownCell(size_t e) const;
  // Whether entry e begins a page (its first shown cell is at the origin).
  bool startsPage(size_t e) const;
  // The first entry of the page that holds entry e.
  size_t pageOf(size_t e) const;
};

// The entries from start up to end that lie wholly inside the segment (none
// when end is below start), laid out from (x0, y0): rows of at most 45
// columns three screen rows apart, six rows to a page.
RegisterGrid layoutRegisterGrid(ByteView segment, int start, int end, int x0 = 22, int y0 = 6);

// Runs the grid editor on the table from start to end of the image's system
// segment.  Escape writes the
// value of every entry whose cells were changed back into the system segment
// (bits outside the mask cleared; the other entries are left as they are)
// and gives 1; Tab gives 9 and writes nothing.
inline constexpr int kRegisterBitsWritten = 1;
inline constexpr int kRegisterBitsNextTable = 9;
int editRegisterBits(ImageState& image, int start, int end, int x0 = 22, int y0 = 6);

// Draws the page that begins with entry firstEntry.
void drawRegisterPage(const RegisterGrid& grid, size_t firstEntry);
