// One-line message and question boxes: a framed window with a title and a
// text that waits for one key.
#pragma once

#include "tui/progress.h"

class MessageDialog {
 public:
  // A three-row window centred on column 38 (rows 11..13).  The answer:
  // true when the key pressed is answerKey (letters compared without regard
  // to case), false for any other key; with answerKey 0 the box is a notice
  // that any key closes.  An extended key is read whole (it answers no), so
  // its scan code does not reach the caller's next read.
  static bool show(const char* title, const char* text, int answerKey);
  // The same in the window given.
  static bool showAt(const char* title, const char* text, int left, int top, int right,
                    int bottom, int answerKey);

  MessageDialog(const char* title, const char* text, int left, int top, int right, int bottom);

  // The box is a StatusBox, whose first member is its TextWindow.
  StatusBox box;
};
