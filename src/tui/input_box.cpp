#include "tui/input_box.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tui/keys.h"
#include "tui/message_dialog.h"

namespace {

// Null gives an empty text. strnlen looks at no more than maxLength bytes, so a longer or
// unterminated text is cut there.
std::string copyText(const char* text, int maxLength) {
  if (!text) return {};
  return std::string(text, strnlen(text, size_t(maxLength)));
}

// Removes the character at p of the first n bytes of buf; the cell after the
// new end becomes a space, so the redraw wipes the old last character.
void removeAt(char* buf, int& n, int p) {
  // Needs p < n. "abcd" with p = 1 becomes "acd " and n drops to 3.
  std::memmove(buf + p, buf + p + 1, size_t(n - p - 1));
  buf[n - 1] = ' ';
  --n;
}

// Prompt row of both boxes: text attribute frame colour on background, the
// prompt at (left + 2, top + 1); the field starts where the cursor stops.
void printPrompt(const TextWindow& w, const std::string& prompt, int& fieldX, int& fieldY) {
  setTextForeground(w.frameColour);
  setTextBackground(w.background);
  gotoXY(w.left + 2, w.top + 1);
  // Byte by byte and unsigned, so a % prints as itself and code page 437 bytes stay in 128..255.
  for (unsigned char c : prompt) consolePutChar(c);
  fieldX = cursorColumn();
  fieldY = cursorRow();
}

// editLine's result of Enter over the text `text` of the field, the cursor at p.
std::optional<std::string> lineResult(std::string text, int p, int length) {
  const std::string blank = " ";
  if (p == 0 && int(text.size()) == length) return blank;
  if (text.empty()) return blank;
  if (text.back() == ' ') text.pop_back();
  if (text.empty()) return std::nullopt;  // a text of one space: nothing usable
  if (text[0] == ' ') return blank;
  return text;
}

void refuseCharacter() { MessageDialog::show("MESSAGE", kRefusedCharacterText, 0); }

// Puts a cell back as it was: character and whole attribute.
void restoreCell(int x, int y, const Cell& c) {
  const int saved = textAttribute();
  setTextAttribute(c.attr);
  setCellBackground((c.attr >> 4) & 0x0F, x, y);
  putCharAt(c.attr & 0x0F, x, y, c.ch);
  setTextAttribute(saved);
}

}  // namespace

bool isFieldCharacter(int key, bool glyphs) { return (key >= 32 && key <= 126) || (glyphs && key >= 128 && key <= 255); }

std::optional<std::string> editLine(int fieldBackground, int fieldForeground, int x, int y, int length,
                                    const char* initialText, const LineFieldOptions& options) {
  const TypingText typing;
  const bool glyphs = options.glyphs;
  length = std::clamp(length, 1, kMaxLineField);
  setRectBackground(fieldBackground, x, y, x + length - 1, y);
  // The field's characters; a zero after the last one ends what is drawn.
  char buffer[kMaxLineField + 1] = {};
  // A longer initial text than the field is cut to the field.
  const std::string initial = copyText(initialText, length);
  std::memcpy(buffer, initial.data(), initial.size());
  for (int i = 0; i < length; ++i)
    putCharAt(fieldForeground, x + i, y, i < int(initial.size()) ? uint8_t(initial[size_t(i)]) : ' ');

  int n = int(initial.size());
  int p = n;
  // A proposed text is shown selected (black on light grey) until a key
  // either replaces it or keeps it.
  bool selected = options.proposed && n > 0;
  if (selected) {
    setRectBackground(7, x, y, x + n - 1, y);
    setRectForeground(0, x, y, x + n - 1, y);
  }
  bool insert = true;
  for (;;) {
    gotoXY(p == length ? x + length - 1 : x + p, y);
    const int key = readKey();
    const int scan = isKeyPrefix(key) ? readKey() : -1;
    if (selected && key != kKeyEnter && key != kKeyEsc && scan != kScanRefusedCharacter) {
      const bool typed = scan < 0 && isFieldCharacter(key, glyphs);
      const bool replaced = typed || key == kKeyBackspace || scan == kScanDel;
      if (!replaced && scan < 0) continue;  // a control byte changes nothing
      selected = false;
      setRectBackground(fieldBackground, x, y, x + length - 1, y);
      if (replaced) {
        // The proposal goes (blanks, so the redraw wipes it); a character
        // typed is the first of the new text.
        std::memset(buffer, ' ', size_t(n));
        n = p = 0;
        if (!typed) {
          putStringAt(fieldForeground, x, y, buffer);
          continue;
        }
      }
    }
    if (scan >= 0) {
      switch (scan) {
        case kScanIns:
          insert = !insert;
          break;
        case kScanLeft:
          if (p > 0) p = std::max(0, p == length ? p - 2 : p - 1);
          break;
        case kScanRight:
          if (p < n) ++p;
          break;
        case kScanHome:
          p = 0;
          break;
        case kScanEnd:
          p = n == length ? n - 1 : n;
          break;
        case kScanDel:
          if (p < n) {
            removeAt(buffer, n, p);
          } else if (p == n && n == length) {
            removeAt(buffer, n, n - 1);
            --p;
          }
          break;
        case kScanRefusedCharacter:
          refuseCharacter();
          break;
        default:
          break;
      }
    } else if (isFieldCharacter(key, glyphs)) {
      const char c = char(key);
      if (n == length && p < n) {
        if (insert) std::memmove(buffer + p + 1, buffer + p, size_t(n - p - 1));
        buffer[p++] = c;
      } else if (n < length && p <= n) {
        if (insert) {
          std::memmove(buffer + p + 1, buffer + p, size_t(n - p));
          ++n;
        } else if (p == n) {
          ++n;
        }
        buffer[p++] = c;
      } else {
        buffer[length - 1] = c;
      }
    } else if (key == kKeyBackspace) {
      if (n > 0 && p > 0) removeAt(buffer, n, --p);
    } else if (key == kKeyEsc) {
      return std::nullopt;
    } else if (key == kKeyEnter) {
      break;
    }
    buffer[length] = '\0';
    putStringAt(fieldForeground, x, y, buffer);
  }

  return lineResult(std::string(buffer, size_t(n)), p, length);
}

