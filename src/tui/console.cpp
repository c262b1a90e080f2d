#include "tui/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "tui/keys.h"

uint32_t videoBase = 0;

namespace {

ConsoleGrid grid;
ConsoleBackend* backend = nullptr;
int typingDepth = 0;

// Coordinates reach the console as unsigned bytes; cells off the grid are
// ignored as a real console ignores them.
Cell* cellPtr(int x, int y) {
  // Only the low byte counts, so x = 257 lands in column 1.
  x &= 0xFF;
  y &= 0xFF;
  if (x >= kConsoleColumns || y >= kConsoleRows) return nullptr;
  return &grid.cells[y][x];
}

}  // namespace

void setConsoleBackend(ConsoleBackend* b) { backend = b; }
ConsoleBackend* consoleBackend() { return backend; }
const ConsoleGrid& consoleGrid() { return grid; }

void resetConsoleGrid() { grid = ConsoleGrid{}; }

void refreshScreen() {
  if (backend) backend->show(grid);
}

void setCellForeground(int colour, int x, int y) {
  // Needs a colour of 0-15; higher bits would be ORed into the background nibble.
  if (Cell* c = cellPtr(x, y)) c->attr = uint16_t((c->attr & 0xFFF0) | (colour & 0xFF));
}

// Takes all but the background nibble from the current text attribute, not from the cell: with
// attribute 0x07, colour 1 gives 0x17 whatever foreground the cell had. So set the background
// first, then the foreground.
void setCellBackground(int colour, int x, int y) {
  if (Cell* c = cellPtr(x, y))
    c->attr = uint16_t((grid.textAttribute & 0xFF0F) | ((colour & 0xFF) << 4));
}

void setRectForeground(int colour, int left, int top, int right, int bottom) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) setCellForeground(colour, x, y);
}

void setRectBackground(int colour, int left, int top, int right, int bottom) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) setCellBackground(colour, x, y);
}

void putCharAt(int colour, int x, int y, int ch) {
  setCellForeground(colour, x, y);
  if (Cell* c = cellPtr(x, y)) c->ch = uint8_t(ch);
}

void putStringAt(int colour, int x, int y, const char* text) {
  // Text stops after column 78: from x = 70 at most 9 characters appear.
  for (int i = 0; text[i] != '\0' && x + i < 79; ++i) putCharAt(colour, x + i, y, uint8_t(text[i]));
}

void putStringAt(int colour, int x, int y, const std::string& text) {
  for (size_t i = 0; i < text.size() && x + int(i) < 79; ++i)
    putCharAt(colour, x + int(i), y, uint8_t(text[i]));
}

void clearRect(int colour, int left, int top, int right, int bottom) {
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (Cell* c = cellPtr(x, y)) {
        c->attr = uint16_t((grid.textAttribute & 0xFF0F) | ((colour & 0xFF) << 4));
        // Foreground and background end up the same colour: text attribute 0x07 with colour 1
        // gives 0x17, then 0x11.
        c->attr = uint16_t((c->attr & 0xFFF0) | (colour & 0xFF));
        c->ch = ' ';
      }
}

void clearLine(int colour, int y) {
  for (int x = 1; x <= 80; ++x) {
    setCellBackground(colour, x, y);
    setCellForeground(colour, x, y);
    if (Cell* c = cellPtr(x, y)) c->ch = ' ';
  }
}

void fillScreen(int colour, int ch) {
  for (int y = 1; y <= 25; ++y)
    for (int x = 1; x <= 80; ++x) putCharAt(colour, x, y, ch);
}

namespace {
void blankRows(int firstRow, int lastRow) {
  for (int y = firstRow; y <= lastRow; ++y)
    for (int x = 0; x <= 80; ++x) {
      // Indexed without cellPtr's check, so the grid needs at least 81 columns and lastRow + 1
      // rows.
      Cell& c = grid.cells[y][x];
      c.attr = uint16_t(grid.textAttribute & 0xFF00);
      c.ch = ' ';
    }
  gotoXY(0, 0);
}
}  // namespace

