#include "image/module_check.h"

#include <algorithm>
#include <cstdio>

#include "base/printable_text.h"
#include "image/layout.h"
#include "image/module_types.h"

bool crcMismatchExpected(const LzhModuleHeader& header, bool truncated) {
  return !truncated && header.method[3] == '0' && isExecutableModuleType(header.loadSegment);
}

bool unpackShowsDamage(const UnpackResult& r) {
  if (r.ok || r.unknownMethod) return false;
  return !crcMismatchExpected(r);
}

std::string moduleFaultText(const UnpackResult& r, ByteView module) {
  // The result itself settles a CRC error and an unknown method. Only after that is the header
  // read again, to tell a bad header from data that does not decode; r.error is the fallback.
  if (r.crcError) return kLzhCrcError;
  if (r.unknownMethod)
    return "unknown compression method " + printableText(std::string_view(r.header.method, sizeof r.header.method));
  LzhModuleHeader header;
  std::string why;
  if (!module.empty() && !readModuleHeader(std::span(module.data(), module.size()), header, true, &why)) {
    if (why == "Header sum error") return "header checksum wrong";
    return "its header can't be read (" + why + ")";
  }
  if (r.header.originalSize > kLzhMaxMemoryUnpack) return "its size is too large to unpack";
  return "its data does not decode (" + r.error + ")";
}

DamagedModule damagedModuleOf(const UnpackResult& r, uint32_t offset, ByteView module) {
  DamagedModule m;
  m.offset = offset;
  m.type = r.header.loadSegment;
  m.name = printableName(r.header.name);
  LzhModuleHeader header;
  if (!module.empty() && !readModuleHeader(std::span(module.data(), module.size()), header, true, nullptr)) {
    // The header did not pass its checks: its fields as they stand.
    if (const auto e = readChainEntry(module, 0)) m.type = e->type;
    const ByteView name = module.sub(layout::kHdrName, module.u8or(layout::kHdrNameLength, 0));
    m.name = printableName(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  }
  m.reason = moduleFaultText(r, module);
  return m;
}

std::vector<DamagedModule> findDamagedModules(ByteView image, const ModuleChain& chain, std::span<const uint32_t> skip) {
  std::vector<DamagedModule> damaged;
  for (const ChainedModule& m : chain.inImageOrder()) {
    if (std::find(skip.begin(), skip.end(), m.offset) != skip.end()) continue;
    if (m.entry.length > image.size() - std::min<size_t>(m.offset, image.size())) continue;
    const UnpackResult r = unpackModule(std::span<const uint8_t>(image.data() + m.offset, size_t(m.entry.length)));
    if (unpackShowsDamage(r))
      damaged.push_back(damagedModuleOf(r, m.offset, image.sub(m.offset, size_t(m.entry.length))));
  }
  return damaged;
}

std::string damagedModuleText(const DamagedModule& m) {
  char where[48];
  std::snprintf(where, sizeof where, " (type %04X) at 0x%X: ", unsigned(m.type), unsigned(m.offset));
  return m.name + where + m.reason;
}

bool onlyCrcErrors(const std::vector<DamagedModule>& damaged) {
  // Compares with the very text moduleFaultText returns, so both must use kLzhCrcError. An empty
  // list gives true.
  return std::all_of(damaged.begin(), damaged.end(), [](const DamagedModule& m) { return m.reason == kLzhCrcError; });
}

std::string damagedImageText(const std::string& imageName, const std::vector<DamagedModule>& damaged) {
  std::string text;
  for (const DamagedModule& m : damaged) text += "Damaged module " + damagedModuleText(m) + "\n";
  const bool one = damaged.size() == 1;
  const char* what = onlyCrcErrors(damaged) ? (one ? "a module does not match its CRC" : "modules do not match their CRC")
                             : (one ? "a module is damaged" : "modules are damaged");
  return text + imageName + ": " + what + "; the image was not changed.\n";
}
