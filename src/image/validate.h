// Image validation and the module chain: the feature-level record, the boot
// block record, the start of the module chain and its length: pure functions
// over the image bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_view.h"
#include "base/spinner.h"
#include "image/chain_facts.h"

// Offset of the last "*MRB*" (any case) found by the backward search, or -1.
long findFeatureMarker(ByteView image);
enum class FeatureLevel { Accepted, RecordMissing, Newer };
// Accepted when the marker is there and its feature level byte (absent at
// the end of the file) is at most 2.
FeatureLevel checkFeatureLevelOf(ByteView image);
// True when the image may be edited (checkFeatureLevelOf gives Accepted).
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

enum class ChainStatus {
  Measured,
  NotCompressed,
  BootBlockNotFound,
  ModulePastEnd,      // a module's sizes run past the end of the file
  NextModuleNotFound  // behind a module lies neither a module header nor erased flash
};

struct ChainFacts : ImageChainFacts {
  ChainStatus status = ChainStatus::NotCompressed;
  uint32_t badModuleOffset = 0;  // the module of ModulePastEnd / NextModuleNotFound
};
// The bytes the system module at the chain start takes in the image, from
// its entry length h + c + 3: one byte more, and at least 64 KB, as a short
// one is padded with 0xFF up to 0xFFFF bytes and followed by its sum byte.
// The module behind it begins there, for the length walk and the search by
// type alike.
uint64_t systemModuleSpan(uint64_t entryLength);

// Start of the chain for a size class, or -1 when no system module header
// stands on a 64 KB boundary.
long findChainStart(ByteView image, int8_t sizeClass, bool bbssFlag, SpinnerHook spinner = {});
// The whole measurement: boot block record, chain start, system module
// length, the length walk and the boot block offset behind the chain.  The
// walk goes from header to header: a module whose sizes run past the end of
// the file, or after which the walk meets neither a header ("-lh?-") nor
// six bytes of erased flash, stops it with that module's offset, as the
// modules behind it could not be found (nor kept by a save).
ChainFacts measureModuleChain(ByteView image, int8_t sizeClass, SpinnerHook spinner = {});
