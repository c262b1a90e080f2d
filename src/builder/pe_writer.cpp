// PE32 writer and reference relocator for synthetic executable modules.
#include "pe_writer.h"

#include <cstring>

#include "base/byte_view.h"

namespace {

// The layout is fixed: headers fill 0 to 0x1FF, code 0x200 to 0x3FF, data 0x400 to 0x11FF and
// relocations 0x1200 to 0x13FF. Each start must equal the end of the part before it, and the file
// position must stay equal to the RVA, because the code uses one offset for both.
constexpr uint32_t kAlign = 0x200;
constexpr uint32_t kPeOffset = 0x40;
constexpr uint32_t kOptionalHeaderSize = 0xE0;
constexpr uint32_t kTextRva = 0x200, kTextSize = 0x200;
constexpr uint32_t kDataRva = 0x400, kDataSize = 0xE00;
constexpr uint32_t kRelocRva = 0x1200, kRelocRawSize = 0x200;
constexpr uint32_t kFileSize = kRelocRva + kRelocRawSize;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The low byte is dropped because the low bits of a power-of-two congruential generator repeat
// after very few steps. The state advances in place, so adding or moving a call changes all bytes
// drawn later.
uint32_t nextRandom(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

void section(std::vector<uint8_t>& b, size_t at, const char* name, uint32_t vsize, uint32_t rva,
             uint32_t rawSize, uint32_t characteristics) {
  // No terminator is copied; the name field has 8 bytes and relies on the buffer being zero-filled
  // for the rest. Longer names would run into the virtual size.
  std::memcpy(&b[at], name, std::strlen(name));
  put32(b, at + 8, vsize);
  put32(b, at + 12, rva);
  put32(b, at + 16, rawSize);
  put32(b, at + 20, rva);  // raw position = relative virtual address
  put32(b, at + 36, characteristics);
}

struct PeHeaders {
  uint32_t sig = 0;
  uint16_t sections = 0;
  uint32_t entry = 0;
  uint32_t base = 0;
  uint32_t sectionTable = 0;
};

// Reads go through optional results, so a truncated file gives false, not an out-of-range read.
// The fields of h may be partly set in that case.
bool parseHeaders(ByteView v, PeHeaders& h) {
  auto sig = v.u32le(0x3C);
  if (!sig || !v.matches(*sig, std::string_view("PE\0\0", 4))) return false;
  h.sig = *sig;
  auto n = v.u16le(size_t(h.sig) + 6);
  auto entry = v.u32le(size_t(h.sig) + 24 + 16);
  auto base = v.u32le(size_t(h.sig) + 24 + 28);
  auto dirs = v.u32le(size_t(h.sig) + 24 + 92);
  if (!n || !entry || !base || !dirs || *dirs > 16) return false;
  h.sections = *n;
  h.entry = *entry;
  h.base = *base;
  // The table start follows from the directory count: with a signature at 0x40 and 16 directories
  // it is 0x40 + 24 + 96 + 128 = 0x138, where writePeFile puts it.
  h.sectionTable = h.sig + 24 + 96 + 8 * *dirs;
  return v.has(h.sectionTable, size_t(40) * h.sections);
}

}  // namespace

PeFile writePeFile(const PeFileSpec& recipe) {
  PeFile pe;
  pe.imageBase = recipe.imageBase;
  pe.entryRva = kTextRva;
  std::vector<uint8_t>& b = pe.bytes;
  b.assign(kFileSize, 0);
  // The seed is the sole source of variation in the filler, so equal specs give identical files.
  uint32_t rnd = recipe.seed * 2654435761u + 7;

  // DOS header and stub text.
  b[0] = 'M';
  b[1] = 'Z';
  put16(b, 2, 0x90);
  put16(b, 4, 3);
  put16(b, 8, 4);
  put32(b, 0x3C, kPeOffset);
  // PE signature, file header.
  std::memcpy(&b[kPeOffset], "PE\0\0", 4);
  const size_t fh = kPeOffset + 4;
  put16(b, fh + 0, 0x014C);  // i386
  put16(b, fh + 2, 3);       // sections
  put16(b, fh + 16, kOptionalHeaderSize);
  put16(b, fh + 18, 0x0102);  // executable, 32-bit
  // Optional header.
  const size_t oh = fh + 20;
  put16(b, oh + 0, 0x010B);
  b[oh + 2] = 2;
  put32(b, oh + 4, kTextSize);
  put32(b, oh + 8, kDataSize + kRelocRawSize);
  put32(b, oh + 16, pe.entryRva);
  put32(b, oh + 20, kTextRva);
  put32(b, oh + 24, kDataRva);
  put32(b, oh + 28, recipe.imageBase);
  put32(b, oh + 32, kAlign);
  put32(b, oh + 36, kAlign);
  put16(b, oh + 40, 4);
  put16(b, oh + 48, 4);
  put32(b, oh + 56, kFileSize);
  put32(b, oh + 60, kAlign);
  put16(b, oh + 68, 1);  // native
  put32(b, oh + 72, 0x1000);
  put32(b, oh + 76, 0x1000);
  put32(b, oh + 92, 16);
  const size_t dir = oh + 96;
  // Sections.
  const size_t st = oh + kOptionalHeaderSize;
  section(b, st, ".text", kTextSize, kTextRva, kTextSize, 0x60000020);
  section(b, st + 40, ".data", kDataSize, kDataRva, kDataSize, 0xC0000040);

  // Code: a small routine whose operands are absolute addresses.
  auto field32 = [&](uint32_t at, uint32_t rva) {
    // Writing the address and recording its relocation happen together, so the list cannot miss a
    // field written this way. With base 0x10000, RVA 0x410 is stored as 0x00010410.
    put32(b, at, recipe.imageBase + rva);
    pe.relocations.push_back({at, 3});
  };
  auto fieldHigh = [&](uint32_t at, uint32_t rva) {
    // The plain upper half is stored, without rounding for the lower one: 0x00010000 + 0x1080
    // gives 0x0001 here and 0x1080 in fieldLow.
    put16(b, at, uint16_t((recipe.imageBase + rva) >> 16));
    pe.relocations.push_back({at, 1});
  };
  auto fieldLow = [&](uint32_t at, uint32_t rva) {
    put16(b, at, uint16_t(recipe.imageBase + rva));
    pe.relocations.push_back({at, 2});
  };
  for (uint32_t i = kTextRva; i < kTextRva + kTextSize; ++i) b[i] = 0xCC;
  // The zero runs at offsets 4, 9, 0x0F and 0x13 are holes for the four field calls below.
  // Changing the length of anything before a hole means changing those offsets too.
  const uint8_t prologue[] = {0x55, 0x89, 0xE5, 0xA1, 0, 0, 0, 0, 0xB8, 0, 0, 0, 0,
                              0x66, 0xBA, 0, 0, 0x66, 0xB9, 0, 0, 0x5D, 0xC3};
  std::memcpy(&b[kTextRva], prologue, sizeof prologue);
  field32(kTextRva + 0x04, kDataRva + 0x10);
  field32(kTextRva + 0x09, kDataRva + 0x20);
  fieldHigh(kTextRva + 0x0F, 0x1080);
  fieldLow(kTextRva + 0x13, 0x1080);
  // Filler starts at 0x20, past the 23 routine bytes, so it cannot overwrite a relocated operand.
  for (uint32_t i = kTextRva + 0x20; i < kTextRva + 0x120; ++i) b[i] = uint8_t(nextRandom(rnd));
  // Data: a tag text, a pointer table in the first page and a few fields in
  // the second page.
  const std::string tag = recipe.tag.substr(0, 0x3F);
  std::memcpy(&b[kDataRva], tag.data(), tag.size());
  for (uint32_t k = 0; k < 8; ++k) field32(kDataRva + 0x40 + 4 * k, kDataRva + 0x100 + 0x20 * k);
  for (uint32_t i = kDataRva + 0x100; i < kDataRva + 0x200; ++i) b[i] = uint8_t(nextRandom(rnd) & 0x3F);
  // RVAs from 0x1000 on are still inside the data section but belong to the next 4 KB page, which
  // gives the second relocation block its entries.
  field32(0x1040, kTextRva);
  field32(0x1044, kDataRva + 0x40);
  fieldHigh(0x1050, 0x1100);
  fieldLow(0x1052, 0x1100);
  field32(0x1060, 0x1100);

  // Base relocation blocks, one per 4 KB page, padded to 4 bytes with a
  // type-0 entry.
  std::vector<uint8_t> reloc;
  // Must run after the last field call, since it gathers entries from pe.relocations. An entry
  // packs the type into the top 4 bits and the page offset into the low 12: type 3 at 0x1040
  // becomes 0x3040.
  auto block = [&](uint32_t page) {
    std::vector<uint16_t> entries;
    for (const PeRelocation& r : pe.relocations)
      if ((r.rva & ~0xFFFu) == page) entries.push_back(uint16_t(r.type << 12 | (r.rva & 0xFFF)));
    if (entries.size() % 2) {
      entries.push_back(0);
      // Appended only after the loop over the same vector has ended, as growing it would
      // invalidate the iteration. Here the first page has 12 entries and needs no padding; the
      // second has 5 and gets one.
      pe.relocations.push_back({page, 0});
    }
    const size_t at = reloc.size();
    reloc.resize(at + 8 + 2 * entries.size());
    put32(reloc, at, page);
    put32(reloc, at + 4, uint32_t(8 + 2 * entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) put16(reloc, at + 8 + 2 * i, entries[i]);
  };
  block(0x0000);
  block(0x1000);
  std::memcpy(&b[kRelocRva], reloc.data(), reloc.size());
  pe.relocSectionOffset = kRelocRva;
  pe.relocSectionSize = uint32_t(reloc.size());
  // This header comes last because its virtual size, 32 + 20 = 52 bytes, is known only once both
  // blocks exist.
  section(b, st + 80, ".reloc", pe.relocSectionSize, kRelocRva, kRelocRawSize, 0x42000040);
  // Directory 5 is the base relocation directory.
  put32(b, dir + 5 * 8, kRelocRva);
  put32(b, dir + 5 * 8 + 4, pe.relocSectionSize);
  return pe;
}

// Both outputs keep their old values when parsing fails.
bool peEntryAndBase(const std::vector<uint8_t>& file, uint32_t& entryRva, uint32_t& imageBase) {
  PeHeaders h;
  if (!parseHeaders(ByteView(file), h)) return false;
  entryRva = h.entry;
  imageBase = h.base;
  return true;
}

// Entries are read from the input and field values from the copy, so two entries on one field add
// up. A false return after the headers were parsed can leave out partly patched.
bool applyPeRelocations(const std::vector<uint8_t>& file, uint32_t newBase, std::vector<uint8_t>& out) {
  const ByteView v(file);
  PeHeaders h;
  if (!parseHeaders(v, h)) return false;
  out = file;
  // Unsigned wraparound makes a lower new base work as well. Moving from 0x00010000 to 0x00400000
  // gives 0x003F0000, which turns a stored 0x00010410 into 0x00400410.
  const uint32_t delta = newBase - h.base;
  for (uint16_t s = 0; s < h.sections; ++s) {
    const size_t sh = h.sectionTable + size_t(40) * s;
    if (!v.matches(sh, std::string_view(".reloc\0", 7))) continue;
    // The virtual size bounds the walk, so the zero fill up to the raw size is not taken for
    // blocks.
    uint32_t r = v.u32le(sh + 8).value_or(0);
    size_t pos = v.u32le(sh + 20).value_or(0);
    while (r >= 8) {
      auto page = v.u32le(pos);
      auto size = v.u32le(pos + 4);
      // A block size below 8 ends this section quietly, and also keeps the subtraction in the loop
      // bound from wrapping.
      if (!page || !size || *size < 8) break;
      r -= 8;
      pos += 8;
      for (uint32_t k = 0; k < (*size - 8) / 2; ++k) {
        auto e = v.u16le(pos);
        if (!e || r < 2) return false;
        r -= 2;
        pos += 2;
        const size_t at = size_t(*page) + (*e & 0xFFF);
        const int type = *e >> 12;
        std::span<uint8_t> o(out);
        if (type == 1 || type == 2) {
          auto old = ByteView(out).u16le(at);
          if (!old) return false;
          // Each half wraps within 16 bits and passes no carry to the other. For a delta that is a
          // multiple of 0x10000 the low half stays as it was.
          storeU16le(o, at, uint16_t(*old + (type == 1 ? delta >> 16 : delta & 0xFFFF)));
        } else if (type == 3) {
          auto old = ByteView(out).u32le(at);
          if (!old) return false;
          storeU32le(o, at, *old + delta);
        }
      }
    }
  }
  std::span<uint8_t> o(out);
  // Offset 0x34 is 24 + 28, the field parseHeaders read as the base. It is rewritten even if the
  // file has no relocation section.
  storeU32le(o, size_t(h.sig) + 0x34, newBase);
  return true;
}
