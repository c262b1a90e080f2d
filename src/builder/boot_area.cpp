// The boot area of a synthetic image (the last 128 KB): boot extension with
// its GDT and fixup table, the boot block with the arena, "*BS1", "*BBSS*",
// the entry records and its own fixup table, the top records, and the two
// checksums the save keeps up to date.
#include <algorithm>

#include "builder_internal.h"
#include "image/layout.h"
#include "pe_writer.h"

namespace imagebuild {

namespace {

constexpr uint32_t kBootExtensionWord = 0xC000;
constexpr uint16_t kBootExtensionLength = 0x3F00;
constexpr uint32_t kBs1KindSixPlace = 0xFF00;  // from B, in the lower half of the last 128 KB
constexpr uint32_t kBbssKindSixPlace = 0xFF40;

uint16_t rotateRight4(uint16_t w) { return uint16_t(w >> 4 | w << 12); }

struct FixupPlan {
  int kind;
  uint16_t x;
  uint8_t y;
};

// Writes a "FixupDescriptor" table at `at`; targets count from `targetBase`.
void writeFixupTable(Writer& w, const ImageSpec& recipe, size_t at, size_t targetBase, bool bootExtension,
                     const std::vector<FixupPlan>& plan, ImageFacts& f) {
  w.text(at, layout::kFixupMarker, false);
  uint8_t counts[6] = {};
  std::vector<FixupPlan> sorted = plan;
  std::stable_sort(sorted.begin(), sorted.end(), [](const FixupPlan& a, const FixupPlan& b) { return a.kind < b.kind; });
  for (const FixupPlan& p : sorted) ++counts[p.kind];
  uint32_t c = 0;
  for (uint8_t n : counts) c += n;
  w.u8(at + 15, recipe.fixupVersion);
  w.u8(at + 16, recipe.fixupFormat);
  w.u8(at + 17, uint8_t(c + uint8_t(recipe.fixupCheckError)));
  for (int k = 0; k < 6; ++k) w.u8(at + 18 + k, counts[k]);
  size_t e = at + 24;
  for (const FixupPlan& p : sorted) {
    w.u16(e, p.x);
    w.u8(e + 2, p.y);
    e += 3;
    f.fixupEntries.push_back({int64_t(at), bootExtension, p.kind, p.x, p.y, int64_t(targetBase + p.x)});
  }
  f.fixupTableOffsets.push_back(int64_t(at));
}

// A GDT of seven descriptors behind the marker; 3, 4 and 6 have the given base.
// One 8-byte segment descriptor at `at`: limit 0xFFFF, the base, the access
// byte and the flags.
void writeDescriptor(Writer& w, size_t at, uint32_t base, uint8_t access, uint8_t flags) {
  w.u16(at, 0xFFFF);
  w.u16(at + 2, uint16_t(base));
  w.u8(at + 4, uint8_t(base >> 16));
  w.u8(at + 5, access);
  w.u8(at + 6, flags);
  w.u8(at + 7, uint8_t(base >> 24));
}

void writeGdt(Writer& w, size_t at, uint32_t base, ImageFacts& f) {
  w.text(at, layout::kBootGdtMarker, false);
  const size_t d = at + 12;
  w.fill(d, 8, 0);
  auto desc = [&](int i, uint32_t b, uint8_t access, uint8_t flags) {
    writeDescriptor(w, d + 8 * size_t(i), b, access, flags);
  };
  desc(1, 0, 0x9B, 0xCF);
  desc(2, 0, 0x93, 0xCF);
  desc(3, base, 0x9B, 0x00);
  desc(4, base, 0x93, 0x00);
  desc(5, 0, 0x93, 0x8F);
  desc(6, base + 0x100, 0x93, 0x00);
  f.bootGdtOffsets.push_back(int64_t(at));
}

}  // namespace

bool layBootArea(const ImageSpec& recipe, Rng& rng, Writer& img, ImageFacts& f) {
  std::vector<uint8_t>& image = img.b;
  const uint32_t S = recipe.fileSize;
  const uint32_t B = S - 0x20000, T = S - 0x10000;
  const uint64_t chainEndFile = uint64_t(f.chainStart) + f.chainEnd + recipe.unusedTail.size();

  // ---- Boot area.
  const uint32_t W = recipe.bootBlockWord;
  const uint32_t BB = T + W;  // boot block
  if (W > 0x8800 || W % 16) return fail(f, "boot block word must be a multiple of 16 up to 0x8800");
  f.bootBlockOffset = BB;
  f.bootBlockLength = S - BB;
  // Lowest byte the boot area uses; the chain (and the 8 bytes the save
  // writes behind it) must end before.
  uint64_t bootLow = BB;
  const bool kindSix = recipe.bs1 && recipe.bs1Kind == 6 && !recipe.bs1KindSixInTop64K;
  const bool bootExt = recipe.bootExtension && !recipe.bbssExtensionWord && chainEndFile + 8 <= B + kBootExtensionWord;
  if (bootExt) bootLow = std::min<uint64_t>(bootLow, B + kBootExtensionWord);
  if (kindSix) bootLow = std::min<uint64_t>(bootLow, B + kBs1KindSixPlace);
  if (chainEndFile + 8 > bootLow) return fail(f, "module chain runs into the boot area");

  const uint16_t w = recipe.bbssExtensionWord ? *recipe.bbssExtensionWord : bootExt ? uint16_t(kBootExtensionWord) : 0;
  const uint16_t wPrime = uint16_t(w & 0xFFF0);
  const uint16_t h = rotateRight4(w);
  // The addresses the PE modules have now: their data offset in the ROM,
  // counted from the top of the 4 GB space.
  auto peAddress = [&](size_t k) -> uint32_t {
    for (const ModuleFacts& m : f.modules)
      if (m.type == layout::kTypesPe[k]) return uint32_t(m.offset + m.headerSize + 2 - S);
    return 0xFFF00000u + uint32_t(k) * 0x1000;
  };
  auto peEntry = [&](size_t k) -> uint32_t {
    uint32_t entry = 0x200, base = 0;
    if (!f.peImages[k].empty()) peEntryAndBase(f.peImages[k], entry, base);
    return peAddress(k) + entry;
  };

  if (bootExt) {
    const size_t X = B + wPrime;
    img.fill(X, kBootExtensionLength, 0);
    img.u8(X, 0x55);
    img.u8(X + 1, 0xAA);
    img.u8(X + 2, uint8_t(kBootExtensionLength / 512));
    img.u16(X + 10, kBootExtensionLength);
    img.text(X + 0x20, "TVX6 BOOT EXTENSION");
    img.random(X + 0x40, 0xC0, rng);
    if (recipe.memInitEntry) {
      img.text(X + 0x100, layout::kMemInitMarker, false);
      img.u32(X + 0x100 + 17, peEntry(0));
      img.u16(X + 0x100 + 25, h);
      f.memInitOffsets.push_back(int64_t(X + 0x100));
    }
    if (recipe.bootGdt) writeGdt(img, X + 0x200, uint32_t(h) * 16, f);
    if (recipe.fixupInBootExtension) {
      const std::vector<FixupPlan> plan = {{0, 0x800, 0}, {1, 0x808, 1}, {1, 0x810, 2}, {2, 0x818, 0},
                                           {2, 0x81C, 1}, {2, 0x820, 2}, {3, 0x824, 1}, {3, 0x828, 2},
                                           {4, 0x82C, 0}, {5, 0x830, 1}, {5, 0x834, 2}};
      writeFixupTable(img, recipe, X + 0x300, X, true, plan, f);
      // Targets: descriptors and addresses as the modules are placed now.
      for (int d = 0; d < 3; ++d) {
        const size_t p = X + 0x800 + 8 * size_t(d);
        const uint32_t base = d == 0 ? uint32_t(h) * 16 : peAddress(size_t(1 + d));
        writeDescriptor(img, p, base, 0x93, 0xCF);
      }
      img.u32(X + 0x818, 0x00000123);  // bits 16..23 clear: the paragraph is added
      img.u32(X + 0x81C, 0x00000456);
      img.u32(X + 0x820, 0x00AB0789);  // bits 16..23 set: left alone
      img.u32(X + 0x824, peEntry(2));
      img.u32(X + 0x828, peEntry(3));
      img.u16(X + 0x82C, h);
      img.u32(X + 0x830, peAddress(2));
      img.u32(X + 0x834, peAddress(3));
    }
    img.random(X + 0x900, 0x800, rng);
    f.bootExtensionOffset = int64_t(X);
    f.bootExtensionLength = kBootExtensionLength;
  }

  // Boot block: arena, "*BS1", "*BBSS*", the GDT with the entry record
  // behind it, the HT entry, the boot block fixup table, the image
  // checksum place, then code up to the top records.
  img.fill(BB, S - BB, 0);
  img.random(BB + 0x3000, (S - 0x40) - (BB + 0x3000), rng);
  if (recipe.arena) {
    const size_t line = BB;  // BB - B is a multiple of 16
    const uint16_t arenaLength = 0x1FF0;
    img.text(line, layout::kArenaMarker, false);
    img.u16(line + 12, arenaLength);
    f.arenaMarkerOffset = int64_t(line);
    f.arenaStart = int64_t(line + 16);
    f.arenaEnd = f.arenaStart + arenaLength;
    img.fill(line + 16, arenaLength, 0xFF);
    size_t at = line + 16;
    for (uint16_t type : recipe.arenaModuleTypes) {
      std::vector<uint8_t> content(0x300);
      Writer cw{content};
      cw.random(0, 0x180, rng);
      const std::string name = "ARENA" + hex4(type) + ".BIN";
      std::vector<uint8_t> a;
      if (!pack(content, type, 0, name, recipe.storeOnly, a, f.error)) return false;
      if (at + a.size() + 64 > size_t(f.arenaEnd)) return fail(f, "arena modules do not fit");
      img.bytes(at, a);
      f.arenaModules.push_back(moduleFacts(a, uint32_t(at), content, name));
      at += a.size();
    }
  }
  if (recipe.bs1) {
    const size_t at = kindSix ? B + kBs1KindSixPlace : BB + 0x2100;
    img.text(at, layout::kBs1Marker, false);
    img.u8(at + 4, 0x00);
    img.u8(at + 5, recipe.bs1Kind);
    f.bs1Offset = int64_t(at);
    f.bs1Kind = recipe.bs1Kind;
  }
  f.bbssFlag = recipe.bbssFlag;
  f.bbssBootExtensionWord = w;
  f.bbssBootBlockWord = uint16_t(W);
  f.bbssLimit = recipe.bbssLimit ? *recipe.bbssLimit : uint16_t(std::min<uint64_t>(S - bootLow, 0xFFFF));
  if (recipe.bbss) {
    const size_t at = kindSix ? B + kBbssKindSixPlace : BB + 0x2200;
    img.text(at, layout::kBbssMarker, false);
    img.u16(at + layout::kBbssBootExtensionOffset, w);
    img.u16(at + 8, 0x0000);
    img.u16(at + layout::kBbssBootBlockStart, uint16_t(W));
    img.u16be(at + layout::kBbssLimit, f.bbssLimit);
    img.text(at + 14, "TVX6BOOT", false);
    img.u8(at + layout::kBbssFlagOffset, recipe.bbssFlag ? layout::kBbssFlagValue : 0x00);
    f.bbssOffset = int64_t(at);
  }
  if (recipe.bootGdt) {
    writeGdt(img, BB + 0x2300, 0xF0000, f);
    if (recipe.memInitEntry) {
      const size_t m = BB + 0x2300 + 66;  // directly behind descriptor 6's base
      img.text(m, layout::kMemInitMarker, false);
      img.u32(m + 17, peEntry(0));
      img.u16(m + 25, 0xF000);
      f.memInitOffsets.push_back(int64_t(m));
    }
  } else if (recipe.memInitEntry) {
    const size_t m = BB + 0x2300;
    img.text(m, layout::kMemInitMarker, false);
    img.u32(m + 17, peEntry(0));
    img.u16(m + 25, 0xF000);
    f.memInitOffsets.push_back(int64_t(m));
  }
  if (recipe.htInitEntry) {
    img.text(BB + 0x2400, layout::kHtInitMarker, false);
    img.u32(BB + 0x2400 + 16, peEntry(1));
    f.htInitOffsets.push_back(int64_t(BB + 0x2400));
  }
  if (recipe.fixupInBootBlock) {
    const uint16_t x0 = uint16_t(BB - T + 0x2800);
    const std::vector<FixupPlan> plan = {{0, uint16_t(x0 + 0x00), 0}, {1, uint16_t(x0 + 0x08), 1},
                                         {1, uint16_t(x0 + 0x10), 2}, {2, uint16_t(x0 + 0x18), 1},
                                         {3, uint16_t(x0 + 0x1C), 1}, {3, uint16_t(x0 + 0x20), 2},
                                         {4, uint16_t(x0 + 0x24), 0}, {5, uint16_t(x0 + 0x28), 1},
                                         {5, uint16_t(x0 + 0x2C), 2}};
    writeFixupTable(img, recipe, BB + 0x2500, T, false, plan, f);
    for (int d = 0; d < 3; ++d) {
      const size_t p = T + x0 + 8 * size_t(d);
      const uint32_t base = d == 0 ? 0xF0000 : peAddress(size_t(1 + d));
      writeDescriptor(img, p, base, 0x9B, 0xCF);
    }
    img.u32(T + x0 + 0x18, 0x00000321);
    img.u32(T + x0 + 0x1C, peEntry(2));
    img.u32(T + x0 + 0x20, peEntry(3));
    img.u16(T + x0 + 0x24, 0xF000);
    img.u32(T + x0 + 0x28, peAddress(2));
    img.u32(T + x0 + 0x2C, peAddress(3));
  }

  // Top of the image: "*MRB*" and its level, the reset vector, the short
  // date, the version byte.
  if (recipe.mrb != MrbMarker::Missing) {
    img.text(S - 0x30, recipe.mrb == MrbMarker::Upper ? "*MRB*" : "*mrb*", false);
    img.u8(S - 0x30 + 5, recipe.featureLevel);
    f.mrbOffset = int64_t(S - 0x30);
  }
  const uint8_t reset[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
  for (int i = 0; i < 5; ++i) img.u8(S - 16 + i, reset[i]);
  {
    const std::string date = (recipe.dateText + "0000000000").substr(0, 10);
    img.text(S - 11, date.substr(0, 6) + date.substr(8, 2), false);
  }
  img.u8(S - 3, 0x00);
  img.u8(S - layout::kVersionByteFromEnd, recipe.versionByte);
  img.u8(S - 1, 0x00);

  // Boot extension checksum byte: the area sums to 0.
  if (bootExt) {
    const size_t P = B + ((wPrime + kBootExtensionLength - 1) & 0xFFFF);
    img.u8(P, 0);
    img.u8(P, uint8_t(0x100 - sum8(image, B + wPrime, B + wPrime + kBootExtensionLength)));
    f.bootExtensionChecksumOffset = int64_t(P);
  }
  return true;
}

void writeImageChecksum(const ImageSpec& recipe, int cls, Writer& img, ImageFacts& f) {
  std::vector<uint8_t>& image = img.b;
  const uint32_t S = recipe.fileSize;
  // Image checksum, as the save computes it: s = sum from chainStart up to
  // E - 1 at E, and E + 1 moved by the same amount.
  {
    int mode = 0;
    if (cls >= 3 && f.bs1Offset >= 0) mode = recipe.bs1Kind == 6 ? 1 : recipe.bs1Kind == 7 ? 2 : 0;
    int64_t E = -1;
    if (mode == 1) E = (f.bs1Offset & ~int64_t(0xFFFF)) + 0xFFFE;
    if (mode == 2) E = (f.bs1Offset & ~int64_t(0xFFF)) + 0xFFE;
    if (mode == 0 && f.bbssOffset >= 0) E = (f.bbssOffset & ~int64_t(0xFFF)) + 0xFFE;
    // On the version byte the image would not load at all: leave it.
    if (E == int64_t(S) - int64_t(layout::kVersionByteFromEnd)) E = -1;
    if (E >= int64_t(f.chainStart) && E + 1 < int64_t(S)) {
      img.u8(size_t(E), 0);
      img.u8(size_t(E) + 1, 0);
      const uint8_t s = sum8(image, f.chainStart, size_t(E));
      img.u8(size_t(E), s);
      img.u8(size_t(E) + 1, s);
      f.imageChecksumOffset = E;
      f.checksumMode = mode;
    }
  }
}

}  // namespace imagebuild
