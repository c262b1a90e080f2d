#include "base/signals.h"

#include <signal.h>

#include <cerrno>

namespace {

// Every signal a step may be registered for.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalSlots = 65;
constexpr int kStepCount = int(SignalCleanup::Terminal) + 1;

struct Step {
  void (*run)() = nullptr;
  bool on[kSignalSlots] = {};
  volatile sig_atomic_t registered = 0;
};
Step steps[kStepCount];

int users[kSignalSlots] = {};           // steps registered for the signal
bool taken[kSignalSlots] = {};          // our handler is in place
struct sigaction earlier[kSignalSlots];  // the action before it

bool isCrash(int signal) {
  return signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

void onEndSignal(int signal) {
  const int saved = errno;
  for (const Step& step : steps)
    if (step.registered && step.on[signal] && step.run) step.run();
  // A crash ends as a crash, whatever handler was there before (a
  // sanitizer's, say); the other signals go on to their earlier action.
  struct sigaction next = earlier[signal];
  if (isCrash(signal)) {
    next = {};
    next.sa_handler = SIG_DFL;
    sigemptyset(&next.sa_mask);
  }
  ::sigaction(signal, &next, nullptr);
  taken[signal] = false;
  errno = saved;
  // Delivered when this handler returns; a crash signal also comes again
  // from the faulting instruction.
  ::raise(signal);
}

void take(int signal) {
  if (::sigaction(signal, nullptr, &earlier[signal]) != 0 || earlier[signal].sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndSignals) sigaddset(&action.sa_mask, s);
  taken[signal] = ::sigaction(signal, &action, nullptr) == 0;
}

void giveBack(int signal) {
  struct sigaction now {};
  if (taken[signal] && ::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == onEndSignal)
    ::sigaction(signal, &earlier[signal], nullptr);
  taken[signal] = false;
}

void removeLocked(Step& step) {
  step.registered = 0;
  for (int s = 0; s < kSignalSlots; ++s) {
    if (!step.on[s]) continue;
    step.on[s] = false;
    if (--users[s] == 0) giveBack(s);
  }
}

}  // namespace

EndSignalsBlocked::EndSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndSignals) sigaddset(&set, s);
  ::sigprocmask(SIG_BLOCK, &set, &old_);
}

EndSignalsBlocked::~EndSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

void addSignalCleanup(SignalCleanup which, void (*run)(), std::initializer_list<int> signals) {
  const EndSignalsBlocked blocked;
  Step& step = steps[int(which)];
  removeLocked(step);
  step.run = run;
  for (int s : signals) {
    if (s <= 0 || s >= kSignalSlots || step.on[s]) continue;
    step.on[s] = true;
    if (users[s]++ == 0) take(s);
  }
  step.registered = 1;
}

void removeSignalCleanup(SignalCleanup which) {
  const EndSignalsBlocked blocked;
  removeLocked(steps[int(which)]);
}

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }
