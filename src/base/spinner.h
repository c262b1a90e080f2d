// A spinner hook: long searches and builds step it; the screen layer hands
// the steps on to a box, tests and tools pass none.
#pragma once

#include <algorithm>
#include <cstddef>

// Steps of a spinner, counted here and handed on in batches (a search steps
// once per window, and most steps only count).
struct SpinnerCounter {
  void (*advance)(void* context, int steps) = nullptr;
  void* context = nullptr;
  int pending = 0;
  void flush() {
    if (pending > 0 && advance) advance(context, pending);
    pending = 0;
  }
};
// A step of a spinner, or nothing.
struct SpinnerHook {
  static constexpr int kBatch = 64;
  SpinnerCounter* counter = nullptr;
  void step() const {
    if (counter && ++counter->pending >= kBatch) counter->flush();
  }
  void steps(size_t n) const {
    if (!counter) return;
    counter->pending += int(std::min<size_t>(n, 1u << 20));
    if (counter->pending >= kBatch) counter->flush();
  }
};
