// PCI option ROMs: 0x55 0xAA, byte 2 the size in 512-byte blocks, at 0x18
// the offset of the "PCIR" structure (vendor ID at +4, device ID at +6,
// revision at +0x0C, class code at +0x0D..+0x0F); the bytes of the ROM sum
// to 0 modulo 256 over its size.  A module may hold fewer bytes than the
// size byte says: its sum can't be checked then.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/contents/content_refusal.h"

struct OptionRom {
  bool isRom = false;  // 0x55 0xAA and a size byte
  uint32_t romSize = 0;     // size byte x 512
  uint32_t storedSize = 0;  // bytes the content holds
  bool pcir = false;        // a "PCIR" structure inside the content
  uint16_t vendor = 0, device = 0;
  uint32_t classCode = 0;  // base class, subclass, programming interface
  uint8_t revision = 0;
  bool whole = false;  // storedSize >= romSize
  bool sumOk = false;  // when whole
};

OptionRom readOptionRom(ByteView content);

// The lines of an option ROM module (pciIdsPath: the PCI ID database).
std::vector<std::string> describeOptionRom(ByteView content, const std::string& pciIdsPath);

// None when newRom may take the place of the option ROM in oldContent: a
// PCI option ROM, whole, with a right sum, for the same vendor and device
// (another one only with force); else the refusal, naming both with names.
ContentReason optionRomReplaceProblem(ByteView oldContent, ByteView newRom, bool force, const std::string& pciIdsPath);
