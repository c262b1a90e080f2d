/*
 * Draws the frame parts that the table editors share and recolours single cells as the cursor
 * comes and goes. Cursor and label colours pass through modeColour to suit the display mode.
 */
#include "editors/editor_frame.h"

#include "tui/console.h"

// Bytes 07 and 0F switch the colour; 18 to 1B lie above the switching range and are printed as
// characters.
const std::string kEditorStatusLine = std::string("\x18\x19\x1A\x1B") + "\x07" + "-Move Cursor " +
                                      "\x0F" + " ESC" + "\x07" + "-Abort " + "\x0F" + " ENTER" +
                                      "\x07" + "-Modify Value " + "\x0F" + " +-" + "\x07" +
                                      "-Change Option";

void showEditorStatusLine(const ScreenContext& screen) { screen.showStatusLine(15, kEditorStatusLine); }

void showCursorCell(int x, int y) {
  setCellBackground(modeColour(4, 7), x, y);
  setCellForeground(modeColour(14, 0), x, y);
}

void showPlainCell(int x, int y) {
  setCellBackground(modeColour(3, 0), x, y);
  setCellForeground(15, x, y);
}

void drawGridLabels() {
  for (int k = 0; k < kGridLinePairs; ++k) {
    putStringAt(modeColour(6), 16, gridIndexRow(k), "INDEX ");
    putStringAt(modeColour(4), 16, gridValueRow(k), " DATA ");
  }
}

void drawGridRules() {
  // Stopping before the last pair keeps row 22, the window's bottom edge, free of stars.
  for (int k = 0; k + 1 < kGridLinePairs; ++k)
    for (int x = 14; x <= 67; ++x) putCharAt(15, x, gridValueRow(k) + 1, '*');
}
