// Module rebuild, the size check, the layouts and the image checksum on
// memory buffers.
#include "image/rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/byte_view.h"
#include "image/validate.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "pe_writer.h"
#include "save_check.h"
#include "test_support.h"

using namespace savecheck;

namespace {

constexpr size_t kImageSize = 0x80000;
constexpr size_t kModuleAt = 0x40000;

// An image of erased flash with one module archive at kModuleAt.
std::vector<uint8_t> imageWith(const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> image(kImageSize, 0xFF);
  std::copy(archive.begin(), archive.end(), image.begin() + kModuleAt);
  return image;
}

TEST(Rebuild, PeModuleCodeLandsOnA16ByteBoundary) {
  const PeFile pe = writePeFile({});
  struct Case {
    size_t outputLength;  // e
    uint8_t filler;       // E
    uint32_t base;
  } cases[] = {
      {0x1234A, 15, 0xFFF92380},  // e + H + 2 = 0x12371
      {0x12359, 16, 0xFFF92390},  // e + H + 2 = 0x12380: already aligned, 16 bytes all the same
      {0x1235A, 15, 0xFFF92390},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputLength);
    // A name of 12 characters gives H = 0x25.
    std::vector<uint8_t> image = imageWith(makeModuleArchive(pe.bytes, 0x407A, "HTINIT12.EXE"));
    std::vector<uint8_t> out(c.outputLength, 0xAB);
    ModuleRebuild r;
    r.image = image;
    r.output = &out;
    ASSERT_EQ(rebuildModule(r, kModuleAt, nullptr), RebuildStatus::Rebuilt);
    EXPECT_EQ(r.relocated.relocatedBase, c.base);
    EXPECT_EQ(r.relocated.relocatedEntry, c.base + pe.entryRva);
    const size_t h = 0x25;
    ASSERT_EQ(out.size(), c.outputLength + h + 2 + c.filler + pe.bytes.size() + 1);
    const ByteView m = ByteView(out).sub(c.outputLength);
    EXPECT_EQ(*m.u8(0), h);
    EXPECT_TRUE(m.matches(2, "-lh0-"));
    EXPECT_EQ(*m.u8(h), c.filler);
    EXPECT_EQ(*m.u32le(7), pe.bytes.size() + c.filler);
    EXPECT_EQ(*m.u32le(11), pe.bytes.size());
    EXPECT_EQ(*m.u16le(17), 0x407A);
    EXPECT_EQ((c.outputLength + h + 2 + c.filler) % 16, 0u);
    EXPECT_EQ(out.back(), 0x00);  // the end byte keeps the chain walkable
    std::vector<uint8_t> expected;
    ASSERT_TRUE(applyPeRelocations(pe.bytes, c.base, expected));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + long(c.outputLength + h + 2 + c.filler)));
    EXPECT_EQ(r.lastPeModule.size(), h + 2 + c.filler + pe.bytes.size());
  }
}

