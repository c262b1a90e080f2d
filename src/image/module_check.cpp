#include "image/module_check.h"

#include <algorithm>
#include <cstdio>

#include "base/printable_text.h"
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
  m.name = printableText(r.header.name);
  m.reason = r.error;
  return m;
}

std::vector<DamagedModule> findDamagedModules(ByteView image, const ModuleChain& chain, std::span<const uint32_t> skip) {
  std::vector<DamagedModule> damaged;
  for (const ChainedModule& m : chain.modules) {
    if (std::find(skip.begin(), skip.end(), m.offset) != skip.end()) continue;
    if (m.entry.length > image.size() - std::min<size_t>(m.offset, image.size())) continue;
    const UnpackResult r = unpackModule(std::span<const uint8_t>(image.data() + m.offset, size_t(m.entry.length)));
    if (unpackShowsDamage(r)) damaged.push_back(damagedModuleOf(r, m.offset));
  }
  return damaged;
}

std::string damagedModuleText(const DamagedModule& m) {
  char where[48];
  std::snprintf(where, sizeof where, " (type %04X) at 0x%X: ", unsigned(m.type), unsigned(m.offset));
  return m.name + where + m.reason;
}
