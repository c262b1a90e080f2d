// Boot block patches on small hand-made boot areas: a 128 KB image of erased
// flash with the records placed by hand, so the last 128 KB starts at 0 (B)
// and the top 64 KB at 0x10000 (T).
#include "image/boot_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_view.h"

namespace {

constexpr size_t kBs1 = 0xA000;      // S - 0x16000, on the 4-byte grid
constexpr size_t kBbss = 0xA010;
constexpr size_t kExt = 0x2340;      // boot extension area (w' of the word 0x2340)
constexpr size_t kChecksum = 0x234F; // B + P with L = 0x10
constexpr size_t kArena = 0x3000;
constexpr RelocatedModule kModule{0xFFF92380, 0xFFF92390};

struct BootArea {
  std::vector<uint8_t> img = std::vector<uint8_t>(0x20000, 0xFF);

  BootArea(uint16_t bbssWord = 0x2340, uint8_t kind = 5) {
    text(kBs1, "*BS1");
    img[kBs1 + 5] = kind;
    text(kBbss, "*BBSS*");
    storeU16le(img, kBbss + 6, bbssWord);
    storeU16le(img, (bbssWord & 0xFFF0) + 10, 0x0010);
    img[kChecksum] = 0x40;
  }
  void text(size_t at, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) img[at + i] = uint8_t(s[i]);
  }
  void zero(size_t at, size_t n) { std::fill(img.begin() + long(at), img.begin() + long(at + n), 0); }
  uint32_t u32(size_t at) const { return *ByteView(img).u32le(at); }
  uint16_t u16(size_t at) const { return *ByteView(img).u16le(at); }
  void arena(std::vector<uint16_t> types) {
    text(kArena, "BTZELVOARENA");
    storeU16le(img, kArena + 12, 0x400);
    size_t at = kArena + 16;
    for (uint16_t t : types) {
      zero(at, 0x33);
      img[at] = 0x20;
      text(at + 2, "-lh0-");
      storeU32le(img, at + 7, 0x10);
      storeU16le(img, at + 17, t);
      at += 0x20 + 0x10 + 3;
    }
  }
  struct Entry {
    uint16_t x;
    uint8_t y;
  };
  // A table with entries[k] of kind k.
  void fixupTable(size_t at, const std::vector<std::vector<Entry>>& entries, uint8_t version = 0,
                  uint8_t format = 9, int checkDelta = 0) {
    text(at, "FixupDescriptor");
    img[at + 15] = version;
    img[at + 16] = format;
    uint8_t sum = 0;
    size_t e = at + 24;
    for (size_t k = 0; k < 6; ++k) {
      const uint8_t n = k < entries.size() ? uint8_t(entries[k].size()) : 0;
      img[at + 18 + k] = n;
      sum = uint8_t(sum + n);
      for (size_t j = 0; j < n; ++j, e += 3) {
        storeU16le(img, e, entries[k][j].x);
        img[e + 2] = entries[k][j].y;
      }
    }
    img[at + 17] = uint8_t(sum + checkDelta);
  }
};

// The checksum byte holds the 8-bit sum of the other bytes of the area, so
// their sum minus the checksum byte stays as it was.
uint8_t balance(const std::vector<uint8_t>& b, size_t from, size_t to) {
  unsigned s = 0;
  for (size_t i = from; i < to; ++i)
    if (i != kChecksum) s += b[i];
  return uint8_t(s - b[kChecksum]);
}

TEST(BootBlock, RecordsFromTheBbssWord) {
  struct Case {
    uint16_t word, extension, paragraph, checksum;
  } cases[] = {{0x2340, 0x2340, 0x0234, 0x234F}, {0x1238, 0x1230, 0x8123, 0x123F}, {0x0010, 0x0010, 0x0001, 0x001F}};
  for (const Case& c : cases) {
    BootArea a(c.word);
    const BootRecords r = readBootRecords(a.img);
    EXPECT_TRUE(r.bbssFound);
    EXPECT_EQ(r.kind, 5);
    EXPECT_EQ(r.extensionOffset, c.extension);
    EXPECT_EQ(r.paragraph, c.paragraph);
    EXPECT_EQ(r.extensionLength, 0x10);
    EXPECT_EQ(r.checksumOffset, c.checksum);
  }
  BootArea none;
  none.text(kBs1, "-BS1");  // the "*BBSS*" search starts behind "*BS1"
  EXPECT_FALSE(readBootRecords(none.img).bbssFound);
  EXPECT_FALSE(readBootRecords(none.img).kind.has_value());
}

TEST(BootBlock, HtEntryIsWrittenAtTheFirstMarkerOnly) {
  BootArea a;
  a.text(0x16000, "HTINITENTRYPOINT");
  a.text(0x17000, "HTINITENTRYPOINT");
  std::vector<uint8_t> expected = a.img;
  storeU32le(expected, 0x16010, kModule.relocatedEntry);
  patchHtEntry(a.img, kModule);
  EXPECT_EQ(a.img, expected);
}

TEST(BootBlock, ArenaModulesAreFoundByType) {
  BootArea a;
  EXPECT_FALSE(arenaHasModule(a.img, 0x3010));
  a.arena({0x3011, 0x3010});
  EXPECT_TRUE(arenaHasModule(a.img, 0x3010));
  EXPECT_TRUE(arenaHasModule(a.img, 0x3011));
  EXPECT_FALSE(arenaHasModule(a.img, 0x3012));
  // A header whose sizes point far away ends the walk without reading there.
  storeU32le(a.img, kArena + 16 + 7, 0xFFFFFFF0);
  EXPECT_FALSE(arenaHasModule(a.img, 0x3010));
}

// MEMINIT entries in the boot extension (0x2400) and in the boot block
// (0x15042, right behind the boot block GDT at 0x15000); GDTs at 0x2500 and
// 0x15000.
BootArea memInitArea(bool gdt, bool arena3010) {
  BootArea a;
  a.text(0x2400, "MEMINITENTRYPOINT");
  storeU32le(a.img, 0x2400 + 17, 0x11111111);
  storeU16le(a.img, 0x2400 + 25, 0x1000);
  a.text(0x15042, "MEMINITENTRYPOINT");
  storeU32le(a.img, 0x15042 + 17, 0x22222222);
  storeU16le(a.img, 0x15042 + 25, 0xE000);
  if (gdt) {
    for (size_t g : {size_t(0x2500), size_t(0x15000)}) {
      a.text(g, "BootGDTtable");
      for (size_t f : {38, 46, 62}) storeU32le(a.img, g + f, g < 0x10000 ? 0x00010000 : 0x000E0000);
    }
  }
  if (arena3010) a.arena({0x3010});
  return a;
}

