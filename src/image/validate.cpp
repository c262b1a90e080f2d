#include "image/validate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/marker_search.h"
#include "image/layout.h"
#include "lzh/lzh.h"


long findFeatureMarker(ByteView image) {
  // Backward, any case; the search gives up when its window reaches the
  // start of the file, so a marker at offset 0 is not found.
  return findMarkerIn(image, layout::kMrbMarker, MarkerSearch{1, image.size(), MarkerCase::Ignore, true});
}

FeatureLevel checkFeatureLevelOf(ByteView image) {
  const long at = findFeatureMarker(image);
  if (at < 0) return FeatureLevel::RecordMissing;
  const auto level = image.u8(size_t(at) + layout::kMrbMarker.size());
  return !level || *level <= layout::kMaxFeatureLevel ? FeatureLevel::Accepted : FeatureLevel::Newer;
}

bool featureLevelAccepted(ByteView image) { return checkFeatureLevelOf(image) == FeatureLevel::Accepted; }

long findMarker(ByteView image, std::string_view marker, size_t first, size_t end, SpinnerHook spinner) {
  // The window is read up to end, exclusive of it: a marker must end before
  // end - 1.  A first offset at or past end searches to the end of the file.
  const size_t last = first < end ? end - 1 : ByteView::npos;
  return findMarkerIn(image, marker, MarkerSearch{first, last, MarkerCase::Ignore, false}, spinner);
}

BbssRecord findBbssRecord(ByteView image, int8_t sizeClass, SpinnerHook spinner) {
  BbssRecord r;
  if (sizeClass < 1) return r;
  const size_t first = size_t(sizeClass - 1) * layout::kSizeUnit;
  const size_t end = size_t(sizeClass) * layout::kSizeUnit - 1;
  r.offset = findMarker(image, layout::kBbssMarker, first, end, spinner);
  if (r.offset < 0) return r;  // no record: no flag, no limit
  const size_t b = size_t(r.offset);
  r.flag = image.u8or(b + layout::kBbssFlagOffset, 0) == layout::kBbssFlagValue;
  r.limit = image.u16be(b + layout::kBbssLimit).value_or(0);
  return r;
}

long findChainStart(ByteView image, int8_t sizeClass, bool bbssFlag, SpinnerHook spinner) {
  if (sizeClass == 1) return 0;
  if (sizeClass == 2) return bbssFlag ? 0 : long(layout::kSizeUnit);
  for (size_t off = 0; off <= image.size(); off += layout::kChainAlignment) {
    spinner.step();
    if (image.matches(off + layout::kHdrMethod, layout::kLhMarker) &&
        image.u16le(off + layout::kHdrType) == layout::kTypeSystem)
      return long(off);
  }
  return -1;
}

ChainFacts measureModuleChain(ByteView image, int8_t sizeClass, SpinnerHook spinner) {
  return readModuleChain(image, sizeClass, spinner);
}
