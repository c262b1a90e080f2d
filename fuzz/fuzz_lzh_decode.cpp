// The lh5 decoder and the module header reader on arbitrary bytes.  Any
// input must end with a result (data or an error), never outside the
// decoder's arrays and never in a hang.
#include <cstddef>
#include <cstdint>
#include <span>

#include "lzh/lzh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  LzhModuleHeader header;
  // Huge uncompressed sizes are legal (missing data reads as zero bits) but
  // only cost time here; the header reader alone still sees them.
  if (readModuleHeader(bytes, header, false, nullptr) && header.originalSize > (1u << 20)) return 0;
  const UnpackResult r = unpackModule(bytes);
  if (r.ok && r.data.size() != r.header.originalSize) __builtin_trap();
  // Success means the content matches its CRC; a mismatch with all the data
  // there still gives the whole content.
  if (r.ok && crc16(r.data) != r.header.dataCrc) __builtin_trap();
  if (r.crcError && !r.truncated && r.data.size() != r.header.originalSize) __builtin_trap();
  return 0;
}
