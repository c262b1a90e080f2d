// Rebuilding the image on saving: the module chain behind the system BIOS
// module, the layouts of the size classes, and the image checksum.  A module
// whose content did not change keeps its stored bytes and moves as a whole:
// a setup-data module is packed again only when its store differs from what
// the module holds, and an executable module is re-based (stored with its
// code on a 16-byte boundary, the boot block patched) only where it does not
// lie where it lay in the image as loaded.
//
// Everything here works on memory: the caller reads the image and the work
// files, and writes the results only once the whole new image is made.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/chain.h"
#include "image/pe_reloc.h"

// The facts of the loaded image that the rebuild uses (from SessionState).
struct RebuildLayout : ImageChainFacts {
  int8_t sizeClass = 0;
  uint32_t newSystemModuleLength = 0;
  // The chain of the image rebuilt (the state's: as loaded, carried through
  // module edits, with the boot extension as loaded); none: the rebuild reads
  // it from the image.
  const ModuleChain* asLoaded = nullptr;
  // The system module area is written as the image rebuilt holds it (the
  // module's content is unchanged): biosRom is its stored archive, and its
  // padding and sum byte stay as they are.
  bool systemModuleAsStored = false;
  // The image as loaded (or as last saved), where executable modules were
  // based for the place they lay; empty: the image rebuilt.
  std::span<const uint8_t> loadedImage;
};

// The setup-data buffers of the image state; null when there is none (for the
// item store also when it is the system segment itself).
struct RebuildStores {
  const std::vector<uint8_t>* stringStore = nullptr;
  const std::vector<uint8_t>* itemStore = nullptr;
  // The offsets of the image's modules that do not match their CRC, as the
  // load found them; null when not known (a module is then unpacked to see).
  const std::vector<uint32_t>* damaged = nullptr;
};

// False when `damaged` is known and does not hold the offset.
bool mayBeDamaged(const std::vector<uint32_t>* damaged, size_t offset);

// State of one walk over the modules behind the system BIOS module.
struct ModuleRebuild {
  std::span<uint8_t> image;      // the image being rebuilt; the boot block is patched here
  // The image as loaded: an executable module lying at the same place with
  // the same bytes there is based where it lies and is kept.  Empty: image.
  std::span<const uint8_t> loaded;
  std::vector<uint8_t>* output = nullptr;  // the rebuilt chain (or front part) so far
  size_t outputStart = 0;                  // the image offset of output's first byte
  RebuildStores stores;
  bool stringsDone = false, itemsDone = false;  // a store rebuilds the first module of its type
  bool setupDataOnly = false;  // the 128 KB layout: executable modules are carried as they are
  std::vector<uint8_t> lastSetupArchive;  // "tempMod.bin": the last setup-data module archive (kept or packed)
  std::vector<uint8_t> lastPeModule;      // "tempMod2.bin": the last PE module (kept or re-based), no end byte
  RelocatedModule relocated;              // of the last rebuilt PE module
  std::string warnings;                   // lines already printed on standard error
};

// Kept: the module stays as stored (its bytes appended as they are).
enum class RebuildStatus { NotRebuilt, Rebuilt, Kept, Failed };

// Rebuilds the module whose header starts at moduleStart in r.image and
// appends it to *r.output as the type's rebuild rule says (module_types.h):
// the string module (type 0x4029) and the item module (0x40B5) from their
// stores where their content changed, the PE modules (0x4069, 0x407A,
// 0x407B, 0x407C) re-based where they move, each
// with load offset 0.  Kept: the module's stored bytes appended as they are
// (content unchanged, or a PE module in its place).  NotRebuilt: nothing
// appended, the caller copies the module.  A PE module that cannot be
// unpacked or whose PE headers or relocations are malformed is not rebuilt
// (a warning goes to standard error).  Failed: the save cannot go on
// (*error has the line).
RebuildStatus rebuildModule(ModuleRebuild& r, size_t moduleStart, std::string* error);

// The archive (header, data, end byte) of `content` under the header of the
// stored module `stored` (its header, extension headers and data): name,
// attribute, level, load address, method and extension headers stay; the
// sizes, the check value and the header sum follow the new data.  false +
// *error when the header can't be read or its method can't be written.
bool repackModule(std::span<const uint8_t> stored, std::span<const uint8_t> content, std::vector<uint8_t>& archive,
                  std::string* error);

// True when the first original-size bytes of `store` are the content the
// stored module unpacks to (with zero bytes behind a short damaged one).
bool storeHoldsModuleContent(std::span<const uint8_t> stored, std::span<const uint8_t> store);

// The new image: the old one with the system module archive `biosRom` and
// the rebuilt chain put in by the layout of the size class.
struct ImageRebuild {
  bool ok = false;
  bool overflow = false;  // the rebuilt chain would overwrite what follows it
  uint64_t missingBytes = 0;  // with overflow: the bytes it lacks
  std::string error;      // when !ok and !overflow
  std::vector<uint8_t> image;
  // The chain layouts: the rebuilt chain from chainStart (system module area
  // and the modules behind it).  "2MBIOS.BIN" is the image's first
  // chainStart bytes followed by it.
  std::vector<uint8_t> chain;
  std::vector<uint8_t> lastSetupArchive;  // "tempMod.bin", empty when none was made
  std::vector<uint8_t> lastPeModule;      // "tempMod2.bin", empty when none was made
  // The modules of the new chain behind the system module, in order: where
  // each lies now, and for one kept as stored where it lies in the image
  // rebuilt (the save reads the written file back against this).
  struct Placed {
    uint32_t offset = 0;
    uint32_t length = 0;  // bytes in the chain
    bool kept = false;
    uint32_t sourceOffset = 0;
  };
  std::vector<Placed> placed;
};
ImageRebuild rebuildImage(std::span<const uint8_t> oldImage, std::span<const uint8_t> biosRom,
                          const RebuildLayout& layout, const RebuildStores& stores);

// newSystemModuleLength for a system module archive of the given size.
uint32_t newSystemModuleLengthOf(size_t biosRomSize);

// The size check of the save; true when the new system module does not fit.
bool systemModuleOverflows(const RebuildLayout& layout, uint16_t bbssLimit);

// The image checksum: the 8-bit sum of the bytes from chainStart up to the
// end place E, stored at E, with E + 1 corrected by the change.  False when
// the records that give E are missing (nothing is changed then).
bool fixImageChecksum(std::span<uint8_t> image, int8_t sizeClass, uint32_t chainStart);

// Where fixImageChecksum stores the sum (E), or -1.
int64_t imageChecksumPlace(std::span<const uint8_t> image, int8_t sizeClass, uint32_t chainStart);

// The rule that gives E: the 4 KB block of "*BBSS*" (its last two bytes),
// or by the "*BS1" kind 6 the end of its 64 KB, kind 7 the end of its 4 KB.
enum class ChecksumRule { BbssBlock, Bs1Kind6, Bs1Kind7 };
struct ChecksumPlace {
  int64_t at = -1;  // E, or -1 when the records that give it are missing
  ChecksumRule rule = ChecksumRule::BbssBlock;
};
ChecksumPlace imageChecksumPlaceOf(std::span<const uint8_t> image, int8_t sizeClass, uint32_t chainStart);
// The 8-bit sum of the bytes from chainStart up to E, as fixImageChecksum stores it.
uint8_t imageChecksumOf(std::span<const uint8_t> image, uint32_t chainStart, int64_t at);
