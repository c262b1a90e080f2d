#include "image/validate.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "image/layout.h"
#include "lzh/lzh.h"

namespace {

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c; }

bool equalIgnoringCase(ByteView v, size_t offset, std::string_view text) {
  if (!v.has(offset, text.size())) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upper(v.data()[offset + i]) != upper(uint8_t(text[i]))) return false;
  return true;
}

bool containsByte(std::string_view text, uint8_t b) { return text.find(char(b)) != std::string_view::npos; }

// Bytes past the end of the file read as erased flash.
uint8_t flashByte(ByteView v, uint64_t offset) { return offset < v.size() ? v.data()[offset] : 0xFF; }

}  // namespace

long findFeatureMarker(ByteView image) {
  const std::string_view marker = layout::kMrbMarker;
  if (image.size() < marker.size()) return -1;
  size_t pos = image.size() - marker.size();
  for (;;) {
    // The search gives up when its window reaches the start of the file.
    if (pos == 0) return -1;
    if (equalIgnoringCase(image, pos, marker)) return long(pos);
    bool markerByte = false;
    for (size_t i = 0; i < marker.size() && !markerByte; ++i)
      markerByte = containsByte(marker, image.data()[pos + i]);
    const size_t back = markerByte ? 1 : marker.size();
    pos = pos > back ? pos - back : 0;
  }
}

bool featureLevelAccepted(ByteView image) {
  const long at = findFeatureMarker(image);
  if (at < 0) return false;
  const auto level = image.u8(size_t(at) + layout::kMrbMarker.size());
  return !level || *level <= layout::kMaxFeatureLevel;
}

long findMarker(ByteView image, std::string_view marker, size_t first, size_t end, SpinnerHook spinner) {
  const size_t length = marker.size();
  if (length == 0) return -1;
  // The window is read byte by byte: the search ends when a read reaches
  // end (a first offset at or past end never does), or the end of the file.
  // A window holding a byte of the marker moves on by one byte, any other
  // window by its whole length, so no occurrence is stepped over.
  const bool endReachable = first < end;
  const uint8_t lead = uint8_t(marker[0]);
  size_t pos = first;
  if (upper(lead) == lower(lead)) {
    // A first byte without case: jump from one candidate to the next.
    for (;;) {
      if (endReachable && end - pos <= length) return -1;
      if (!image.has(pos, length)) return -1;
      const size_t last = std::min(image.size() - length, endReachable ? end - length - 1 : image.size() - length);
      const void* hit = std::memchr(image.data() + pos, lead, last - pos + 1);
      const size_t q = hit ? size_t(static_cast<const uint8_t*>(hit) - image.data()) : last + 1;
      spinner.steps((q - pos) / length + 1);
      if (!hit) {
        pos = q;
        continue;  // the end tests above give the answer
      }
      if (equalIgnoringCase(image, q, marker)) return long(q);
      pos = q + 1;
    }
  }
  std::array<bool, 256> inMarker{};
  for (char c : marker) inMarker[uint8_t(c)] = true;
  for (;;) {
    spinner.step();
    if (endReachable && end - pos <= length) return -1;
    if (!image.has(pos, length)) return -1;
    if (upper(image.data()[pos]) == upper(lead) && equalIgnoringCase(image, pos, marker)) return long(pos);
    bool shared = false;
    for (size_t w = 0; w < length && !shared; ++w) shared = inMarker[image.data()[pos + w]];
    pos += shared ? 1 : length;
  }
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
  const uint64_t systemLength = *entryLength + layout::kSystemModuleExtra;
  if (systemLength > image.size() - p) return f;
  f.systemModuleLength = uint32_t(std::max<uint64_t>(systemLength, layout::kMinSystemModuleLength));

  // Length walk up to six 0xFF bytes; a module that would run past the end
  // of the file ends the chain as well.
  uint64_t chainEnd = f.systemModuleLength;
  uint64_t other = 0;
  for (;;) {
    spinner.step();
    const uint64_t at = p + chainEnd;
    bool erased = true;
    for (int i = 0; i < layout::kChainEndFFCount && erased; ++i) erased = flashByte(image, at + uint64_t(i)) == 0xFF;
    if (erased) break;
    // An entry whose size fields or bytes run past the end of the file ends it.
    const auto length = at < image.size() ? chainEntryLength(image, size_t(at)) : std::nullopt;
    if (!length || *length > image.size() - at) break;
    chainEnd += *length;
    other += *length;
  }
  f.chainEnd = uint32_t(chainEnd);
  f.otherModulesLength = uint32_t(other);

  // "*BBSS*" (exact case) from 11 bytes behind the place the walk stopped.
  // The window moves on by one byte where one of its bytes after the first is
  // a '*', else by its length: no occurrence is stepped over, so the search
  // goes from one '*' to the next.
  const uint64_t size = image.size();
  const std::string_view marker = layout::kBbssMarker;
  uint64_t pos = p + chainEnd + 11;
  for (;;) {
    if (size < marker.size() || pos > size - marker.size()) {
      f.status = ChainStatus::BootBlockNotFound;
      return f;
    }
    const size_t from = size_t(pos), last = size_t(size - marker.size());
    const void* hit = std::memchr(image.data() + from, marker[0], last - from + 1);
    if (!hit) {
      spinner.steps((last - from) / marker.size() + 1);
      f.status = ChainStatus::BootBlockNotFound;
      return f;
    }
    const size_t q = size_t(static_cast<const uint8_t*>(hit) - image.data());
    spinner.steps((q - from) / marker.size() + 1);
    if (image.matches(q, marker)) {
      const auto w = image.u16le(q + layout::kBbssBootBlockStart);
      if (w && size >= layout::kTop64K) {
        f.bootBlockOffset = uint32_t(size - layout::kTop64K + *w);
        f.bootBlockLength = uint32_t(size - f.bootBlockOffset);
        f.status = ChainStatus::Measured;
        return f;
      }
    }
    pos = q + 1;
  }
}