TEST(Rebuild, ModulesThatAreCarriedOver) {
  std::vector<uint8_t> store(0x300);
  for (size_t i = 0; i < store.size(); ++i) store[i] = uint8_t(i * 7);
  const std::vector<uint8_t> content(store.begin(), store.begin() + 0x2F0);
  PeFile noReloc = writePeFile({});
  noReloc.bytes[ByteView(noReloc.bytes).find(std::string_view(".reloc\0", 7)) + 1] = 'X';

  struct Case {
    const char* name;
    std::vector<uint8_t> archive;
    uint16_t loadOffset;
    bool withStores;
    const char* warning;
  } cases[] = {
      {"string module with load offset 1", makeModuleArchive(content, 0x4029, "MLSTR.BIN"), 1, true, nullptr},
      {"item module without item store", makeModuleArchive(content, 0x40B5, "ITEMS.BIN"), 0, false, nullptr},
      {"string module without string store", makeModuleArchive(content, 0x4029, "MLSTR.BIN"), 0, false, nullptr},
      {"other type", makeModuleArchive(content, 0x4001, "OTHER.BIN"), 0, true, nullptr},
      {"PE module with load offset 1", makeModuleArchive(writePeFile({}).bytes, 0x4069, "M.EXE"), 1, true, nullptr},
      {"PE module without .reloc", makeModuleArchive(noReloc.bytes, 0x407B, "F1.EXE"), 0, true, "no .reloc section"},
      {"not a PE file", makeModuleArchive(content, 0x407C, "F2.EXE"), 0, true, "no PE signature"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeU16le(c.archive, 15, c.loadOffset);
    c.archive[1] = headerSumOf(std::span(c.archive).subspan(2, c.archive[0]));
    std::vector<uint8_t> image = imageWith(c.archive);
    const std::vector<uint8_t> before = image;
    std::vector<uint8_t> out(0x100, 0x11);
    ModuleRebuild r;
    r.image = image;
    r.output = &out;
    if (c.withStores) r.stores = {&store, &store};
    EXPECT_EQ(rebuildModule(r, kModuleAt, nullptr), RebuildStatus::NotRebuilt);
    EXPECT_EQ(out, std::vector<uint8_t>(0x100, 0x11));
    EXPECT_TRUE(sameBytes(image, before));
    if (c.warning) {
      EXPECT_NE(r.warnings.find(c.warning), std::string::npos) << r.warnings;
    } else {
      EXPECT_EQ(r.warnings, "");
    }
  }
}

TEST(Rebuild, SetupDataComesFromTheStoreAndKeepsItsName) {
  NEED_TOOL(Tool::Lhasa);
  std::vector<uint8_t> store(0x216, 0x5A);
  store[3] = 0x01;  // an edit
  const std::vector<uint8_t> loaded(store.begin(), store.begin() + 0x206);
  // A name that must never be used as a path.
  const std::string name = "../x/EVIL.BIN";
  std::vector<uint8_t> image = imageWith(makeModuleArchive(std::vector<uint8_t>(0x206, 0), 0x4029, name));
  std::vector<uint8_t> out;
  ModuleRebuild r;
  r.image = image;
  r.output = &out;
  r.stores.stringStore = &store;
  const auto cwdBefore = std::filesystem::current_path();
  ASSERT_EQ(rebuildModule(r, kModuleAt, nullptr), RebuildStatus::Rebuilt);
  EXPECT_FALSE(std::filesystem::exists(cwdBefore / "../x/EVIL.BIN"));
  EXPECT_EQ(out, r.lastSetupArchive);
  EXPECT_EQ(out.back(), 0x00);
  EXPECT_EQ(*ByteView(out).u16le(17), 0x4029);
  EXPECT_EQ(std::string(ByteView(out).cstr(22, out[21])), name);
  std::vector<uint8_t> content;
  TempDir scratch;
  ASSERT_TRUE(lhasaUnpack(out, 0, scratch.path(), content));
  EXPECT_EQ(content, loaded);
  // Only the first module of the type is the one the store was loaded from.
  EXPECT_EQ(rebuildModule(r, kModuleAt, nullptr), RebuildStatus::NotRebuilt);
}

TEST(Rebuild, SizeCheck) {
  struct Case {
    int8_t sizeClass;
    uint32_t systemModuleLength, newSystemModuleLength, otherModulesLength, chainEnd, bootBlockLength;
    uint16_t bbssLimit;
    bool overflows;
  } cases[] = {
      {1, 0x10000, 0x10000, 0x1000, 0x11000, 0xEFFF, 0, false},  // exactly 128 KB
      {1, 0x10000, 0x10000, 0x1000, 0x11000, 0xF000, 0, true},
      {1, 0x10800, 0x10000, 0x1000, 0x11800, 0xE800, 0, false},  // the new module is smaller
      {2, 0x10000, 0x10000, 0x20000, 0, 0, 0x10000 - 1, false},
      {2, 0x10000, 0x10002, 0x20000, 0, 0, 0xFFFF, true},
      {2, 0x10000, 0x30000, 0x20000, 0, 0, 0x100, true},  // the modules alone are larger than the image
      {4, 0x10000, 0x30000, 0x70000, 0, 0, 0xFFFF, false},  // no size test for the larger classes
  };
  for (const Case& c : cases) {
    RebuildLayout l;
    l.sizeClass = c.sizeClass;
    l.systemModuleLength = c.systemModuleLength;
    l.newSystemModuleLength = c.newSystemModuleLength;
    l.otherModulesLength = c.otherModulesLength;
    l.chainEnd = c.chainEnd;
    l.bootBlockLength = c.bootBlockLength;
    EXPECT_EQ(systemModuleOverflows(l, c.bbssLimit), c.overflows) << int(c.sizeClass) << " " << c.bootBlockLength;
  }
  EXPECT_EQ(newSystemModuleLengthOf(0x9000), 0xFFFFu);
  EXPECT_EQ(newSystemModuleLengthOf(0xFFFE), 0xFFFFu);
  EXPECT_EQ(newSystemModuleLengthOf(0xFFFF), 0xFFFFu);
  EXPECT_EQ(newSystemModuleLengthOf(0x10400), 0x10400u);
}

TEST(Rebuild, SmallSystemModuleIsPaddedTo64K) {
  std::vector<uint8_t> old;
  const ImageFacts f = buildImage(imageSpecForSize(0x80000), old);
  ASSERT_TRUE(f.ok);
  std::vector<uint8_t> rom(0x9000);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(i * 13 + 1);
  RebuildLayout l = layoutOf(f);
  l.newSystemModuleLength = newSystemModuleLengthOf(rom.size());
  const ImageRebuild r = rebuildImage(old, rom, l, {});
  ASSERT_TRUE(r.ok) << r.error;
  const size_t c = f.chainStart;
  EXPECT_TRUE(std::equal(rom.begin(), rom.end(), r.image.begin() + long(c)));
  for (size_t i = c + 0x9000; i < c + 0xFFFF; ++i) ASSERT_EQ(r.image[i], 0xFF) << i;
  EXPECT_EQ(r.image[c + 0xFFFF], sum8(r.image, c, c + 0xFFFF));
  // The modules behind follow at 64 KB.
  EXPECT_TRUE(ByteView(r.image).matches(c + 0x10000 + 2, "-lh"));
  EXPECT_EQ(*ByteView(r.image).u16le(c + 0x10000 + 17), f.modules[1].type);
}

TEST(Rebuild, ChainGrowsOverErasedFlashOnly) {
  struct Case {
    bool peModules;
    size_t growth;         // of the system module
    int64_t notErasedAt;   // a 0x00 byte this far behind the old chain end, -1: none
    bool overflows;
    bool erased = false;   // the byte is unused space behind the chain: it is erased
  } cases[] = {
      {true, 0x100, -1, false},   // the stored PE modules and the longer system module fit
      {false, 0, 6, false},       // same length: the six 0xFF bytes that end the chain are there
      {false, 0, 5, false},       // a byte among the six is no module: free space, kept behind a chain as long
      {false, 0x100, 0x20, true}, // growth over a byte that is not erased
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notErasedAt);
    ImageSpec recipe = imageSpecForSize(0x80000);
    recipe.peModules = c.peModules;
    std::vector<uint8_t> old;
    const ImageFacts f = buildImage(recipe, old);
    ASSERT_TRUE(f.ok);
    const size_t oldEnd = f.chainStart + f.chainEnd;
    if (c.notErasedAt >= 0) old[oldEnd + size_t(c.notErasedAt)] = 0x00;
    // The old system module as stored (without its extra byte), longer by growth.
    std::vector<uint8_t> rom(old.begin() + f.chainStart, old.begin() + f.chainStart + f.modules[0].length - 1);
    rom.insert(rom.end() - 1, c.growth, 0x33);
    storeU32le(rom, 7, *ByteView(rom).u32le(7) + uint32_t(c.growth));
    rom[1] = headerSumOf(std::span(rom).subspan(2, rom[0]));
    RebuildLayout l = layoutOf(f);
    l.newSystemModuleLength = uint32_t(rom.size());
    const ImageRebuild r = rebuildImage(old, rom, l, {});
    EXPECT_EQ(r.overflow, c.overflows);
    EXPECT_EQ(r.ok, !c.overflows);
    if (!r.ok) continue;
    EXPECT_EQ(walkChain(r.image, f.chainStart).modules.size(), f.modules.size());
    if (c.notErasedAt >= 0) {
      EXPECT_EQ(r.image[oldEnd + size_t(c.notErasedAt)], c.erased ? 0xFF : 0x00);
    }
  }
}

