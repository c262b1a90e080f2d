// tarvex6-lzh: the module compression of TARVEX6 as a command.
//   tarvex6-lzh x MODULE_FILE [OUTPUT]
//   tarvex6-lzh c SOURCE ARCHIVE [-a LOADADDR] [-n NAME] [-0] [-v]
//   tarvex6-lzh l FILE
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/layout.h"
#include "lzh/lzh.h"

namespace {

constexpr const char* kUsage =
    "Usage: tarvex6-lzh x MODULE_FILE [OUTPUT]\n"
    "       tarvex6-lzh c SOURCE ARCHIVE [-a LOADADDR] [-n NAME] [-0] [-v]\n"
    "       tarvex6-lzh l FILE\n"
    "\n"
    "  x  unpack the first module of MODULE_FILE into OUTPUT (default original.bin\n"
    "     in the current directory)\n"
    "  c  pack SOURCE into the module archive ARCHIVE (header, data, end byte),\n"
    "     writing tempbios.rom in the current directory on the way\n"
    "       -a LOADADDR  load address SEGMENT:OFFSET in hex (default 5000:0)\n"
    "       -n NAME      module name (default SOURCE)\n"
    "       -0           store the data uncompressed (-lh0-)\n"
    "       -v           show progress and the compression ratio\n"
    "  l  list the modules found in FILE (a module file or a whole image)\n"
    "  -h, --help  show this text\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "tarvex6-lzh: %s (try 'tarvex6-lzh --help')\n", message.c_str());
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "tarvex6-lzh: %s\n", message.c_str());
  return 1;
}

int runExtract(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usageError("x needs MODULE_FILE and at most one OUTPUT");
  std::string error;
  const char* output = argc == 4 ? argv[3] : "original.bin";
  if (extractModuleChecked(argv[2], &error, output) != ExtractStatus::Ok) return failure(error);
  return 0;
}

int runCreate(int argc, char** argv) {
  std::vector<const char*> files;
  std::string name;
  bool haveName = false;
  uint8_t flags = 0;
  archiveTarget.loadAddressText = "5000:0";
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "-a" || word == "-n") {
      if (i + 1 >= argc) return usageError(word + " needs a value");
      if (word == "-a") {
        archiveTarget.loadAddressText = argv[++i];
      } else {
        name = argv[++i];
        haveName = true;
      }
    } else if (word == "-0") {
      flags |= ArchiveTarget::StoreOnly;
    } else if (word == "-v") {
      flags |= ArchiveTarget::Verbose;
    } else if (word.size() > 1 && word[0] == '-') {
      return usageError("unknown option " + word);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return usageError("c needs SOURCE and ARCHIVE");
  archiveTarget.archiveFileName = files[1];
  std::string error;
  const BuildStatus status = buildModuleArchiveChecked(files[0], flags, haveName ? name.c_str() : nullptr, &error);
  if (status != BuildStatus::Ok) return failure(error);
  return 0;
}

std::string methodText(const LzhModuleHeader& h) {
  std::string m;
  for (char c : h.method) m += (c >= 0x20 && c < 0x7F) ? c : '?';
  return m;
}

std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) out += (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) ? c : '?';
  return out;
}

int runList(int argc, char** argv) {
  if (argc != 3) return usageError("l needs FILE");
  FILE* f = std::fopen(argv[2], "rb");
  if (!f) return failure(std::string("Can't open ") + argv[2]);
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool readOk = !std::ferror(f);
  std::fclose(f);
  if (!readOk) return failure(std::string("Can't read ") + argv[2]);

  const ByteView view(bytes);
  int found = 0;
  size_t pos = 0;
  while (view.has(pos, layout::kHdrFixedPart)) {
    // A candidate: "-lh?-" at offset 2, a header that holds its fields and a
    // data length that fits the file.
    LzhModuleHeader h;
    const std::span<const uint8_t> rest = std::span<const uint8_t>(bytes).subspan(pos);
    if (!view.matches(pos + layout::kHdrMethod, "-lh") || view.u8or(pos + layout::kHdrMethod + 4, 0) != '-' ||
        !readModuleHeader(rest, h, false, nullptr) || h.packedSize > rest.size() - h.dataOffset) {
      ++pos;
      continue;
    }
    const bool sumOk = headerSumOf(rest.subspan(layout::kHdrPrefix, h.headerSize)) == h.headerSum;
    if (found == 0) std::printf("%-10s %-6s %10s %10s %-9s %-4s %s\n", "Offset", "Method", "Packed", "Original",
                                "Load", "Sum", "Name");
    std::printf("0x%08zX %-6s %10u %10u %04X:%04X %-4s %s\n", pos, methodText(h).c_str(), h.packedSize,
                h.originalSize, h.loadSegment, h.loadOffset, sumOk ? "ok" : "bad", printable(h.name).c_str());
    ++found;
    // A module whose sum holds is taken as real: its data is not searched.
    pos += sumOk ? h.dataOffset + h.packedSize : 1;
  }
  if (found == 0) return failure(std::string("No module found in ") + argv[2]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usageError("no command given");
  const std::string command = argv[1];
  if (command == "-h" || command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "x") return runExtract(argc, argv);
  if (command == "c") return runCreate(argc, argv);
  if (command == "l") return runList(argc, argv);
  return usageError("unknown command " + command);
}
