#include "base/marker_search.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }
uint8_t lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c; }

bool equalAt(ByteView v, size_t offset, std::string_view text, MarkerCase markerCase) {
  if (!v.has(offset, text.size())) return false;
  if (markerCase == MarkerCase::Exact) return v.matches(offset, text);
  for (size_t i = 0; i < text.size(); ++i)
    if (upper(v.data()[offset + i]) != upper(uint8_t(text[i]))) return false;
  return true;
}

// The marker's bytes as they stand, for the window step.
std::array<bool, 256> markerBytes(std::string_view marker) {
  std::array<bool, 256> in{};
  for (char c : marker) in[uint8_t(c)] = true;
  return in;
}

// True when a byte of the window at pos is one of the marker's bytes.
bool windowSharesByte(ByteView v, size_t pos, size_t length, const std::array<bool, 256>& inMarker) {
  for (size_t i = 0; i < length; ++i)
    if (inMarker[v.data()[pos + i]]) return true;
  return false;
}

long findLast(ByteView v, std::string_view marker, const MarkerSearch& s) {
  const size_t length = marker.size();
  const size_t end = std::min(s.end, v.size());
  if (end < length || end - length < s.first) return -1;
  const uint8_t tail = uint8_t(marker.back());
  if (s.markerCase == MarkerCase::Exact || upper(tail) == lower(tail)) {
    // Every occurrence ends in the marker's last byte as it stands, and a
    // window that reaches into an occurrence holds that byte, so the steps
    // below stop at the last occurrence: go from one such byte to the next.
    const uint8_t* const bytes = v.data();
    size_t limit = end;  // the occurrence's last byte lies below limit
    while (limit >= s.first + length) {
      const size_t low = s.first + length - 1;
      const void* hit = memrchr(bytes + low, tail, limit - low);
      if (!hit) return -1;
      const size_t last = size_t(static_cast<const uint8_t*>(hit) - bytes);
      if (equalAt(v, last + 1 - length, marker, s.markerCase)) return long(last + 1 - length);
      limit = last;
    }
    return -1;
  }
  const std::array<bool, 256> inMarker = markerBytes(marker);
  for (size_t pos = end - length;;) {
    if (equalAt(v, pos, marker, s.markerCase)) return long(pos);
    const size_t back = windowSharesByte(v, pos, length, inMarker) ? 1 : length;
    if (pos < s.first + back) return -1;
    pos -= back;
  }
}

long findFirst(ByteView v, std::string_view marker, const MarkerSearch& s, SpinnerHook spinner) {
  const size_t length = marker.size();
  // The search gives up when a window would reach past end: the last start
  // it may look at is end - length.
  const bool bounded = s.end != ByteView::npos;
  const size_t end = bounded ? s.end : ByteView::npos;
  const uint8_t lead = uint8_t(marker[0]);
  size_t pos = s.first;
  if (s.markerCase == MarkerCase::Exact || upper(lead) == lower(lead)) {
    // A first byte of one form only: jump from one candidate to the next.
    for (;;) {
      if (bounded && (end < length || end - length < pos)) return -1;
      if (!v.has(pos, length)) return -1;
      const size_t last = std::min(v.size() - length, bounded ? end - length : v.size() - length);
      const void* hit = std::memchr(v.data() + pos, lead, last - pos + 1);
      const size_t q = hit ? size_t(static_cast<const uint8_t*>(hit) - v.data()) : last + 1;
      spinner.steps((q - pos) / length + 1);
      if (!hit) {
        pos = q;
        continue;  // the end tests above give the answer
      }
      if (equalAt(v, q, marker, s.markerCase)) return long(q);
      pos = q + 1;
    }
  }
  const std::array<bool, 256> inMarker = markerBytes(marker);
  for (;;) {
    spinner.step();
    if (bounded && (end < length || end - length < pos)) return -1;
    if (!v.has(pos, length)) return -1;
    if (upper(v.data()[pos]) == upper(lead) && equalAt(v, pos, marker, s.markerCase)) return long(pos);
    pos += windowSharesByte(v, pos, length, inMarker) ? 1 : length;
  }
}

}  // namespace

long findMarkerIn(ByteView bytes, std::string_view marker, const MarkerSearch& search, SpinnerHook spinner) {
  if (marker.empty()) return -1;
  return search.lastOne ? findLast(bytes, marker, search) : findFirst(bytes, marker, search, spinner);
}
