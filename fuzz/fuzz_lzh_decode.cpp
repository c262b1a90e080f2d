// The lh5 decoder and the module header reader on arbitrary bytes.  Any
// input must end with a result (data or an error), never outside the
// decoder's arrays and never in a hang.
//
// What an input costs is the output its header asks for: missing data reads
// as zero bits, so a few bytes can ask for a megabyte.  A module of up to
// kWholeLimit bytes is unpacked whole (the output kept and its size checked);
// a larger one runs through the same decoder into a sink that keeps nothing
// and stops after kStreamBudget bytes.  Every path of the decoder (block
// tables, matches across chunks and the window's wrap) shows within a few
// 8 KB chunks, so the rest of such an output would only repeat them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"

namespace {
constexpr uint32_t kWholeLimit = 4 * kLzhWindowSize;
constexpr uint64_t kStreamBudget = 4 * kLzhWindowSize;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  LzhModuleHeader header;
  // The header reader alone, without the sum test, sees every size.
  if (!readModuleHeader(bytes, header, false, nullptr) || header.originalSize <= kWholeLimit) {
    const UnpackResult r = unpackModule(bytes);
    if (r.ok && r.data.size() != r.header.originalSize) __builtin_trap();
    // Success means the content matches its CRC; a mismatch with all the
    // data there still gives the whole content.
    if (r.ok && crc16(r.data) != r.header.dataCrc) __builtin_trap();
    if (r.crcError && !r.truncated && r.data.size() != r.header.originalSize) __builtin_trap();
    return 0;
  }
  // As unpackModule reads it: the sum tested, then the data streamed.
  std::string error;
  if (!readModuleHeader(bytes, header, true, &error)) return 0;
  uint64_t seen = 0;
  auto sink = [&](std::span<const uint8_t> chunk) {
    if (chunk.empty() || chunk.size() > kLzhWindowSize) __builtin_trap();
    seen += chunk.size();
    return seen < kStreamBudget;
  };
  const DecodeStatus status = decodeModuleData(header, moduleDataOf(bytes, header), sink, &error);
  // The sink stops the stream before the header's size is reached, so the
  // content is never whole: neither a success nor a CRC mismatch of it.
  if (status == DecodeStatus::Ok || status == DecodeStatus::CrcError || seen > header.originalSize)
    __builtin_trap();
  return 0;
}
