// Batch runs of the program on builder images ("tarvex6 IMAGE -m TEXT"),
// with every result checked independently of our own decoder and rebuild
// code: modules unpacked by lhasa, the checksum recomputed by its rule, the
// PE modules read by python3-pefile and objdump, the boot block fields
// derived from the builder's facts; and the failures that must leave the
// image as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "base/byte_view.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "pe_writer.h"
#include "save_check.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace savecheck;

namespace {

constexpr const char* kFarewell = "Thanks for using TARVEX6 2.04.01";

struct BatchRun {
  TempDir dir;
  ImageFacts facts;
  std::vector<uint8_t> before, after;
  CommandResult result;

  std::string file(const std::string& name) const { return dir.file(name); }
  std::vector<uint8_t> read(const std::string& name) const { return readFileBytes(dir.file(name)); }
};

CommandResult batch(const std::string& dir, const std::string& message, const std::string& prefix = "") {
  return batchSave(dir, "IMG.BIN", message, prefix);
}

void runBatch(BatchRun& run, const ImageSpec& recipe, const std::string& message, const std::string& prefix = "") {
  ASSERT_TRUE(writeImageFile(run.file("IMG.BIN"), recipe, &run.facts)) << run.facts.error;
  run.before = run.read("IMG.BIN");
  run.result = batch(run.dir.path(), message, prefix);
  run.after = run.read("IMG.BIN");
}

// Only the compression code's "Adding ..." lines, then what was written and
// the closing line.
void expectQuietOutput(const std::string& output, size_t modules) {
  std::istringstream in(output);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u) << output;
  for (size_t i = 0; i + 2 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("Adding ", 0), 0u) << lines[i];
  EXPECT_EQ(lines[lines.size() - 2], "IMG.BIN saved (" + std::to_string(modules) +
                                         " modules, checksum ok); the image before the save is in BACKUP.BIN");
  EXPECT_EQ(lines.back(), kFarewell);
}

std::vector<uint8_t> bytesOf(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return std::vector<uint8_t>(v.begin() + long(at), v.begin() + long(at + n));
}

// A rebuilt PE module: "-lh0-", an extension area of E zero bytes that puts
// the code on a 16-byte boundary, sizes and header sum to match.
struct StoredPe {
  size_t codeOffset = 0;
  std::vector<uint8_t> code;
  uint32_t base = 0;
};
StoredPe checkStoredPe(const std::vector<uint8_t>& image, const ChainModule& m) {
  StoredPe pe;
  const ByteView v(image);
  EXPECT_EQ(m.method, '0') << m.name;
  const uint8_t h = m.headerSize;
  const uint8_t filler = *v.u8(m.offset + h);
  EXPECT_GE(filler, 1);
  EXPECT_LE(filler, 16);
  EXPECT_EQ(*v.u8(m.offset + h + 1), 0);
  pe.codeOffset = m.offset + h + 2 + filler;
  EXPECT_EQ(pe.codeOffset % 16, 0u) << m.name;
  EXPECT_EQ(m.packed, m.original + filler);
  for (size_t i = m.offset + h + 2; i < pe.codeOffset; ++i) EXPECT_EQ(image[i], 0) << i;
  EXPECT_EQ(image[m.offset + 1], sum8(image, m.offset + 2, m.offset + 2 + h)) << "header sum of " << m.name;
  pe.code = bytesOf(image, pe.codeOffset, m.original);
  EXPECT_EQ(*v.u16le(m.offset + h - 3), crc16(pe.code)) << "check value of " << m.name;
  pe.base = uint32_t(pe.codeOffset - image.size());
  return pe;
}

const std::vector<uint16_t> kPeTypes{0x4069, 0x407A, 0x407B, 0x407C};

