// The load sequence: choose an image, test it, extract the work files and
// fill the session state.
//
// The image is read into memory once; the tests, the module search and the
// decoding work on that buffer (the pieces below are pure and used by the
// tests, the fuzz target and the benchmark), and the work files are written
// only once the image has been accepted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/byte_view.h"
#include "image/module_check.h"
#include "shell/session.h"

void loadImage();

// A module found by type in the chain.
struct ModuleLocation {
  bool found = false;
  uint32_t offset = 0;            // of its header in the image
  uint32_t length = 0;            // h + c + 3, one more for the system module type
  uint32_t uncompressedSize = 0;  // u from the header
};
// Walks the chain from chainStart by header lengths until a header of the
// type, a position without "-lh?-" at bytes 2..6, or the end of the image.  A
// module whose length runs past the end of the image is not found.
ModuleLocation findModule(ByteView image, uint32_t chainStart, uint16_t type);

struct ExtractedModule {
  ModuleLocation where;
  // The uncompressed content (empty for an unknown method); of a damaged
  // module what the decoder made of it.
  std::vector<uint8_t> data;
  bool unknownMethod = false;
};

struct ImageModules {
  // The setup modules; only images of 256 KB and more carry them.
  ExtractedModule strings, items, groups;
  std::vector<uint8_t> systemModule;  // the uncompressed system BIOS module
  bool systemUsable = false;          // it holds both 64 KB segments
  std::string unknownMethods;         // "Unknown method: %u" lines for standard error
  std::string fatal;                  // a decoder failure: the load cannot go on
  std::vector<DamagedModule> damaged;  // of these modules, the ones that do not match their CRC
};
// Finds and decodes the string, item and group modules (size class 2 and
// above) and the system BIOS module: from the image start for a 128 KB image,
// else from the 128 KB at chainStart.
ImageModules extractImageModules(ByteView image, uint32_t chainStart, int8_t sizeClass);

// Every module of the image whose content does not match its CRC, in chain
// order: the damaged ones among `modules` and every other module of the chain
// behind the system module (the carried and the executable modules).
std::vector<DamagedModule> findImageDamage(ByteView image, uint32_t chainStart, uint32_t systemModuleLength,
                                           const ImageModules& modules);

// Setup level from the last "KcMoS" in 0xE000..0xFFFF: the byte two before
// it, 0x7F when its low four bits are not all set, 0 without the marker.
uint8_t findSetupLevel(ByteView systemSegment);

// The range table of the decompressed group module at the position the
// table directory of the system segment names; empty slots (start 0xFFFF)
// when there is none.
std::array<MultiLanguageRange, kMultiLanguageRangeCount> readMultiLanguageRanges(
    ByteView groupModule, ByteView systemModule, ByteView systemSegment);

// Puts the decoded modules into the session: system segment (with a batch
// message), stores, group layout, setup level, ranges.  Does not build the
// setup model.
void takeImageModules(ImageModules& modules);

// The per-image fields every load resets first.
void resetImageFields();

// What the load takes out of the system segment once the image is in:
// messageText, updateString (-d), pmTableIndex, autoTableIndex, cpuWord.
void takeSystemSegmentValues();
