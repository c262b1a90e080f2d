// What a screen is handed besides the state it works on: the status line of
// the program it runs in.  A screen puts
// its own status line up; whoever started it puts its own back afterwards.
#pragma once

#include <string>

#include "tui/console.h"

struct ScreenContext {
  // Clears row 25 and writes the text from column 2, starting in the colour
  // given; bytes 1..15 of the text switch the colour.  Unset: no status line.
  void (*statusLine)(int colour, const std::string& text) = nullptr;

  void showStatusLine(int colour, const std::string& text) const {
    if (statusLine) statusLine(colour, text);
  }
};

// A colour given for the colour display; `monochrome` in monochrome mode.
inline int modeColour(int colour, int monochrome = 7) { return monochromeMode() ? monochrome : colour; }
