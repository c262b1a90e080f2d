// The terminal back end's state for giving the terminal back from anywhere,
// a signal's cleanup included, and the parts that give it back: the held
// output, the signals and the resize wake-up.  Inside the back end only.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>

namespace terminal_internal {

constexpr char kPasteOn[] = "\x1b[?2004h";
constexpr char kPasteOff[] = "\x1b[?2004l";

// What the signal handlers need to give the terminal back: plain data,
// written before the handlers are installed.
struct RestoreData {
  volatile sig_atomic_t active = 0;
  int ttyFd = -1;
  termios savedModes{};
  char reset[512] = {};  // paste mode off, attributes off, cursor on, main screen
  size_t resetLength = 0;
  int savedStdout = -1;
  int savedStderr = -1;
  int captureFd = -1;
};
extern RestoreData restore;

// The pipe SIGWINCH writes to, so a wait for a key wakes up, and its flag.
extern int wakePipe[2];
extern volatile sig_atomic_t resizePending;

// Writes all of p (short writes and EINTR go on).  Async-signal-safe.
void writeAll(int fd, const char* p, size_t n);

// Holds standard output and standard error in an unnamed temporary file
// while they are the terminal the screen is on.
void captureTerminalOutput();
// Puts standard output and standard error back and writes out what was
// held while the screen was up.  Async-signal-safe.
void releaseCapturedOutput();

// The terminal given back with nothing but async-signal-safe calls.
void quickRestore();
// The terminal's cleanup step for the signals that end the program, and the
// resize handler.
void installSignalHandlers();
void removeSignalHandlers();

}  // namespace terminal_internal
