// The module chain of an image, read once: where it starts, every module
// with the bytes it takes, its header fields and name, the bytes behind the
// last module that belong to no module, and the room a rebuilt chain has
// before the boot extension and the boot block.  Every reader of the chain
// (the load, the module search, the module list, the damage check, the
// rebuild, the module combiner, the report) reads this one value; no other
// code steps from one module header to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/spinner.h"
#include "image/chain_facts.h"
#include "lzh/lzh.h"

enum class ChainStatus {
  Measured,
  NotCompressed,
  BootBlockNotFound,
  ModulePastEnd,      // a module's sizes run past the end of the file
  NextModuleNotFound  // behind a module lies a broken header, or bytes and then a header
};

enum class ModuleCrc { Ok, Bad, NotUnpacked };

// The run of headers a module lies in: the chain from its start, or the low
// run at the very start of a split image.
enum class ModuleRun { Main, Low };

// One module of the chain, as its header reads.
struct ChainedModule {
  uint32_t offset = 0;        // of its header in the image
  uint32_t span = 0;          // bytes it takes in the chain, up to the next module
  uint32_t moduleLength = 0;  // bytes of the module proper: h + c + 3 (the system module h + c + 4)
  LzhChainEntry entry;        // the fixed header fields (entry.length is h + c + 3)
  std::string method;         // the five method bytes as stored
  std::string name;           // the name bytes as stored
  bool endByteMissing = false;  // an executable module stored without its end byte
  bool headerSumOk = false;
  bool crcChecked = false;    // checkModuleCrcs has filled crc and crcError
  ModuleCrc crc = ModuleCrc::NotUnpacked;
  std::string crcError;       // the decoder's text when crc is not Ok
  ModuleRun run = ModuleRun::Main;

  uint16_t type() const { return entry.type; }
};

// The chain as read by readModuleChain.  The inherited facts are the ones
// the rest of the system has always used (chainEnd counts from chainStart).
struct ModuleChain : ImageChainFacts {
  ChainStatus status = ChainStatus::NotCompressed;
  uint32_t badModuleOffset = 0;  // the module of ModulePastEnd / NextModuleNotFound
  std::vector<ChainedModule> modules;  // the system module first

  // Bytes behind the last module, before the erased flash, that hold no
  // module header (what a flash tool leaves when it writes a shorter chain
  // over a longer one): free space, not a module.
  uint32_t unusedOffset = 0;
  uint32_t unusedLength = 0;

  // The boot extension area at B + w' (B: start of the last 128 KB, w': the
  // "*BBSS*" word with its low four bits cleared, read as the boot patches
  // read it).  It exists only where it lies at or behind the end of the
  // chain; where the modules behind the system module already cover that
  // place there is none, and the chain's room ends at the boot block.  (An
  // area of length 0, or one inside the system module, is neither.)
  bool bbssWordFound = false;
  uint32_t bootExtensionOffset = 0;  // B + w'
  bool bootExtension = false;
  bool bootExtensionCovered = false;  // B + w' lies inside the chain

  // The first byte a rebuilt chain must not reach: the end of the erased
  // flash behind the chain and its unused bytes, the boot extension, the
  // boot block, whichever comes first.
  uint32_t roomEnd = 0;

  // The split layout (a 256 KB image whose chain starts at 0x20000): the
  // modules from offset 0 on, header to header, before the chain start; the
  // first header's sum is right, the run ends at erased flash or at the first
  // bytes that are no header.  Empty for every other image.
  std::vector<ChainedModule> lowRun;
  uint32_t lowRunEnd = 0;      // behind its last module
  uint32_t lowRoomEnd = 0;     // the first byte a rebuilt low run must not reach
  bool split() const { return !lowRun.empty(); }
  // Every module in image order: the low run, then the chain.
  std::vector<ChainedModule> inImageOrder() const;

  uint64_t end() const { return uint64_t(chainStart) + chainEnd; }  // behind the last module
  uint64_t tailEnd() const { return unusedLength ? uint64_t(unusedOffset) + unusedLength : end(); }
  // The first module of the type in the chain, else in the low run; null
  // when neither holds one.
  const ChainedModule* find(uint16_t type) const;
};

// Reads the chain of an image of the size class: the boot block record,
// the chain start, the modules from header to header (over the system
// module's padding and sum byte, one byte less behind an executable module
// stored without its end byte) up to six bytes of erased flash, and the
// boot block behind the chain.
ModuleChain readModuleChain(ByteView image, int8_t sizeClass, SpinnerHook spinner = {});

// The fixed fields, method and name of a module header at `at`; nullopt
// when no "-lh" stands at bytes 2..4 or its fixed fields run past the view.
// span and moduleLength are h + c + 3.
std::optional<ChainedModule> readChainModule(ByteView image, size_t at);

// The modules of a run of headers from `first` on, each next one at
// + h + c + 3, while "-lh" stands at bytes 2..4 and the header lies before
// `until` (the boot block arena).
std::vector<ChainedModule> readModuleRun(ByteView image, size_t first, uint64_t until);

// The boot extension is decided by the chain as loaded: takes it over from
// `asLoaded` into `chain`, read from the same image after its modules were
// changed (a shorter chain may no longer cover the place), and measures the
// room again.
void keepBootExtensionOf(const ModuleChain& asLoaded, ByteView image, ModuleChain& chain);

// "6 unused bytes behind the chain at 0x25445", or empty when there are none.
std::string unusedBytesText(const ModuleChain& chain);

// The low run of a split image: the modules from offset 0 up to `chainStart`
// (see ModuleChain::lowRun); empty where the image is not split.
void readLowRun(ByteView image, ModuleChain& chain);

// Unpacks every module of the chain (and of the low run) and compares its content with its CRC
// (an executable module stored "-lh0-" may carry the CRC of its code from
// before re-basing: that counts as a match).
void checkModuleCrcs(ByteView image, ModuleChain& chain);
