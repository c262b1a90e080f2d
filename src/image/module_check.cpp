#include "image/module_check.h"

#include <algorithm>
#include <cstdio>

#include "image/layout.h"

bool crcMismatchExpected(const LzhModuleHeader& header, bool truncated) {
  return !truncated && header.method[3] == '0' && layout::isPeModuleType(header.loadSegment);
}

bool unpackShowsDamage(const UnpackResult& r) {
  if (r.ok || r.unknownMethod) return false;
  return !crcMismatchExpected(r);
}

DamagedModule damagedModuleOf(const UnpackResult& r, uint32_t offset) {
  DamagedModule m;
  m.offset = offset;
  m.type = r.header.loadSegment;
  for (char c : r.header.name) m.name += (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) ? c : '?';
  m.reason = r.error;
  return m;
}

std::vector<DamagedModule> findDamagedModules(ByteView image, uint32_t first, std::span<const uint32_t> skip) {
  std::vector<DamagedModule> damaged;
  for (uint64_t p = first; p < image.size();) {
    const size_t at = size_t(p);
    const auto e = readChainEntry(image, at);
    if (!e || !e->lhMethod) break;
    const uint64_t length = e->length;
    if (length > image.size() - at) break;
    if (std::find(skip.begin(), skip.end(), uint32_t(at)) == skip.end()) {
      const UnpackResult r = unpackModule(std::span<const uint8_t>(image.data() + at, size_t(length)));
      if (unpackShowsDamage(r)) damaged.push_back(damagedModuleOf(r, uint32_t(at)));
    }
    p += length;
    if (layout::isPeModuleType(e->type)) p = nextChainEntry(image, size_t(p));  // it may lack its end byte
  }
  return damaged;
}

std::string damagedModuleText(const DamagedModule& m) {
  char where[48];
  std::snprintf(where, sizeof where, " (type %04X) at 0x%X: ", unsigned(m.type), unsigned(m.offset));
  return m.name + where + m.reason;
}
