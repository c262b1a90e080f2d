// The modules of an image's chain as a user handles them: list them, take
// one's content out, add a file as a new module, replace a module's content,
// remove a module.  The changes are made on a copy of the whole image in the
// image state (`editedImage`), with the chain laid down anew behind the
// system module and its facts measured again; the save rebuilds and writes
// that image like any other edit (backup, rebuilt chain, re-based PE
// modules, boot block patches, checksum, atomic replace).  A refused change
// leaves the state as it was.
#pragma once

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_view.h"
#include "image/image_state.h"

// One module of the image, numbered from 0 in image order: on a split
// image the low run comes first, then the chain from the system BIOS module.
struct ImageModule {
  int index = 0;
  ModuleRun run = ModuleRun::Main;
  bool system = false;  // the system BIOS module at the chain start
  uint32_t offset = 0;  // of its header in the image
  uint32_t length = 0;  // bytes it takes in the chain (h + c + 3; the system module's area)
  std::string method;   // "-lh5-", "-lh0-", ...
  uint32_t packedSize = 0;
  uint32_t originalSize = 0;
  uint16_t loadOffset = 0;
  uint16_t type = 0;  // the load segment
  std::string name;   // bytes that are not printable show as '?'
  ModuleCrc crc = ModuleCrc::NotUnpacked;
  // Where the check ran: "ok", "bad CRC", "bad header sum", "does not
  // decode (REASON)", "unknown method -lhX-" (moduleHealthOf).
  std::string state;
};

// The modules of the image (the low run of a split image, then the chain from
// the system module on) as the user sees them.  checkCrc unpacks each module
// and says its state.
std::vector<ImageModule> listImageModules(ByteView image, const ModuleChain& chain, bool checkCrc = true);
// The same for the chain the state holds (of the edited image when modules
// were changed, else of the image as loaded or saved).
std::vector<ImageModule> listImageModules(ByteView image, const ImageState& state, bool checkCrc = true);

// "SSSS:OOOO" in capital hex digits.
std::string loadAddressText(uint16_t segment, uint16_t offset);
// One line of `list`: index, offset, method, packed and original size, load
// address, name, the module's state (or, where it was not checked, "ok",
// "bad", "unpack-failed"); on a split image the run it lies in ("low" or
// "main") behind.
std::string moduleListLine(const ImageModule& module, bool split = false);
// Whether a list holds modules of a low run.
bool listIsSplit(const std::vector<ImageModule>& modules);
const char* moduleRunText(ModuleRun run);
const char* moduleCrcText(ModuleCrc crc);
// "NAME (type TTTT) at 0xOFFSET", as messages name a module.
std::string moduleWhereText(const ImageModule& module);

// Why a module job was refused.
enum class ModuleRefusal {
  None,
  ChainOutsideImage,       // the chain's facts do not fit the image
  ChangedChainUnwalkable,  // the chain laid down anew does not read back
  LoadAddressForm,         // not SEGMENT:OFFSET of 1 to 4 hex digits each
  FileEmpty,
  FileLargerThanImage,
  NameLength,              // not 1 to kModuleNameMaxLength characters
  NameCharacter,           // a blank or unprintable character in the name
  SystemSegment,           // load segment 5000
  SetupDataSegment,        // type: a setup-data module's load segment
  ExecutableIn128K,        // an executable module in a 128 KB image
  ExecutableOffset,        // type: an executable module's segment with an offset other than 0
  ExecutableNotPe,         // type: an executable's segment for a file that is no relocatable PE32
  ExecutableTwice,         // type: the image has that executable already
  CannotPack,              // why: the packer's reason
  NoImage,
  NoChain,
  SystemModuleOwned,       // name, type: the system BIOS module
  SetupDataOwned,          // name, type: a setup-data module
  BootBlockModule,         // name, type: an executable the boot block points at
  NameNotUnique,           // name: the name asked for
  NoModuleNamed,           // name: the name or number asked for
  NoLowRun,                // a module for the low run of an image without one
  ExecutableInLowRun,
  NoModuleNumber,          // number
  Overflow,                // missingBytes: the room the chain lacks
};
inline constexpr int kModuleRefusalCount = int(ModuleRefusal::Overflow) + 1;

// A refusal with its facts.
struct ModuleReason {
  ModuleRefusal code = ModuleRefusal::None;
  std::string name{};         // a module's name, or what the user named a module by
  uint16_t type = 0;          // a module's type or a load segment
  int number = 0;             // a module number
  std::string why{};          // the packer's reason
  uint64_t missingBytes = 0;  // of Overflow
};

// The module named by its index ("3") or its name (any letter case); -1 with
// *refusal when there is none or the name is not unique.
int findImageModule(const std::vector<ImageModule>& modules, const std::string& indexOrName, ModuleReason* refusal);

struct ModuleContent {
  bool ok = false;
  std::string error;  // what is wrong, in words (moduleFaultText)
  std::vector<uint8_t> data;  // the uncompressed content
};
ModuleContent imageModuleContent(ByteView image, const ImageModule& module);

// A file to put into the chain.
struct NewModule {
  std::vector<uint8_t> content;
  std::string loadAddress;  // "SEGMENT:OFFSET" in hex; empty for a replace: the module's own
  std::string name;         // at most 12 printable characters; empty for a replace: the module's
                            // own name bytes as stored, whatever their length or content
  bool storeOnly = false;   // "-lh0-" instead of "-lh5-"
  // For an add on a split image: the run to put it in; without one the
  // chain, or the low run when the chain has no room for it.
  std::optional<ModuleRun> run;
};

inline constexpr size_t kModuleNameMaxLength = 12;

struct ModuleEdit {
  bool ok = false;
  ModuleReason refusal;  // when !ok
};

// Starts module edits on the image as loaded: copies it into editedImage
// unless edits are already under way.  The edit calls below expect it.
void beginModuleEdits(ImageState& state, ByteView loadedImage);

// The changes; each sets modified.  The system module and the setup-data
// modules (0x4029, 0x40B5, 0x407F) are refused, and so are the executable
// modules the boot block points at (0x4069, 0x407A, 0x407B, 0x407C) unless
// the new content is a PE32 file with base relocations (a replace keeps
// their load address: another one is refused as their removal is; they are
// never removed), a module that would
// not fit over the erased flash before the boot block, a name or load
// address the header cannot hold, and an empty file or one larger than the
// image.
// On a split image a module of the low run is replaced and removed there: the
// run is laid down anew from offset 0 and may grow over the erased flash up
// to the chain start, its old span behind it erased.
ModuleEdit addImageModule(ImageState& state, const NewModule& module);
ModuleEdit replaceImageModule(ImageState& state, int index, const NewModule& module);
ModuleEdit removeImageModule(ImageState& state, int index);

// How long the modules behind the system module will be once the save has
// rebuilt them from `from` on: the executable modules are stored there
// unpacked, their code on a 16-byte boundary.
uint64_t savedModulesLength(std::span<const ChainedModule> modules, int8_t sizeClass, size_t from);

// None when text is a load address add and replace take (SEGMENT:OFFSET,
// 1 to 4 hex digits each), else their refusal; for a command line that
// checks its words before it reads a file.
ModuleRefusal loadAddressProblem(std::string_view text);
