// The "-lh5-" decoder (also "-lh4-" and the stored "-lh0-" method).
//
// Every count, length and symbol taken from the stream is checked before it
// indexes an array: code lengths above 16, over-subscribed codes, symbols
// outside their alphabet, runs past the end of the length list and matches
// reaching before the start of the output end the stream with an error.
#include <algorithm>
#include <cstring>

#include "lzh/lzh.h"
#include "lzh/lzh_format.h"
#include "lzh/lzh_internal.h"

namespace {

using lzhfmt::kNC;
using lzhfmt::kNP;
using lzhfmt::kNT;
constexpr int kNPT = kNT;
using lzhfmt::kCBIT;
using lzhfmt::kPBIT;
using lzhfmt::kTBIT;
constexpr int kCTableBits = 12;
constexpr int kPTTableBits = 8;
constexpr int kLinkCount = 2 * kNC - 1;
constexpr unsigned kWindowMask = kLzhWindowSize - 1;

struct Lh5Decoder {
  // Bit reader: the next stream bit is bit 63 of bits; count bits are valid.
  const uint8_t* input = nullptr;
  size_t inputLeft = 0;  // compressed bytes still to read; then zero bytes
  uint64_t bits = 0;
  int count = 0;
  uint64_t zeroBytes = 0;  // zero bytes brought in after the data ended

  uint16_t blockLeft = 0;
  uint8_t cLen[kNC];
  uint8_t ptLen[kNPT];
  uint16_t cTable[1 << kCTableBits];
  uint16_t ptTable[1 << kPTTableBits];
  uint16_t zeroLink[kLinkCount];
  uint16_t oneLink[kLinkCount];

  uint8_t window[kLzhWindowSize];
  unsigned pendingLength = 0;
  unsigned copyPosition = 0;
  uint64_t produced = 0;  // bytes written before the current chunk

  const char* error = nullptr;

  void refill() {
    while (count <= 56) {
      uint64_t b = 0;
      if (inputLeft != 0) {
        b = *input++;
        --inputLeft;
      } else {
        ++zeroBytes;
      }
      bits |= b << (56 - count);
      count += 8;
    }
  }
  // True once a bit behind the data has been used: the zero bytes are the
  // last ones brought in, so they are used up to the bits still buffered.
  bool ranOut() const { return zeroBytes * 8 > uint64_t(count); }
  unsigned peek16() const { return unsigned(bits >> 48); }
  void skip(int n) {
    bits <<= n;
    count -= n;
    refill();
  }
  unsigned get(int n) {
    if (n == 0) return 0;
    unsigned v = unsigned(bits >> (64 - n));
    skip(n);
    return v;
  }
  void fail(const char* message) {
    if (!error) error = message;
  }

  // Builds the lookup table and tree links of a canonical code.
  bool makeTable(int nchar, const uint8_t* bitLength, int tableBits, uint16_t* table) {
    unsigned lengthCount[17] = {};
    for (int i = 0; i < nchar; ++i) {
      if (bitLength[i] > 16) return fail("Bad table"), false;
      lengthCount[bitLength[i]]++;
    }
    uint32_t start[18];
    start[1] = 0;
    for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (lengthCount[i] << (16 - i));
    // A complete code fills the 16-bit code space exactly; a list of only
    // zero lengths is taken as the empty code (every entry symbol 0).
    if (start[17] != 0x10000 && start[17] != 0) return fail("Bad table"), false;

    const int jutBits = 16 - tableBits;
    uint32_t weight[17];
    for (int i = 1; i <= tableBits; ++i) {
      start[i] >>= jutBits;
      weight[i] = 1u << (tableBits - i);
    }
    for (int i = tableBits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);

    const uint32_t tableSize = 1u << tableBits;
    for (uint32_t i = start[tableBits + 1] >> jutBits; i < tableSize; ++i) table[i] = 0;

    unsigned avail = unsigned(nchar);
    const uint32_t mask = 1u << (15 - tableBits);
    for (int ch = 0; ch < nchar; ++ch) {
      const unsigned len = bitLength[ch];
      if (len == 0) continue;
      const uint32_t nextCode = start[len] + weight[len];
      if (int(len) <= tableBits) {
        if (nextCode > tableSize) return fail("Bad table"), false;
        for (uint32_t i = start[len]; i < nextCode; ++i) table[i] = uint16_t(ch);
      } else {
        uint32_t k = start[len];
        if ((k >> jutBits) >= tableSize) return fail("Bad table"), false;
        uint16_t* p = &table[k >> jutBits];
        for (unsigned i = len - unsigned(tableBits); i != 0; --i) {
          if (*p == 0) {
            if (avail >= unsigned(kLinkCount)) return fail("Bad table"), false;
            zeroLink[avail] = oneLink[avail] = 0;
            *p = uint16_t(avail++);
          }
          if (*p < nchar) return fail("Bad table"), false;
          p = (k & mask) ? &oneLink[*p] : &zeroLink[*p];
          k <<= 1;
        }
        *p = uint16_t(ch);
      }
      start[len] = nextCode;
    }
    return true;
  }