void clearScreen() { blankRows(0, 25); }
void clearWorkArea() { blankRows(4, 23); }

void gotoXY(int x, int y) {
  grid.cursorX = x & 0xFF;
  grid.cursorY = y & 0xFF;
}
int cursorColumn() { return grid.cursorX; }
int cursorRow() { return grid.cursorY; }

void setTextAttribute(int attribute) { grid.textAttribute = uint16_t(attribute); }
void setTextForeground(int colour) {
  grid.textAttribute = uint16_t((grid.textAttribute & 0xFFF0) | (colour & 0xFF));
}
void setTextBackground(int colour) {
  grid.textAttribute = uint16_t((grid.textAttribute & 0xFF0F) | ((colour & 0xFF) << 4));
}
int textAttribute() { return grid.textAttribute; }

// The buffer is (right - left + 1) x (bottom - top + 1) cells and screen cell
// (x, y) goes to buffer position (x, y): what does not fit is not copied.
void readRect(int left, int top, int right, int bottom, Cell* cells) {
  const int w = right - left + 1, h = bottom - top + 1;
  if (w <= 0 || h <= 0) return;
  for (int y = top; y <= bottom && y < h; ++y)
    for (int x = left; x <= right && x < w; ++x)
      if (const Cell* c = cellPtr(x, y)) cells[y * w + x] = *c;
}

// Indexes the buffer as readRect does, so pass the same rectangle that filled it; cells skipped
// there are skipped here.
void writeRect(int left, int top, int right, int bottom, const Cell* cells) {
  const int w = right - left + 1, h = bottom - top + 1;
  if (w <= 0 || h <= 0) return;
  for (int y = top; y <= bottom && y < h; ++y)
    for (int x = left; x <= right && x < w; ++x)
      if (Cell* c = cellPtr(x, y)) *c = cells[y * w + x];
}

Cell cellAt(int x, int y) {
  const Cell* c = cellPtr(x, y);
  return c ? *c : Cell{};
}

void consolePutChar(int ch) {
  ch &= 0xFF;
  if (ch == '\r') {
    grid.cursorX = 0;
    return;
  }
  // A line feed keeps the column; starting at the left edge takes a carriage return too.
  if (ch == '\n') {
    if (grid.cursorY < kConsoleRows - 1) ++grid.cursorY;
    return;
  }
  if (Cell* c = cellPtr(grid.cursorX, grid.cursorY)) {
    c->ch = uint8_t(ch);
    c->attr = grid.textAttribute;
  }
  // Past the last column the cursor wraps to the next row; on the last row it stays there, as
  // nothing scrolls.
  if (++grid.cursorX >= kConsoleColumns) {
    grid.cursorX = 0;
    if (grid.cursorY < kConsoleRows - 1) ++grid.cursorY;
  }
}

void consolePrint(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Output beyond 511 characters is cut.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  for (const char* p = text; *p; ++p) consolePutChar(uint8_t(*p));
}

bool initVideo() {
  videoBase = kMonochromeVideoBase;
  return true;
}

int readKey() {
  // With no backend no key can arrive, so Esc is returned instead of waiting.
  if (!backend) return kKeyEsc;
  backend->show(grid);
  return backend->nextByte() & 0xFF;
}

KeyPress readKeyPress() {
  KeyPress k;
  k.code = readKey();
  // An extended key comes as two bytes: the prefix, then the code kept here with scan set.
  if (isKeyPrefix(k.code)) {
    k.code = readKey();
    k.scan = true;
  }
  return k;
}

int readWholeKey() {
  const int key = readKey();
  // Discards the second byte, which the next read would otherwise take for a separate key; the
  // caller gets the prefix.
  if (isKeyPrefix(key)) readKey();
  return key;
}

int keyWaiting() { return backend && backend->byteWaiting() ? 1 : 0; }

TypingText::TypingText() { ++typingDepth; }
TypingText::~TypingText() { --typingDepth; }
bool typingText() { return typingDepth > 0; }
