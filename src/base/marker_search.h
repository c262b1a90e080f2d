// The one marker search over image bytes: forward (the first occurrence) or
// backward (the last one), with or without regard to case, inside a range,
// stepping a spinner as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_view.h"
#include "base/spinner.h"

enum class MarkerCase { Exact, Ignore };

struct MarkerSearch {
  size_t first = 0;                 // lowest offset the marker may start at
  size_t end = ByteView::npos;      // the marker lies wholly before this offset (and inside the bytes)
  MarkerCase markerCase = MarkerCase::Exact;
  bool lastOne = false;             // the last occurrence instead of the first
};

// Offset of the marker, or -1.  The window moves on by one byte when it
// holds a byte of the marker and by the marker's length otherwise, so no
// occurrence is stepped over.  A forward search steps the spinner once per
// window it looks at; a backward one never does.
long findMarkerIn(ByteView bytes, std::string_view marker, const MarkerSearch& search, SpinnerHook spinner = {});
