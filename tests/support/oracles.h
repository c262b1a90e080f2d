// Independent checks the tests hold the project's code against: real tools
// (lhasa and jlha for LZH data, python3-pefile and the mingw-w64 binutils
// for PE32 files, tmux for terminals) and the module chain walked once more
// by the rules of the image format, written out here without the project's
// own readers.
//
// A test that needs a tool starts with NEED_TOOL(Tool::...): without the tool
// the test is skipped, or fails when the build was configured with
// TARVEX6_REQUIRE_TOOLS=ON (as scripts/test.sh does after installing them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/picture.h"
#include "test_support.h"

// ---- Tools -------------------------------------------------------------------

// Unprivileged: a user that file permissions bind (the test user itself
// when it is not root; as root, setpriv and the user nobody).
// Iucode: iucode-tool; Iasl: iasl of acpica-tools; PciIds: the system's
// PCI ID database; PyPng: python3's png module (a PNG reader not ours).
enum class Tool { Lhasa, Jlha, Pefile, Mingw, Tmux, Unprivileged, Xterm, Iucode, Iasl, PciIds, PyPng, Python3 };

// Empty when the tool can be used, else what is missing and which package
// brings it.
std::string missingTool(Tool tool);
// Whether a missing tool fails the test instead of skipping it.
bool toolsRequired();

// A shell command line that runs `commandLine` (itself a shell command
// line) as the unprivileged user: as nobody through setpriv when the tests
// run as root, else as it is.
std::string unprivileged(const std::string& commandLine);
// Makes dir a directory the unprivileged user can read and enter but not
// write (writable = false), or one it can write as well.
bool setUnprivilegedAccess(const std::string& dir, bool writable);

// The command that runs iucode-tool; empty when it is not installed.
std::string iucodeToolCommand();

#define NEED_TOOL(tool)                                          \
  do {                                                           \
    const std::string missingTool_ = missingTool(tool);          \
    if (!missingTool_.empty()) {                                 \
      if (toolsRequired()) GTEST_FAIL() << missingTool_;         \
      GTEST_SKIP() << missingTool_;                              \
    }                                                            \
  } while (false)

// ---- LZH: lhasa -------------------------------------------------------------------

// Unpacks the module whose header starts at `offset` of `image` (header and
// data cut out, then the archive end byte) with lhasa, using dir for its
// files; false when the module does not fit, lhasa refuses it or gives
// other than its original size.
bool lhasaUnpack(ByteView image, size_t offset, const std::string& dir, std::vector<uint8_t>& content);
inline bool lhasaUnpack(const std::vector<uint8_t>& image, size_t offset, const std::string& dir,
                        std::vector<uint8_t>& content) {
  return lhasaUnpack(ByteView(image), offset, dir, content);
}

// ---- The module chain, walked by the format's rules ------------------------------

struct ChainModule {
  size_t offset = 0;
  uint8_t headerSize = 0;  // h
  uint32_t packed = 0;     // c
  uint32_t original = 0;   // u
  uint16_t type = 0;
  char method = '?';
  std::string name;
  size_t length = 0;  // in the image: h + c + 3 (h + c + 4 raised to 64 KB for the first)
};

struct WalkedChain {
  std::optional<uint32_t> chainStart;  // none: no system module found
  std::vector<ChainModule> modules;    // in chain order, the system module first
  uint32_t systemModuleLength = 0;     // h + c + 4, at least 0x10000
  uint32_t otherModulesLength = 0;     // sum of h + c + 3 behind it
  bool endsErased = false;             // ended at six 0xFF bytes (or the file end), not at other bytes
};

// The chain start of the size class: 0 for 128 KB, 0 or 0x20000 for 256 KB
// by the 0x99 flag of "*BBSS*" in the last 128 KB, else the first 64 KB
// boundary with a system module header.
std::optional<uint32_t> findChainStart(ByteView image, int8_t sizeClass);
// The length walk from chainStart: the system module's length is h + c + 4,
// at least 0x10000; every further module starts at p + h + c + 3, or one
// byte before where a PE module has no end byte behind it (no header at
// p + h + c + 3, one at p + h + c + 2; that module's length is then
// h + c + 2, except for the last one, counted h + c + 3).  Ends at
// six 0xFF bytes, at a position that holds no module header, or at a module
// that runs past the end.
WalkedChain walkChain(ByteView image, size_t chainStart);
inline WalkedChain walkChain(const std::vector<uint8_t>& image, size_t chainStart) {
  return walkChain(ByteView(image), chainStart);
}
// findChainStart, then walkChain from there.
WalkedChain walkImage(ByteView image, int8_t sizeClass);
// The module search by type: from chainStart while headers follow, h + c + 3
// on; the system module at chainStart takes h + c + 4 and at least 64 KB, as
// in walkChain.
std::optional<uint32_t> searchModuleByType(ByteView image, uint32_t chainStart, uint16_t type);
// The walked module of that type, or null.
const ChainModule* findType(const std::vector<ChainModule>& chain, uint16_t type);
// The first module of the chain walked from chainStart (the system module),
// unpacked by lhasa; empty when there is none or lhasa refuses it.
std::vector<uint8_t> lhasaSystemModule(const std::vector<uint8_t>& image, size_t chainStart,
                                       const std::string& dir);

// ---- PNG: python3-png (pypng, a PNG reader and writer of its own) ----------------

// The picture in a PNG file as pypng reads it (8-bit RGB, alpha dropped);
// nullopt when pypng refuses the file.  *palette (optional) receives the
// number of palette entries, 0 for a file without a palette.
std::optional<Picture> pypngRead(const std::string& path, const std::string& dir, size_t* palette = nullptr);
// Writes the picture as an 8-bit truecolour PNG with pypng; with
// seeThroughCorner an alpha channel too, the first pixel half transparent.
bool pypngWrite(const Picture& picture, const std::string& path, const std::string& dir,
                bool seeThroughCorner = false);

// ---- PE32: python3-pefile and mingw-w64 --------------------------------------------

// The PE32 files built by the mingw-w64 cross compiler for the tests
// (pe_module_a.exe, pe_module_b.exe), or an empty list when the build had no
// cross compiler.
std::vector<std::string> mingwPeFiles();
// Runs a python3 script with pefile on the arguments (each quoted).
CommandResult runPefileScript(const std::string& script, const std::vector<std::string>& arguments,
                              const std::string& dir);
// The file as pefile relocates it to newBase; nullopt when pefile fails.
std::optional<std::vector<uint8_t>> pefileRelocated(const std::vector<uint8_t>& original, uint32_t newBase,
                                                    const std::string& dir);
// "" when pefile, relocating `original` to newBase, gives exactly `code`;
// else where they differ.  Leaves `code` in dir/ours.exe.
std::string pefileDifference(const std::vector<uint8_t>& original, const std::vector<uint8_t>& code,
                             uint32_t newBase, const std::string& dir);
// "ImageBase" and "AddressOfEntryPoint" as i686-w64-mingw32-objdump -p
// shows them; false when objdump fails or lacks one.
bool objdumpBaseAndEntry(const std::string& path, uint32_t& base, uint32_t& entry);
