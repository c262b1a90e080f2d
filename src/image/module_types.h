// The module types of the chain in one table: the type word (the load
// segment of the module's header), what a module of that type holds, and
// which reader describes its content.  The list, the report, the module
// screen, the checks and the rebuild name types through these constants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/contents/content_refusal.h"
#include "image/layout.h"

namespace moduletype {

inline constexpr uint16_t kSystem = layout::kTypeSystem;           // 0x5000
inline constexpr uint16_t kStrings = layout::kTypeStrings;         // 0x4029
inline constexpr uint16_t kItems = layout::kTypeItems;             // 0x40B5
inline constexpr uint16_t kGroups = layout::kTypeGroups;           // 0x407F
inline constexpr uint16_t kPeMemInit = 0x4069;                     // memory init entry, boot GDT
inline constexpr uint16_t kPeHtInit = 0x407A;                      // HT entry
inline constexpr uint16_t kPeFixup1 = 0x407B;                      // fixup tables, selector 1
inline constexpr uint16_t kPeFixup2 = 0x407C;                      // fixup tables, selector 2
inline constexpr uint16_t kArenaMemInit = layout::kTypeArenaMemInit;  // 0x3010
inline constexpr uint16_t kArena3011 = layout::kTypeArena3011;
inline constexpr uint16_t kArena3012 = layout::kTypeArena3012;
inline constexpr uint16_t kFullScreenLogo = 0x4000;
inline constexpr uint16_t kMicrocode = 0x4001;
inline constexpr uint16_t kSmallLogo = 0x4002;
inline constexpr uint16_t kAcpi = 0x4003;
inline constexpr uint16_t kVgaRom = 0x4080;
inline constexpr uint16_t kOptionRom = 0x4086;

}  // namespace moduletype

// Which reader describes a module's content.
enum class ModuleContentKind {
  Opaque,      // no reader: only its size
  SystemBios,
  SetupStrings,
  SetupItems,
  SetupGroups,
  Executable,  // a PE32 file the save re-bases
  BootArena,
  Microcode,   // Intel CPU microcode updates back to back
  OptionRom,   // a PCI option ROM
  Acpi,        // ACPI tables back to back
  Logo,        // the logo forms (read by the logo code)
};

struct ModuleTypeInfo {
  uint16_t type = 0;
  const char* holds = "";  // "CPU microcode updates", ...
  ModuleContentKind kind = ModuleContentKind::Opaque;
};

// The entry of a type word; a type the table does not know gives an entry
// of that type with holds "" and kind Opaque.
ModuleTypeInfo moduleTypeInfo(uint16_t type);
// Every entry, in the order of the table.
const std::vector<ModuleTypeInfo>& moduleTypeTable();
// What the type holds in words ("module of type 4123" for an unknown one).
std::string moduleTypeText(uint16_t type);

// The system's PCI ID database, read at run time for the names of option
// ROM vendors and devices (without it the IDs stand alone).
inline constexpr const char* kPciIdsPath = "/usr/share/misc/pci.ids";

// The content of a module in words, one line each (no indent): the
// microcode updates, the option ROM's IDs, class, size and sum, the ACPI
// tables, logos; for a type without a reader its size alone.
std::vector<std::string> describeModuleContent(uint16_t type, ByteView content,
                                               const std::string& pciIdsPath = kPciIdsPath);

// None when `fresh` may take the place of a module's content `old`; else
// what is wrong.  A module that holds a PCI option ROM (by its type or its
// content) takes only a PCI option ROM, whole and with a right sum, for the
// same vendor and device unless force.
ContentReason contentReplaceProblem(uint16_t type, ByteView old, ByteView fresh, bool force,
                                  const std::string& pciIdsPath = kPciIdsPath);
