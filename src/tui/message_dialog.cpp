/*
 * Opens a box, blocks for one key, closes the box and reports whether that key was the expected
 * answer.
 */
#include "tui/message_dialog.h"

#include <cstring>

MessageDialog::MessageDialog(const char* title, const char* text, int left, int top, int right,
                             int bottom)
    : box(title, left, top, right, bottom, 4, 14, 15, text) {}

bool MessageDialog::showAt(const char* title, const char* text, int left, int top, int right,
                          int bottom, int answerKey) {
  MessageDialog dialog(title, text, left, top, right, bottom);
  dialog.box.open();
  int key = readWholeKey();
  if (key > 90) key -= 32;
  // Both keys are folded alike, so 'y' (121) and 'Y' (89) match either way round.
  if (answerKey > 90) answerKey -= 32;
  dialog.box.close();
  return key == answerKey;
}

bool MessageDialog::show(const char* title, const char* text, int answerKey) {
  const int length = text ? int(std::strlen(text)) : 0;
  // Ten characters give columns 33 to 46; null text counts as length 0.
  const int left = 38 - length / 2;
  return showAt(title, text, left, 11, left + length + 3, 13, answerKey);
}
