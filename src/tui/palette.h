// How the 16 console colours reach a terminal.  The screens were designed
// for the DOS palette; a terminal's own 16 colours differ from it (xterm's
// light grey is #E5E5E5, on which white text cannot be read), so where the
// terminal can show them the DOS colours are used: as the nearest colours
// of the 256-colour palette, or by redefining the terminal's 16 colours
// when it can change colours and put them back.
#pragma once

#include <cstdint>

#include "base/picture.h"  // Rgb, kVgaTextColours

// Console colour n (0 black .. 7 light grey, 8 dark grey .. 15 white) as
// the DOS text mode shows it.
inline constexpr const Rgb (&kDosPalette)[16] = kVgaTextColours;

enum class ColourMode {
  DosNearest256,  // the DOS colours as the nearest of colours 16..255
  DosRedefined,   // the terminal's colours 0..15 redefined to the DOS ones
  Terminal16,     // the terminal's own 16 colours
  EightBold,      // 8 colours; a bright foreground is drawn bold
  Monochrome,     // reverse video for a non-black background, bold for bright
};

// What the terminal offers, as terminfo and ncurses tell it.
struct TerminalColours {
  bool hasColours = false;
  int colours = 0;            // COLORS
  int pairs = 0;              // COLOR_PAIRS
  bool canChange = false;     // can_change_color()
  bool canRestore = false;    // the description has orig_colors (oc)
};

// The mode for a terminal.  forced is TARVEX6_COLORS ("16": the terminal's
// own colours; other values are not acted on), noColor is NO_COLOR (any
// non-empty value: monochrome); either may be null.
ColourMode chooseColourMode(const TerminalColours& terminal, const char* forced, const char* noColor);

// The RGB value of colour index 16..255 of the 256-colour palette (the
// 6 x 6 x 6 cube, then 24 greys); 0..15 are the terminal's own.
Rgb xterm256Colour(int index);
// The index 16..255 nearest to a colour (least squared distance; the
// terminal's own 0..15 are never taken).
int nearest256(Rgb colour);
// xterm's own 16 colours: what a terminal's colours 0..15 are taken to be
// where the real ones are not known (most terminals' are as close to each
// other: white on light grey is unreadable in all of them).
inline constexpr Rgb kXtermPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xEE}, {0x00, 0xCD, 0x00}, {0x00, 0xCD, 0xCD},
    {0xCD, 0x00, 0x00}, {0xCD, 0x00, 0xCD}, {0xCD, 0xCD, 0x00}, {0xE5, 0xE5, 0xE5},
    {0x7F, 0x7F, 0x7F}, {0x5C, 0x5C, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF}};

// The colour console colour n is shown in as a foreground (or, with
// background, as a background) in a mode: the 256-colour palette's nearest
// of the DOS colour, the DOS colour itself, or the terminal's colour as
// kXtermPalette has it (with 8 colours a bright foreground is bold, which
// terminals show bright, and a background loses its intensity).
Rgb shownColour(ColourMode mode, int n, bool background = false);

// Least contrast of text against its background.
inline constexpr double kLeastTextContrast = 2.0;
// The foreground a cell of colours fg on bg is drawn with in a colour mode:
// fg itself when it stands out from bg by at least kLeastTextContrast as
// shownColour shows them, else fg with its intensity bit flipped (the same
// hue: light red hot keys on light grey become red) when that does, else
// black or white, whichever stands out more.  The screens hold a few pairs
// that even the DOS palette shows barely or not at all (light grey on cyan
// titles, light red on light grey hot keys), and the terminal's own colours
// more (white on light grey bars).  Monochrome keeps fg, and so does a pair
// of one colour (fg == bg): such a glyph is hidden on purpose.
int readableForeground(ColourMode mode, int fg, int bg);

// How a cell of character ch and attribute attr is drawn in a colour mode.
// A glyph whose foreground and background are the same colour is hidden on
// purpose (the BIOS information draws the unused group numbers so): it is
// drawn as a blank in its colours, in every mode, and no readability rule
// brings it out.  A blank keeps its colours; any other glyph is drawn with
// readableForeground.
struct DrawnCell {
  bool blank;   // shows no foreground (a blank, or hidden)
  bool hidden;  // a glyph drawn as a blank
  int fg, bg;
};
DrawnCell drawnCell(ColourMode mode, uint8_t ch, uint8_t attr);

// WCAG contrast ratio of two colours, 1 (same) to 21 (black and white).
double contrastRatio(Rgb a, Rgb b);
