/*
 * Builds the raw bytes of microcode updates, option ROMs and ACPI tables from plain spec structs.
 * Each maker sizes a zeroed buffer, fills the payload with bytes derived from the seed, writes the
 * header over it and computes the checksum last, since the sum covers everything before it. The
 * module functions join such blocks without padding, so a reader has to step by the sizes stored
 * in them. Nothing is shared between calls, and the same spec gives the same bytes.
 */
#include "module_contents.h"

#include <algorithm>

namespace {

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A linear congruential generator whose 32-bit arithmetic wraps; the output is bits 16 to 23 of
// the state. Seed 1 steps to 0x41C67EA6 and gives 0xC6 first.
void fill(std::vector<uint8_t>& b, size_t from, size_t to, uint32_t seed) {
  for (size_t i = from; i < to; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = uint8_t(seed >> 16);
  }
}

uint8_t byteSum(const std::vector<uint8_t>& b, size_t from, size_t to) {
  uint8_t s = 0;
  for (size_t i = from; i < to; ++i) s = uint8_t(s + b[i]);
  return s;
}

}  // namespace

std::vector<uint8_t> microcodeUpdate(const MicrocodeUpdateSpec& s) {
  const uint32_t total = s.totalSize ? s.totalSize : 2048;
  const uint32_t data = s.dataSize ? s.dataSize : 2000;
  // At least 48 bytes, so the header words below fit even when a tiny total size is asked for.
  std::vector<uint8_t> b(std::max<uint32_t>(total, 48), 0);
  fill(b, 48, std::min<size_t>(b.size(), 48 + size_t(data)), s.seed);
  // The sizes go in as given, so a default update stores 0 for both while really holding 48 + 2000
  // = 2048 bytes. The fifth word is the checksum, kept 0 while summing.
  const uint32_t words[9] = {s.headerVersion, s.revision, s.date, s.signature, 0,
                             s.loaderRevision, s.platformFlags, s.dataSize, s.totalSize};
  for (int i = 0; i < 9; ++i) put32(b, 4 * size_t(i), words[i]);
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= b.size(); i += 4)
    sum += uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24;
  // The 32-bit words now add up to checksumError, hence to 0 for a right update.
  put32(b, 16, 0u - sum + s.checksumError);
  return b;
}

std::vector<uint8_t> microcodeModule(const std::vector<MicrocodeUpdateSpec>& updates) {
  std::vector<uint8_t> b;
  for (const MicrocodeUpdateSpec& u : updates) {
    const std::vector<uint8_t> one = microcodeUpdate(u);
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

std::vector<uint8_t> optionRom(const OptionRomSpec& s) {
  const size_t size = size_t(s.blocks) * 512;
  std::vector<uint8_t> b(std::max<size_t>(size, 0x40), 0);
  fill(b, 3, b.size(), s.seed);
  b[0] = 0x55;
  b[1] = 0xAA;
  b[2] = s.blocks;
  b[3] = 0xE9;  // the entry jump
  // The PCI data structure at 0x1C, pointed at from 0x18.
  constexpr size_t kPcir = 0x1C;
  b[0x18] = uint8_t(kPcir);
  b[0x19] = 0;
  const uint8_t pcir[0x18] = {'P', 'C', 'I', 'R', uint8_t(s.vendor), uint8_t(s.vendor >> 8), uint8_t(s.device),
                              uint8_t(s.device >> 8), 0, 0, 0x18, 0, s.revision, uint8_t(s.classCode),
                              uint8_t(s.classCode >> 8), uint8_t(s.classCode >> 16), s.blocks, 0, 0, 0, 0, 0x80, 0, 0};
  std::copy(std::begin(pcir), std::end(pcir), b.begin() + kPcir);
  // The last byte still holds fill data and must be cleared before summing. With 0 blocks there is
  // no such byte.
  if (size) {
    b[size - 1] = 0;
    b[size - 1] = uint8_t(0u - byteSum(b, 0, size) + s.checksumError);
  }
  // Cut only after the sum is set, so the sum byte is lost with the tail and the size byte still
  // tells the full length.
  if (s.storedBytes && s.storedBytes < b.size()) b.resize(s.storedBytes);
  return b;
}

std::vector<uint8_t> acpiTable(const AcpiTableSpec& s) {
  if (!s.table.empty()) return s.table;
  const bool facs = s.signature == "FACS";
  const size_t header = facs ? 8 : 36;
  std::vector<uint8_t> b(header + s.bodySize, 0);
  fill(b, header, b.size(), s.seed);
  std::copy_n(s.signature.begin(), std::min<size_t>(4, s.signature.size()), b.begin());
  put32(b, 4, uint32_t(b.size()));
  // A FACS has no checksum or OEM fields; its body starts at offset 8.
  if (facs) return b;
  b[8] = s.revision;
  std::copy_n(s.oemId.begin(), std::min<size_t>(6, s.oemId.size()), b.begin() + 10);
  std::copy_n(s.oemTableId.begin(), std::min<size_t>(8, s.oemTableId.size()), b.begin() + 16);
  put32(b, 24, s.oemRevision);
  std::copy_n("TVX6", 4, b.begin() + 28);
  put32(b, 32, 0x00010000);
  // Byte 9 is still 0 here, so the sum covers the finished table without it.
  if (s.sumRight) b[9] = uint8_t(0u - byteSum(b, 0, b.size()));
  return b;
}

std::vector<uint8_t> acpiModule(const std::vector<AcpiTableSpec>& tables) {
  std::vector<AcpiTableSpec> list = tables;
  if (list.empty()) {
    AcpiTableSpec rsdt{.signature = "RSDT", .bodySize = 8, .sumRight = false};
    AcpiTableSpec facp{.signature = "FACP", .bodySize = 80, .sumRight = false, .seed = 2};
    AcpiTableSpec facs{.signature = "FACS", .bodySize = 56, .seed = 3};
    AcpiTableSpec dsdt{.signature = "DSDT", .bodySize = 400, .seed = 4};
    list = {rsdt, facp, facs, dsdt};
  }
  std::vector<uint8_t> b;
  for (const AcpiTableSpec& t : list) {
    const std::vector<uint8_t> one = acpiTable(t);
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}
