/*
 * Draws a framed box on the console and keeps two copies of the whole 80 by 25 screen to remove it
 * or bring it back. open() copies the screen beneath before it paints, and close() writes that
 * copy back. deactivate() dims the frame and then copies the screen; reactivate() writes that copy
 * back and brightens the frame. Both copies cover everything, so restoring one also wipes out
 * whatever was drawn outside the box since it was taken.
 */
#include "tui/window.h"

TextWindow::TextWindow(const char* titleText, int l, int t, int r, int b, int bg, int frame,
                       int text)
    : left(l & 0xFF), top(t & 0xFF), right(r & 0xFF), bottom(b & 0xFF), background(bg),
      frameColour(frame), textColour(text), title(titleText ? titleText : "") {
  if (monochromeMode()) {
    background = 0;
    frameColour = 15;
    textColour = 15;
  }
}

// Bright colours lose their brightness (12 gives 4), 8 goes to black, 7 to 8, and 0 to 6 stay.
int shadowForeground(int f) {
  if (f > 8) return f - 8;
  if (f == 8) return 0;
  if (f == 7) return 8;
  return f;
}

void TextWindow::drawShadow() {
  const int dark = shadowForeground(textAttribute() & 0x0F);
  for (int x = left + 1; x <= right + 1; ++x) {
    setCellBackground(0, x, bottom + 1);
    setCellForeground(dark, x, bottom + 1);
  }
  for (int y = top + 1; y <= bottom; ++y) {
    // Background black, foreground that of T: the same as a background of 0.
    setCellBackground(0, right + 1, y);
    setCellForeground(dark, right + 1, y);
  }
}

void TextWindow::open(int reopen) {
  if (reopen) closed = 0;
  frameColour = 15;
  // Copied only while no copy is held, so opening again without close() does not replace the
  // original screen with the window itself.
  if (!screenSaved) {
    readRect(1, 1, 80, 25, underSnapshot.data());
    screenSaved = 1;
  }
  if (!closed) {
    clearRect(0, left, top, right, bottom);
    drawShadow();
    for (int x = left; x <= right; ++x) {
      putCharAt(frameColour, x, top, '_');
      putCharAt(frameColour, x, bottom, '_');
    }
    for (int y = top; y <= bottom; ++y) {
      putCharAt(frameColour, left, y, '|');
      putCharAt(frameColour, right, y, '|');
    }
    putCharAt(frameColour, left, top, ' ');
    putCharAt(frameColour, right, top, ' ');
    putCharAt(frameColour, left, bottom, '|');
    putCharAt(frameColour, right, bottom, '|');
    putStringAt(0x37, left + 2, top, title);
  }
  active = 1;
}

void TextWindow::close() {
  if (screenSaved != 1) return;
  writeRect(1, 1, 80, 25, underSnapshot.data());
  screenSaved = 0;
  closed = 1;
}

void TextWindow::colourFrame(int colour) {
  setRectForeground(colour, left, top, right, top);
  setRectForeground(colour, left, bottom, right, bottom);
  setRectForeground(colour, left, top, left, bottom);
  setRectForeground(colour, right, top, right, bottom);
  putStringAt(colour, left + 2, top, title);
}

void TextWindow::deactivate() {
  if (active != 1) return;
  // Only the cells are dimmed, 15 to 7; frameColour keeps the bright value that reactivate()
  // needs.
  if (frameColour >= 8) colourFrame(frameColour - 8);
  readRect(1, 1, 80, 25, activeSnapshot.data());
  activeSnapshotTaken = true;
  active = 0;
}

void TextWindow::reactivate() {
  if (active == 0 && activeSnapshotTaken) {
    writeRect(1, 1, 80, 25, activeSnapshot.data());
    drawShadow();
  }
  active = 1;
  if (frameColour >= 8) colourFrame(frameColour);
}
