// Module header, CRC-16 and load address.
#include <array>

#include "base/byte_view.h"
#include "lzh/lzh.h"
#include "lzh/lzh_format.h"

namespace {

// Table k gives the CRC of a byte followed by k zero bytes, so sixteen bytes
// are folded in with sixteen independent look-ups instead of a chain of
// sixteen (the decoder checks every byte it writes; this keeps that cheap).
constexpr size_t kCrcSlices = 16;
using CrcTables = std::array<std::array<uint16_t, 256>, kCrcSlices>;
constexpr CrcTables makeCrcTables() {
  CrcTables t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i;
    for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    t[0][i] = uint16_t(r);
  }
  for (size_t k = 1; k < kCrcSlices; ++k)
    for (unsigned i = 0; i < 256; ++i) t[k][i] = uint16_t((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}
constexpr CrcTables kCrcTables = makeCrcTables();

void setError(std::string* error, const char* text) {
  if (error) *error = text;
}

}  // namespace

std::optional<uint64_t> chainEntryLength(ByteView v, size_t at) {
  const auto h = v.u8(at + lzhfmt::kHdrSize);
  const auto c = v.u32le(at + lzhfmt::kHdrPacked);
  if (!h || !c) return std::nullopt;
  return uint64_t(*h) + *c + lzhfmt::kHdrPrefix + lzhfmt::kModuleTrailer;
}

std::optional<LzhChainEntry> readChainEntry(ByteView v, size_t at) {
  if (!v.has(at, lzhfmt::kHdrType + 2)) return std::nullopt;
  LzhChainEntry e;
  e.headerSize = *v.u8(at + lzhfmt::kHdrSize);
  e.headerSum = *v.u8(at + lzhfmt::kHdrSum);
  e.lhMethod = v.matches(at + lzhfmt::kHdrMethod, lzhfmt::kLhMarker);
  e.methodEnd = char(*v.u8(at + lzhfmt::kHdrMethod + 4));
  e.packedSize = *v.u32le(at + lzhfmt::kHdrPacked);
  e.originalSize = *v.u32le(at + lzhfmt::kHdrOriginal);
  e.loadOffset = *v.u16le(at + lzhfmt::kHdrLoadOffset);
  e.type = *v.u16le(at + lzhfmt::kHdrType);
  e.length = *chainEntryLength(v, at);
  return e;
}

uint16_t crc16(std::span<const uint8_t> data, uint16_t crc) {
  const auto& t = kCrcTables;
  const uint8_t* p = data.data();
  size_t n = data.size();
  for (; n >= kCrcSlices; n -= kCrcSlices, p += kCrcSlices) {
    crc = uint16_t(t[15][p[0] ^ (crc & 0xFF)] ^ t[14][p[1] ^ (crc >> 8)] ^ t[13][p[2]] ^ t[12][p[3]] ^
                   t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^ t[5][p[10]] ^
                   t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
  }
  for (; n > 0; --n, ++p) crc = uint16_t(t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8));
  return crc;
}

uint8_t headerSumOf(std::span<const uint8_t> headerBytesFromOffset2) {
  unsigned sum = 0;
  for (uint8_t b : headerBytesFromOffset2) sum += b;
  return uint8_t(sum);
}

bool readModuleHeader(std::span<const uint8_t> bytes, LzhModuleHeader& header, bool checkSum,
                      std::string* error) {
  const ByteView v(bytes);
  header = LzhModuleHeader{};
  const auto size = v.u8(lzhfmt::kHdrSize);
  if (!size) return setError(error, "Can't read"), false;
  if (*size == 0) return setError(error, "No module"), false;
  header.headerSize = *size;
  const size_t headerEnd = lzhfmt::kHdrPrefix + size_t(*size);  // offset of the byte after the header
  if (!v.has(0, headerEnd)) return setError(error, "Can't read"), false;
  header.headerSum = bytes[lzhfmt::kHdrSum];
  if (checkSum && headerSumOf(bytes.subspan(lzhfmt::kHdrPrefix, *size)) != header.headerSum)
    return setError(error, "Header sum error"), false;
  // Fixed fields, name, dataCrc (5 bytes before the header's end), system id
  // and extension size (the last two bytes) must all fit in the header.
  if (*size < kLzhHeaderFixedBytes - lzhfmt::kHdrPrefix) return setError(error, "Bad header"), false;
  // The header size is the fixed fields and the name, no more and no less:
  // a name length that disagrees with it leaves the fields behind the name
  // (dataCrc, system id, extension size) at other places than the size says.
  const uint8_t nameLength = bytes[lzhfmt::kHdrNameLength];
  if (nameLength != *size - (kLzhHeaderFixedBytes - lzhfmt::kHdrPrefix)) return setError(error, "Bad header"), false;
  for (int i = 0; i < 5; ++i) header.method[i] = char(bytes[lzhfmt::kHdrMethod + i]);
  const LzhChainEntry entry = *readChainEntry(v, 0);  // the header holds at least 27 bytes
  header.packedSize = entry.packedSize;
  header.originalSize = entry.originalSize;
  header.loadOffset = entry.loadOffset;
  header.loadSegment = entry.type;
  header.attribute = bytes[lzhfmt::kHdrAttribute];
  header.level = bytes[lzhfmt::kHdrLevel];
  header.name.assign(reinterpret_cast<const char*>(bytes.data() + lzhfmt::kHdrName), nameLength);
  header.dataCrc = *v.u16le(headerEnd - 5);
  header.extensionSize = *v.u16le(headerEnd - 2);

  // Extension headers: each holds the size of the next one in its last two
  // bytes.  A level-1 compressed size counts them, so they are taken off it.
  // One shorter than 3 bytes has no room for a type and a next size: it is
  // skipped and ends the chain.
  size_t offset = headerEnd;
  uint32_t extension = header.extensionSize;
  uint32_t total = 0;
  while (extension != 0) {
    if (!v.has(offset, extension)) return setError(error, "Can't read"), false;
    offset += extension;
    total += extension;
    extension = extension < 3 ? 0 : *v.u16le(offset - 2);
  }
  header.extensionBytes = total;
  if (header.level == 1 && header.packedSize >= total) header.packedSize -= total;
  header.dataOffset = offset;
  return true;
}

bool writeModuleHeader(const LzhModuleHeader& header, std::vector<uint8_t>& out, std::string* error) {
  const size_t n = header.name.size();
  if (n > kLzhMaxNameLength) return setError(error, "Module name longer than 230 bytes"), false;
  out.assign(kLzhHeaderFixedBytes + n, 0);
  std::span<uint8_t> h(out);
  h[lzhfmt::kHdrSize] = uint8_t(n + kLzhHeaderFixedBytes - lzhfmt::kHdrPrefix);
  for (int i = 0; i < 5; ++i) h[lzhfmt::kHdrMethod + i] = uint8_t(header.method[i]);
  storeU32le(h, lzhfmt::kHdrPacked, header.packedSize);
  storeU32le(h, lzhfmt::kHdrOriginal, header.originalSize);
  storeU16le(h, lzhfmt::kHdrLoadOffset, header.loadOffset);
  storeU16le(h, lzhfmt::kHdrType, header.loadSegment);
  h[lzhfmt::kHdrAttribute] = 0x20;
  h[lzhfmt::kHdrLevel] = 0x01;
  h[lzhfmt::kHdrNameLength] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) h[lzhfmt::kHdrName + i] = uint8_t(header.name[i]);
  storeU16le(h, lzhfmt::kHdrName + n, header.dataCrc);
  h[lzhfmt::kHdrName + n + 2] = 0x20;  // system id
  storeU16le(h, lzhfmt::kHdrName + n + 3, 0);  // extension size
  h[lzhfmt::kHdrSum] = headerSumOf(h.subspan(lzhfmt::kHdrPrefix));
  return true;
}

bool parseLoadAddress(std::string_view text, LoadAddress& address, std::string* error) {
  if (text.size() > kLzhMaxLoadAddressText) return setError(error, "Load address longer than 9 characters"), false;
  uint32_t accumulator = 0;
  uint32_t segment = 0;
  for (char ch : text) {
    if (ch == ':') {
      segment = accumulator;
      accumulator = 0;
      continue;
    }
    unsigned c = unsigned(uint8_t(ch));
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    accumulator = (accumulator << 4) + digit;
  }
  address.segment = uint16_t(segment);
  address.offset = uint16_t(accumulator);
  return true;
}
