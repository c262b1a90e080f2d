#include "oracles.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tmux_session.h"

namespace {

bool commandFound(const std::string& name) { return runCommand("command -v " + name + " >/dev/null").status == 0; }

// The python3 that has the module, or "" when none has it.
std::string pythonWith(const std::string& module) {
  for (const char* py : {"/usr/bin/python3", "python3"})
    if (runCommand(std::string(py) + " -c 'import " + module + "' 2>/dev/null").status == 0) return py;
  return {};
}
// python3 with the pefile module (Debian python3-pefile) and with the png
// module (Debian python3-png).
const std::string& pefilePython() {
  static const std::string python = pythonWith("pefile");
  return python;
}
const std::string& pypngPython() {
  static const std::string python = pythonWith("png");
  return python;
}

// Runs a python3 script (written to path) on the arguments, each quoted.
CommandResult runPythonScript(const std::string& python, const std::string& script,
                              const std::vector<std::string>& arguments, const std::string& path) {
  if (python.empty() || !writeFileBytes(path, std::vector<uint8_t>(script.begin(), script.end()))) return {};
  std::string command = python + " " + shellQuote(path);
  for (const std::string& a : arguments) command += " " + shellQuote(a);
  return runCommand(command);
}

// The PE module types, written out here rather than taken from the layout.
bool isPeType(uint16_t t) { return t == 0x4069 || t == 0x407A || t == 0x407B || t == 0x407C; }

// Header bytes 2 to 6 hold the method id, such as "-lh5-"; the method character at byte 5 is left
// unchecked.
bool headerAt(ByteView v, size_t p) { return v.matches(p + 2, "-lh") && v.u8or(p + 6, 0) == '-'; }

}  // namespace

// ---- Tools -------------------------------------------------------------------------

std::string missingTool(Tool tool) {
  switch (tool) {
    case Tool::Lhasa:
      return commandFound("lhasa") ? "" : "lhasa is not installed (Debian lhasa; scripts/install-deps.sh --test)";
    case Tool::Jlha:
      return commandFound("jlha") ? "" : "jlha is not installed (Debian jlha-utils; scripts/install-deps.sh --test)";
    case Tool::Pefile:
      return !pefilePython().empty() ? "" : "python3-pefile is not installed (scripts/install-deps.sh --test)";
    case Tool::Mingw: {
      const std::vector<std::string> files = mingwPeFiles();
      const bool built = !files.empty() && std::all_of(files.begin(), files.end(), [](const std::string& f) {
        return !readFileBytes(f).empty();
      });
      if (!built) return "no PE32 test modules: the build found no i686-w64-mingw32-gcc (gcc-mingw-w64-i686)";
      if (!commandFound("i686-w64-mingw32-objdump"))
        return "i686-w64-mingw32-objdump is not installed (binutils-mingw-w64-i686)";
      return "";
    }
    case Tool::Tmux:
      return TmuxSession::available() ? "" : "tmux is not installed (scripts/install-deps.sh --test)";
    case Tool::Unprivileged:
      if (::geteuid() != 0) return "";
      if (!::getpwnam("nobody")) return "the tests run as root and there is no user nobody";
      return commandFound("setpriv") ? "" : "the tests run as root and setpriv is not installed (util-linux)";
    case Tool::Python3:
      return commandFound("python3") ? "" : "python3 is not installed (scripts/install-deps.sh --test)";
    case Tool::PyPng:
      return !pypngPython().empty() ? "" : "python3-png is not installed (scripts/install-deps.sh --test)";
    case Tool::Xterm:
      for (const char* command : {"xterm", "Xvfb", "xwd", "xdotool"})
        if (!commandFound(command))
          return std::string(command) +
                 " is not installed (Debian xterm, xvfb, x11-apps, xdotool, xfonts-base; scripts/install-deps.sh --test)";
      return "";
    case Tool::Iucode:
      return !iucodeToolCommand().empty() ? "" : "iucode-tool is not installed (scripts/install-deps.sh --test)";
    case Tool::Iasl:
      return commandFound("iasl") ? "" : "iasl is not installed (Debian acpica-tools; scripts/install-deps.sh --test)";
    case Tool::PciIds:
      return ::access("/usr/share/misc/pci.ids", R_OK) == 0 ? "" : "/usr/share/misc/pci.ids is missing (Debian pci.ids)";
  }
  return "unknown tool";
}

std::string iucodeToolCommand() {
  // In /usr/sbin, which a user's PATH may leave out.
  if (commandFound("iucode_tool")) return "iucode_tool";
  return ::access("/usr/sbin/iucode_tool", X_OK) == 0 ? "/usr/sbin/iucode_tool" : "";
}

