// Synthetic TovakBIOS 6.0 images for tests, fuzz seeds, benchmarks and the
// sample tool.  No vendor image is used anywhere: every byte is laid down
// here, and the builder reports where it put everything (ImageFacts) so that
// tests compare against these facts instead of re-deriving them.
//
// Default image (ImageSpec{}): 512 KB, version 6.0, "*MRB*" level 1, a
// system module (type 0x5000) at least 64 KB long in the image, then the
// string (0x4029), item (0x40B5) and group (0x407F, narrow, with "$ml$"
// range table) modules, two carried modules, the four PE modules
// (0x4069, 0x407A, 0x407B, 0x407C), erased flash, and the boot area in the
// last 128 KB: boot extension with "FixupDescriptor" table and checksum byte,
// "BTZELVOARENA" arena (0x3010, 0x3011, 0x3012 modules), "*BS1",
// "MEMINITENTRYPOINT", "HTINITENTRYPOINT", "BootGDTtable", a boot block
// "FixupDescriptor" table, "*BBSS*" and "*MRB*"; 0x60 at size - 2.
//
// Every knob keeps the rest of the image valid, so one knob shows one
// refusal or edge case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_facts.h"
#include "image_spec.h"

// Builds the image into `image` (resized to recipe.fileSize).
ImageFacts buildImage(const ImageSpec& recipe, std::vector<uint8_t>& image);
// Builds the image and writes it to path; facts (optional) receive the facts.
bool writeImageFile(const std::string& path, const ImageSpec& recipe, ImageFacts* facts = nullptr);

// An ImageSpec of one of the seven sizes with the defaults of that size.
ImageSpec imageSpecForSize(uint32_t fileSize);
// The seven accepted file sizes, smallest first.
std::vector<uint32_t> imageSizes();

// Layouts of images from boards in the field that the default image lacks.
enum class FieldLayout {
  UnusedTail,            // 256 KB: a few bytes of an older, longer chain behind the last module
  ExtensionInsideChain,  // 256 KB, chain at 0: the "*BBSS*" word 0x6000 names a place inside the chain
                         // (a dense system module and nine carried modules of the field's types,
                         // no executable modules and none of the records the boot patches look for)
  StringModule128K,      // 128 KB with the multi-language string module 0x4029
  NoItemModule,          // 256 KB without the 0x40B5 module: the items lie in the F000 segment
  NoSetupLevelMarker,    // 256 KB without "KcMoS"
  SplitChain,            // 256 KB, chain at 0x20000 (flag not 0x99) holding the system module and the
                         // string and item modules; a run of six modules at 0x0: the group module
                         // 0x407F, 0x4001, 0x4003, 0x4002, a 640 x 480 picture 0x4000 and an
                         // option ROM 0x4080; erased flash up to 0x20000
};
inline constexpr FieldLayout kFieldLayouts[] = {FieldLayout::UnusedTail, FieldLayout::ExtensionInsideChain,
                                                FieldLayout::StringModule128K, FieldLayout::NoItemModule,
                                                FieldLayout::NoSetupLevelMarker, FieldLayout::SplitChain};
ImageSpec fieldLayoutSpec(FieldLayout layout);
const char* fieldLayoutName(FieldLayout layout);

// The content of a logo module, and a module of that type holding it.
std::vector<uint8_t> logoModuleContent(const LogoSpec& logo, uint32_t seed = 1);
ExtraModuleSpec logoModule(uint16_t type, const std::string& name, const LogoSpec& logo, uint32_t seed = 1);

// Contents as boards in the field carry them (field_content.cpp): 16-bit x86
// code with its tables and messages, of the given size; the modules of a
// board behind its setup modules, 1 to 45 KB (microcode updates, option
// ROMs, an ACPI table, bitmaps, code; small: the three small ones that fit
// the room of a 128 or 256 KB image); and an image of one of the seven sizes
// made of them, its system module real-looking code and tables as well.
std::vector<uint8_t> fieldLikeCode(size_t size, uint32_t seed);
std::vector<ExtraModuleSpec> fieldLikeModules(bool small = false);
ImageSpec fieldLikeImageSpec(uint32_t fileSize);

// One module archive as the module writer makes it (header, data, 0x00), for
// tests that want a single module.
std::vector<uint8_t> makeModuleArchive(const std::vector<uint8_t>& content, uint16_t type,
                                       const std::string& name, bool storeOnly = false);
