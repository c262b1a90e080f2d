// The one installer of the handlers for the signals that end the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "base/signals.h"

namespace {

void say(const char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  (void)!::write(STDERR_FILENO, text, n);
}
void terminalStep() { say("terminal."); }
void tempStep() { say("temp,"); }
void directoryStep() { say("directory,"); }

// Registered in any order, the steps run in the fixed one; then the signal
// ends the process as it would have without them.
TEST(SignalCleanup, StepsRunInTheirOrderThenTheSignalEnds) {
  EXPECT_EXIT(
      {
        addSignalCleanup(SignalCleanup::Terminal, terminalStep, {SIGTERM, SIGQUIT});
        addSignalCleanup(SignalCleanup::TemporaryFile, tempStep, {SIGTERM});
        addSignalCleanup(SignalCleanup::WorkDirectory, directoryStep, {SIGQUIT});
        ::raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "^temp,terminal\\.$");
  EXPECT_EXIT(
      {
        addSignalCleanup(SignalCleanup::Terminal, terminalStep, {SIGTERM});
        addSignalCleanup(SignalCleanup::TemporaryFile, tempStep, {SIGTERM});
        removeSignalCleanup(SignalCleanup::TemporaryFile);
        ::raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "^terminal\\.$");
}

// A crash ends as a crash even where a handler of its own was there first.
TEST(SignalCleanup, CrashSignalEndsWithTheDefaultAction) {
  EXPECT_EXIT(
      {
        ::signal(SIGABRT, [](int) { std::_Exit(3); });
        addSignalCleanup(SignalCleanup::Terminal, terminalStep, {SIGABRT});
        ::raise(SIGABRT);
      },
      testing::KilledBySignal(SIGABRT), "^terminal\\.$");
}

// A signal ignored when a step asks for it stays ignored; one no step needs
// any more has its earlier action back.
TEST(SignalCleanup, IgnoredStaysIgnoredAndTheEarlierActionComesBack) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        addSignalCleanup(SignalCleanup::Terminal, terminalStep, {SIGHUP, SIGINT});
        ::raise(SIGHUP);
        removeSignalCleanup(SignalCleanup::Terminal);
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        std::_Exit(now.sa_handler == SIG_DFL ? 7 : 1);
      },
      testing::ExitedWithCode(7), "^$");
}

}  // namespace