// The space behind the rebuilt chain is erased up to the old chain's end, so
// an end past the boot block is refused, and so is re-basing executable
// modules whose boot patches need the boot extension the chain covers.  The load refuses such images too; the chain
// facts here are the ones a walk by the length fields alone measures, with
// which a save erased the start of the boot extension and reported success.
TEST(Rebuild, RefusesAChainThatRunsIntoTheBootArea) {
  for (const bool bootBlock : {true, false}) {
    SCOPED_TRACE(bootBlock ? "boot block" : "boot extension");
    std::vector<uint8_t> old;
    const ImageFacts f = buildImage(ImageSpec{}, old);
    ASSERT_TRUE(f.ok);
    ASSERT_GE(f.bootExtensionOffset, 0);
    // The last module's compressed size reaches 0x100 bytes into the area.
    const ModuleFacts& last = f.modules.back();
    const size_t lastData = last.offset + 2 + last.headerSize;
    const size_t reach = bootBlock ? f.bootBlockOffset : size_t(f.bootExtensionOffset);
    storeU32le(old, last.offset + 7, uint32_t(reach + 0x100 - lastData));
    old[last.offset + 1] = headerSumOf(std::span(old).subspan(last.offset + 2, last.headerSize));
    RebuildLayout l = layoutOf(f);
    l.chainEnd = uint32_t(reach + 0x101 - f.chainStart);
    l.otherModulesLength = l.chainEnd - l.systemModuleLength;
    const std::vector<uint8_t> rom(old.begin() + f.chainStart, old.begin() + f.chainStart + f.modules[0].length - 1);
    l.newSystemModuleLength = uint32_t(rom.size());
    const ImageRebuild r = rebuildImage(old, rom, l, {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.overflow);
    // Over the boot extension's place there is no boot extension; the
    // executable modules whose patches need it can't be re-based then.
    EXPECT_EQ(r.error, bootBlock ? "The module chain runs into the boot block"
                                 : "The module chain covers the boot extension area the executable modules are patched "
                                   "into");
  }
}

TEST(Rebuild, ShorterChainStillEndsInSixErasedBytes) {
  // Setup data that packs smaller than the module it replaces: the rest of
  // the old chain must not be left behind the new one, or the next load walks
  // into it.
  struct Case {
    uint32_t size;
    bool bbssFlag;
  } cases[] = {{0x40000, true}, {0x40000, false}, {0x80000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ImageSpec recipe = imageSpecForSize(c.size);
    recipe.bbssFlag = c.bbssFlag;
    recipe.peModules = false;
    std::vector<uint8_t> old;
    const ImageFacts f = buildImage(recipe, old);
    ASSERT_TRUE(f.ok) << f.error;
    const ModuleFacts* strings = nullptr;
    for (const ModuleFacts& m : f.modules)
      if (m.type == 0x4029) strings = &m;
    ASSERT_NE(strings, nullptr);
    const std::vector<uint8_t> zeros(strings->originalSize, 0);
    const std::vector<uint8_t> rom(old.begin() + f.chainStart, old.begin() + f.chainStart + f.modules[0].length - 1);
    RebuildLayout l = layoutOf(f);
    l.bbssFlag = f.bbssFlag;
    l.newSystemModuleLength = newSystemModuleLengthOf(rom.size());
    RebuildStores stores;
    stores.stringStore = &zeros;
    const ImageRebuild r = rebuildImage(old, rom, l, stores);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_LT((size_t(f.chainStart) + r.chain.size()) + 8, size_t(f.chainStart) + f.chainEnd) << "the chain must shrink here";
    const ChainFacts again = measureModuleChain(ByteView(r.image), f.sizeClass);
    ASSERT_EQ(again.status, ChainStatus::Measured);
    EXPECT_EQ(size_t(again.chainStart) + again.chainEnd, (size_t(f.chainStart) + r.chain.size()));
    EXPECT_EQ(again.bootBlockOffset, f.bootBlockOffset);
    for (size_t i = (size_t(f.chainStart) + r.chain.size()); i < size_t(f.chainStart) + f.chainEnd; ++i) ASSERT_EQ(r.image[i], 0xFF) << i;
  }
}

TEST(Rebuild, ImageChecksumPlace) {
  struct Case {
    uint32_t size;
    const char* bs1;
    uint8_t kind;
    bool bbss;
    int64_t place;
  } cases[] = {
      {0x80000, "*BS1", 6, true, 0x7FFFE},  // the sum then covers up to 0x7FFFD
      {0x80000, "*bs1", 6, true, 0x7FFFE},  // the marker in any case
      {0x80000, "*BS1", 7, true, 0x7CFFE},
      {0x80000, "*BS1", 5, true, 0x7AFFE},  // from "*BBSS*" at 0x7A200
      {0x40000, "*BS1", 6, true, 0x3AFFE},  // below 384 KB always from "*BBSS*"
      {0x80000, "*BS1", 5, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    std::vector<uint8_t> image(c.size);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i ^ (i >> 8));
    const std::string bs1 = c.bs1;
    std::copy(bs1.begin(), bs1.end(), image.begin() + (c.size - 0x80000 + 0x7C010));
    image[c.size - 0x80000 + 0x7C015] = c.kind;
    if (c.bbss) {
      const std::string bbss = "*BBSS*";
      std::copy(bbss.begin(), bbss.end(), image.begin() + (c.size - 0x6000 + 0x200));
    }
    const int8_t sizeClass = int8_t(c.size / 0x20000);
    EXPECT_EQ(imageChecksumPlace(image, sizeClass, 0), c.place);
    const std::vector<uint8_t> before = image;
    EXPECT_EQ(fixImageChecksum(image, sizeClass, 0), c.place >= 0);
    if (c.place < 0) {
      EXPECT_TRUE(sameBytes(image, before));
      continue;
    }
    expectImageChecksum(before, image, 0, size_t(c.place));
  }
}

}  // namespace
