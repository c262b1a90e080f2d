#include "image/contents/pci_ids.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/file_io.h"

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hex number of `digits` digits at the start of text, followed by two
// blanks and a name; false when the line is not of that form.
bool idLine(std::string_view text, size_t digits, unsigned& id, std::string_view& name) {
  if (text.size() < digits + 2) return false;
  id = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = hexDigit(text[i]);
    if (d < 0) return false;
    id = id * 16 + unsigned(d);
  }
  if (text[digits] != ' ' || text[digits + 1] != ' ') return false;
  name = text.substr(digits + 2);
  return true;
}

}  // namespace

PciNames lookupPciNames(const std::string& pciIdsPath, uint16_t vendor, uint16_t device, uint32_t classCode) {
  PciNames names;
  std::vector<uint8_t> bytes;
  if (!readWholeFile(pciIdsPath, bytes)) return names;
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const unsigned wantedBase = (classCode >> 16) & 0xFF, wantedSub = (classCode >> 8) & 0xFF;
  enum { None, InVendor, InClass } section = None;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    unsigned id = 0;
    std::string_view name;
    if (line[0] != '\t') {
      section = None;
      if (idLine(line, 4, id, name)) {
        if (id == vendor) {
          names.vendor = name;
          section = InVendor;
        }
      } else if (line.size() > 2 && line[0] == 'C' && line[1] == ' ' && idLine(line.substr(2), 2, id, name) &&
                 id == wantedBase) {
        names.baseClass = name;
        section = InClass;
      }
    } else if (line.size() > 1 && line[1] != '\t') {
      if (section == InVendor && idLine(line.substr(1), 4, id, name) && id == device) names.device = name;
      if (section == InClass && idLine(line.substr(1), 2, id, name) && id == wantedSub) names.subClass = name;
    }
  }
  return names;
}

std::string pciIdText(uint16_t id, const std::string& name) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%04X", unsigned(id));
  return name.empty() ? std::string(t) : std::string(t) + " (" + name + ")";
}
