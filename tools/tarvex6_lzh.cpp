// tarvex6-lzh: the module compression of TARVEX6 as a command.
//   tarvex6-lzh x MODULE_FILE [OUTPUT]
//   tarvex6-lzh c SOURCE ARCHIVE [-a LOADADDR] [-n NAME] [-0] [-v]
//   tarvex6-lzh l FILE
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_view.h"
#include "base/command_line.h"
#include "base/file_checks.h"
#include "base/printable_text.h"
#include "base/work_directory.h"
#include "image/layout.h"
#include "image/module_check.h"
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
    "  l  list the modules found in FILE (a module file or a whole image); the\n"
    "     CRC column tells whether the unpacked content matches the header's CRC:\n"
    "     ok, bad (damaged or cut short), exe (a stored executable module that\n"
    "     keeps the CRC of its code from before it was re-based), ? (unknown method)\n"
    "  x exits with status 1 and \"CRC error\" when the content does not match the\n"
    "  CRC; what was unpacked stays in OUTPUT\n"
    "  FILE, MODULE_FILE and SOURCE must be regular files of at most 4 MB; a name\n"
    "  that differs only in capitals finds its file; OUTPUT \"-\" is standard output\n"
    "  -h, --help  show this text\n"
    "  --version   name and version\n";

// The checked name of an input file, or empty after its refusal was printed.
std::string inputFile(const char* name) {
  std::string path;
  const std::string why = checkInputFile(name, layout::kMaxImageSize, &path);
  if (why.empty()) return path;
  std::fprintf(stderr, "tarvex6-lzh: %s\n", why.c_str());
  return {};
}

int usageFailure(const std::string& message) { return usageError("tarvex6-lzh", "tarvex6-lzh: " + message); }

int failure(const std::string& message) {
  std::fprintf(stderr, "tarvex6-lzh: %s\n", message.c_str());
  return 1;
}

std::string methodText(const LzhModuleHeader& h) { return printableText(std::string_view(h.method, sizeof h.method)); }

// The operands of x and l from word 2 on ("--" ends the options); false
// after a usage error was printed into *status.
bool takeOperands(int argc, char** argv, std::vector<std::string>& words, int* status) {
  std::string unknown;
  words = plainOperands(argc, argv, 2, &unknown);
  if (unknown.empty()) return true;
  *status = usageFailure("unknown option " + unknown);
  return false;
}

int runExtract(int argc, char** argv) {
  std::vector<std::string> words;
  if (int status = 0; !takeOperands(argc, argv, words, &status)) return status;
  if (words.empty() || words.size() > 2) return usageFailure("x needs MODULE_FILE and at most one OUTPUT");
  const std::string input = inputFile(words[0].c_str());
  if (input.empty()) return 1;
  std::string error;
  const char* output = words.size() == 2 ? words[1].c_str() : "original.bin";
  if (std::strcmp(output, "-") == 0) output = "/dev/stdout";
  LzhModuleHeader header;
  const ExtractStatus status = extractModuleChecked(input.c_str(), &error, output, &header);
  if (status == ExtractStatus::Ok) return 0;
  if (status != ExtractStatus::CrcError && status != ExtractStatus::Truncated) return failure(error);
  const bool truncated = status == ExtractStatus::Truncated;
  if (crcMismatchExpected(header, truncated)) return 0;
  // The output stays as far as it was unpacked, as other LHA tools leave it.
  return failure(error + " in module " + printableText(header.name) + " of " + words[0] +
                 (truncated ? ": the data ends before the module's size" : ": the content does not match its CRC"));
}

