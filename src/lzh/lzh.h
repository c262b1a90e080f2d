// LZH module compression: the level-1 module header, the "-lh5-" decoder and
// encoder, and the module archive files of the load and save paths.
//
// The core works on memory buffers (packModule, unpackModule); the file API
// (extractModule, buildModuleArchive) runs on the same core with the work
// files of the current directory.  One decoder and one encoder instance serve
// the whole program; one compression or extraction runs at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_view.h"

// ---- Module header ---------------------------------------------------------

struct LzhModuleHeader {
  uint8_t headerSize = 0;    // header bytes after the two-byte prefix: 25 + name length
  uint8_t headerSum = 0;     // 8-bit sum of those bytes
  char method[5] = {'-', 'l', 'h', '5', '-'};
  uint32_t packedSize = 0;   // data bytes after the header (level 1: extension headers included)
  uint32_t originalSize = 0;
  uint16_t loadOffset = 0;
  uint16_t loadSegment = 0;  // the module type word
  uint8_t attribute = 0x20;
  uint8_t level = 0x01;
  std::string name;
  uint16_t dataCrc = 0;      // CRC-16 of the uncompressed content
  uint16_t extensionSize = 0;
  size_t dataOffset = 0;     // offset of the data from the module's first byte
  uint32_t extensionBytes = 0;  // bytes of extension headers between header and data
};

inline constexpr size_t kLzhMaxNameLength = 230;         // the header size byte holds 25 + n
inline constexpr size_t kLzhMaxLoadAddressText = 9;      // "XXXX:XXXX"
inline constexpr size_t kLzhHeaderFixedBytes = 27;       // header bytes besides the name
inline constexpr uint32_t kLzhWindowSize = 8192;

// The fixed fields of a module header in a chain of modules, as every walk
// over a chain reads them.
struct LzhChainEntry {
  uint8_t headerSize = 0;  // h: header bytes after the first two
  uint8_t headerSum = 0;
  bool lhMethod = false;   // "-lh" at bytes 2..4
  char methodEnd = 0;      // byte 6, '-' in a well-formed method
  uint32_t packedSize = 0;  // c
  uint32_t originalSize = 0;
  uint16_t loadOffset = 0;
  uint16_t type = 0;        // the load segment: the module type word
  uint64_t length = 0;      // h + c + 3: header, data and the end byte behind them
};
// h + c + 3 of the entry at `at` from its size byte and compressed size;
// nullopt when those bytes are not all in the view.
std::optional<uint64_t> chainEntryLength(ByteView bytes, size_t at);
// The fixed fields of the entry at `at` up to its type word; nullopt when
// they are not all in the view.  The method is reported, not checked.
std::optional<LzhChainEntry> readChainEntry(ByteView bytes, size_t at);

// CRC-16 of the LZH format (reflected polynomial 0xA001, initial 0).
uint16_t crc16(std::span<const uint8_t> data, uint16_t crc = 0);
// 8-bit sum of the header bytes from offset 2 on.
uint8_t headerSumOf(std::span<const uint8_t> headerBytesFromOffset2);

// Parses the header at the start of bytes.  false + *error when the bytes are
// shorter than the header ("Can't read"), the header size byte is 0 ("No
// module"), the fields do not fit the header or the name length disagrees
// with the header size ("Bad header"), or, with
// checkSum, the sum does not hold ("Header sum error").  An extension header
// is skipped: dataOffset points behind it.
bool readModuleHeader(std::span<const uint8_t> bytes, LzhModuleHeader& header, bool checkSum,
                      std::string* error);

// The header bytes for header (name, method, sizes, load address, dataCrc);
// header size and sum are computed.  Extension size is written as 0.
// false + *error when the name is longer than 230 bytes.
bool writeModuleHeader(const LzhModuleHeader& header, std::vector<uint8_t>& out, std::string* error);

// Load address text "SSSS:OOOO" (hex digits; other characters count as 0).
struct LoadAddress {
  uint16_t offset = 0;
  uint16_t segment = 0;
};
// false + *error when the text is longer than 9 characters.
bool parseLoadAddress(std::string_view text, LoadAddress& address, std::string* error);

