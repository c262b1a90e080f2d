#include "image/module_types.h"

#include <algorithm>
#include <cstdio>

#include "image/contents/acpi.h"
#include "image/contents/logo.h"
#include "image/contents/microcode.h"
#include "image/contents/option_rom.h"

namespace {
using K = ModuleContentKind;
}  // namespace

const std::vector<ModuleTypeInfo>& moduleTypeTable() {
  static const std::vector<ModuleTypeInfo> table(moduletype::kTable.begin(), moduletype::kTable.end());
  return table;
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
