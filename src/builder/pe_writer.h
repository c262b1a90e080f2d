// A small PE32 writer for the executable modules of synthetic images.  The
// files have their file alignment equal to their section alignment, so a
// relative virtual address is also the file position, and a ".reloc" section
// with base relocations of types 1 (high half), 2 (low half) and 3 (32-bit),
// plus type-0 padding entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeRelocation {
  uint32_t rva = 0;  // of the patched field (= file position)
  int type = 3;      // 1, 2 or 3 (0: padding entry, patches nothing)
};

struct PeFileSpec {
  uint32_t imageBase = 0x00010000;
  uint32_t seed = 1;         // varies code and data bytes
  std::string tag = "PE32";  // text placed in the data section
};

struct PeFile {
  std::vector<uint8_t> bytes;
  uint32_t imageBase = 0;
  uint32_t entryRva = 0;
  uint32_t relocSectionOffset = 0;  // raw data position of ".reloc"
  uint32_t relocSectionSize = 0;    // its virtual size
  std::vector<PeRelocation> relocations;  // every entry, padding included
};

// Builds a PE32 file: headers, ".text", ".data" (crossing a 4 KB page so the
// ".reloc" section holds two blocks) and ".reloc".  Every relocated field
// holds a value relative to imageBase.
PeFile writePeFile(const PeFileSpec& recipe);

// The relocated copy of a PE file as a loader would make it for newBase:
// types 1, 2, 3 applied, the image base field rewritten.  Used by tests as
// the expected result.  Returns false for a file it cannot parse.
bool applyPeRelocations(const std::vector<uint8_t>& file, uint32_t newBase, std::vector<uint8_t>& out);

// Entry point offset and image base of a PE32 file (false when unparsable).
bool peEntryAndBase(const std::vector<uint8_t>& file, uint32_t& entryRva, uint32_t& imageBase);
