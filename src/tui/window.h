// Framed text window with title, drop shadow and two whole-screen snapshots:
// the screen from before it opened (put back by close) and the screen at
// deactivate (put back by reactivate).
#pragma once

#include <string>

#include "tui/console.h"

class TextWindow {
 public:
  TextWindow(const char* title, int left, int top, int right, int bottom, int background,
             int frameColour, int textColour);
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  void open(int reopen);
  void close();
  void deactivate();
  void reactivate();

  int left, top, right, bottom;
  ScreenBuffer activeSnapshot{};
  int background;
  int frameColour;
  int textColour;
  int screenSaved = 0;
  std::string title;
  ScreenBuffer underSnapshot{};
  int active = 0;
  int closed = 0;
  bool activeSnapshotTaken = false;

 private:
  void drawShadow();
  void colourFrame(int colour);
};

// Foreground used for shadow cells when the text attribute's foreground is f.
int shadowForeground(int f);
