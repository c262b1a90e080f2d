// Why a change of a module's content (microcode updates, an ACPI table, an
// option ROM) was refused: a code and the facts it names.  The front ends
// word it (texts/reasons.h).
#pragma once

#include <cstdint>
#include <string>

enum class ContentRefusal {
  None,
  AcpiNoTable,               // signature: the table asked for
  AcpiNotATable,             // lengthField and size: of the file
  AcpiOtherSignature,        // signature: the file's table; moduleSignature: the one it would replace
  MicrocodeFileEmpty,
  MicrocodeNotAnUpdate,      // offset: in the file; why: what its header lacks
  MicrocodeWrongChecksum,    // offset: in the file; cpuid, platformFlags, revision: the file's update
  MicrocodeModuleHoldsNone,  // why: what the module's first update header lacks
  MicrocodeNewerHeld,        // cpuid, platformFlags, revision: the module's update; fileRevision
  MicrocodeNoneFor,          // cpuid (and platformFlags with flagsGiven) asked for
  MicrocodeNoneLeft,         // cpuid (and platformFlags with flagsGiven) asked for
  RomNotARom,                // no 55 AA and size byte
  RomNoPcir,
  RomCut,                    // size: the bytes stored; romSize: what the size byte says
  RomBadSum,
  RomOtherDevice,            // newRom, moduleRom
};
inline constexpr int kContentRefusalCount = int(ContentRefusal::RomOtherDevice) + 1;

// A PCI device as a refusal names it: its IDs and, where the PCI ID
// database knows them, its names.
struct PciDeviceNamed {
  uint16_t vendor = 0, device = 0;
  std::string vendorName{}, deviceName{};
};

struct ContentReason {
  ContentRefusal code = ContentRefusal::None;
  std::string signature{}, moduleSignature{};  // ACPI table signatures
  std::string why{};                           // what a reader found wrong
  uint64_t offset = 0;                         // in the file
  uint64_t lengthField = 0, size = 0, romSize = 0;
  uint32_t cpuid = 0, platformFlags = 0, revision = 0, fileRevision = 0;
  bool flagsGiven = false;
  PciDeviceNamed newRom{}, moduleRom{};
};