TEST(SaveBatch, EverySizeClass) {
  NEED_TOOL(Tool::Lhasa);
  for (uint32_t size : imageSizes()) {
    SCOPED_TRACE(size);
    BatchRun run;
    runBatch(run, imageSpecForSize(size), "Hello");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    expectQuietOutput(run.result.output, run.facts.modules.size());
    EXPECT_TRUE(sameBytes(run.read("BACKUP.BIN"), run.before));
    ASSERT_EQ(run.after.size(), size);
    EXPECT_EQ(run.after[size - 2], 0x60);

    const ImageFacts& f = run.facts;
    const std::vector<ChainModule> chain = walkChain(run.after, f.chainStart).modules;
    ASSERT_EQ(chain.size(), f.modules.size());
    TempDir scratch;
    for (size_t i = 0; i < chain.size(); ++i) {
      const ChainModule& m = chain[i];
      const ModuleFacts& old = f.modules[i];
      SCOPED_TRACE(old.name);
      ASSERT_EQ(m.type, old.type);
      EXPECT_EQ(m.name, old.name);
      if (std::find(kPeTypes.begin(), kPeTypes.end(), m.type) != kPeTypes.end()) {
        const StoredPe pe = checkStoredPe(run.after, m);
        std::vector<uint8_t> expected;
        ASSERT_TRUE(applyPeRelocations(f.peImages[size_t(std::find(kPeTypes.begin(), kPeTypes.end(), m.type) - kPeTypes.begin())],
                                       pe.base, expected));
        EXPECT_TRUE(sameBytes(pe.code, expected));
        continue;
      }
      std::vector<uint8_t> content;
      if (m.type == 0x5000 || m.type == 0x4029 || m.type == 0x40B5) {
        ASSERT_TRUE(lhasaUnpack(run.after, m.offset, scratch.path(), content));
        std::vector<uint8_t> expected = old.content;
        if (m.type == 0x5000) {
          // The batch message fills the 80 message bytes, zeros behind it.
          const std::string text = "Hello";
          std::fill(expected.begin() + 0x1E0C1, expected.begin() + 0x1E111, 0);
          std::copy(text.begin(), text.end(), expected.begin() + 0x1E0C1);
          expected[0x1E0C0] = 2 * 5 - 2;
        }
        EXPECT_TRUE(sameBytes(content, expected));
      } else {
        // Carried through: header and data byte for byte.
        EXPECT_TRUE(sameBytes(bytesOf(run.after, m.offset, m.headerSize + 2 + m.packed),
                              bytesOf(run.before, old.offset, old.headerSize + 2 + old.packedSize)));
      }
    }
    ASSERT_GE(f.imageChecksumOffset, 0);
    expectImageChecksum(run.before, run.after, f.chainStart, size_t(f.imageChecksumOffset));

    // The saved image loads and saves again.
    const CommandResult again = batch(run.dir.path(), "Hello");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(sameBytes(run.read("BACKUP.BIN"), run.after));
  }
}

TEST(SaveBatch, RealPeModulesAgreeWithPefileAndObjdump) {
  NEED_TOOL(Tool::Mingw);
  NEED_TOOL(Tool::Pefile);
  const std::vector<std::string> files = mingwPeFiles();
  ImageSpec recipe = imageSpecForSize(0x80000);
  recipe.peFiles = {files[0], files[1], files[0], files[1]};
  BatchRun run;
  runBatch(run, recipe, "Real PE");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const std::vector<ChainModule> chain = walkChain(run.after, run.facts.chainStart).modules;
  TempDir scratch;
  for (size_t k = 0; k < kPeTypes.size(); ++k) {
    const ChainModule* m = findType(chain, kPeTypes[k]);
    ASSERT_NE(m, nullptr);
    SCOPED_TRACE(m->name);
    EXPECT_NE(run.result.output.find("Adding " + m->name + " "), std::string::npos);
    const StoredPe pe = checkStoredPe(run.after, *m);
    EXPECT_EQ(pefileDifference(readFileBytes(recipe.peFiles[k]), pe.code, pe.base, scratch.path()), "");
    // pefileDifference leaves the code in ours.exe.
    uint32_t dumpedBase = 0, dumpedEntry = 0;
    ASSERT_TRUE(objdumpBaseAndEntry(scratch.file("ours.exe"), dumpedBase, dumpedEntry));
    EXPECT_EQ(dumpedBase, pe.base);
  }
}