std::string unprivileged(const std::string& commandLine) {
  if (::geteuid() != 0) return "sh -c " + shellQuote(commandLine);
  const passwd* nobody = ::getpwnam("nobody");
  // Without the user the result is a command that fails, so the command line is never run as root
  // by mistake.
  if (!nobody) return "false";
  return "setpriv --reuid=" + std::to_string(nobody->pw_uid) + " --regid=" + std::to_string(nobody->pw_gid) +
         " --clear-groups sh -c " + shellQuote(commandLine);
}

bool setUnprivilegedAccess(const std::string& dir, bool writable) {
  // Root's own directories bind nobody by their mode; a user's own ones
  // bind that user only by their owner bits.
  const mode_t mode = ::geteuid() == 0 ? (writable ? 0777 : 0755) : (writable ? 0755 : 0555);
  return ::chmod(dir.c_str(), mode) == 0;
}

bool toolsRequired() {
#ifdef TARVEX6_REQUIRE_TOOLS
  return true;
#else
  return false;
#endif
}

// ---- LZH: lhasa -----------------------------------------------------------------------

bool lhasaUnpack(ByteView image, size_t offset, const std::string& dir, std::vector<uint8_t>& content) {
  const auto h = image.u8(offset);
  const auto packed = image.u32le(offset + 7);
  const auto original = image.u32le(offset + 11);
  if (!h || !packed || !original) return false;
  // The header takes h + 2 bytes and the data follows. With h = 32 and 1000 packed bytes, 1034 are
  // copied and the 0x00 pushed below ends the archive. Adding that byte here lets a module stored
  // without its end byte unpack too.
  const size_t n = size_t(*h) + 2 + *packed;
  if (!image.has(offset, n)) return false;
  std::vector<uint8_t> archive(image.data() + offset, image.data() + offset + n);
  archive.push_back(0x00);
  const std::string in = dir + "/module.lzh", out = dir + "/module.out";
  if (!writeFileBytes(in, archive)) return false;
  // "p": the member to standard output (the file), lhasa's messages to ours.
  const CommandResult r = runCommand("(lhasa pq " + shellQuote(in) + " > " + shellQuote(out) + ")");
  if (r.status != 0) return false;
  content = readFileBytes(out);
  // content is already overwritten when this size check fails, so callers must not use it after
  // false.
  return content.size() == *original;
}

// ---- The module chain ---------------------------------------------------------------------

std::optional<uint32_t> findChainStart(ByteView v, int8_t sizeClass) {
  const size_t S = v.size();
  const size_t last = S >= 0x20000 ? S - 0x20000 : 0;
  // The position found is relative to the last 128 KB, hence last is added back when the flag byte
  // is read.
  const size_t bbssInLast = ByteView(v.sub(last)).find("*BBSS*");
  const bool flag = bbssInLast != ByteView::npos && v.u8or(last + bbssInLast + 26, 0) == 0x99;
  if (sizeClass == 1) return 0;
  // For classes 1 and 2 the offset is returned without looking for a header there; walkChain then
  // yields no modules if there is none.
  if (sizeClass == 2) return flag ? 0 : 0x20000;
  // The other classes take the first 64 KB boundary with a header of type 0x5000, stored low byte
  // first as 00 50. The defaults 1 and 0 make reads past the end fail the test.
  for (size_t off = 0; off <= S; off += 0x10000)
    if (v.matches(off + 2, "-lh") && v.u8or(off + 17, 1) == 0x00 && v.u8or(off + 18, 0) == 0x50) return uint32_t(off);
  return std::nullopt;
}

