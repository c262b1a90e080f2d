// Patches of the boot code in the last 128 KB of an image after a PE module
// has been moved and re-based: the HT entry, the memory-init entries with the
// boot GDT, and the "FixupDescriptor" tables.  They work on the image bytes
// (the whole image; its size gives the last 128 KB) and never read or write
// outside them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/pe_reloc.h"

// The boot records the patches rely on.
struct BootRecords {
  std::optional<uint8_t> kind;  // K, the byte at "*BS1" + 5
  bool bbssFound = false;
  uint16_t word = 0;            // w, the word at "*BBSS*" + 6
  uint16_t extensionOffset = 0; // w' = w AND 0xFFF0 (0 without "*BBSS*")
  uint16_t paragraph = 0;       // h = w rotated right by 4 bits
  uint16_t extensionLength = 0; // L at area + 10
  uint16_t checksumOffset = 0;  // P = (w' + L - 1) AND 0xFFFF, from the last 128 KB
};
BootRecords readBootRecords(std::span<const uint8_t> image);

// True when the arena behind "BTZELVOARENA" holds a module of the type.
bool arenaHasModule(std::span<const uint8_t> image, uint16_t type);

// Writes relocatedEntry behind the first "HTINITENTRYPOINT".
void patchHtEntry(std::span<uint8_t> image, const RelocatedModule& module);

// Writes relocatedEntry behind "MEMINITENTRYPOINT" (every one, or the first
// when the arena holds a 0x3010 module), moves the boot GDT descriptors 3, 4
// and 6 to the new segments and corrects the boot extension checksum byte.
void patchMemInit(std::span<uint8_t> image, const RelocatedModule& module);

// Applies the "FixupDescriptor" tables for module selector 1 or 2; applied
// again for the same place, they change nothing.  A table
// of an unknown version or format, or whose check byte does not match its
// counts, stops the patch: false with the message in *error.  Every table is
// checked before any is applied, so a refused patch leaves the image as it
// was.
bool patchFixupTables(std::span<uint8_t> image, const RelocatedModule& module, int selector, std::string* error);