// ---- Boot block fields, derived from the builder's facts and the old bytes.

uint32_t u32(const std::vector<uint8_t>& b, int64_t at) { return *ByteView(b).u32le(size_t(at)); }
uint16_t u16(const std::vector<uint8_t>& b, int64_t at) { return *ByteView(b).u16le(size_t(at)); }
unsigned bytes(uint32_t v) { return (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF) + (v >> 24); }

struct Relocated {
  uint32_t base = 0, entry = 0;
};

void checkBootBlock(const ImageSpec& recipe) {
  BatchRun run;
  runBatch(run, recipe, "Boot");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  const ImageFacts& f = run.facts;
  const std::vector<uint8_t>& old = run.before;
  const std::vector<uint8_t>& now = run.after;
  const int64_t b = int64_t(f.fileSize) - 0x20000, t = int64_t(f.fileSize) - 0x10000;
  const uint16_t w = f.bbssBootExtensionWord;
  const uint16_t h = uint16_t(w >> 4 | w << 12);
  const int64_t ext = b + (w & 0xFFF0);
  auto arenaHas = [&](uint16_t type) {
    for (const ModuleFacts& m : f.arenaModules)
      if (m.type == type) return true;
    return false;
  };

  std::map<uint16_t, Relocated> rel;
  const std::vector<ChainModule> chain = walkChain(now, f.chainStart).modules;
  for (size_t k = 0; k < kPeTypes.size(); ++k) {
    const ChainModule* m = findType(chain, kPeTypes[k]);
    ASSERT_NE(m, nullptr);
    const StoredPe pe = checkStoredPe(now, *m);
    uint32_t entryRva = 0, imageBase = 0;
    ASSERT_TRUE(peEntryAndBase(f.peImages[k], entryRva, imageBase));
    rel[kPeTypes[k]] = {pe.base, pe.base + entryRva};
  }

  // HT entry.
  ASSERT_FALSE(f.htInitOffsets.empty());
  EXPECT_EQ(u32(now, f.htInitOffsets[0] + 16), rel[0x407A].entry);

  // Memory-init entries, their segment words and the GDT descriptors.
  const bool arena3010 = arenaHas(0x3010);
  const bool gdt = !f.bootGdtOffsets.empty();
  ASSERT_GE(f.memInitOffsets.size(), 2u);
  uint16_t s1 = uint16_t(w & 0xFFF0), s2 = 0;
  uint32_t keptEntry = 0;
  for (size_t i = 0; i < f.memInitOffsets.size(); ++i) {
    const int64_t m = f.memInitOffsets[i];
    const bool patched = i == 0 || !arena3010;
    EXPECT_EQ(u32(now, m + 17), patched ? rel[0x4069].entry : u32(old, m + 17)) << m;
    if (!patched) continue;
    keptEntry = u32(old, m + 17);
    if (gdt) (m - b < 0x10000 ? s1 : s2) = u16(old, m + 25);
  }
  if (gdt) {
    const int64_t g1 = f.bootGdtOffsets[0];
    for (int field : {38, 46, 62}) EXPECT_EQ(u32(now, g1 + field), u32(old, g1 + field) + (uint32_t(h) - s1) * 16);
    EXPECT_EQ(u16(now, f.memInitOffsets[0] + 25), h);
    if (!arena3010 && f.bootGdtOffsets.size() > 1) {
      const int64_t g2 = f.bootGdtOffsets[1];
      ASSERT_GE(g2, t);  // found from T (kind 5)
      for (int field : {38, 46, 62}) EXPECT_EQ(u32(now, g2 + field), u32(old, g2 + field) + 0xF0000 - uint32_t(s2) * 16);
      const bool behind = f.memInitOffsets.back() == g2 + 66;
      EXPECT_EQ(u16(now, f.memInitOffsets.back() + 25), behind ? 0xF000 : h);
    }
  }

  // Fixup tables: the 0x407B pass (selector 1), then the 0x407C pass.
  std::vector<uint8_t> model = old;
  unsigned fixupBefore = 0, fixupAfter = 0;
  for (int selector : {1, 2}) {
    const Relocated& r = rel[selector == 1 ? 0x407B : 0x407C];
    const bool limited = arenaHas(selector == 1 ? 0x3011 : 0x3012);
    for (int64_t table : f.fixupTableOffsets) {
      const bool extension = table - b < 0x10000;
      if (!extension && limited) continue;
      size_t e = size_t(table) + 24;
      for (int kind = 0; kind < 6; ++kind) {
        for (int j = 0; j < old[size_t(table) + 18 + size_t(kind)]; ++j, e += 3) {
          const uint16_t x = u16(old, int64_t(e));
          const uint8_t y = old[e + 2];
          const int64_t a = extension ? ext + x : t + x;
          std::span<uint8_t> mb(model);
          auto put = [&](int64_t at, uint32_t v) {
            if (extension) fixupBefore += bytes(u32(model, at)), fixupAfter += bytes(v);
            storeU32le(mb, size_t(at), v);
          };
          if (kind == 0 && extension) put(a + 2, (u32(model, a + 2) & 0xFF000000u) | (uint32_t(h) * 16 & 0xFFFFFF));
          if (kind == 1 && y == selector) {
            put(a + 2, (u32(model, a + 2) & 0xFF000000u) | (r.base & 0xFFFFFF));
            if (extension) fixupBefore += model[size_t(a) + 7], fixupAfter += r.base >> 24;
            model[size_t(a) + 7] = uint8_t(r.base >> 24);
          }
          // An offset into the boot extension gets its address once: a y = 0
          // entry, met by both passes, is not added to again.
          if (kind == 2 && extension && (y == selector || y == 0) && (u32(model, a) >> 16 & 0xFF) == 0 &&
              u32(model, a) < uint32_t(h) * 16)
            put(a, u32(model, a) + uint32_t(h) * 16);
          if (kind == 3 && y == selector) put(a, r.entry);
          if (kind == 4 && extension) {
            if (extension) fixupBefore += bytes(u16(model, a)), fixupAfter += bytes(h);
            storeU16le(mb, size_t(a), h);
          }
          if (kind == 5 && y == selector) put(a, r.base);
        }
      }
      if (extension && limited) break;
    }
  }
  for (int64_t table : f.fixupTableOffsets) {
    size_t e = size_t(table) + 24;
    const bool extension = table - b < 0x10000;
    for (int kind = 0; kind < 6; ++kind)
      for (int j = 0; j < old[size_t(table) + 18 + size_t(kind)]; ++j, e += 3) {
        const int64_t a = (extension ? ext : t) + u16(old, int64_t(e));
        EXPECT_TRUE(sameBytes(bytesOf(now, size_t(a), 8), bytesOf(model, size_t(a), 8)))
            << "kind " << kind << " entry " << j << " of the table at " << table;
      }
  }

  // The boot extension checksum byte: the fixup changes in the boot
  // extension, and the memory-init correction.
  unsigned memBefore = bytes(keptEntry), memAfter = bytes(rel[0x4069].entry);
  if (gdt) memBefore += 3 * ((s1 & 0xFF) + (s1 >> 8)), memAfter += 3 * ((h & 0xFF) + (h >> 8));
  ASSERT_GE(f.bootExtensionChecksumOffset, 0);
  EXPECT_EQ(now[size_t(f.bootExtensionChecksumOffset)],
            uint8_t(old[size_t(f.bootExtensionChecksumOffset)] + fixupAfter - fixupBefore + memAfter - memBefore));
}

