// Module header, CRC-16 and load address.
#include <array>

#include "image/byte_view.h"
#include "image/layout.h"
#include "lzh/lzh.h"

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
  const auto size = v.u8(layout::kHdrSize);
  if (!size) return setError(error, "Can't read"), false;
  if (*size == 0) return setError(error, "No module"), false;
  header.headerSize = *size;
  const size_t headerEnd = layout::kHdrPrefix + size_t(*size);  // offset of the byte after the header
  if (!v.has(0, headerEnd)) return setError(error, "Can't read"), false;
  header.headerSum = bytes[layout::kHdrSum];
  if (checkSum && headerSumOf(bytes.subspan(layout::kHdrPrefix, *size)) != header.headerSum)
    return setError(error, "Header sum error"), false;
  // Fixed fields, name, dataCrc (5 bytes before the header's end), system id
  // and extension size (the last two bytes) must all fit in the header.
  if (*size < kLzhHeaderFixedBytes - layout::kHdrPrefix) return setError(error, "Bad header"), false;
  const uint8_t nameLength = bytes[layout::kHdrNameLength];
  if (nameLength > *size - (kLzhHeaderFixedBytes - layout::kHdrPrefix)) return setError(error, "Bad header"), false;
  for (int i = 0; i < 5; ++i) header.method[i] = char(bytes[layout::kHdrMethod + i]);
  header.packedSize = *v.u32le(layout::kHdrPacked);
  header.originalSize = *v.u32le(layout::kHdrOriginal);
  header.loadOffset = *v.u16le(layout::kHdrLoadOffset);
  header.loadSegment = *v.u16le(layout::kHdrType);
  header.attribute = bytes[layout::kHdrAttribute];
  header.level = bytes[layout::kHdrLevel];
  header.name.assign(reinterpret_cast<const char*>(bytes.data() + layout::kHdrName), nameLength);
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
  h[layout::kHdrSize] = uint8_t(n + kLzhHeaderFixedBytes - layout::kHdrPrefix);
  for (int i = 0; i < 5; ++i) h[layout::kHdrMethod + i] = uint8_t(header.method[i]);
  storeU32le(h, layout::kHdrPacked, header.packedSize);
  storeU32le(h, layout::kHdrOriginal, header.originalSize);
  storeU16le(h, layout::kHdrLoadOffset, header.loadOffset);
  storeU16le(h, layout::kHdrType, header.loadSegment);
  h[layout::kHdrAttribute] = 0x20;
  h[layout::kHdrLevel] = 0x01;
  h[layout::kHdrNameLength] = uint8_t(n);
  for (size_t i = 0; i < n; ++i) h[layout::kHdrName + i] = uint8_t(header.name[i]);
  storeU16le(h, layout::kHdrName + n, header.dataCrc);
  h[layout::kHdrName + n + 2] = 0x20;  // system id
  storeU16le(h, layout::kHdrName + n + 3, 0);  // extension size
  h[layout::kHdrSum] = headerSumOf(h.subspan(layout::kHdrPrefix));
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
