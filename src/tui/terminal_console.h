// The terminal console of the back end, its parts spread over the files of
// their concern: opening and closing (terminal.cpp), drawing
// (terminal_draw.cpp), input (terminal_input.cpp), signals and resize
// (terminal_signals.cpp), output held while the screen is up
// (terminal_capture.cpp).  Inside the back end only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "tui/console.h"
#include "tui/keydecode.h"
#include "tui/palette.h"
#include "tui/terminal_restore.h"

// Last: the curses headers define short macro names.
#include <curses.h>

namespace terminal_internal {

constexpr int kDesignColumns = 80;
constexpr int kDesignRows = 25;
// A terminal one row short (80 x 24, the default of most terminals) shows
// the screen's rows 2 to 25; the title row's text goes to the window title.
constexpr int kLeastRows = kDesignRows - 1;

// One screen update in one write().  ncurses writes its buffer out at
// every cursor jump (its mvcur flushes), so an update would leave in tens of
// write() calls and a terminal could show it half drawn.  While a batch is
// open the descriptor ncurses writes to is a memory file; at its end the
// terminal is put back under that descriptor and what was gathered goes out
// at once.  Without a memory file ncurses writes to the terminal directly.
class OutputBatch {
 public:
  // outFd: the descriptor of the stream ncurses was given.
  void setup(int outFd);
  void begin();
  void end();
  // Also ends a batch still open: what follows goes to the terminal.
  void release();

 private:
  int outFd_ = -1;
  int memoryFd_ = -1;
  int terminalFd_ = -1;  // the terminal, kept while outFd_ is the memory file
  int depth_ = 0;
  bool active_ = false;  // outFd_ is the memory file
  std::vector<char> pending_;
};

// The colour number a console colour is drawn with in a mode, and the DOS
// colour number (bit 0 blue, bit 2 red) as the terminal's (bit 0 red).
short terminalColour(int dos);
short modeColour(ColourMode mode, int dos);

class TerminalConsole : public ConsoleBackend {
 public:
  TerminalConsole(SCREEN* screen, FILE* in, FILE* out, bool utf8, TerminalFamily family)
      : screen_(screen), in_(in), out_(out), utf8_(utf8), decoder_(family, utf8) {}
  ~TerminalConsole() override { shutdown(); }

  void setup();
  void show(const ConsoleGrid& grid) override;
  int nextByte() override;
  bool byteWaiting() override;
  void shutdown() override;

 private:
  void draw();
  void drawNotice();
  // The first screen row drawn: 1, or 2 on a terminal of kLeastRows rows.
  int firstRow() const { return LINES < kDesignRows ? 2 : 1; }
  void showTitle();
  void endFromNotice();
  struct Batch {  // an update's output in one write()
    explicit Batch(OutputBatch& b) : batch(b) { batch.begin(); }
    ~Batch() { batch.end(); }
    OutputBatch& batch;
  };
  void putCell(int x, int y, const Cell& c);
  void pump(bool block);
  void takeResize();
  void terminalLost();
  int pairFor(int fg, int bg);

  SCREEN* screen_;
  FILE* in_;
  FILE* out_;
  bool utf8_;
  KeyDecoder decoder_;
  ColourMode colours_ = ColourMode::Monochrome;
  bool pairReady_[257] = {};
  std::deque<uint8_t> keys_;
  std::chrono::steady_clock::time_point lastByte_{};
  ConsoleGrid last_{};
  bool haveGrid_ = false;
  Cell shadow_[kDesignRows][kDesignColumns]{};
  bool shadowValid_ = false;
  bool tooSmall_ = false;
  int cursorShown_ = -1;
  // How the window title is set: "tsl" and "fsl" of the description, or
  // xterm's OSC 2 where it names itself XT; empty: no title.
  std::string titleStart_, titleEnd_;
  std::string titleShown_;
  bool open_ = true;
  OutputBatch batch_;
};

// The console on the screen, for the exit hook.
extern TerminalConsole* liveConsole;

}  // namespace terminal_internal