std::optional<std::string> editScrollingText(int fieldForeground, int x, int y, int visibleWidth, int maxLength,
                                             const std::string& initialText, const ScrollingFieldOptions& options) {
  const TypingText typing;
  const int M = std::clamp(maxLength, 1, kMaxScrollingText);
  const int W = std::clamp(visibleWidth, 1, M);
  std::vector<char> buffer(size_t(M) + 1, '\0');
  char* const text = buffer.data();
  const std::string initial = initialText.substr(0, std::min(initialText.size(), size_t(M)));
  std::memcpy(text, initial.data(), initial.size());
  int n = int(initial.size());
  // The highest cursor position: after the text, or on its last character
  // once the text is full.
  auto last = [&] { return n < M ? n : M - 1; };

  setRectBackground(0, x, y, x + W - 1, y);
  int t = 0, g = 0;
  auto drawIndicators = [&] {
    putCharAt(15, x - 1, y, t > 0 ? 174 : ' ');
    putCharAt(15, x + W, y, last() > t + W - 1 ? 175 : ' ');
  };
  // A proposed text is shown selected (black on light grey) until a key
  // either replaces it or keeps it.
  bool selected = options.proposed && n > 0;
  auto drawField = [&] {
    for (int i = 0; i < W; ++i) {
      const bool marked = selected && t + i < n;
      setCellBackground(marked ? 7 : 0, x + i, y);
      putCharAt(marked ? 0 : fieldForeground, x + i, y, t + i < n ? uint8_t(text[t + i]) : ' ');
    }
    gotoXY(x + g, y);
    if (options.onLength) options.onLength(n);
  };
  if (n < W) {
    g = n;
  } else {
    g = W - 1;
    t = last() - W + 1;
    drawIndicators();
  }
  drawField();

  bool insert = true;
  for (;;) {
    const int key = readKey();
    const int scan = isKeyPrefix(key) ? readKey() : -1;
    if (scan == kScanRefusedCharacter) {
      refuseCharacter();
      drawField();
      continue;
    }
    if (selected && key != kKeyEnter && key != kKeyEsc) {
      const bool typed = scan < 0 && isFieldCharacter(key, true);
      const bool replaced = typed || key == kKeyBackspace || scan == kScanDel;
      if (!replaced && scan < 0) continue;  // a control byte changes nothing
      selected = false;
      if (replaced) {
        // The proposal goes; a character typed is the first of the new text.
        std::memset(text, 0, size_t(M) + 1);
        n = t = g = 0;
        drawIndicators();
        if (!typed) {
          drawField();
          continue;
        }
      }
    }
    const int p = t + g;
    if (scan >= 0) {
      const int u = last();
      switch (scan) {
        case kScanHome:
          t = g = 0;
          break;
        case kScanCtrlHome:
          g = 0;
          break;
        case kScanLeft:
          if (g > 0) --g;
          else if (t > 0) --t;
          break;
        case kScanRight:
          if (p < u && ++g == W) {
            g = W - 1;
            ++t;
          }
          break;
        case kScanEnd:
          if (u < W) {
            t = 0;
            g = u;
          } else {
            g = W - 1;
            t = u - W + 1;
          }
          break;
        case kScanCtrlEnd:
          if (u < W) g = u;
          else if (t + W - 1 < u) g = W - 1;
          else g = u - t;
          break;
        case kScanIns:
          insert = !insert;
          break;
        case kScanDel:
          if (p < u) {
            std::memmove(text + p, text + p + 1, size_t(n - p));
            --n;
          }
          break;
        default:
          break;
      }
    } else if (key == kKeyBackspace) {
      if (p > 0) {
        if (n == M && p == last()) {
          text[M - 1] = '\0';
        } else {
          std::memmove(text + p - 1, text + p, size_t(n - p + 1));
          if (g > 0) --g;
          else if (t > 0) --t;
        }
        --n;
      }
    } else if (key == kKeyEnter) {
      return std::string(text, size_t(n));
    } else if (key == kKeyEsc) {
      return std::nullopt;
    } else if (isFieldCharacter(key, true)) {
      // A full text takes no more characters in insert mode: a paste keeps
      // its first ones (the fixed fields keep pushing the last one out).
      if (insert && n == M) continue;
      const int u = last();
      const char c = char(key);
      const bool overwriteInside = !insert && p < u;
      if (insert) {
        const int keep = n == M ? M - 1 - p : n - p;  // characters moved right
        std::memmove(text + p + 1, text + p, size_t(keep));
        text[p] = c;
      } else {
        text[p] = c;
      }
      if (overwriteInside) {
        if (++g == W) {
          g = W - 1;
          ++t;
        }
      } else {
        n = std::min(n + 1, M);
        ++g;
        if (g == W) {
          g = W - 1;
          if (n < M) ++t;
        }
      }
      text[n] = '\0';
    }
    drawIndicators();
    drawField();
  }
}

