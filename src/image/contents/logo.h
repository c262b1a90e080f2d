// The logos a BIOS shows at power-on, in the two forms their modules hold
// (the small logo beside the power-on text, type 0x4002, and the full-screen
// picture, type 0x4000):
//
// - Bitmap: a 4-byte signature, width and height as 16-bit words, then the
//   rows from the top, each as four planes of width / 8 bytes (plane 0 holds
//   bit 0 of the colour index, the leftmost pixel in the top bit), then
//   "RGB " and 16 palette entries of red, green and blue, 0 to 63 each.
//   8 + width * height / 2 + 52 bytes in all.
// - Cells: width and height in cells of 8 x 14 pixels (a byte each), one
//   attribute byte per cell (foreground in the low four bits, background in
//   the high four, of the 16 VGA text colours), then 14 bytes per cell, a
//   pixel row each with the leftmost pixel in the top bit, cells in rows.
//   Bytes behind the cells are kept as they are.
//
// The form is told by the structure (sizes and the "RGB " mark), never by
// the signature, which is kept as loaded.  Module content is outside input:
// every size and offset is checked against it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/picture.h"

enum class LogoForm { None, Bitmap, Cells };

inline constexpr uint32_t kLogoCellWidth = 8;
inline constexpr uint32_t kLogoCellHeight = 14;
inline constexpr size_t kBitmapHeaderSize = 8;     // signature, width, height
inline constexpr size_t kBitmapPaletteSize = 52;   // "RGB " and 16 x 3 bytes
inline constexpr size_t kCellHeaderSize = 2;       // width and height in cells
inline constexpr size_t kLogoColours = 16;

struct LogoShape {
  LogoForm form = LogoForm::None;
  uint32_t width = 0, height = 0;         // in pixels
  uint32_t cellsWide = 0, cellsHigh = 0;  // the cell form
  size_t trailing = 0;                    // bytes behind the cells
};

// The form and size of a logo, or LogoForm::None.
LogoShape logoShape(ByteView content);

// Lines for a listing: the form, the size in pixels (and cells), the colours
// shown; one line for content that is neither form.
std::vector<std::string> describeLogo(ByteView content);

// A palette value of 0 to 63 in 8 bits (0 to 255 in even steps, rounded).
uint8_t paletteLevel(uint8_t sixBits);
// The nearest palette value of an 8-bit level.
uint8_t sixBitLevel(uint8_t eightBits);

// The logo as the BIOS shows it: the bitmap's palette indexes and its 16
// palette entries in 8 bits, or the cells' pixels as indexes into the VGA
// text colours.  Empty (0 x 0) when the content is neither form.
IndexedPicture logoPicture(ByteView content);

enum class LogoRefusal {
  None,
  NotALogo,        // the content is neither form
  WrongSize,       // the picture is not the logo's width and height
  TooManyColours,  // a bitmap: more than 16 colours (colours)
  CellColours,     // a cell with more than two colours (cellX, cellY, colours)
  NotVgaColour,    // a cell with a colour that is not a VGA text colour (cellX, cellY, colour)
};

struct LogoImport {
  LogoRefusal refusal = LogoRefusal::None;
  size_t colours = 0;
  uint32_t cellX = 0, cellY = 0;
  Rgb colour;
  std::vector<uint8_t> content;  // the new module content when refusal is None
};

// The module content with the picture put in, in the form and size of
// `content`.  A bitmap takes at most 16 colours; palette entries that keep
// their colour and pixels whose colour stays keep their bytes, new colours
// go into the entries no pixel uses any more.  A cell takes at most two VGA
// text colours; a cell that looks as before keeps its bytes, and one that
// changes keeps its foreground or background where it can.  So the picture
// logoPicture gives comes back as exactly the bytes it came from.
LogoImport importLogo(ByteView content, const Picture& picture);
