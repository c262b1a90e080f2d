#include "image/validate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/marker_search.h"
#include "image/layout.h"
#include "lzh/lzh.h"

namespace {

// Bytes past the end of the file read as erased flash.
uint8_t flashByte(ByteView v, uint64_t offset) { return offset < v.size() ? v.data()[offset] : 0xFF; }

}  // namespace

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

uint64_t systemModuleSpan(uint64_t entryLength) {
  return std::max<uint64_t>(entryLength + layout::kSystemModuleExtra, layout::kMinSystemModuleLength);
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
  ChainFacts f;
  const BbssRecord bbss = findBbssRecord(image, sizeClass, spinner);
  f.bbssFlag = bbss.flag;
  f.bbssLimit = bbss.limit;
  spinner.step();

  const long start = findChainStart(image, sizeClass, f.bbssFlag, spinner);
  if (start < 0) return f;
  f.chainStart = uint32_t(start);
  const size_t p = size_t(start);
  const auto entryLength = chainEntryLength(image, p);
  if (!entryLength || !image.matches(p + layout::kHdrMethod, layout::kLhMarker)) return f;
  // The system module (with its extra end byte) must lie inside the file.
  auto stopped = [&](ChainStatus status, uint64_t at) {
    f.status = status;
    f.badModuleOffset = uint32_t(at);
    return f;
  };
  if (*entryLength + layout::kSystemModuleExtra > image.size() - p) return stopped(ChainStatus::ModulePastEnd, p);
  f.systemModuleLength = uint32_t(systemModuleSpan(*entryLength));

  // Length walk up to six 0xFF bytes.  Every step must land on a module
  // header whose bytes lie inside the file.
  uint64_t chainEnd = f.systemModuleLength;
  uint64_t other = 0;
  uint64_t previous = p;  // the module whose length led here
  uint16_t previousType = layout::kTypeSystem;
  for (;;) {
    spinner.step();
    uint64_t at = p + chainEnd;
    bool erased = true;
    for (int i = 0; i < layout::kChainEndFFCount && erased; ++i) erased = flashByte(image, at + uint64_t(i)) == 0xFF;
    if (erased) break;
    // A PE module before without its end byte: its successor starts one byte earlier.
    if (layout::isPeModuleType(previousType) && at < image.size() && nextChainEntry(image, size_t(at)) != at) {
      --at;
      --chainEnd;
      --other;
    }
    const auto entry = at < image.size() ? readChainEntry(image, size_t(at)) : std::nullopt;
    if (!entry || !entry->lhMethod || entry->methodEnd != '-')
      return stopped(at < image.size() ? ChainStatus::NextModuleNotFound : ChainStatus::ModulePastEnd, previous);
    if (entry->length > image.size() - at) return stopped(ChainStatus::ModulePastEnd, at);
    chainEnd += entry->length;
    other += entry->length;
    previous = at;
    previousType = entry->type;
  }
  f.chainEnd = uint32_t(chainEnd);
  f.otherModulesLength = uint32_t(other);

  // "*BBSS*" (exact case) from 11 bytes behind the place the walk stopped.
  const uint64_t size = image.size();
  uint64_t pos = p + chainEnd + 11;
  for (;;) {
    const long hit = pos < size ? findMarkerIn(image, layout::kBbssMarker, MarkerSearch{size_t(pos)}, spinner) : -1;
    if (hit < 0) {
      f.status = ChainStatus::BootBlockNotFound;
      return f;
    }
    const size_t q = size_t(hit);
    const auto w = image.u16le(q + layout::kBbssBootBlockStart);
    if (w && size >= layout::kTop64K) {
      f.bootBlockOffset = uint32_t(size - layout::kTop64K + *w);
      f.bootBlockLength = uint32_t(size - f.bootBlockOffset);
      f.status = ChainStatus::Measured;
      return f;
    }
    pos = q + 1;
  }
}