  // Follows the links below table entry j for a code longer than the
  // table's width, testing the stream bits that follow the table's bits.
  unsigned walk(unsigned j, int alphabet, int tableBits) {
    unsigned mask = 1u << (15 - tableBits);
    const unsigned window16 = peek16();
    while (j >= unsigned(alphabet)) {
      if (mask == 0 || j >= unsigned(kLinkCount)) return fail("Bad table"), 0;
      j = (window16 & mask) ? oneLink[j] : zeroLink[j];
      mask >>= 1;
    }
    return j;
  }

  void readPtLen(int nn, int nbit, int special) {
    const unsigned n = get(nbit);
    if (n == 0) {
      const unsigned c = get(nbit);
      if (c >= unsigned(nn)) return fail("Bad table");
      std::fill(ptLen, ptLen + nn, uint8_t(0));
      std::fill(ptTable, ptTable + (1 << kPTTableBits), uint16_t(c));
      return;
    }
    if (n > unsigned(nn)) return fail("Bad table");
    unsigned i = 0;
    while (i < n) {
      unsigned c = peek16() >> 13;
      if (c == 7) {
        unsigned mask = 1u << 12;
        while (mask & peek16()) {
          mask >>= 1;
          ++c;
        }
        if (c > 16) return fail("Bad table");
      }
      skip(c < 7 ? 3 : int(c) - 3);
      ptLen[i++] = uint8_t(c);
      if (int(i) == special) {
        unsigned z = get(2);
        if (z > unsigned(nn) - i) return fail("Bad table");
        while (z-- > 0) ptLen[i++] = 0;
      }
    }
    while (i < unsigned(nn)) ptLen[i++] = 0;
    makeTable(nn, ptLen, kPTTableBits, ptTable);
  }

  void readCLen() {
    const unsigned n = get(kCBIT);
    if (n == 0) {
      const unsigned c = get(kCBIT);
      if (c >= unsigned(kNC)) return fail("Bad table");
      std::fill(cLen, cLen + kNC, uint8_t(0));
      std::fill(cTable, cTable + (1 << kCTableBits), uint16_t(c));
      return;
    }
    if (n > unsigned(kNC)) return fail("Bad table");
    unsigned i = 0;
    while (i < n) {
      unsigned c = ptTable[peek16() >> (16 - kPTTableBits)];
      if (c >= unsigned(kNT)) c = walk(c, kNT, kPTTableBits);
      if (error) return;
      skip(ptLen[c]);
      if (c <= 2) {
        unsigned run;
        if (c == 0) run = 1;
        else if (c == 1) run = get(4) + 3;
        else run = get(kCBIT) + 20;
        if (run > unsigned(kNC) - i) return fail("Bad table");
        while (run-- > 0) cLen[i++] = 0;
      } else {
        cLen[i++] = uint8_t(c - 2);
      }
    }
    while (i < unsigned(kNC)) cLen[i++] = 0;
    makeTable(kNC, cLen, kCTableBits, cTable);
  }

  unsigned decodeC() {
    if (blockLeft == 0) {
      blockLeft = uint16_t(get(16));
      readPtLen(kNT, kTBIT, 3);
      if (!error) readCLen();
      if (!error) readPtLen(kNP, kPBIT, -1);
      if (error) return 0;
    }
    --blockLeft;
    unsigned j = cTable[peek16() >> (16 - kCTableBits)];
    if (j >= unsigned(kNC)) {
      j = walk(j, kNC, kCTableBits);
      if (error) return 0;
    }
    skip(cLen[j]);
    return j;
  }

  unsigned decodeP() {
    unsigned j = ptTable[peek16() >> (16 - kPTTableBits)];
    if (j >= unsigned(kNP)) {
      j = walk(j, kNP, kPTTableBits);
      if (error) return 0;
    }
    skip(ptLen[j]);
    if (j != 0) j = (1u << (j - 1)) + get(int(j) - 1);
    return j;
  }

  void start(std::span<const uint8_t> data) {
    input = data.data();
    inputLeft = data.size();
    bits = 0;
    count = 0;
    zeroBytes = 0;
    refill();
    blockLeft = 0;
    pendingLength = 0;
    copyPosition = 0;
    produced = 0;
    error = nullptr;
  }

