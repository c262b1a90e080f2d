// Names of PCI vendors, devices and classes from the system's PCI ID
// database (the pci.ids file: "vvvv  Vendor", "\tdddd  Device", then the
// class list "C cc  Class", "\tss  Subclass"), read when asked.  A missing
// file or ID gives empty names: the IDs then stand alone.
#pragma once

#include <cstdint>
#include <string>

struct PciNames {
  std::string vendor, device, baseClass, subClass;
};

PciNames lookupPciNames(const std::string& pciIdsPath, uint16_t vendor, uint16_t device, uint32_t classCode);

// "0x8086 (Intel Corporation)", or "0x8086" without a name.
std::string pciIdText(uint16_t id, const std::string& name);