int runCreate(int argc, char** argv) {
  std::vector<const char*> files;
  std::string name;
  bool haveName = false;
  uint8_t flags = 0;
  archiveTarget.loadAddressText = "5000:0";
  bool ended = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (ended) {
      files.push_back(argv[i]);
    } else if (endsOptions(word)) {
      ended = true;
    } else if (word == "-a" || word == "-n") {
      if (i + 1 >= argc) return usageFailure(word + " needs a value");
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
    } else if (looksLikeOption(word)) {
      return usageFailure("unknown option " + word);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.size() != 2) return usageFailure("c needs SOURCE and ARCHIVE");
  archiveTarget.archiveFileName = files[1];
  const std::string source = inputFile(files[0]);
  if (source.empty()) return 1;
  std::string error;
  const BuildStatus status = buildModuleArchiveChecked(source.c_str(), flags, haveName ? name.c_str() : nullptr, &error);
  if (status != BuildStatus::Ok) return failure(error);
  return 0;
}

// Whether the module's content matches its CRC, read by unpacking it whole:
// "ok", "bad" (a mismatch, data cut short, or a stream that does not
// decode), "exe" (a stored executable module that carries the CRC of its code
// from before it was re-based: no damage), "?" (unknown method).
const char* crcColumn(std::span<const uint8_t> module) {
  const UnpackResult r = unpackModule(module);
  if (r.ok) return "ok";
  if (r.unknownMethod) return "?";
  return crcMismatchExpected(r) ? "exe" : "bad";
}

int runList(int argc, char** argv) {
  std::vector<std::string> words;
  if (int status = 0; !takeOperands(argc, argv, words, &status)) return status;
  if (words.size() != 1) return usageFailure("l needs FILE");
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readInputFile(words[0], layout::kMaxImageSize, bytes, &why)) return failure(why);

  const ByteView view(bytes);
  int found = 0;
  size_t pos = 0;
  while (view.has(pos, layout::kHdrFixedPart)) {
    // A candidate: "-lh?-" at offset 2, a header that holds its fields and a
    // data length that fits the file; or, when its sum holds, a module cut
    // short by the end of the file (its CRC column says so).
    LzhModuleHeader h;
    const std::span<const uint8_t> rest = std::span<const uint8_t>(bytes).subspan(pos);
    if (!view.matches(pos + layout::kHdrMethod, "-lh") || view.u8or(pos + layout::kHdrMethod + 4, 0) != '-' ||
        !readModuleHeader(rest, h, false, nullptr)) {
      ++pos;
      continue;
    }
    const bool sumOk = headerSumOf(rest.subspan(layout::kHdrPrefix, h.headerSize)) == h.headerSum;
    const bool fits = h.packedSize <= rest.size() - h.dataOffset;
    if (!fits && !sumOk) {
      ++pos;
      continue;
    }
    if (found == 0) std::printf("%-10s %-6s %10s %10s %-9s %-4s %-4s %s\n", "Offset", "Method", "Packed", "Original",
                                "Load", "Sum", "CRC", "Name");
    std::printf("0x%08zX %-6s %10u %10u %04X:%04X %-4s %-4s %s\n", pos, methodText(h).c_str(), h.packedSize,
                h.originalSize, h.loadSegment, h.loadOffset, sumOk ? "ok" : "bad", sumOk ? crcColumn(rest) : "-",
                printableText(h.name).c_str());
    ++found;
    // A module whose sum holds is taken as real: its data is not searched.
    pos += !sumOk ? 1 : fits ? h.dataOffset + h.packedSize : rest.size();
  }
  if (found == 0) return failure("No module found in " + words[0]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  startProgram();
  // A "--" before the command ends the options as one after it does.
  if (argc > 2 && endsOptions(argv[1])) std::swap(argv[1], argv[2]);
  if (argc < 2) return usageFailure("no command given");
  const std::string command = argv[1];
  if (answeredHelpOrVersion(argc, argv, "tarvex6-lzh", [] { std::fputs(kUsage, stdout); })) return 0;
  if (command == "x") return runExtract(argc, argv);
  if (command == "c") return runCreate(argc, argv);
  if (command == "l") return runList(argc, argv);
  return usageFailure("unknown command " + command);
}
