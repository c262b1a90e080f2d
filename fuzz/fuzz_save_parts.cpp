// Malformed executable modules and boot areas through the save's patch code:
// relocation, the boot block patches and the image checksum must stay inside
// the buffers they are given whatever the bytes say.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/boot_block.h"
#include "image/pe_reloc.h"
#include "image/rebuild.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t newBase = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8;
  const uint8_t mode = data[3];
  std::vector<uint8_t> bytes(data + 4, data + size);

  std::vector<uint8_t> target = bytes;
  uint32_t entry = 0;
  std::string why;
  const bool relocated = relocateImage(bytes, target, newBase, &entry, &why);
  if (!relocated && target != bytes) __builtin_trap();  // a refusal changes nothing

  RelocatedModule module{newBase | 0x10u, entry};
  std::vector<uint8_t> image = bytes;
  switch (mode % 4) {
    case 0: patchHtEntry(image, module); break;
    case 1: patchMemInit(image, module); break;
    case 2: patchFixupTables(image, module, 1 + (mode >> 7), &why); break;
    case 3: fixImageChecksum(image, int8_t(1 + (mode >> 2) % 4), uint32_t(mode) << 4); break;
  }
  (void)readBootRecords(image);
  return 0;
}