TEST(BootBlock, MemInitEntriesSegmentsDescriptorsAndChecksum) {
  struct Case {
    const char* name;
    bool gdt, arena;
    uint32_t blockEntry;
    uint16_t extSegment, blockSegment;
    uint32_t extDescriptor, blockDescriptor;
    uint8_t checksum;
  } cases[] = {
      // (h - S1) * 16 = (0x234 - 0x1000) * 16; 0xF0000 - S2 * 16 = 0x10000;
      // the boot block entry behind its GDT gets segment 0xF000.
      {"GDT, no arena", true, false, kModule.relocatedEntry, 0x0234, 0xF000, 0x00002340, 0x000F0000,
       uint8_t(0x40 + (0x2AB + 0xA2) - (0x88 + 0x30))},
      // Only the first entry; the boot block GDT stays.
      {"GDT, arena 0x3010", true, true, 0x22222222, 0x0234, 0xE000, 0x00002340, 0x000E0000,
       uint8_t(0x40 + (0x2AB + 0xA2) - (0x44 + 0x30))},
      {"no GDT", false, false, kModule.relocatedEntry, 0x1000, 0xE000, 0xFFFFFFFF, 0xFFFFFFFF,
       uint8_t(0x40 + 0x2AB - 0x88)},
      {"no GDT, arena 0x3010", false, true, 0x22222222, 0x1000, 0xE000, 0xFFFFFFFF, 0xFFFFFFFF,
       uint8_t(0x40 + 0x2AB - 0x44)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootArea a = memInitArea(c.gdt, c.arena);
    patchMemInit(a.img, kModule);
    EXPECT_EQ(a.u32(0x2400 + 17), kModule.relocatedEntry);
    EXPECT_EQ(a.u32(0x15042 + 17), c.blockEntry);
    EXPECT_EQ(a.u16(0x2400 + 25), c.extSegment);
    EXPECT_EQ(a.u16(0x15042 + 25), c.blockSegment);
    for (size_t f : {38, 46, 62}) {
      EXPECT_EQ(a.u32(0x2500 + f), c.extDescriptor);
      EXPECT_EQ(a.u32(0x15000 + f), c.blockDescriptor);
    }
    EXPECT_EQ(a.img[kChecksum], c.checksum);
  }
}

TEST(BootBlock, SecondGdtSearchStartsBehindTheFirstUnlessTheKindSaysTop) {
  // Kind 3: the boot block GDT is searched from behind the first one (it is
  // found there too); kind 5 from T only, so one below T is not seen.
  for (uint8_t kind : {uint8_t(3), uint8_t(5)}) {
    BootArea a(0x2340, kind);
    a.text(0x2400, "MEMINITENTRYPOINT");
    storeU16le(a.img, 0x2400 + 25, 0x1000);
    a.text(0x15000, "MEMINITENTRYPOINT");
    storeU16le(a.img, 0x15000 + 25, 0xE000);
    a.text(0x2500, "BootGDTtable");
    a.text(0xF000, "BootGDTtable");
    for (size_t f : {38, 46, 62}) storeU32le(a.img, 0xF000 + f, 0x000E0000);
    patchMemInit(a.img, kModule);
    EXPECT_EQ(a.u32(0xF000 + 38), kind == 5 ? 0x000E0000u : 0x000F0000u) << int(kind);
  }
}

// Entries of every kind; targets are 16 bytes apart, zero, with a marked top
// byte for kinds 0 and 1, and one kind-2 target whose bits 16..23 are set.
void putFixupTargets(BootArea& a, size_t base) {
  a.zero(base, 0x100);
  a.img[base + 0x00 + 5] = 0x9A;  // kind 0
  a.img[base + 0x10 + 5] = 0x9B;  // kind 1, y = 1
  a.img[base + 0x20 + 5] = 0x9C;  // kind 1, y = 2
  storeU32le(a.img, base + 0x50, 0x00050000);  // kind 2, y = 0, bits 16..23 set
}
const std::vector<std::vector<BootArea::Entry>> kAllKinds = {
    {{0x800, 0}},                      // kind 0
    {{0x810, 1}, {0x820, 2}},          // kind 1
    {{0x830, 0}, {0x840, 2}, {0x850, 0}},  // kind 2
    {{0x860, 1}, {0x870, 2}},          // kind 3
    {{0x880, 0}},                      // kind 4
    {{0x890, 1}, {0x8A0, 2}},          // kind 5
};

TEST(BootBlock, FixupKindsForBothSelectors) {
  for (int selector : {1, 2}) {
    SCOPED_TRACE(selector);
    BootArea a;
    const size_t ext = kExt + 0x800, block = 0x10000 + 0x800;
    putFixupTargets(a, ext);
    putFixupTargets(a, block);
    a.fixupTable(0x2600, kAllKinds);
    a.fixupTable(0x17000, kAllKinds);
    const std::vector<uint8_t> before = a.img;
    std::string error;
    ASSERT_TRUE(patchFixupTables(a.img, kModule, selector, &error)) << error;

    const bool one = selector == 1;
    // Boot extension table: every kind.
    EXPECT_EQ(a.u32(ext + 0x02), 0x9A002340u);
    EXPECT_EQ(a.u32(ext + 0x12), one ? 0x9BF92380u : 0x9B000000u);
    EXPECT_EQ(a.img[ext + 0x17], one ? 0xFF : 0x00);
    EXPECT_EQ(a.u32(ext + 0x22), one ? 0x9C000000u : 0x9CF92380u);
    EXPECT_EQ(a.img[ext + 0x27], one ? 0x00 : 0xFF);
    EXPECT_EQ(a.u32(ext + 0x30), 0x00002340u);
    EXPECT_EQ(a.u32(ext + 0x40), one ? 0u : 0x00002340u);
    EXPECT_EQ(a.u32(ext + 0x50), 0x00050000u);
    EXPECT_EQ(a.u32(ext + 0x60), one ? kModule.relocatedEntry : 0u);
    EXPECT_EQ(a.u32(ext + 0x70), one ? 0u : kModule.relocatedEntry);
    EXPECT_EQ(a.u16(ext + 0x80), 0x0234u);
    EXPECT_EQ(a.u32(ext + 0x90), one ? kModule.relocatedBase : 0u);
    EXPECT_EQ(a.u32(ext + 0xA0), one ? 0u : kModule.relocatedBase);
    // Boot block table: kinds 1, 3 and 5 only.
    EXPECT_EQ(a.u32(block + 0x02), 0x9A000000u);
    EXPECT_EQ(a.u32(block + 0x12), one ? 0x9BF92380u : 0x9B000000u);
    EXPECT_EQ(a.u32(block + 0x30), 0u);
    EXPECT_EQ(a.u32(block + 0x60), one ? kModule.relocatedEntry : 0u);
    EXPECT_EQ(a.u32(block + 0x70), one ? 0u : kModule.relocatedEntry);
    EXPECT_EQ(a.u16(block + 0x80), 0u);
    EXPECT_EQ(a.u32(block + 0xA0), one ? 0u : kModule.relocatedBase);
    EXPECT_EQ(balance(a.img, kExt, ext + 0x100), balance(before, kExt, ext + 0x100));
    EXPECT_NE(a.img[kChecksum], before[kChecksum]);
  }
}

// Every save of a moved module applies the tables again: a kind-2 value
// whose bits 16..23 stay clear once the paragraph is added (the boot
// extension below 64 KB) must not grow by h x 16 at each of them.
TEST(BootBlock, FixupsAppliedAgainChangeNothing) {
  for (uint16_t word : {uint16_t(0x2340), uint16_t(0xC000)}) {
    SCOPED_TRACE(word);
    BootArea a(word);
    const size_t ext = size_t(word & 0xFFF0) + 0x800;
    const uint32_t h16 = uint32_t(word & 0xFFF0);
    putFixupTargets(a, ext);
    storeU32le(a.img, ext + 0x30, 0x00000123);
    a.fixupTable(0x2600, kAllKinds);
    std::string error;
    ASSERT_TRUE(patchFixupTables(a.img, kModule, 1, &error)) << error;
    EXPECT_EQ(a.u32(ext + 0x30), 0x123 + h16);  // added once
    EXPECT_EQ(a.u32(ext + 0x40), 0u);            // y = 2: not for selector 1
    const std::vector<uint8_t> once = a.img;
    ASSERT_TRUE(patchFixupTables(a.img, kModule, 1, &error)) << error;
    ASSERT_TRUE(patchFixupTables(a.img, kModule, 1, &error)) << error;
    EXPECT_EQ(a.u32(ext + 0x30), 0x123 + h16);
    EXPECT_TRUE(a.img == once);
  }
}

TEST(BootBlock, ArenaModuleLimitsTheFixupToTheFirstBootExtensionTable) {
  for (int selector : {1, 2}) {
    BootArea a;
    a.arena({0x3011});
    a.zero(kExt + 0x800, 0x10);
    a.zero(kExt + 0x900, 0x10);
    a.zero(0x10000 + 0x800, 0x10);
    a.fixupTable(0x2600, {{}, {}, {}, {{0x800, uint8_t(selector)}}});
    a.fixupTable(0x2700, {{}, {}, {}, {{0x900, uint8_t(selector)}}});
    a.fixupTable(0x17000, {{}, {}, {}, {{0x800, uint8_t(selector)}}});
    ASSERT_TRUE(patchFixupTables(a.img, kModule, selector, nullptr));
    const bool all = selector == 2;  // 0x3011 limits selector 1 only
    EXPECT_EQ(a.u32(kExt + 0x800), kModule.relocatedEntry);
    EXPECT_EQ(a.u32(kExt + 0x900), all ? kModule.relocatedEntry : 0u);
    EXPECT_EQ(a.u32(0x10000 + 0x800), all ? kModule.relocatedEntry : 0u);
  }
}

TEST(BootBlock, TableChecksStopThePatchWithTheirMessage) {
  struct Case {
    size_t at;
    uint8_t version, format;
    int checkDelta;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {0x2600, 0, 9, 0, nullptr},
      {0x2600, 1, 9, 0, "This version of FixupDescriptor table in bootext hasn't been supported!"},
      {0x2600, 0, 8, 0, "This version of FixupDescriptor table in bootext hasn't been supported!"},
      {0x2600, 0, 9, 1, "FixupDescriptor table define error in bootext! Please update it!"},
      {0x17000, 2, 9, 0, "This version of FixupDescriptor table in bootblock hasn't been supported!"},
      {0x17000, 0, 9, -1, "FixupDescriptor table define error in bootblock! Please update it!"},
      {0x10000, 7, 7, 5, nullptr},  // a table exactly at 0x10000 is passed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    BootArea a;
    a.zero(kExt + 0x800, 0x40);
    a.zero(0x10000 + 0x800, 0x40);
    // Counts 1, 0, 0, 2, 0, 0: check byte 3.
    a.fixupTable(c.at, {{{0x800, 1}}, {}, {}, {{0x810, 1}, {0x820, 1}}}, c.version, c.format, c.checkDelta);
    std::string error;
    EXPECT_EQ(patchFixupTables(a.img, kModule, 1, &error), c.message == nullptr);
    EXPECT_EQ(error, c.message ? c.message : "");
  }
}

TEST(BootBlock, ABadLaterTableLeavesTheEarlierOnesUnapplied) {
  // A good boot extension table and a boot block table of an unknown
  // version: the patch is refused before the good one is applied.
  BootArea a;
  a.zero(kExt + 0x800, 0x40);
  a.zero(0x10000 + 0x800, 0x40);
  a.fixupTable(0x2600, {{}, {}, {}, {{0x800, 1}}});
  a.fixupTable(0x17000, {{}, {}, {}, {{0x800, 1}}}, 1);
  const std::vector<uint8_t> before = a.img;
  std::string error;
  EXPECT_FALSE(patchFixupTables(a.img, kModule, 1, &error));
  EXPECT_EQ(error, "This version of FixupDescriptor table in bootblock hasn't been supported!");
  EXPECT_EQ(a.img, before);
}

TEST(BootBlock, EntriesOutsideTheImageAreSkipped) {
  BootArea a;
  a.zero(0x10000 + 0x800, 0x10);
  // A boot block target near the end of the image.
  a.fixupTable(0x17000, {{}, {}, {}, {{0xFFFE, 1}, {0x800, 1}}});
  std::vector<uint8_t> expected = a.img;
  storeU32le(expected, 0x10800, kModule.relocatedEntry);
  ASSERT_TRUE(patchFixupTables(a.img, kModule, 1, nullptr));
  EXPECT_EQ(a.img, expected);

}

}  // namespace
