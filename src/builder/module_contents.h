// Content makers for the modules that hold something a reader describes:
// CPU microcode updates, PCI option ROMs (whole, or stored shorter than
// their size byte) and ACPI tables.  Each gives the bytes to hand to an
// ExtraModuleSpec of the matching type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MicrocodeUpdateSpec {
  uint32_t signature = 0x000006B1;  // CPUID leaf 1 EAX
  uint32_t platformFlags = 0x10;
  uint32_t revision = 0x1C;
  uint32_t date = 0x06152001;  // BCD 0xMMDDYYYY
  uint32_t headerVersion = 1;
  uint32_t loaderRevision = 1;
  uint32_t dataSize = 0;   // as stored; 0 means 2,000
  uint32_t totalSize = 0;  // as stored; 0 means 2,048
  uint32_t checksumError = 0;  // added to the checksum word (0: right)
  uint32_t seed = 1;           // the data bytes
};
std::vector<uint8_t> microcodeUpdate(const MicrocodeUpdateSpec& update);
// The updates back to back.
std::vector<uint8_t> microcodeModule(const std::vector<MicrocodeUpdateSpec>& updates);

struct OptionRomSpec {
  uint16_t vendor = 0x8086, device = 0x1229;
  uint32_t classCode = 0x020000;
  uint8_t revision = 0x08;
  uint8_t blocks = 16;        // size byte: the ROM is blocks x 512 bytes
  uint32_t storedBytes = 0;   // 0: the whole ROM; else only its first bytes
  uint8_t checksumError = 0;  // added to the sum byte (0: right)
  uint32_t seed = 1;
};
std::vector<uint8_t> optionRom(const OptionRomSpec& rom);

struct AcpiTableSpec {
  std::string signature = "DSDT";  // 4 characters; "FACS" gets the short header
  uint32_t bodySize = 64;          // bytes behind the header
  uint8_t revision = 1;
  std::string oemId = "TOVAK", oemTableId = "TX6BOARD";
  uint32_t oemRevision = 0x1000;
  bool sumRight = true;  // false: the checksum byte left 0 (a template)
  std::vector<uint8_t> table{};  // the whole table as given, in place of the above
  uint32_t seed = 1;
};
std::vector<uint8_t> acpiTable(const AcpiTableSpec& table);
// The tables back to back.  Default: RSDT, FACP and FACS as templates, then
// a DSDT with a right checksum, as boards of the field have them.
std::vector<uint8_t> acpiModule(const std::vector<AcpiTableSpec>& tables = {});