TEST(SaveBatch, BootBlockWithArenaModules) { checkBootBlock(imageSpecForSize(0x80000)); }

TEST(SaveBatch, BootBlockWithoutArenaModules) {
  ImageSpec recipe = imageSpecForSize(0x100000);
  recipe.arenaModuleTypes.clear();
  checkBootBlock(recipe);
}

TEST(SaveBatch, SecondSaveChangesNoByte) {
  // Without boot extension fixup tables: their kind-2 entries add h * 16
  // again on every save when that sum stays below bit 16.
  for (uint32_t size : {0x40000u, 0x80000u, 0x400000u}) {
    SCOPED_TRACE(size);
    ImageSpec recipe = imageSpecForSize(size);
    recipe.fixupInBootExtension = false;
    BatchRun run;
    runBatch(run, recipe, "Twice");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    const CommandResult again = batch(run.dir.path(), "Twice");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(sameBytes(run.read("IMG.BIN"), run.after));
    EXPECT_TRUE(sameBytes(run.read("BACKUP.BIN"), run.after));
  }
}


TEST(SaveBatch, MessageTextInCodePage437) {
  // The BIOS shows the message in code page 437; the command line gives it
  // in the locale's encoding.  What cannot be stored as given is refused.
  const std::string utf8 = "LC_ALL=C.UTF-8 ";
  struct Case {
    const char* what;
    std::string message;
    std::string stored;  // empty: refused, the image unchanged
    std::string said;
  } cases[] = {
      {"u umlaut and sharp s", "Gr\xC3\xBC\xC3\x9F" "e", "Gr\x81\xE1" "e", ""},
      {"79 characters", std::string(79, 'M'), std::string(79, 'M'), ""},
      {"80 characters", std::string(80, 'M'), "", "The message has 80 characters; at most 79 fit.\n"},
      {"a character code page 437 lacks", "5 \xE2\x82\xAC", "",
       "The message holds \"\xE2\x82\xAC\", which the BIOS's code page 437 does not have.\n"},
      {"a control character", "a\tb", "", "The message holds \"\t\", which the BIOS's code page 437 does not have.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run;
    runBatch(run, imageSpecForSize(0x20000), c.message, utf8);
    if (c.stored.empty()) {
      EXPECT_EQ(run.result.status, 2);
      EXPECT_EQ(run.result.output, c.said);
      EXPECT_TRUE(sameBytes(run.after, run.before));
      continue;
    }
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    const std::vector<ChainModule> chain = walkChain(run.after, run.facts.chainStart).modules;
    ASSERT_FALSE(chain.empty());
    TempDir scratch;
    std::vector<uint8_t> system;
    ASSERT_TRUE(lhasaUnpack(run.after, chain[0].offset, scratch.path(), system));
    ASSERT_GT(system.size(), 0x1E0C1 + 80u);
    EXPECT_EQ(std::string(system.begin() + 0x1E0C1, system.begin() + 0x1E0C1 + long(c.stored.size()) + 1),
              c.stored + '\0');
  }
}

TEST(SaveBatch, FailuresLeaveTheImageAsItWas) {
  ImageSpec badCheck = imageSpecForSize(0x80000);
  badCheck.fixupCheckError = 1;
  ImageSpec badVersion = imageSpecForSize(0x80000);
  badVersion.fixupVersion = 1;
  struct Case {
    const char* name;
    ImageSpec recipe;
    std::string message;
    std::string prefix;
    const char* output;
  } cases[] = {
      {"bad check byte", badCheck, "x", "", "FixupDescriptor table define error in bootext! Please update it!"},
      {"bad version", badVersion, "x", "", "This version of FixupDescriptor table in bootext hasn't been supported!"},
      {"overflow", tightSpec(), "Qz7#kP0vX!m2@Lr9%Tb4^Wn6&Yc1*Hd8(Jf3)Gs5_Ua0+Ie2=Ok4~Pl6<Xm8>Zn1?Bo3|Cq5{Dr7}Et", "",
       "!! BIOS overflow by large code !!"},
      // Files of at most 256 KB: the new 512 KB image cannot be written
      // (the backup costs no write: it is the old image's own file).
      {"file size limit", imageSpecForSize(0x80000), "x", "bash -c 'ulimit -f 256; exec \"$0\" \"$@\"' ",
       "File IMG.BIN can't be written (File too large); the image was not changed."},
  };
  // A refusal comes before anything is written: an earlier "BACKUP.BIN"
  // and the rest of the directory stay as they were.  A save whose image
  // can't be written leaves the image and "BACKUP.BIN" as they were and no
  // temporary file (its work files are written by then).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchRun run;
    ASSERT_TRUE(writeImageFile(run.file("IMG.BIN"), c.recipe, &run.facts)) << run.facts.error;
    writeFileBytes(run.file("BACKUP.BIN"), {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
    DirectoryContent before = directoryContent(run.dir.path());
    run.result = batch(run.dir.path(), c.message, c.prefix);
    EXPECT_NE(run.result.status, 0);
    EXPECT_NE(run.result.output.find(c.output), std::string::npos) << run.result.output;
    DirectoryContent after = directoryContent(run.dir.path());
    if (!c.prefix.empty())
      for (DirectoryContent* d : {&before, &after})
        std::erase_if(*d, [](const auto& e) { return e.first != "IMG.BIN" && e.first != "BACKUP.BIN" && e.first[0] != '.'; });
    EXPECT_TRUE(sameDirectory(before, after));
  }
}

// A work file the save can't make (a directory, a link or a FIFO under its
// name) refuses the save before its first write: the earlier BACKUP.BIN
// and every other file stay as they were, the batch run and the module
// command alike.
TEST(BatchSave, AWorkFileThatCantBeMadeRefusesBeforeAnyWrite) {
  struct Case {
    const char* name;
    const char* make;  // shell command in the directory, NAME for the name
    const char* says;
  } cases[] = {
      {"original.bin", "mkdir NAME", "File original.bin can't be written (Is a directory)"},
      {"2MBIOS.BIN", "mkdir NAME", "File 2MBIOS.BIN can't be written (Is a directory)"},
      {"bios.rom", "ln -s elsewhere NAME", "File bios.rom is a symbolic link: it is not followed or written"},
      {"XGROUP.BIN", "mkfifo NAME", "File XGROUP.BIN is not a regular file: it is not opened or written"},
  };
  for (const Case& c : cases) {
    for (const char* program : {"tarvex6", "tarvex6-modules"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + program);
      BatchRun run;
      ASSERT_TRUE(writeImageFile(run.file("IMG.BIN"), imageSpecForSize(0x80000), &run.facts)) << run.facts.error;
      ASSERT_TRUE(writeFileBytes(run.file("ROM.BIN"), std::vector<uint8_t>(0x100, 0x33)));
      writeFileBytes(run.file("BACKUP.BIN"), {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
      std::string make = c.make;
      make.replace(make.find("NAME"), 4, c.name);
      ASSERT_EQ(runCommand("cd " + shellQuote(run.dir.path()) + " && " + make).status, 0);
      const DirectoryContent before = directoryContent(run.dir.path());
      run.result = std::string(program) == "tarvex6"
                       ? batch(run.dir.path(), "x", "timeout 120 ")
                       : runCommand("cd " + shellQuote(run.dir.path()) + " && timeout 120 " +
                                    shellQuote(builtProgram(program)) + " add IMG.BIN ROM.BIN --load 4086:0 2>&1");
      EXPECT_EQ(run.result.status, 1) << run.result.output;
      EXPECT_NE(run.result.output.find(std::string(c.says) + "; the image was not changed."), std::string::npos)
          << run.result.output;
      EXPECT_TRUE(sameDirectory(before, directoryContent(run.dir.path())));
    }
  }
}

// Read-only image and directory.  Root ignores permission bits, so there the
// immutable attribute stands in (skipped where the file system lacks it).  A
// read-only image is never written; in a read-only directory "BACKUP.BIN"
// can't be made as a new file, so a save in place is refused there before
// anything is written.
TEST(SaveBatch, ReadOnlyImageOrDirectory) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "directory" : "image");
    BatchRun run;
    // A first save leaves every work file there; the load of the second run
    // only rewrites them, so that it still works in a locked directory.
    runBatch(run, imageSpecForSize(0x40000), "First");
    ASSERT_EQ(run.result.status, 0) << run.result.output;
    const std::string target = directory ? run.dir.path() : run.file("IMG.BIN");
    const bool root = ::geteuid() == 0;
    const std::string lock = (root ? "chattr +i " : "chmod a-w ") + shellQuote(target);
    const std::string unlock = (root ? "chattr -i " : "chmod u+w ") + shellQuote(target);
    if (runCommand(lock + " 2>/dev/null").status != 0) GTEST_SKIP() << "cannot make " << target << " read-only";
    const CommandResult locked = batch(run.dir.path(), "Locked");
    runCommand(unlock);
    if (directory) {
      EXPECT_EQ(locked.status, 1) << locked.output;
      EXPECT_NE(locked.output.find("File BACKUP.BIN can't be written ("), std::string::npos) << locked.output;
      EXPECT_TRUE(sameBytes(run.read("IMG.BIN"), run.after));
      EXPECT_FALSE(sameBytes(run.read("BACKUP.BIN"), run.after));
      continue;
    }
    EXPECT_NE(locked.status, 0) << locked.output;
    EXPECT_NE(locked.output.find("the image was not changed"), std::string::npos) << locked.output;
    EXPECT_TRUE(sameBytes(run.read("IMG.BIN"), run.after));
  }
}

}  // namespace

