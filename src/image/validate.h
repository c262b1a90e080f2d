// Image validation and the module chain: the feature-level record, the boot
// block record, the start of the module chain and its length.  The decisions
// are pure functions over the image bytes; checkFeatureLevel and
// walkModuleChain add the boxes and fill the session state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/byte_view.h"
#include "image/chain_facts.h"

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
// The spinner of the static LOADING box; flushLoadingSpinner hands on the
// steps still counted.
SpinnerHook loadingSpinner();
void flushLoadingSpinner();

// Offset of the last "*MRB*" (any case) found by the backward search, or -1.
long findFeatureMarker(ByteView image);
// True when the image may be edited: the marker is there and its feature
// level byte (absent at the end of the file) is at most 2.
bool featureLevelAccepted(ByteView image);

// Forward search for marker (any case) from first; reaching end gives -1.
long findMarker(ByteView image, std::string_view marker, size_t first, size_t end,
                SpinnerHook spinner = {});

struct BbssRecord {
  long offset = -1;  // of the record in the last 128 KB, -1 = none
  bool flag = false;
  uint16_t limit = 0;
};
BbssRecord findBbssRecord(ByteView image, int8_t sizeClass, SpinnerHook spinner = {});

enum class ChainStatus { Measured, NotCompressed, BootBlockNotFound };

struct ChainFacts : ImageChainFacts {
  ChainStatus status = ChainStatus::NotCompressed;
};
// Start of the chain for a size class, or -1 when no system module header
// stands on a 64 KB boundary.
long findChainStart(ByteView image, int8_t sizeClass, bool bbssFlag, SpinnerHook spinner = {});
// The whole measurement: boot block record, chain start, system module
// length, the length walk and the boot block offset behind the chain.
ChainFacts measureModuleChain(ByteView image, int8_t sizeClass, SpinnerHook spinner = {});

// With the boxes.  checkFeatureLevel shows the WARNING box and waits for a
// key when it refuses.  walkModuleChain (session.sizeClass set) stores the
// facts in the session; a chain it cannot measure shows "MESSAGE" and gives
// false; a missing boot block ends the program.
bool checkFeatureLevel(ByteView image);
bool walkModuleChain(ByteView image, const std::string& path);
// The "*BBSS*" record into session.bbssFlag / bbssLimit; returns the flag.
bool readBbssRecord(ByteView image);