WalkedChain walkChain(ByteView v, size_t chainStart) {
  WalkedChain w;
  w.chainStart = uint32_t(chainStart);
  size_t p = chainStart;
  for (;;) {
    bool erased = true;
    // Bytes past the end count as 0xFF, so a chain that runs exactly to the end of the image also
    // ends as erased.
    for (size_t i = 0; i < 6; ++i) erased = erased && v.u8or(p + i, 0xFF) == 0xFF;
    if (erased) {
      w.endsErased = true;
      break;
    }
    // A PE module without the end byte behind it (as images in the field
    // carry them): the next header starts one byte earlier.
    if (w.modules.size() > 1 && isPeType(w.modules.back().type) && !headerAt(v, p) && headerAt(v, p - 1)) {
      // Example: a PE module at 0x1000 with h = 0x20 and 0x200 packed bytes is first given length
      // 0x223, so p is 0x1223. If the next header is at 0x1222, p, the module's length and the
      // running total each drop by one, which keeps the lengths and the offsets in step.
      --p;
      --w.modules.back().length;
      --w.otherModulesLength;
    }
    // These 22 bytes reach up to the name length at p + 21, so the unchecked dereferences below
    // stay inside the image.
    if (!v.has(p, 22) || !headerAt(v, p)) break;
    ChainModule m;
    m.offset = p;
    m.headerSize = *v.u8(p);
    m.packed = *v.u32le(p + 7);
    m.original = *v.u32le(p + 11);
    m.type = *v.u16le(p + 17);
    m.method = char(*v.u8(p + 5));
    m.name = std::string(v.cstr(p + 22, *v.u8(p + 21)));
    m.length = size_t(m.headerSize) + m.packed + 3;
    // The system module has one more byte and fills at least 64 KB: h = 32 with 40000 packed bytes
    // gives 40036, raised to 65536, while 70000 packed bytes give 70036.
    if (w.modules.empty()) m.length = std::max<size_t>(m.length + 1, 0x10000);
    // A module that would run past the end is not listed, and endsErased is not set.
    if (!v.has(p, m.length)) break;
    if (w.modules.empty())
      w.systemModuleLength = uint32_t(m.length);
    else
      w.otherModulesLength += uint32_t(m.length);
    w.modules.push_back(m);
    p += m.length;
  }
  return w;
}

WalkedChain walkImage(ByteView v, int8_t sizeClass) {
  const std::optional<uint32_t> start = findChainStart(v, sizeClass);
  if (!start) return {};
  return walkChain(v, *start);
}

// Steps by the same length rules as walkChain but collects nothing, and stops at the first place
// without a header. The type is compared before stepping on, so the first of several equal types
// wins.
std::optional<uint32_t> searchModuleByType(ByteView v, uint32_t chainStart, uint16_t type) {
  size_t p = chainStart;
  while (headerAt(v, p)) {
    const uint16_t t = v.u16or(p + 17, 0);
    if (t == type) return uint32_t(p);
    size_t length = v.u8or(p, 0) + v.u32le(p + 7).value_or(0) + 3;
    if (p == chainStart) length = std::max<size_t>(length + 1, 0x10000);  // the system module and its padding
    p += length;
    if (isPeType(t) && !headerAt(v, p) && headerAt(v, p - 1)) --p;  // no end byte behind it
  }
  return std::nullopt;
}

// The pointer refers into the caller's vector, so it must not outlive that vector or a change to
// it.
const ChainModule* findType(const std::vector<ChainModule>& chain, uint16_t type) {
  for (const ChainModule& m : chain)
    if (m.type == type) return &m;
  return nullptr;
}

// ---- PE32 ------------------------------------------------------------------------------------

std::vector<std::string> mingwPeFiles() {
#ifdef TARVEX6_MINGW_PE_DIR
  return {std::string(TARVEX6_MINGW_PE_DIR) + "/pe_module_a.exe", std::string(TARVEX6_MINGW_PE_DIR) + "/pe_module_b.exe"};
#else
  return {};
#endif
}

CommandResult runPefileScript(const std::string& script, const std::vector<std::string>& arguments,
                              const std::string& dir) {
  return runPythonScript(pefilePython(), script, arguments, dir + "/pefile_script.py");
}

std::optional<std::vector<uint8_t>> pefileRelocated(const std::vector<uint8_t>& original, uint32_t newBase,
                                                    const std::string& dir) {
  static const char kRelocate[] =
      "import sys, pefile\n"
      "pe = pefile.PE(sys.argv[1])\n"
      "pe.relocate_image(int(sys.argv[3], 0))\n"
      "open(sys.argv[2], 'wb').write(pe.write())\n";
  const std::string in = dir + "/original.exe", out = dir + "/theirs.exe";
  if (!writeFileBytes(in, original)) return std::nullopt;
  // The base is passed in decimal; int(..., 0) in the script accepts that as well as a 0x prefix.
  const CommandResult r = runPefileScript(kRelocate, {in, out, std::to_string(newBase)}, dir);
  if (r.status != 0) return std::nullopt;
  return readFileBytes(out);
}

