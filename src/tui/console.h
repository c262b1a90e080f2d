// Console cell primitives: an in-memory grid of character cells with DOS
// console semantics, shown on a terminal (or read back by tests) through a
// back end.  Coordinates are (column, row) from 0; the screens are designed
// for columns 1..80 and rows 1..25.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tui/keys.h"

inline constexpr int kConsoleColumns = 81;  // columns 0..80
inline constexpr int kConsoleRows = 26;     // rows 0..25
inline constexpr int kScreenWidth = 80;     // buffers of readRect/writeRect callers
inline constexpr int kScreenHeight = 25;

struct Cell {
  uint8_t ch = ' ';
  uint16_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A whole-screen cell buffer as the windows keep it (80 x 25, row-major).
using ScreenBuffer = std::array<Cell, kScreenWidth * kScreenHeight>;

struct ConsoleGrid {
  Cell cells[kConsoleRows][kConsoleColumns];
  int cursorX = 0;
  int cursorY = 0;
  uint16_t textAttribute = 0x07;  // T
};

// The one place behind an interface: where the grid is shown and keys come from.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Bring the visible screen up to date with the grid.
  virtual void show(const ConsoleGrid& grid) = 0;
  // Next key byte (DOS codes: 0 or 224 precede a scan code); waits for one.
  virtual int nextByte() = 0;
  // True when nextByte() would not wait.
  virtual bool byteWaiting() = 0;
  // Give the terminal back (end of program, fatal error, signal).
  virtual void shutdown() {}
};

// Installs the back end the primitives use (not owned).  With none installed,
// drawing still works on the grid and readKey returns Esc.
void setConsoleBackend(ConsoleBackend* backend);
ConsoleBackend* consoleBackend();
const ConsoleGrid& consoleGrid();
// Resets the grid to its start-up state (blank cells, T = 7, cursor at 0,0).
void resetConsoleGrid();
// Shows the grid now (the primitives only change the grid; reading a key or
// calling this brings the terminal up to date).
void refreshScreen();

// Cell primitives.
void setCellForeground(int colour, int x, int y);
void setCellBackground(int colour, int x, int y);
void setRectForeground(int colour, int left, int top, int right, int bottom);
void setRectBackground(int colour, int left, int top, int right, int bottom);
void putCharAt(int colour, int x, int y, int ch);
void putStringAt(int colour, int x, int y, const char* text);
void putStringAt(int colour, int x, int y, const std::string& text);
void clearRect(int colour, int left, int top, int right, int bottom);
void clearLine(int colour, int y);
void fillScreen(int colour, int ch);
void clearScreen();
void clearWorkArea();
void gotoXY(int x, int y);
int cursorColumn();
int cursorRow();
void setTextAttribute(int attribute);
void setTextForeground(int colour);
void setTextBackground(int colour);
int textAttribute();
void readRect(int left, int top, int right, int bottom, Cell* cells);
void writeRect(int left, int top, int right, int bottom, const Cell* cells);
Cell cellAt(int x, int y);

// Output at the cursor in attribute T, the cursor advancing (cprintf / putch).
void consolePutChar(int ch);
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Display mode: a video base address; 0xB0000000 means monochrome.
inline constexpr uint32_t kMonochromeVideoBase = 0xB0000000u;
extern uint32_t videoBase;
inline bool monochromeMode() { return videoBase == kMonochromeVideoBase; }

bool initVideo();

// Keyboard.
int readKey();
// One whole key: a key prefix and the scan code behind it read together.
KeyPress readKeyPress();
// One whole key for the windows that wait for any key: the scan code of an
// extended key (0 or 224 first) is read with it, so it cannot reach the next
// reader as a key of its own.  Returns the first byte.
int readWholeKey();
int keyWaiting();
// While one lives, text is typed into a field: the terminal then reads a
// character such as "ø" as itself, elsewhere as xterm's Alt+letter.
struct TypingText {
  TypingText();
  ~TypingText();
  TypingText(const TypingText&) = delete;
  TypingText& operator=(const TypingText&) = delete;
};
bool typingText();
