// Boxes that ask for a line of text, and the two line editors behind them.
// Every editor and box returns what the user chose: the text taken with
// Enter, or std::nullopt when the edit was cancelled.  That is the one test
// a caller makes for "cancelled"; what an empty or blank text means is the
// caller's own matter.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tui/window.h"

// The fields take printable characters only: control bytes (Tab, Ctrl+G,
// ...) never reach a text.  A character the keyboard could not give as a
// code page 437 byte (kScanRefusedCharacter) is refused with this message.
inline constexpr char kRefusedCharacterText[] = "!! This character is not in code page 437 !!";
// Whether a key byte is a character a field takes: printable ASCII, and
// with glyphs the code page 437 characters 128..255 as well.
bool isFieldCharacter(int key, bool glyphs);

struct LineFieldOptions {
  // The field takes code page 437 characters above 127 (names), not only
  // ASCII.
  bool glyphs = false;
  // The initial text is a proposal, as for ScrollingFieldOptions.
  bool proposed = false;
};
// Longest field of editLine and InputBox.
inline constexpr int kMaxLineField = 80;

// Fixed-length field of `length` cells (at most kMaxLineField) at (x, y).
// Insert mode at the start; Ins toggles.  initialText may be null.  On Enter
// the text loses one trailing space, and the result is
//   std::nullopt   cancelled: Esc, or Enter on a text of one space;
//   " "            the entry is blank: Enter on an empty field, on a text
//                  that starts with a space, or at the start of a full field;
//   the text       otherwise (at most `length` characters, none a zero).
std::optional<std::string> editLine(int fieldBackground, int fieldForeground, int x, int y, int length,
                                    const char* initialText, const LineFieldOptions& options = {});
// Longest text of a scrolling field: a whole path (PATH_MAX less its zero).
inline constexpr int kMaxScrollingText = 4095;

// Field of visibleWidth cells at (x, y) over a text of up to maxLength (at
// most kMaxScrollingText) characters that scrolls sideways; characters 174
// and 175 at (x - 1, y) and (x + visibleWidth, y) show text beyond the left
// or right.  A full text takes no more characters in insert mode (the rest
// of a paste is dropped).  The text on Enter (empty when the field is),
// std::nullopt on Esc.
struct ScrollingFieldOptions {
  // The initial text is a proposal: it is shown selected, and a character
  // typed first replaces it (Backspace or Del first empties the field; a
  // cursor key keeps the text).
  bool proposed = false;
  // Told the text's length when the field is drawn and after every key.
  std::function<void(int length)> onLength;
};
std::optional<std::string> editScrollingText(int fieldForeground, int x, int y, int visibleWidth, int maxLength,
                                             const std::string& initialText,
                                             const ScrollingFieldOptions& options = {});

class InputBox {
 public:
  InputBox(const char* title, int left, int top, int right, int bottom, int background,
           int frameColour, int textColour, int fieldBackground, int fieldForeground,
           const char* prompt, int length, const char* initialText);

  // Opens the window and prints the prompt; the field starts after it.
  void open(int reopen);
  // Runs editLine on the field and gives its result.
  std::optional<std::string> edit();

  void close() { window.close(); }

  TextWindow window;
  int fieldBackground;
  int fieldForeground;
  std::string prompt;
  int length;
  int fieldX = 0;
  int fieldY = 0;
  std::string initialText;
  LineFieldOptions options;  // for editLine
};

class ScrollingInputBox {
 public:
  ScrollingInputBox(const char* title, int left, int top, int right, int bottom, int background,
                    int frameColour, int textColour, int fieldBackground, int fieldForeground,
                    const char* prompt, int visibleWidth, int maxLength, const char* initialText);

  void open(int reopen);
  // Runs editScrollingText on the field and gives its result: the whole
  // text, or std::nullopt on Esc.
  std::optional<std::string> edit();

  void close() { window.close(); }

  TextWindow window;
  int fieldBackground;
  int fieldForeground;
  std::string prompt;
  int maxLength;  // up to kMaxScrollingText
  int visibleWidth;
  int fieldX = 0;
  int fieldY = 0;
  std::string initialText;
  bool proposed = false;  // initialText is a proposal (ScrollingFieldOptions)
  // Shown at the right of the bottom frame while the text has maxLength
  // characters; none when null.
  const char* fullNote = nullptr;
};

// The "Edit" box of the editors and the setup screens: an InputBox at
// (x, y)-(x + length + 3, y + 2), widened to x + 7 for fields of up to 4
// characters, with an empty prompt and `text` as the initial field.  Opens,
// edits and closes; the result is editLine's.
// glyphs as for LineFieldOptions.  A note, when given, is shown on the row under the
// box (over it at the foot of the screen) while the box is open.
std::optional<std::string> editNameBox(const char* text, int x, int y, int length, bool glyphs = false, const char* note = nullptr);