std::string pefileDifference(const std::vector<uint8_t>& original, const std::vector<uint8_t>& code,
                             uint32_t newBase, const std::string& dir) {
  writeFileBytes(dir + "/ours.exe", code);
  const std::optional<std::vector<uint8_t>> theirs = pefileRelocated(original, newBase, dir);
  if (!theirs) return "pefile could not relocate the file";
  std::vector<size_t> differ;
  // Collects at most eight offsets. Positions that only one file has count as different: equal
  // content with sizes 100 and 103 reports 0x64, 0x65 and 0x66, then the sizes.
  for (size_t i = 0; i < std::max(theirs->size(), code.size()) && differ.size() < 8; ++i)
    if (i >= theirs->size() || i >= code.size() || (*theirs)[i] != code[i]) differ.push_back(i);
  if (differ.empty()) return "";
  std::ostringstream o;
  o << "differ at";
  for (size_t i : differ) o << " 0x" << std::hex << i;
  if (theirs->size() != code.size()) o << std::dec << " (sizes " << theirs->size() << " and " << code.size() << ")";
  return o.str();
}

bool objdumpBaseAndEntry(const std::string& path, uint32_t& base, uint32_t& entry) {
  const CommandResult r = runCommand("i686-w64-mingw32-objdump -p " + shellQuote(path));
  if (r.status != 0) return false;
  std::istringstream in(r.output);
  std::string key, value;
  bool haveBase = false, haveEntry = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    if (!(words >> key >> value)) continue;
    // The values are hexadecimal without a prefix: "ImageBase 00400000" gives 0x400000. base or
    // entry may be set even when the function returns false because the other was not found.
    if (key == "ImageBase") base = uint32_t(std::stoul(value, nullptr, 16)), haveBase = true;
    if (key == "AddressOfEntryPoint") entry = uint32_t(std::stoul(value, nullptr, 16)), haveEntry = true;
  }
  return haveBase && haveEntry;
}

std::vector<uint8_t> lhasaSystemModule(const std::vector<uint8_t>& image, size_t chainStart,
                                       const std::string& dir) {
  const WalkedChain chain = walkChain(image, chainStart);
  std::vector<uint8_t> content;
  // Returns an empty vector rather than content, which a failed unpack may have partly filled.
  if (chain.modules.empty() || !lhasaUnpack(image, chain.modules[0].offset, dir, content)) return {};
  return content;
}

// ---- PNG: python3-png ------------------------------------------------------------------

std::optional<Picture> pypngRead(const std::string& path, const std::string& dir, size_t* palette) {
  // Width, height and palette size on the first line, then the RGB bytes.
  static const char kRead[] =
      "import sys, png\n"
      "r = png.Reader(filename=sys.argv[1])\n"
      "r.preamble()\n"
      "entries = len(r.palette()) if r.plte else 0\n"
      "w, h, rows, info = r.asRGB8()\n"
      "with open(sys.argv[2], 'wb') as out:\n"
      "    out.write(b'%d %d %d\\n' % (w, h, entries))\n"
      "    for row in rows: out.write(bytes(row))\n";
  const std::string out = dir + "/pypng.rgb";
  if (runPythonScript(pypngPython(), kRead, {path, out}, dir + "/pypng_read.py").status != 0) return std::nullopt;
  const std::vector<uint8_t> bytes = readFileBytes(out);
  const auto newline = std::find(bytes.begin(), bytes.end(), uint8_t('\n'));
  if (newline == bytes.end()) return std::nullopt;
  std::istringstream head(std::string(bytes.begin(), newline));
  Picture p;
  size_t entries = 0;
  if (!(head >> p.width >> p.height >> entries)) return std::nullopt;
  const size_t start = size_t(newline - bytes.begin()) + 1;
  if (bytes.size() - start != size_t(p.width) * p.height * 3) return std::nullopt;
  for (size_t i = start; i < bytes.size(); i += 3) p.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  if (palette) *palette = entries;
  return p;
}

bool pypngWrite(const Picture& picture, const std::string& path, const std::string& dir, bool seeThroughCorner) {
  static const char kWrite[] =
      "import sys, png\n"
      "w, h, n = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[5])\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "rows = [data[y * w * n:(y + 1) * w * n] for y in range(h)]\n"
      "with open(sys.argv[4], 'wb') as f:\n"
      "    png.Writer(w, h, greyscale=False, alpha=n == 4, bitdepth=8).write(f, rows)\n";
  std::vector<uint8_t> rgb;
  for (const Rgb& c : picture.pixels) {
    rgb.insert(rgb.end(), {c.r, c.g, c.b});
    if (seeThroughCorner) rgb.push_back(rgb.size() == 3 ? 0x80 : 0xFF);
  }
  const std::string in = dir + "/pypng_in.rgb";
  if (!writeFileBytes(in, rgb)) return false;
  return runPythonScript(pypngPython(), kWrite,
                         {in, std::to_string(picture.width), std::to_string(picture.height), path,
                          seeThroughCorner ? "4" : "3"},
                         dir + "/pypng_write.py")
             .status == 0;
}