// TARVEX6_BACKUP=numbered for the batch save and --backup=numbered for
// tarvex6-modules: each earlier BACKUP.BIN stays as BACKUP.BIN.~N~.
TEST(SaveBatch, NumberedBackupsByEnvironmentAndOption) {
  BatchRun run;
  ASSERT_TRUE(writeImageFile(run.file("IMG.BIN"), imageSpecForSize(0x40000), &run.facts)) << run.facts.error;
  ASSERT_TRUE(writeFileBytes(run.file("ROM.BIN"), std::vector<uint8_t>(0x100, 0x33)));
  const std::vector<uint8_t> loaded = run.read("IMG.BIN");
  ASSERT_EQ(batch(run.dir.path(), "First", "TARVEX6_BACKUP=numbered ").status, 0);
  EXPECT_FALSE(std::filesystem::exists(run.file("BACKUP.BIN.~1~")));
  const std::vector<uint8_t> first = run.read("IMG.BIN");
  ASSERT_EQ(batch(run.dir.path(), "Second", "TARVEX6_BACKUP=numbered ").status, 0);
  EXPECT_TRUE(sameBytes(run.read("BACKUP.BIN.~1~"), loaded));
  EXPECT_TRUE(sameBytes(run.read("BACKUP.BIN"), first));
  const std::vector<uint8_t> second = run.read("IMG.BIN");
  const CommandResult added = runCommand("cd " + shellQuote(run.dir.path()) + " && " +
                                         shellQuote(builtProgram("tarvex6-modules")) +
                                         " add IMG.BIN ROM.BIN --load 4086:0 --backup=numbered 2>&1");
  ASSERT_EQ(added.status, 0) << added.output;
  EXPECT_TRUE(sameBytes(run.read("BACKUP.BIN.~2~"), first));
  EXPECT_TRUE(sameBytes(run.read("BACKUP.BIN"), second));
  // Without either, one BACKUP.BIN.
  ASSERT_EQ(batch(run.dir.path(), "Third").status, 0);
  EXPECT_FALSE(std::filesystem::exists(run.file("BACKUP.BIN.~3~")));
  const CommandResult bad = batch(run.dir.path(), "Fourth", "TARVEX6_BACKUP=sometimes ");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("TARVEX6_BACKUP: invalid backup type 'sometimes'"), std::string::npos) << bad.output;
}
