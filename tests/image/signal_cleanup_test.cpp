// The one installer of the handlers for the signals that end the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/signals.h"
#include "test_support.h"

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

namespace {

// A file with a second name is written in place; a signal that comes
// while it is written is taken after the sync, with the new content whole
// (here shorter than the old: a cut left undone would show).
TEST(SignalCleanup, AnEndSignalDuringAWriteInPlaceComesAfterTheSync) {
  TempDir dir;
  const std::string path = dir.file("IMG.BIN");
  ASSERT_TRUE(writeFileBytes(path, std::vector<uint8_t>(0x8000, 0x11)));
  ASSERT_EQ(::link(path.c_str(), dir.file("OTHER.BIN").c_str()), 0);
  const std::vector<uint8_t> next(0x4000, 0x22);
  EXPECT_EXIT(
      {
        replaceStepHook = [](ReplaceStep step) {
          if (step == ReplaceStep::InPlaceWritten) ::raise(SIGTERM);
        };
        ReplaceOptions options;
        options.inPlaceAllowed = true;
        (void)replaceFile(path, next, options);
        say("after");
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "^$");
  EXPECT_EQ(readFileBytes(path), next);
}

// At the start of a command, the private directories of this user whose
// process is gone are removed; those of running processes and other names
// stay.
TEST(SignalCleanup, PrivateDirectoriesOfEndedProcessesAreRemovedAtTheStart) {
  TempDir tmp;
  const CommandResult ended = runCommand("sh -c 'echo $$'");
  ASSERT_EQ(ended.status, 0);
  const std::string gone = tmp.file("tarvex6-" + std::to_string(std::stol(ended.output)) + "-AbC123");
  const std::string running = tmp.file("tarvex6-" + std::to_string(::getpid()) + "-AbC123");
  const std::string other = tmp.file("tarvex6-test.AbC123");
  for (const std::string& d : {gone, running, other}) {
    ASSERT_TRUE(std::filesystem::create_directory(d));
    ASSERT_TRUE(writeFileBytes(d + "/original.bin", {1, 2, 3}));
  }
  for (const char* program : {"tarvex6-report", "tarvex6-modules", "tarvex6"}) {
    SCOPED_TRACE(program);
    ASSERT_TRUE(std::filesystem::create_directory(gone) || std::filesystem::exists(gone));
    ASSERT_TRUE(writeFileBytes(gone + "/original.bin", {1, 2, 3}));
    const CommandResult r =
        runCommand("TMPDIR=" + shellQuote(tmp.path()) + " " + shellQuote(builtProgram(program)) + " --version");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(running + "/original.bin"));
    EXPECT_TRUE(std::filesystem::exists(other + "/original.bin"));
  }
}

}  // namespace
