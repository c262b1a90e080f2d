// The byte format of an LZH module: the level-1 header fields and the
// constants of the "-lh5-" stream shared by the decoder and the encoder.
#pragma once

#include <cstdint>
#include <string_view>

namespace lzhfmt {

// Module header fields (offsets from the module's first byte).
inline constexpr std::string_view kLhMarker = "-lh";  // at kHdrMethod
inline constexpr uint32_t kHdrSize = 0;         // u8: header bytes after the first two
inline constexpr uint32_t kHdrSum = 1;          // u8
inline constexpr uint32_t kHdrMethod = 2;       // 5 bytes "-lh5-"
inline constexpr uint32_t kHdrMethodDigit = 5;  // '0', '4' or '5'
inline constexpr uint32_t kHdrPacked = 7;       // u32 LE compressed size
inline constexpr uint32_t kHdrOriginal = 11;    // u32 LE uncompressed size
inline constexpr uint32_t kHdrLoadOffset = 15;  // u16 LE
inline constexpr uint32_t kHdrType = 17;        // u16 LE: segment half = module type
inline constexpr uint32_t kHdrAttribute = 19;
inline constexpr uint32_t kHdrLevel = 20;
inline constexpr uint32_t kHdrNameLength = 21;
inline constexpr uint32_t kHdrName = 22;
inline constexpr uint32_t kHdrPrefix = 2;        // header size counts the bytes after these
inline constexpr uint32_t kHdrFixedPart = 22;    // bytes read by the walks
inline constexpr uint32_t kModuleTrailer = 1;    // one byte follows each module's data

// The "-lh5-" stream.
inline constexpr unsigned kDic = 8192;     // window
inline constexpr unsigned kMaxMatch = 256;
inline constexpr unsigned kThreshold = 3;
inline constexpr int kNC = 510;   // literals + match lengths
inline constexpr int kNT = 19;    // code-length code
inline constexpr int kNP = 14;    // distance code
inline constexpr int kCBIT = 9;
inline constexpr int kTBIT = 5;
inline constexpr int kPBIT = 4;

}  // namespace lzhfmt
