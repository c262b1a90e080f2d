// Re-basing of the 32-bit PE executables stored in the image.  In these
// modules the file alignment equals the section alignment, so a relative
// virtual address is also a file position.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Where a rebuilt PE module now lies: the address of its code when the image
// fills the top of the 4 GB address space, and its new entry address.
struct RelocatedModule {
  uint32_t relocatedBase = 0;
  uint32_t relocatedEntry = 0;
};

// Applies the base relocations of the ".reloc" sections of the PE file in
// `source` (types 1: high half, 2: low half, 3: 32-bit; other types are left
// alone) to `target`, which holds the same bytes, and writes newBase into the
// target's image base field.  *relocatedEntry = entry point offset + newBase.
//
// Every header, section and block is checked before anything is written: a
// file whose headers, ".reloc" blocks or patched fields lie outside it, a
// block shorter than 8 bytes, or a file without a ".reloc" section leaves the
// target unchanged and returns false with the reason in *why.
bool relocateImage(std::span<const uint8_t> source, std::span<uint8_t> target, uint32_t newBase,
                   uint32_t* relocatedEntry, std::string* why);
