// The load of an image as pure functions: the tests of an image in memory,
// the module search and decoding, and what goes into an image state and its
// setup model.  The image is mapped once; the work files are written only
// once the image has been accepted.  A refusal is a value (LoadRefusal with
// its facts in a LoadReason); the front ends word it (texts/reasons.h), and
// the shell's load flow shows the boxes, prints the lines and ends the run
// where it must.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/spinner.h"
#include "image/chain.h"
#include "image/image_state.h"
#include "image/module_check.h"
#include "image/setup_model.h"

// A module found by type in the chain.
struct ModuleLocation {
  bool found = false;
  uint32_t offset = 0;            // of its header in the image
  uint32_t length = 0;            // h + c + 3, one more for the system module at chainStart
  uint32_t uncompressedSize = 0;  // u from the header
};
// The first module of the type in the chain; a module whose bytes run past
// the end of the image is no module of the chain.
ModuleLocation findModule(const ModuleChain& chain, uint16_t type);

struct ExtractedModule {
  ModuleLocation where;
  // The uncompressed content (empty for an unknown method); of a damaged
  // module what the decoder made of it.
  std::vector<uint8_t> data;
  bool unknownMethod = false;
  std::string method;         // its five method bytes ("-lh6-"), for the refusal
};

struct ImageModules {
  // The setup modules; only images of 256 KB and more carry them.
  ExtractedModule strings, items, groups;
  std::vector<uint8_t> systemModule;  // the uncompressed system BIOS module
  bool systemUsable = false;          // it holds both 64 KB segments
  std::string unknownMethods;         // "Module NAME (type TTTT) at 0xO: unknown compression method -lh7-" lines for standard error
  std::string fatal;                  // a decoder failure: the load cannot go on
  std::vector<DamagedModule> damaged;  // of these modules, the ones that do not match their CRC
};
// Finds and decodes the string, item and group modules and the system BIOS
// module: from the image start for a 128 KB image, else from the 128 KB at
// chainStart.  A 128 KB image carries no item or group module the load takes
// (its items lie in the F000 segment), only the string module.
ImageModules extractImageModules(ByteView image, const ModuleChain& chain, int8_t sizeClass);

// Every module of the image whose content does not match its CRC, in chain
// order: the damaged ones among `modules` and every other module of the chain
// behind the system module (the carried and the executable modules).
std::vector<DamagedModule> findImageDamage(ByteView image, const ModuleChain& chain, const ImageModules& modules);

// Setup level from the last "KcMoS" in 0xE000..0xFFFF: the byte two before
// it, 0x7F when its low four bits are not all set, 0 without the marker.
uint8_t findSetupLevel(ByteView systemSegment);

// The range table of the decompressed group module at the position the
// table directory of the system segment names; empty slots (start 0xFFFF)
// when there is none.
std::array<MultiLanguageRange, kMultiLanguageRangeCount> readMultiLanguageRanges(
    ByteView groupModule, ByteView systemModule, ByteView systemSegment);

// Puts the decoded modules into the image state: system segment, stores,
// group layout, setup level, ranges.  Does not build the setup model.  false
// when a store cannot get the memory its module names.
bool takeImageModules(ImageState& image, ImageModules& modules);

// The per-image fields every load resets first.
void resetImageFields(ImageState& image);

// What the load takes out of the system segment once the image is in:
// messageText, updateString (with dateOption), pmTableIndex, autoTableIndex,
// cpuWord.
void takeSystemSegmentValues(ImageState& image, bool dateOption);

// Why an image is not taken (or the load cannot go on).
enum class LoadRefusal {
  None,
  WorkFileName,           // the image is named like a work file of the load or the save
  CannotOpen,             // the file cannot be opened or read (detail: its name)
  VersionNot60,           // version byte
  FeatureRecordMissing,   // no "*MRB*"
  NewerFeatureLevel,      // the level behind "*MRB*" above 2
  NotCompressed,          // no system module on the 64 KB grid
  ModulePastEnd,          // a module runs past the end of the file (offset: its header)
  NextModuleNotFound,     // a module does not end at the next header (offset: its header)
  UnknownModuleMethod,    // the string or item module (moduleType) in a method the decoder cannot read (detail: the method)
  BootBlockNotFound,      // no "*BBSS*" behind the chain
  ModuleDecodeFailed,     // a module's data does not decode (detail: the decoder's line)
  SystemModuleUnusable,   // the system module does not decode to 128 KB
  MemoryNotEnough,        // a module size no store can have
  SetupDoesNotFit,        // fit: what the setup model's build found
  // A work file can't be written (detail: the writer's line, naming the
  // file and the reason).
  SetupWorkFileNotWritten,   // "MLString.BIN" or "itemGP.BIN"
  GroupWorkFileNotWritten,   // "XGROUP.BIN"
  SystemWorkFileNotWritten,  // "original.bin"
  UnsupportedSize,           // the file's size is none of the image sizes
};
inline constexpr int kLoadRefusalCount = int(LoadRefusal::UnsupportedSize) + 1;
// The refusals after which the load can't go on with another file (an
// image that can't be read, a decoder failure, memory, a work file that
// can't be written): the run ends with the text alone.  Every other one
// refuses this image only and names it.
bool loadCannotGoOn(LoadRefusal refusal);

// A refusal with its facts.
struct LoadReason {
  LoadRefusal refusal = LoadRefusal::None;
  std::string detail{};           // a file name, the decoder's or the writer's line, a method's five bytes
  uint32_t offset = 0;            // of the module's header
  uint16_t moduleType = 0;        // of the module whose method is unknown
  SetupFit fit = SetupFit::Fits;  // of SetupDoesNotFit
};

struct LoadOutcome : LoadReason {
  bool chainMeasured = false;  // the chain facts were taken into the image state
  ImageModules modules;        // what was decoded (the work files are written from it)
  // The modules whose content does not match their CRC (findImageDamage).
  // Not a refusal: the caller asks whether to go on with such an image.
  std::vector<DamagedModule> damaged;
};
// The tests and the decoding of an image in memory, in the order the load
// runs them, into the image state (sizeClass set) and its setup model; the
// first refusal ends it.  Damaged modules do not stop it: they come back in
// `damaged`.  The reader edits nothing: the front ends open an image by
// openImage (image/opened_image.h), which calls it.
LoadOutcome readImage(ByteView image, ImageState& state, SetupModel& model, SpinnerHook spinner = {});
// The same, with `image` itself kept as the state's image as loaded (the
// bytes are not copied); the ByteView form keeps a copy.
LoadOutcome readImage(const HeldBytes& image, ImageState& state, SetupModel& model, SpinnerHook spinner = {});
// Writes the work files of an accepted image into workDirectory (ends in
// '/'): "MLString.BIN", "itemGP.BIN" as stored and "XGROUP.BIN" decoded (size
// class 2 and above), "original.bin" decoded.
LoadOutcome writeLoadWorkFiles(ByteView image, const ImageModules& modules, int8_t sizeClass,
                               const std::string& workDirectory);