InputBox::InputBox(const char* title, int left, int top, int right, int bottom, int background,
                   int frameColour, int textColour, int fieldBg, int fieldFg, const char* promptText,
                   int fieldLength, const char* initial)
    : window(title, left, top, right, bottom, background, frameColour, textColour),
      fieldBackground(fieldBg), fieldForeground(fieldFg), prompt(promptText ? promptText : ""),
      length(std::clamp(fieldLength, 1, kMaxLineField)), initialText(copyText(initial, length)) {}

void InputBox::open(int reopen) {
  window.open(reopen);
  printPrompt(window, prompt, fieldX, fieldY);
}

std::optional<std::string> InputBox::edit() {
  return editLine(fieldBackground, fieldForeground, fieldX, fieldY, length, initialText.c_str(), options);
}

// visibleWidth and initialText use the clamped maxLength, so it must be declared before both.
ScrollingInputBox::ScrollingInputBox(const char* title, int left, int top, int right, int bottom,
                                     int background, int frameColour, int textColour, int fieldBg,
                                     int fieldFg, const char* promptText, int width, int maxLen,
                                     const char* initial)
    : window(title, left, top, right, bottom, background, frameColour, textColour),
      fieldBackground(fieldBg), fieldForeground(fieldFg), prompt(promptText ? promptText : ""),
      maxLength(std::clamp(maxLen, 1, kMaxScrollingText)), visibleWidth(std::clamp(width, 1, maxLength)),
      initialText(copyText(initial, maxLength)) {}

void ScrollingInputBox::open(int reopen) {
  window.open(reopen);
  printPrompt(window, prompt, fieldX, fieldY);
}

std::optional<std::string> ScrollingInputBox::edit() {
  ScrollingFieldOptions options;
  options.proposed = proposed;
  std::vector<Cell> under;  // the frame cells the note covers
  const int noteLength = fullNote ? int(std::strlen(fullNote)) : 0;
  const int noteX = window.right - 1 - noteLength;
  if (noteLength > 0 && noteX > window.left) {
    for (int i = 0; i < noteLength; ++i) under.push_back(cellAt(noteX + i, window.bottom));
    options.onLength = [&](int length) {
      if (length >= maxLength) putStringAt(4, noteX, window.bottom, fullNote);
      else
        for (int i = 0; i < noteLength; ++i) restoreCell(noteX + i, window.bottom, under[size_t(i)]);
    };
  }
  return editScrollingText(fieldForeground, fieldX, fieldY, visibleWidth, maxLength, initialText, options);
}

std::optional<std::string> editNameBox(const char* text, int x, int y, int length, bool glyphs, const char* note) {
  const int right = length <= 4 ? x + 7 : x + length + 3;
  InputBox box("Edit", x, y, right, y + 2, 7, 0, 0, 0, 10, "", length, text);
  box.options.glyphs = glyphs;
  box.open(0);
  if (note && *note) {
    // White on red under the box, or over it when the box is at the foot.
    const int row = y + 3 <= 24 ? y + 3 : y - 1;
    const int noteX = std::min(x, std::max(1, 79 - int(std::strlen(note)) - 2));
    const int saved = textAttribute();
    setTextAttribute(0x4F);
    gotoXY(noteX, row);
    consolePrint(" %s ", note);
    setTextAttribute(saved);
  }
  std::optional<std::string> result = box.edit();
  box.close();
  return result;
}
