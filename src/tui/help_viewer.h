// The help viewer (a marked-up text in a framed window with a scroll bar) and
// the help and About commands.
//
// Markup of a help text: backslash + 0x01 ends a line; backslash + digit
// draws what follows in light grey, backslash + A..F in white; backslash +
// any other byte is skipped.  Every other byte is a character; a line also
// ends after the window's width of characters.
#pragma once

#include <string>
#include <vector>

#include "tui/window.h"

// The keyboard summary shown by the help command.
extern const std::string kHelpText;

class HelpViewer {
 public:
  HelpViewer(const char* title, int left, int top, int right, int bottom, int background,
             int frameColour, int textColour);

  // Copies the text and splits it into lines.  1, or 0 when out of memory.
  int setText(const std::string& text);
  // Opens the window and draws the scroll bar (if any) and the first lines.
  void open(int reopen);
  // Home, Up, PgUp, End, Down, PgDn (scan codes) move the view and redraw;
  // nothing at all when the text fits the window.
  void scroll(int scanCode);

  void close() { window.close(); }

  TextWindow window;
  std::string helpText;
  int hasScrollBar = 0;
  int trackLength;
  int topLine = 0;
  int lineCount = 0;
  std::vector<int> lineStarts;

 private:
  int visibleRows() const { return window.bottom - window.top - 1; }
  int lineWidth() const { return window.right - window.left - 3 - hasScrollBar; }
  int barColour() const { return window.textColour == 0 ? 15 : window.textColour; }
  void drawLines(int start, bool fill);
};

// Opens the viewer, scrolls it with the scroll keys until Esc and closes it.
void runHelpViewer(HelpViewer& viewer);
// The help command: the keyboard summary in the " Help Content " window,
// paged with the cursor keys until Esc.
void showHelpContent();
// The About command: program name and version; closes on any key.
void showAboutBox();
