// The module types of the chain in one table: the type word (the load
// segment of the module's header), what a module of that type holds, which
// reader describes its content, and the rules the load, the checks, the
// module edits and the save's rebuild follow for it.  Every rule about a
// type is read from here; a new type is one row of kModuleTypes.
#pragma once

#include <array>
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
inline constexpr uint16_t kPeMemInit = layout::kTypePeMemInit;     // 0x4069: memory init entry, boot GDT
inline constexpr uint16_t kPeHtInit = layout::kTypePeHtInit;       // 0x407A: HT entry
inline constexpr uint16_t kPeFixup1 = layout::kTypePeFixup1;       // 0x407B: fixup tables, selector 1
inline constexpr uint16_t kPeFixup2 = layout::kTypePeFixup2;       // 0x407C: fixup tables, selector 2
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

// What the save's rebuild does with a module of the type that loads at
// offset 0 (every other module is copied as it is stored).
enum class ModuleRebuildRule {
  Copy,             // its stored bytes as they are
  FromStringStore,  // packed again from the string store when the strings changed
  FromItemStore,    // packed again from the item store when the items changed
  Rebase,           // an executable re-based where it moves (not in a 128 KB image)
};

// Which place of the boot block a re-based executable is written into.
enum class BootPatch {
  None,
  MemInit,      // "MEMINITENTRYPOINT", the boot GDT and the boot extension sum
  HtEntry,      // "HTINITENTRYPOINT"
  FixupTables,  // the "FixupDescriptor" tables of its selector
};

struct ModuleTypeInfo {
  uint16_t type = 0;
  const char* holds = "";  // "CPU microcode updates", ...
  ModuleContentKind kind = ModuleContentKind::Opaque;
  // Setup data: the smallest size class whose images the load takes the
  // module from (0: every image; a 128 KB image keeps its items and groups
  // in the F000 segment).
  int8_t loadedFromSizeClass = 0;
  ModuleRebuildRule rebuild = ModuleRebuildRule::Copy;
  BootPatch bootPatch = BootPatch::None;
  int fixupSelector = 0;  // FixupTables: selector 1 or 2 of the tables' entries
  // The module of the boot block's arena whose presence changes the patch
  // (only the first entry or the first boot extension table is written).
  uint16_t arenaType = 0;
};

namespace moduletype {

using K = ModuleContentKind;
using R = ModuleRebuildRule;
using P = BootPatch;

inline constexpr std::array kTable{
    ModuleTypeInfo{kSystem, "system BIOS", K::SystemBios},
    ModuleTypeInfo{kStrings, "multi-language setup strings", K::SetupStrings, 0, R::FromStringStore},
    ModuleTypeInfo{kItems, "setup items", K::SetupItems, 2, R::FromItemStore},
    ModuleTypeInfo{kGroups, "setup groups", K::SetupGroups, 2},
    ModuleTypeInfo{kPeMemInit, "memory init executable", K::Executable, 0, R::Rebase, P::MemInit, 0, kArenaMemInit},
    ModuleTypeInfo{kPeHtInit, "HT init executable", K::Executable, 0, R::Rebase, P::HtEntry},
    ModuleTypeInfo{kPeFixup1, "executable (fixup tables, selector 1)", K::Executable, 0, R::Rebase, P::FixupTables, 1,
                   kArena3011},
    ModuleTypeInfo{kPeFixup2, "executable (fixup tables, selector 2)", K::Executable, 0, R::Rebase, P::FixupTables, 2,
                   kArena3012},
    ModuleTypeInfo{kArenaMemInit, "boot block memory init", K::BootArena},
    ModuleTypeInfo{kArena3011, "boot block module", K::BootArena},
    ModuleTypeInfo{kArena3012, "boot block module", K::BootArena},
    ModuleTypeInfo{kFullScreenLogo, "full-screen logo", K::Logo},
    ModuleTypeInfo{kMicrocode, "CPU microcode updates", K::Microcode},
    ModuleTypeInfo{kSmallLogo, "logo beside the power-on text", K::Logo},
    ModuleTypeInfo{kAcpi, "ACPI tables", K::Acpi},
    ModuleTypeInfo{kVgaRom, "VGA option ROM", K::OptionRom},
    ModuleTypeInfo{kOptionRom, "option ROM (network, SCSI, RAID)", K::OptionRom},
};

}  // namespace moduletype

// The entry of a type word; a type the table does not know gives an entry
// of that type with holds "", kind Opaque and no rule.
constexpr ModuleTypeInfo moduleTypeInfo(uint16_t type) {
  for (const ModuleTypeInfo& e : moduletype::kTable)
    if (e.type == type) return e;
  return ModuleTypeInfo{type};
}
// Every entry, in the order of the table.
const std::vector<ModuleTypeInfo>& moduleTypeTable();
// What the type holds in words ("module of type 4123" for an unknown one).
std::string moduleTypeText(uint16_t type);

// An executable the save re-bases and the boot block points at.  Such a
// module stays in the main chain under its load address, may be stored
// without its end byte, and stored "-lh0-" may carry the CRC of its code
// from before it was re-based.
constexpr bool isExecutableModuleType(uint16_t type) {
  return moduleTypeInfo(type).kind == ModuleContentKind::Executable;
}
// The string, item and group modules: the editors own them.
constexpr bool isSetupDataModuleType(uint16_t type) {
  const ModuleContentKind k = moduleTypeInfo(type).kind;
  return k == ModuleContentKind::SetupStrings || k == ModuleContentKind::SetupItems ||
         k == ModuleContentKind::SetupGroups;
}
// The arena module that goes with a boot patch (FixupTables: of selector 1
// or 2), 0 when none does.
constexpr uint16_t arenaTypeOfPatch(BootPatch patch, int selector = 0) {
  for (const ModuleTypeInfo& e : moduletype::kTable)
    if (e.bootPatch == patch && e.fixupSelector == selector) return e.arenaType;
  return 0;
}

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
