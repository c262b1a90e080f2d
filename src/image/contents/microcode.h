// CPU microcode modules: Intel's public update format (a 48-byte header of
// little-endian 32-bit words: header version 1, update revision, date as BCD
// 0xMMDDYYYY, processor signature, checksum, loader revision, processor
// flags, data size (0: 2,000), total size (0: 2,048), 12 reserved bytes;
// the words of the whole update sum to 0), updates back to back.  Reading,
// describing, and the changes of the microcode jobs as new module content.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/contents/content_refusal.h"

inline constexpr uint32_t kMicrocodeHeaderSize = 48;

struct MicrocodeUpdate {
  size_t offset = 0;  // in the module content
  uint32_t headerVersion = 0;
  uint32_t revision = 0;
  uint32_t date = 0;  // BCD 0xMMDDYYYY
  uint32_t signature = 0;
  uint32_t checksum = 0;
  uint32_t loaderRevision = 0;
  uint32_t platformFlags = 0;
  uint32_t dataSize = 0;   // 0 read as 2,000
  uint32_t totalSize = 0;  // 0 read as 2,048
  bool sumOk = false;
};

struct MicrocodeUpdates {
  std::vector<MicrocodeUpdate> updates;
  size_t end = 0;  // where the bytes behind the last update start
};

// The updates from the start of content while each header reads as one
// (header version 1, sizes that fit); what lies behind is left to the caller.
MicrocodeUpdates readMicrocodeUpdates(ByteView content);

// "family 6 model 11 stepping 1" of a processor signature (CPUID leaf 1 EAX).
std::string cpuidText(uint32_t signature);
// "YYYY-MM-DD" of a BCD date word.
std::string microcodeDateText(uint32_t date);
// One line of an update: CPUID, platform flags, revision, date, size, sum.
std::string microcodeUpdateLine(const MicrocodeUpdate& u);
// The lines of a microcode module: one per update, and the bytes behind.
std::vector<std::string> describeMicrocode(ByteView content);

struct MicrocodeChange {
  bool ok = false;
  ContentReason refusal;          // what is wrong, when !ok
  std::vector<uint8_t> content;   // the new module content
  std::vector<std::string> notes;  // one line per update added, replaced or removed
};

// Adds the updates of `file` (one or more, checked: header version, sizes,
// checksum, nothing behind them) to a module's content: an update for a
// signature and platform flags already there takes the old one's place
// when its revision is not lower (a lower one is refused unless force),
// the others go behind the last update.  Bytes behind the updates stay
// behind them.  A content that does not start with an update is refused:
// it is no microcode module.
MicrocodeChange addMicrocodeUpdates(ByteView content, ByteView file, bool force);
// Takes out every update of the signature (and, when given, exactly these
// platform flags); refused when none matches or none would be left.
MicrocodeChange removeMicrocodeUpdates(ByteView content, uint32_t signature, const uint32_t* platformFlags);
