// Boxes that show that work is going on: ProgressBox (a message and an
// animation of stars framed by a turning spinner, advanced by step()),
// StatusBox (a fixed message), and findTextWithSpinner (a marker search in a
// file with a one-character spinner on the screen).
#pragma once

#include <cstdio>
#include <string>

#include "tui/window.h"

// Animation frame k (0..11) of a ProgressBox.
std::string progressFrame(int k);

class ProgressBox {
 public:
  ProgressBox(const char* title, int left, int top, int right, int bottom, int background,
              int frameColour, int textColour, int spinnerColour, const char* message,
              int stepsPerFrame);

  // Opens the window and prints the message; the animation goes after it.
  void open(int reopen);
  // Counts a call; every stepsPerFrame-th call draws the next frame.
  void step();

  void close() { window.close(); }

  TextWindow window;
  std::string message;
  int calls = 0;
  int stepsPerFrame;
  int frameNumber = 0;
  int spinnerColour;
  int messageEndX = 0;
  int messageEndY = 0;
};

class StatusBox {
 public:
  StatusBox(const char* title, int left, int top, int right, int bottom, int background,
            int frameColour, int textColour, const char* message);

  // Opens the window (open(0)) and prints the message in its first row.
  void open();

  void close() { window.close(); }

  TextWindow window;
  std::string message;
};

// Searches `text` (compared without regard to case) in the file between the
// offsets `from` and `until`, turning a spinner at (spinnerX, spinnerY).  A
// non-empty label is printed first at the cursor as "label ... ".  Result:
// the offset where the text starts (the file is left just behind it), or -1
// when `until` is reached first, or the file ends or cannot be read before.
long findTextWithSpinner(std::FILE* file, const char* text, long from, long until,
                         const char* label, int spinnerX, int spinnerY);
