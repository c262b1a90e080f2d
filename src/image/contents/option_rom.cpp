#include "image/contents/option_rom.h"

#include <cstdio>

#include "image/contents/pci_ids.h"

namespace {

constexpr uint32_t kBlock = 512;
constexpr size_t kPcirPointer = 0x18;

PciDeviceNamed deviceNamed(const OptionRom& r, const std::string& pciIdsPath) {
  const PciNames n = lookupPciNames(pciIdsPath, r.vendor, r.device, r.classCode);
  return {r.vendor, r.device, n.vendor, n.device};
}

}  // namespace

OptionRom readOptionRom(ByteView c) {
  OptionRom r;
  r.storedSize = uint32_t(c.size());
  if (c.u8or(0, 0) != 0x55 || c.u8or(1, 0) != 0xAA || !c.has(2, 1)) return r;
  r.isRom = true;
  r.romSize = uint32_t(*c.u8(2)) * kBlock;
  r.whole = r.storedSize >= r.romSize;
  if (r.whole) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < r.romSize; ++i) sum = uint8_t(sum + c.data()[i]);
    r.sumOk = sum == 0;
  }
  const auto at = c.u16le(kPcirPointer);
  if (at && c.matches(*at, "PCIR") && c.has(*at, 0x10)) {
    r.pcir = true;
    r.vendor = *c.u16le(*at + 4);
    r.device = *c.u16le(*at + 6);
    r.revision = *c.u8(*at + 0x0C);
    r.classCode = uint32_t(*c.u8(*at + 0x0F)) << 16 | uint32_t(*c.u8(*at + 0x0E)) << 8 | *c.u8(*at + 0x0D);
  }
  return r;
}

std::vector<std::string> describeOptionRom(ByteView content, const std::string& pciIdsPath) {
  const OptionRom r = readOptionRom(content);
  if (!r.isRom) return {"no option ROM (no 55 AA at its start), " + std::to_string(content.size()) + " bytes"};
  std::vector<std::string> lines;
  if (r.pcir) {
    const PciNames n = lookupPciNames(pciIdsPath, r.vendor, r.device, r.classCode);
    lines.push_back("PCI option ROM: vendor " + pciIdText(r.vendor, n.vendor) + ", device " +
                    pciIdText(r.device, n.device));
    char cls[64];
    std::snprintf(cls, sizeof cls, "class 0x%06X", unsigned(r.classCode));
    std::string classLine = cls;
    if (!n.baseClass.empty()) classLine += " (" + n.baseClass + (n.subClass.empty() ? "" : ", " + n.subClass) + ")";
    char rev[32];
    std::snprintf(rev, sizeof rev, ", revision 0x%02X", unsigned(r.revision));
    lines.push_back(classLine + rev);
  } else {
    lines.push_back("option ROM without a PCI data structure");
  }
  std::string size = "size " + std::to_string(r.romSize) + " bytes (" + std::to_string(r.romSize / kBlock) + " x 512)";
  if (r.whole)
    size += std::string(", checksum ") + (r.sumOk ? "ok" : "bad");
  else
    size += ", stored " + std::to_string(r.storedSize) + " of " + std::to_string(r.romSize) + " bytes: checksum not checked";
  lines.push_back(size);
  return lines;
}

ContentReason optionRomReplaceProblem(ByteView oldContent, ByteView newRom, bool force, const std::string& pciIdsPath) {
  const OptionRom n = readOptionRom(newRom);
  ContentReason r;
  if (!n.isRom || n.romSize == 0) r.code = ContentRefusal::RomNotARom;
  else if (!n.pcir) r.code = ContentRefusal::RomNoPcir;
  else if (!n.whole) r.code = ContentRefusal::RomCut;
  else if (!n.sumOk) r.code = ContentRefusal::RomBadSum;
  r.size = n.storedSize;
  r.romSize = n.romSize;
  if (r.code != ContentRefusal::None) return r;
  const OptionRom o = readOptionRom(oldContent);
  if (!force && o.pcir && (o.vendor != n.vendor || o.device != n.device)) {
    r.code = ContentRefusal::RomOtherDevice;
    r.newRom = deviceNamed(n, pciIdsPath);
    r.moduleRom = deviceNamed(o, pciIdsPath);
  }
  return r;
}
