// The one set of handlers for the signals that end the program.  Each part
// that leaves something to clean up (a temporary file of a replace, the
// private work directory, the terminal in screen mode) registers a step;
// on such a signal the handler runs the registered steps in the fixed order
// of SignalCleanup and then goes on to the action the signal had before the
// handler took it (the default end); a crash signal (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL) always gets the default action, so it ends as a
// crash.  A signal ignored when a step is registered (nohup) stays ignored.
#pragma once

#include <csignal>
#include <initializer_list>

// The steps, in the order they run.
enum class SignalCleanup { TemporaryFile, WorkDirectory, Terminal };

// Registers (or replaces) step: run is called, with nothing but
// async-signal-safe calls, on each of signals.  It must cope with being
// called when there is nothing to clean up.
void addSignalCleanup(SignalCleanup step, void (*run)(), std::initializer_list<int> signals);
// Takes step out; a signal no step needs any more gets its earlier action
// back, unless another handler was put in place of ours since.
void removeSignalCleanup(SignalCleanup step);

// Every signal a step is registered for held back while it lives: the data a
// step reads is then seen whole or not at all.
class EndSignalsBlocked {
 public:
  EndSignalsBlocked();
  ~EndSignalsBlocked();
  EndSignalsBlocked(const EndSignalsBlocked&) = delete;
  EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// SIGXFSZ ignored from now on: a write past the file size limit (ulimit -f)
// then fails with EFBIG like any write error, instead of ending the program
// with a file half written.  A child the program starts would need the
// default back before its exec; there is none.
void ignoreFileSizeSignal();