// ---- Memory API ------------------------------------------------------------

struct PackOptions {
  std::string name;
  std::string loadAddressText = "5000:0";
  bool storeOnly = false;
  bool verbose = false;  // "Adding NAME " and the ratio on stdout, '.' per window on stderr
};

// Module archive bytes: header, data, one 0x00 end byte.  false + *error on
// refusal (name > 230 bytes, load address text > 9 characters).
bool packModule(std::span<const uint8_t> data, const PackOptions& options, std::vector<uint8_t>& archive,
                std::string* error);

// The two parts of the verbose output of packModule, for a module packed
// quietly and reported once it is known to be added: "Adding NAME " and the
// ratio of the sizes (" 100.0%" and a line feed for a stored one).
void printAddingLine(const std::string& name);
void printPackRatio(uint32_t packedSize, uint32_t originalSize);

// The module alone (header and data, no end byte); also gives the header.
bool packModuleData(std::span<const uint8_t> data, const PackOptions& options, std::vector<uint8_t>& module,
                    LzhModuleHeader* header, std::string* error);

struct UnpackResult {
  bool ok = false;
  bool unknownMethod = false;  // error is "Unknown method: %u"
  // error is "CRC error": the content does not match the header's dataCrc,
  // or the data ended before the uncompressed size was reached (truncated).
  // data holds what was decoded: the whole size when the stream ran on into
  // zero bits, the bytes there are for a short "-lh0-" module.
  bool crcError = false;
  bool truncated = false;
  std::string error;
  LzhModuleHeader header;
  std::vector<uint8_t> data;
};

// Unpacks the first module in the bytes (a module file or a slice of an
// image); never reads outside them.  The content is checked against the
// header's dataCrc: a mismatch is not ok (crcError).  Data bytes that run out
// before the stream ends read as zero bits, and such a module is a CRC error
// too, also when a table error follows.  Everything taken from the stream is
// checked: a code length above 16, an over-full code or a symbol outside the
// alphabet is "Bad table", a match before the first output byte "Bad match
// distance".
UnpackResult unpackModule(std::span<const uint8_t> module);

inline constexpr const char* kLzhCrcError = "CRC error";

// Largest uncompressed size unpackModule accepts (it keeps the whole output).
inline constexpr uint32_t kLzhMaxMemoryUnpack = 64u << 20;

// The error text of a compression whose encoder memory cannot be had.
inline constexpr const char* kLzhOutOfMemory = "Out of memory.";

// ---- File API --------------------------------------------------------------

// Settings read by every buildModuleArchive call; they keep their values.
struct ArchiveTarget {
  std::string archiveFileName = "bios.rom";
  std::string loadAddressText = "5000:0";

  // Flags of buildModuleArchive.
  static constexpr uint8_t Verbose = 0x01;
  static constexpr uint8_t StoreOnly = 0x02;
};
extern ArchiveTarget archiveTarget;

enum class ExtractStatus { Ok, UnknownMethod, CrcError, Truncated, Failed };

// Unpacks the module in moduleFileName into outputFileName ("original.bin"
// by default).  An unknown method leaves the output empty.  CrcError: the
// content was written whole but does not match the header's dataCrc;
// Truncated: the data ended before the uncompressed size (a CRC error as
// well, the output written as far as it went); *error is "CRC error" for
// both.  Never ends the process; *error holds the one-line message, *header
// (when given) the module header once it has been read.
ExtractStatus extractModuleChecked(const char* moduleFileName, std::string* error,
                                   const char* outputFileName = "original.bin", LzhModuleHeader* header = nullptr);

enum class BuildStatus { Ok, SourceMissing, RenameFailed, Failed };

// Packs sourceFile into archiveTarget.archiveFileName through "tempbios.rom"
// in the current directory; moduleName null = the source file name.  Never
// ends the process: a missing source leaves the old archive as it was and no
// temporary file; *error holds the one-line message.
BuildStatus buildModuleArchiveChecked(const char* sourceFile, uint8_t flags, const char* moduleName,
                                      std::string* error);
