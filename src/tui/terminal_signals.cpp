// The signals: the terminal given back on those that end the program, and
// the resize signal turned into a wake-up of the key wait.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "base/signals.h"
#include "tui/terminal_console.h"
#include "tui/terminal_restore.h"

namespace terminal_internal {

RestoreData restore;
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t resizePending = 0;

void quickRestore() {
  if (!restore.active) return;
  restore.active = 0;
  writeAll(restore.ttyFd, restore.reset, restore.resetLength);
  ::tcsetattr(restore.ttyFd, TCSANOW, &restore.savedModes);
  releaseCapturedOutput();
}

namespace {

struct sigaction previousWinch;

void onWinch(int) {
  const int savedErrno = errno;
  resizePending = 1;
  if (wakePipe[1] >= 0) {
    const char c = 'w';
    (void)!::write(wakePipe[1], &c, 1);
  }
  errno = savedErrno;
}

}  // namespace

void installSignalHandlers() {
  addSignalCleanup(SignalCleanup::Terminal, quickRestore,
                   {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL});
  struct sigaction winch {};
  winch.sa_handler = onWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &previousWinch);
}

void removeSignalHandlers() {
  removeSignalCleanup(SignalCleanup::Terminal);
  ::sigaction(SIGWINCH, &previousWinch, nullptr);
}

void TerminalConsole::terminalLost() {
  // Nobody is left to answer: give back what can be given back and end as a
  // hang-up ends a program, through the handlers in place (which pass it on
  // to the default end).
  shutdown();
  struct sigaction now {};
  if (::sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) {
    ::raise(SIGHUP);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGHUP, &dfl, nullptr);
  ::raise(SIGHUP);
  std::_Exit(129);
}

}  // namespace terminal_internal
