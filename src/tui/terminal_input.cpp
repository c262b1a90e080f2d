// Input: key bytes read straight from the terminal and decoded, the resize
// taken between them.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "tui/console.h"
#include "tui/keys.h"
#include "tui/terminal_console.h"
#include "tui/terminal_restore.h"

namespace terminal_internal {

// The flag is cleared before the pipe is drained, so a resize that arrives meanwhile sets it again
// and is taken next round.
void TerminalConsole::takeResize() {
  resizePending = 0;
  char drain[64];
  while (::read(wakePipe[0], drain, sizeof drain) > 0) {
  }
  winsize ws{};
  if (::ioctl(restore.ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  // Both are needed: the shadow makes draw() put every cell again, and clearok makes ncurses
  // repaint instead of sending only differences.
  shadowValid_ = false;
  clearok(curscr, TRUE);
  if (haveGrid_) draw();
  else if (LINES < kLeastRows || COLS < kDesignColumns) drawNotice();
}

// One round of input. It may add no key at all (a resize, EINTR, an unfinished sequence), so
// nextByte() calls it in a loop.
void TerminalConsole::pump(bool block) {
  using namespace std::chrono;
  if (resizePending) takeResize();
  std::string out;
  decoder_.setTyping(typingText());
  int wait = -1;
  if (const int ms = decoder_.waitMilliseconds(); ms > 0) {
    // Counts from the last byte read: with a limit of 25 ms and 10 ms gone, poll waits 15.
    const auto left = milliseconds(ms) - duration_cast<milliseconds>(steady_clock::now() - lastByte_);
    if (left.count() <= 0) {
      decoder_.onTimeout(out);
    } else {
      wait = int(left.count());
    }
  }
  if (out.empty()) {
    if (!block) wait = 0;
    pollfd fds[2] = {{restore.ttyFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, wait);
    if (n < 0) {
      if (errno != EINTR) terminalLost();
      return;
    }
    // With wait 0 (byteWaiting) an empty poll proves no timeout, so an unfinished sequence stays
    // with the decoder.
    if (n == 0 && wait > 0) decoder_.onTimeout(out);
    if (fds[1].revents & POLLIN) takeResize();
    // Tested before the hang-up flags, so bytes still readable are taken first.
    if (fds[0].revents & POLLIN) {
      unsigned char buf[256];
      const ssize_t got = ::read(restore.ttyFd, buf, sizeof buf);
      if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) decoder_.feed(buf[i], out);
        lastByte_ = steady_clock::now();
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        terminalLost();
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      terminalLost();
    }
  }
  for (char c : out) {
    if (tooSmall_) {
      // Keys for a screen nobody can see are dropped; X, Esc and Ctrl+C
      // end the program as Ctrl+C does.
      if (c == 3 || c == 'x' || c == 'X' || c == kKeyEsc) endFromNotice();
      continue;
    }
    keys_.push_back(uint8_t(c));
  }
}

void TerminalConsole::endFromNotice() {
  ::raise(SIGINT);
  // SIGINT ignored (a background job): end all the same.
  shutdown();
  // Status 130 (128 + 2), as shells report a death by SIGINT.
  std::exit(128 + SIGINT);
}

int TerminalConsole::nextByte() {
  // After shutdown() the descriptors are closed, so Esc is returned at once instead of waiting.
  if (!open_) return kKeyEsc;
  while (keys_.empty()) pump(true);
  const int b = keys_.front();
  keys_.pop_front();
  return b;
}

bool TerminalConsole::byteWaiting() {
  if (!open_) return false;
  if (keys_.empty()) pump(false);
  return !keys_.empty();
}

}  // namespace terminal_internal
