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
#include "image/chain.h"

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

// The chain facts and their status are the module chain's (image/chain.h);
// this name stays for the callers that only want the measurement.
using ChainFacts = ModuleChain;

// Start of the chain for a size class, or -1 when no system module header
// stands on a 64 KB boundary.
long findChainStart(ByteView image, int8_t sizeClass, bool bbssFlag, SpinnerHook spinner = {});
// The whole measurement: readModuleChain.
ChainFacts measureModuleChain(ByteView image, int8_t sizeClass, SpinnerHook spinner = {});