  // Decodes count (<= 8192) bytes into window[0, count).
  bool decodeChunk(unsigned chunk) {
    unsigned r = 0;
    while (pendingLength > 0) {
      --pendingLength;
      window[r] = window[copyPosition];
      copyPosition = (copyPosition + 1) & kWindowMask;
      if (++r == chunk) return finishChunk(chunk);
    }
    for (;;) {
      const unsigned c = decodeC();
      if (error) return false;
      if (c < 256) {
        window[r] = uint8_t(c);
        if (++r == chunk) return finishChunk(chunk);
        continue;
      }
      unsigned length = c - 253;
      const unsigned distance = decodeP();
      if (error) return false;
      if (produced + r < uint64_t(distance) + 1) return fail("Bad match distance"), false;
      copyPosition = (r - distance - 1) & kWindowMask;
      if (copyPosition + length <= r && r + length <= chunk) {
        // Source entirely behind the target inside the chunk: plain copy.
        std::memcpy(window + r, window + copyPosition, length);
        r += length;
        if (r == chunk) return finishChunk(chunk);
        continue;
      }
      while (length > 0) {
        --length;
        window[r] = window[copyPosition];
        copyPosition = (copyPosition + 1) & kWindowMask;
        if (++r == chunk) {
          pendingLength = length;
          return finishChunk(chunk);
        }
      }
    }
  }
  bool finishChunk(unsigned chunk) {
    produced += chunk;
    return true;
  }
};

Lh5Decoder decoder;

}  // namespace

bool lzhMethodDigit(const LzhModuleHeader& header, char& digit) {
  digit = header.method[3];
  if (digit != '0' && digit != '4' && digit != '5') return false;
  return header.method[0] == '-' && header.method[1] == 'l' && header.method[2] == 'h' && header.method[4] == '-';
}

DecodeStatus decodeModuleData(const LzhModuleHeader& header, std::span<const uint8_t> data,
                              const std::function<bool(std::span<const uint8_t>)>& sink, std::string* error,
                              bool stopWhereDataEnds) {
  auto failed = [&](std::string text) {
    if (error) *error = std::move(text);
    return DecodeStatus::Failed;
  };
  char digit = 0;
  if (!lzhMethodDigit(header, digit))
    return failed("Unknown method: " + std::to_string(unsigned(uint8_t(header.method[3]))));
  // The CRC is folded in chunk by chunk as the output is handed on.
  uint16_t crc = 0;
  auto hand = [&](std::span<const uint8_t> bytes) {
    crc = crc16(bytes, crc);
    return sink(bytes);
  };
  auto crcError = [&](DecodeStatus status) {
    if (error) *error = kLzhCrcError;
    return status;
  };
  uint32_t left = header.originalSize;
  if (digit == '0') {
    size_t offset = 0;
    while (left > 0) {
      const uint32_t n = std::min<uint32_t>(left, kLzhWindowSize);
      const size_t there = std::min<size_t>(n, data.size() - offset);
      if (there > 0 && !hand(data.subspan(offset, there))) return failed("Unable to write");
      if (there < n) return crcError(DecodeStatus::Truncated);
      offset += n;
      left -= n;
    }
  } else {
    decoder.start(data);
    while (left > 0) {
      const uint32_t n = std::min<uint32_t>(left, kLzhWindowSize);
      if (!decoder.decodeChunk(n)) {
        // Garbage read from behind the data is the end of the data, not a bad stream.
        if (decoder.ranOut()) return crcError(DecodeStatus::Truncated);
        return failed(decoder.error);
      }
      if (!hand(std::span<const uint8_t>(decoder.window, n))) return failed("Unable to write");
      // Zero bits decode on for as long as the header's size asks.
      if (stopWhereDataEnds && decoder.ranOut()) return crcError(DecodeStatus::Truncated);
      left -= n;
    }
    if (decoder.ranOut()) return crcError(DecodeStatus::Truncated);
  }
  if (crc != header.dataCrc) return crcError(DecodeStatus::CrcError);
  return DecodeStatus::Ok;
}

std::span<const uint8_t> moduleDataOf(std::span<const uint8_t> module, const LzhModuleHeader& header) {
  if (header.dataOffset > module.size()) return {};
  const size_t available = module.size() - header.dataOffset;
  return module.subspan(header.dataOffset, std::min<size_t>(available, header.packedSize));
}

UnpackResult unpackModule(std::span<const uint8_t> module) {
  UnpackResult result;
  if (!readModuleHeader(module, result.header, true, &result.error)) return result;
  char digit = 0;
  if (!lzhMethodDigit(result.header, digit)) {
    result.unknownMethod = true;
    result.error = "Unknown method: " + std::to_string(unsigned(uint8_t(result.header.method[3])));
    return result;
  }
  if (result.header.originalSize > kLzhMaxMemoryUnpack) {
    result.error = "Module too large";
    return result;
  }
  result.data.reserve(result.header.originalSize);
  auto sink = [&](std::span<const uint8_t> bytes) {
    result.data.insert(result.data.end(), bytes.begin(), bytes.end());
    return true;
  };
  switch (decodeModuleData(result.header, moduleDataOf(module, result.header), sink, &result.error)) {
    case DecodeStatus::Ok:
      result.ok = true;
      break;
    case DecodeStatus::Truncated:
      result.truncated = true;
      result.crcError = true;
      break;
    case DecodeStatus::CrcError:
      result.crcError = true;
      break;
    case DecodeStatus::Failed:
      result.data.clear();
      break;
  }
  return result;
}
