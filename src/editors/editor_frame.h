// Pieces shared by the table editors: the editor status line, the cursor cell colours, the colours
// that depend on the display mode and the INDEX / DATA grid frame of the
// register editors.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/byte_view.h"
#include "editors/screen_context.h"
#include "image/image_state.h"
#include "image/segment_tables.h"
#include "tui/window.h"

// Arrows-Move Cursor, ESC-Abort, ENTER-Modify Value, +- Change Option.
extern const std::string kEditorStatusLine;
void showEditorStatusLine(const ScreenContext& screen);

// The upper-case hexadecimal digit of the low 4 bits of v.
inline char hexDigit(int v) { return "0123456789ABCDEF"[v & 0x0F]; }

// The cursor cell: background 7 and foreground 0 (4 and 14 on a colour
// display).  A cell the cursor leaves: background 0 (3) and foreground 15.
void showCursorCell(int x, int y);
void showPlainCell(int x, int y);

// The window of the table editors: (14, 4)-(67, 22), colours 3, 15, 15.
struct EditorWindow {
  explicit EditorWindow(const char* title) : window(title, 14, 4, 67, 22, 3, 15, 15) {}
  TextWindow window;
};
// The six line pairs of the register grids: index lines on rows 5, 8, .., 20
// and value lines on rows 6, 9, .., 21.
inline constexpr int kGridLinePairs = 6;
inline int gridIndexRow(int pair) { return 5 + 3 * pair; }
inline int gridValueRow(int pair) { return 6 + 3 * pair; }
// "INDEX " (colour 6) and " DATA " (colour 4) at column 16 of every pair.
void drawGridLabels();
// Lines of '*' from column 14 to 67 between the pairs (rows 7, 10, .., 19).
void drawGridRules();
