#include "image/read_back.h"

#include <algorithm>
#include <cstdio>

#include "base/printable_text.h"
#include "image/chain.h"
#include "image/check.h"

namespace {

std::string hexText(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

std::string moduleText(const ChainedModule& m) {
  char type[8];
  std::snprintf(type, sizeof type, "%04X", unsigned(m.type()));
  return "module " + printableText(m.name) + " (type " + type + ") at " + hexText(m.offset);
}

}  // namespace

std::string verifySavedImage(ByteView written, std::span<const uint8_t> made, int8_t sizeClass,
                             const std::vector<ImageRebuild::Placed>& placed, std::span<const uint8_t> source,
                             ModuleChain* chainOut) {
  const std::span<const uint8_t> back(written.data(), written.size());
  if (back.size() != made.size())
    return "the file holds " + std::to_string(back.size()) + " bytes, not " + std::to_string(made.size());
  if (back.data() != made.data() && !std::equal(back.begin(), back.end(), made.begin())) {
    const auto differs = std::mismatch(back.begin(), back.end(), made.begin());
    return "the file differs from the image written at " + hexText(uint64_t(differs.first - back.begin()));
  }
  if (placed.empty()) return {};

  ModuleChain read = readModuleChain(written, sizeClass);
  const ModuleChain& chain = chainOut ? (*chainOut = std::move(read)) : read;
  if (chain.status != ChainStatus::Measured) return "its module chain can't be followed";
  if (chain.modules.size() != placed.size())
    return "its chain holds " + std::to_string(chain.modules.size()) + " modules, not " + std::to_string(placed.size());
  const ByteView from(source);
  for (size_t i = 0; i < placed.size(); ++i) {
    const ChainedModule& m = chain.modules[i];
    const ImageRebuild::Placed& p = placed[i];
    if (m.offset != p.offset) return moduleText(m) + " should lie at " + hexText(p.offset);
    if (p.kept) {
      // As stored: the bytes it had where it came from (a header sum that
      // was wrong there stays so).
      if (!from.has(p.sourceOffset, p.length) || !written.has(m.offset, p.length) ||
          !std::equal(back.begin() + long(m.offset), back.begin() + long(m.offset + p.length),
                      source.begin() + long(p.sourceOffset)))
        return moduleText(m) + " differs from the module as loaded";
      continue;
    }
    // A module packed anew must be sound as the image check sees it.
    const ModuleHealth health = moduleHealthOf(written, m);
    if (health.damaged()) return moduleText(m) + ": " + health.text;
  }
  return {};
}
