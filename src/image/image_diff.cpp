#include "image/image_diff.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "image/layout.h"
#include "image/modules.h"

namespace {

std::string hex(uint64_t v, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(v));
  return text;
}

std::string lowered(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string moduleWords(const ModuleFact& m) {
  char type[8];
  std::snprintf(type, sizeof type, "%04X", unsigned(m.type));
  return "module " + quotedSettingText(m.name) + " (type " + type + ")";
}

// Settings by their stable keys, in OLD's order, then those only NEW has.
void diffSettings(const ImageReport& a, const ImageReport& b, std::vector<ImageDifference>& out) {
  std::map<std::string, const Setting*> fresh;
  for (const Setting& s : b.settings)
    if (!s.readOnly) fresh[s.stableKey] = &s;
  std::map<std::string, bool> seen;
  for (const Setting& s : a.settings) {
    if (s.readOnly) continue;
    seen[s.stableKey] = true;
    const auto n = fresh.find(s.stableKey);
    if (n == fresh.end()) {
      out.push_back({s.key + ": " + s.value + " -> (none)", "# " + s.key + " is not in NEW"});
    } else if (n->second->comparedValue() != s.comparedValue()) {
      out.push_back({s.key + ": " + s.value + " -> " + n->second->value,
                     s.stableKey + " = " + n->second->comparedValue()});
    }
  }
  for (const Setting& s : b.settings)
    if (!s.readOnly && !seen.count(s.stableKey))
      out.push_back({s.key + ": (none) -> " + s.value, "# " + s.key + " is not in OLD"});
}

// Modules matched by type and name (the n-th of a kind with the n-th);
// moved: its place among the modules both images hold, or its run, differs.
void diffModules(const ImageReport& a, const ImageReport& b, bool settingsDiffer, std::vector<ImageDifference>& out) {
  auto kindOf = [](const ModuleFact& m) { return std::to_string(m.type) + ":" + lowered(m.name); };
  std::map<std::string, std::vector<size_t>> inNew;
  for (size_t j = 0; j < b.modules.size(); ++j) inNew[kindOf(b.modules[j])].push_back(j);
  std::map<std::string, size_t> taken;
  std::vector<std::pair<size_t, size_t>> pairs;  // OLD index, NEW index
  std::vector<bool> matched(b.modules.size(), false);
  for (size_t i = 0; i < a.modules.size(); ++i) {
    const std::string kind = kindOf(a.modules[i]);
    const std::vector<size_t>& candidates = inNew[kind];
    size_t& next = taken[kind];
    if (next < candidates.size()) {
      pairs.emplace_back(i, candidates[next]);
      matched[candidates[next++]] = true;
    } else {
      out.push_back({moduleWords(a.modules[i]) + " removed", a.modules[i].id + ".remove"});
    }
  }
  // The places of the common modules in NEW's order.
  std::vector<size_t> newOrder;
  for (const auto& p : pairs) newOrder.push_back(p.second);
  std::sort(newOrder.begin(), newOrder.end());
  for (size_t k = 0; k < pairs.size(); ++k) {
    const ModuleFact& m = a.modules[pairs[k].first];
    const ModuleFact& n = b.modules[pairs[k].second];
    const size_t newPlace = size_t(std::find(newOrder.begin(), newOrder.end(), pairs[k].second) - newOrder.begin());
    // The system and setup-data modules hold the settings: where a setting
    // differs, their content differs by it.
    const bool holdsSettings = m.type == layout::kTypeSystem || m.type == layout::kTypeStrings ||
                               m.type == layout::kTypeItems || m.type == layout::kTypeGroups;
    if ((m.hash != n.hash || m.unpacked != n.unpacked) && !(holdsSettings && settingsDiffer))
      out.push_back({moduleWords(m) + " changed: " + moduleHashText(m) + " -> " + moduleHashText(n),
                     "# " + m.id + ".replace FILE (the content of NEW's module " + n.id + ")"});
    if (m.loadOffset != n.loadOffset)
      out.push_back({moduleWords(m) + " load: " + loadAddressText(m.type, m.loadOffset) + " -> " +
                         loadAddressText(n.type, n.loadOffset),
                     "# " + m.id + ": load address " + loadAddressText(n.type, n.loadOffset)});
    if (newPlace != k || m.run != n.run)
      out.push_back({moduleWords(m) + " moved: place " + std::to_string(k + 1) + " (" + moduleRunText(m.run) +
                         ") -> " + std::to_string(newPlace + 1) + " (" + moduleRunText(n.run) + ")",
                     "# " + m.id + " moved"});
  }
  for (size_t j = 0; j < b.modules.size(); ++j)
    if (!matched[j])
      out.push_back({moduleWords(b.modules[j]) + " added at " + hex(b.modules[j].offset, 6),
                     "# module.add FILE " + loadAddressText(b.modules[j].type, b.modules[j].loadOffset) + " " +
                         quotedSettingText(b.modules[j].name)});
}

// The bytes neither image has a module over, where they differ.
void diffBytes(const ImageReport& a, ByteView oldBytes, const ImageReport& b, ByteView newBytes,
               std::vector<ImageDifference>& out) {
  if (oldBytes.size() != newBytes.size()) {
    out.push_back({"image size: " + std::to_string(oldBytes.size()) + " -> " + std::to_string(newBytes.size()),
                   "# the images differ in size"});
    return;
  }
  const size_t size = oldBytes.size();
  std::vector<bool> covered(size, false);
  for (const auto* r : {&a, &b})
    for (int64_t at = r->checksumPlace; at >= 0 && at <= r->checksumPlace + 1 && size_t(at) < size; ++at)
      covered[size_t(at)] = true;
  for (const auto* r : {&a, &b})
    for (const ModuleFact& m : r->modules)
      for (size_t i = m.offset; i < size_t(m.offset) + m.length && i < size; ++i) covered[i] = true;
  const size_t bootArea = size > 0x20000 ? size - 0x20000 : 0;
  size_t i = 0;
  while (i < size) {
    if (covered[i] || oldBytes.data()[i] == newBytes.data()[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    // A run of differing bytes; gaps of equal bytes under 16 join it.
    for (size_t j = i; j < size && !covered[j] && j < end + 16; ++j)
      if (oldBytes.data()[j] != newBytes.data()[j]) end = j;
    const bool boot = i >= bootArea && size > 0x20000;
    out.push_back({"bytes " + hex(i, 6) + "-" + hex(end, 6) + (boot ? " (boot area)" : " (outside the chain)") +
                       ": " + std::to_string(end - i + 1) + " bytes changed",
                   "# bytes " + hex(i, 6) + "-" + hex(end, 6) + " differ"});
    i = end + 1;
  }
}

}  // namespace

ImageDiff diffReports(const ImageReport& a, ByteView oldBytes, const ImageReport& b, ByteView newBytes) {
  ImageDiff d;
  d.ok = true;
  diffSettings(a, b, d.differences);
  diffModules(a, b, !d.differences.empty(), d.differences);
  diffBytes(a, oldBytes, b, newBytes, d.differences);
  return d;
}

ImageDiff diffImages(const HeldBytes& oldImage, const HeldBytes& newImage, LoadRefusalWords words) {
  const ImageReport a = reportImage(oldImage, words), b = reportImage(newImage, words);
  ImageDiff d;
  if (!a.ok || !b.ok) {
    d.trouble = !a.ok ? "OLD: " + words(a.refusal) : "NEW: " + words(b.refusal);
    return d;
  }
  return diffReports(a, ByteView(oldImage.data(), oldImage.size()), b, ByteView(newImage.data(), newImage.size()));
}
