#include "image/module_types.h"

#include <algorithm>
#include <cstdio>

#include "image/contents/acpi.h"
#include "image/contents/logo.h"
#include "image/contents/microcode.h"
#include "image/contents/option_rom.h"

namespace {

using K = ModuleContentKind;
namespace mt = moduletype;

const std::vector<ModuleTypeInfo> kTable{
    {mt::kSystem, "system BIOS", K::SystemBios},
    {mt::kStrings, "multi-language setup strings", K::SetupStrings},
    {mt::kItems, "setup items", K::SetupItems},
    {mt::kGroups, "setup groups", K::SetupGroups},
    {mt::kPeMemInit, "memory init executable", K::Executable},
    {mt::kPeHtInit, "HT init executable", K::Executable},
    {mt::kPeFixup1, "executable (fixup tables, selector 1)", K::Executable},
    {mt::kPeFixup2, "executable (fixup tables, selector 2)", K::Executable},
    {mt::kArenaMemInit, "boot block memory init", K::BootArena},
    {mt::kArena3011, "boot block module", K::BootArena},
    {mt::kArena3012, "boot block module", K::BootArena},
    {mt::kFullScreenLogo, "full-screen logo", K::Logo},
    {mt::kMicrocode, "CPU microcode updates", K::Microcode},
    {mt::kSmallLogo, "logo beside the power-on text", K::Logo},
    {mt::kAcpi, "ACPI tables", K::Acpi},
    {mt::kVgaRom, "VGA option ROM", K::OptionRom},
    {mt::kOptionRom, "option ROM (network, SCSI, RAID)", K::OptionRom},
};

}  // namespace

const std::vector<ModuleTypeInfo>& moduleTypeTable() { return kTable; }

ModuleTypeInfo moduleTypeInfo(uint16_t type) {
  const auto it = std::find_if(kTable.begin(), kTable.end(), [&](const ModuleTypeInfo& e) { return e.type == type; });
  if (it != kTable.end()) return *it;
  return ModuleTypeInfo{type, "", K::Opaque};
}

std::string moduleTypeText(uint16_t type) {
  const ModuleTypeInfo info = moduleTypeInfo(type);
  if (*info.holds) return info.holds;
  char text[32];
  std::snprintf(text, sizeof text, "module of type %04X", unsigned(type));
  return text;
}

std::vector<std::string> describeModuleContent(uint16_t type, ByteView content, const std::string& pciIdsPath) {
  switch (moduleTypeInfo(type).kind) {
    case K::Microcode:
      return describeMicrocode(content);
    case K::OptionRom:
      return describeOptionRom(content, pciIdsPath);
    case K::Acpi:
      return describeAcpiTables(content);
    case K::Logo:
      return describeLogo(content);
    default:
      return {std::to_string(content.size()) + " bytes"};
  }
}

ContentReason contentReplaceProblem(uint16_t type, ByteView old, ByteView fresh, bool force,
                                    const std::string& pciIdsPath) {
  if (moduleTypeInfo(type).kind != K::OptionRom && !readOptionRom(old).isRom) return {};
  return optionRomReplaceProblem(old, fresh, force, pciIdsPath);
}
