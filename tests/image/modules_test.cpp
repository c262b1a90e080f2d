// The module operations on builder images of every size: a module added,
// replaced or removed in memory and saved by the save's own path, checked
// against lhasa, the chain walked by the format's rules and a fresh load;
// the refusals, which must leave the image as it was; and tarvex6-modules.
#include "image/modules.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/printable_text.h"
#include "image/chain.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/save.h"
#include "image/setup_model.h"
#include "image_builder.h"
#include "opened_image.h"
#include "lzh/lzh.h"
#include "oracles.h"
#include "pe_writer.h"
#include "save_check.h"
#include "test_support.h"
#include "texts/reasons.h"

namespace fs = std::filesystem;
using savecheck::sameBytes;
using namespace openedimage;

namespace {

constexpr const char* kOverflowText = "!! BIOS overflow by large code !!";


// Text-like content that lh5 packs well, different for each seed.
std::vector<uint8_t> romContent(size_t size, unsigned seed) {
  // The step of 7 has no factor in common with the 24 characters of the text, so 24 bytes in a row
  // visit each character once. The added 0, 1 or 2 changes every 512 bytes. With seed 1, byte 0 is
  // "E" and byte 1 is the character at (7 + 1) % 24 = 8, the "R" of "ROM". Seeds that differ by 24
  // give the same bytes, so content meant to differ needs seeds that differ modulo 24.
  std::vector<uint8_t> c(size);
  for (size_t i = 0; i < size; ++i) c[i] = uint8_t("NETBOOT ROM option code "[(i * 7 + seed) % 24] + (i / 512) % 3);
  return c;
}
// Content that hardly packs, so a module made of it takes about as much room in the image as its
// size. The overflow cases depend on that: packable content of the same size could still fit. The
// same seed gives the same bytes on each run.
std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> c(size);
  for (auto& b : c) {
    // The sum wraps modulo 2^32, as uint32_t arithmetic does. The byte is taken from bits 16 to 23
    // because the low bits of such a generator repeat after a few steps. Seed 1 becomes
    // 0x41C67EA6, which gives the byte 0xC6.
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return c;
}

// The part of a module that a save has to keep. Its offset in the image is left out on purpose: a
// save lays the chain down again and may move modules, so comparing offsets would fail on correct
// images. The defaulted comparison goes member by member, and lists of Named are equal when they
// also agree in order.
struct Named {
  std::string name;
  uint16_t type, loadOffset;
  uint32_t originalSize;
  bool operator==(const Named&) const = default;
};
// Keeps the order of the chain, so index i here is index i of the module list and an expected list
// can be indexed with what findImageModule gives.
std::vector<Named> namesOf(const std::vector<ImageModule>& list) {
  std::vector<Named> n;
  for (const ImageModule& m : list) n.push_back({m.name, m.type, m.loadOffset, m.originalSize});
  return n;
}
// Opens the file anew, so the list comes from the saved bytes and not from the state the edit
// worked on. The checksum check uses EXPECT, so one bad module doesn't hide the others, and the
// list is returned in either case.
std::vector<Named> namesOnDisk(const std::string& dir, const std::string& name) {
  auto o = openImage(dir, name);
  for (const ImageModule& m : listImageModules(ByteView(o->bytes), o->state)) EXPECT_EQ(m.crc, ModuleCrc::Ok) << m.name;
  return namesOf(listImageModules(ByteView(o->bytes), o->state));
}

std::string textOf(const std::string& path) {
  const std::vector<uint8_t> bytes = readFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Whole kilobytes by integer division, for trace texts: 0x20000 gives "128 KB" and 0x400000 gives
// "4096 KB".
std::string sizeName(uint32_t size) { return std::to_string(size / 1024) + " KB"; }

}  // namespace

TEST(ImageModules, AddedModuleIsUnpackedByLhasaAndWalkedToOnEverySize) {
  NEED_TOOL(Tool::Lhasa);
  for (uint32_t size : imageSizes()) {
    for (bool stored : {false, true}) {
      SCOPED_TRACE(sizeName(size) + (stored ? " stored" : " lh5"));
      TempDir dir, scratch;
      ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(size)));
      auto o = openImage(dir.path(), "IMG.BIN");
      const std::vector<Named> before = namesOf(listImageModules(ByteView(o->bytes), o->state));
      NewModule rom;
      rom.content = romContent(0x1800, size / 1024);
      rom.loadAddress = "4086:0";
      rom.name = "NETBOOT.ROM";
      rom.storeOnly = stored;
      const ModuleEdit edit = addImageModule(o->state, rom);
      ASSERT_TRUE(edit.ok) << moduleRefusalText(edit.refusal);
      EXPECT_TRUE(o->state.modified);
      const SaveResult saved = save(*o);
      ASSERT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);

      const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
      EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), o->bytes));
      const WalkedChain walked = walkImage(ByteView(image), layout::sizeClassOf(size));
      ASSERT_FALSE(walked.modules.empty());
      const ChainModule& last = walked.modules.back();
      EXPECT_EQ(last.name, "NETBOOT.ROM");
      EXPECT_EQ(last.type, 0x4086);
      EXPECT_EQ(last.method, stored ? '0' : '5');
      EXPECT_TRUE(walked.endsErased);
      std::vector<uint8_t> content;
      ASSERT_TRUE(lhasaUnpack(image, last.offset, scratch.path(), content));
      EXPECT_TRUE(sameBytes(content, rom.content));

      std::vector<Named> expected = before;
      expected.push_back({"NETBOOT.ROM", 0x4086, 0, uint32_t(rom.content.size())});
      EXPECT_EQ(namesOnDisk(dir.path(), "IMG.BIN"), expected);
    }
  }
}

TEST(ImageModules, ReplaceAndRemoveLoadWithTheSameList) {
  NEED_TOOL(Tool::Lhasa);
  for (uint32_t size : {0x40000u, 0x80000u, 0x400000u}) {
    SCOPED_TRACE(sizeName(size));
    TempDir dir, scratch;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(size)));
    auto o = openImage(dir.path(), "IMG.BIN");
    std::vector<ImageModule> list = listImageModules(ByteView(o->state.editedImage), o->state);
    ModuleReason why;
    const int extra = findImageModule(list, "extbios.bin", &why);
    ASSERT_GT(extra, 0) << moduleRefusalText(why);

    NewModule logo;
    logo.content = romContent(0x2345, 7);
    ASSERT_TRUE(replaceImageModule(o->state, extra, logo).ok);
    std::vector<Named> expected = namesOf(listImageModules(ByteView(o->state.editedImage), o->state));
    EXPECT_EQ(expected[size_t(extra)].name, "EXTBIOS.BIN");  // name and load address kept
    EXPECT_EQ(expected[size_t(extra)].type, list[size_t(extra)].type);
    ASSERT_TRUE(save(*o).ok);
    EXPECT_EQ(namesOnDisk(dir.path(), "IMG.BIN"), expected);
    const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
    const auto where = searchModuleByType(ByteView(image), o->state.moduleChain.chainStart, list[size_t(extra)].type);
    ASSERT_TRUE(where.has_value());
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(image, *where, scratch.path(), content));
    EXPECT_TRUE(sameBytes(content, logo.content));

    auto again = openImage(dir.path(), "IMG.BIN");
    list = listImageModules(ByteView(again->state.editedImage), again->state);
    const int logoIndex = findImageModule(list, "LOGO.BIN", &why);
    ASSERT_GT(logoIndex, 0) << moduleRefusalText(why);
    ASSERT_TRUE(removeImageModule(again->state, logoIndex).ok);
    expected = namesOf(listImageModules(ByteView(again->state.editedImage), again->state));
    EXPECT_EQ(expected.size(), list.size() - 1);
    ASSERT_TRUE(save(*again).ok);
    EXPECT_EQ(namesOnDisk(dir.path(), "IMG.BIN"), expected);
    EXPECT_FALSE(searchModuleByType(ByteView(readFileBytes(dir.file("IMG.BIN"))), again->state.moduleChain.chainStart,
                                    list[size_t(logoIndex)].type));
  }
}

// Names as boards in the field store them: longer than 12 characters, padded
// with zero bytes to 12, a zero byte followed by others, a control byte.
TEST(ImageModules, ReplaceKeepsAnyStoredNameUnlessOneIsGiven) {
  NEED_TOOL(Tool::Lhasa);
  const std::string names[] = {"VERYLONGNAME1234.BIN", std::string("PIC\0\0\0\0\0\0\0\0\0", 12),
                               std::string("ACPI\0TBL", 8), "OPT\x01ROM"};
  ImageSpec recipe = imageSpecForSize(0x40000);
  recipe.extraModules.clear();
  uint16_t type = 0x4001;
  for (const std::string& name : names) recipe.extraModules.push_back({type++, 0, name, {}});
  TempDir dir, scratch;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe));
  auto o = openImage(dir.path(), "IMG.BIN");
  const ModuleChain loaded = o->state.moduleChain;
  std::vector<size_t> at;  // chain index of each
  for (const std::string& name : names)
    for (size_t i = 0; i < loaded.modules.size(); ++i)
      if (loaded.modules[i].name == name) at.push_back(i);
  ASSERT_EQ(at.size(), std::size(names));

  // A typed name is still checked.
  NewModule typed;
  typed.content = romContent(0x300, 1);
  typed.name = "BAD NAME";
  EXPECT_NE(moduleRefusalText(replaceImageModule(o->state, int(at[0]), typed).refusal).find("blank"), std::string::npos);
  typed.name = "THIRTEEN.CHAR";
  EXPECT_NE(moduleRefusalText(replaceImageModule(o->state, int(at[0]), typed).refusal).find("1 to 12"), std::string::npos);

  for (size_t k = 0; k < at.size(); ++k) {
    NewModule m;
    m.content = romContent(0x400 + 0x10 * k, unsigned(k));
    const ModuleEdit e = replaceImageModule(o->state, int(at[k]), m);
    ASSERT_TRUE(e.ok) << moduleRefusalText(e.refusal);
  }
  ASSERT_TRUE(save(*o).ok);
  const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
  const ModuleChain saved = readModuleChain(ByteView(image), o->state.sizeClass);
  ASSERT_EQ(saved.modules.size(), loaded.modules.size());
  for (size_t k = 0; k < at.size(); ++k) {
    SCOPED_TRACE(printableText(names[k]));
    const ChainedModule& m = saved.modules[at[k]];
    EXPECT_EQ(m.name, names[k]);
    EXPECT_EQ(m.type(), loaded.modules[at[k]].type());
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(image, m.offset, scratch.path(), content));
    EXPECT_TRUE(sameBytes(content, romContent(0x400 + 0x10 * k, unsigned(k))));
  }

  // tarvex6-modules the same: the zero-padded name stays, --name gives a new one.
  writeFileBytes(dir.file("ROM.BIN"), romContent(0x200, 9));
  const std::string run = shellQuote(builtProgram("tarvex6-modules")) + " replace " + shellQuote(dir.file("IMG.BIN")) +
                          " " + std::to_string(at[1]) + " " + shellQuote(dir.file("ROM.BIN"));
  const CommandResult kept = runCommand(run + " 2>&1");
  ASSERT_EQ(kept.status, 0) << kept.output;
  EXPECT_EQ(readModuleChain(ByteView(readFileBytes(dir.file("IMG.BIN"))), o->state.sizeClass).modules[at[1]].name,
            names[1]);
  const CommandResult renamed = runCommand(run + " --name PICTURE.BMP 2>&1");
  ASSERT_EQ(renamed.status, 0) << renamed.output;
  EXPECT_EQ(readModuleChain(ByteView(readFileBytes(dir.file("IMG.BIN"))), o->state.sizeClass).modules[at[1]].name,
            "PICTURE.BMP");
}

// Add then remove, each saved, gives the image two saves of the original
// give: the same chain, boot block and checksum.
TEST(ImageModules, AddThenRemoveGivesBackTheOriginalChain) {
  for (uint32_t size : imageSizes()) {
    SCOPED_TRACE(sizeName(size));
    TempDir plain, edited;
    ASSERT_TRUE(writeImageFile(plain.file("IMG.BIN"), imageSpecForSize(size)));
    ASSERT_TRUE(writeImageFile(edited.file("IMG.BIN"), imageSpecForSize(size)));
    for (int round = 0; round < 2; ++round) {
      auto o = openImage(plain.path(), "IMG.BIN");
      ASSERT_TRUE(save(*o).ok);
    }
    {
      auto o = openImage(edited.path(), "IMG.BIN");
      NewModule rom;
      rom.content = romContent(0x1000, 3);
      rom.loadAddress = "4086:0000";
      rom.name = "NETBOOT.ROM";
      ASSERT_TRUE(addImageModule(o->state, rom).ok);
      ASSERT_TRUE(save(*o).ok);
    }
    {
      auto o = openImage(edited.path(), "IMG.BIN");
      ModuleReason why;
      const int index = findImageModule(listImageModules(ByteView(o->bytes), o->state), "NETBOOT.ROM", &why);
      ASSERT_GT(index, 0) << moduleRefusalText(why);
      ASSERT_TRUE(removeImageModule(o->state, index).ok);
      ASSERT_TRUE(save(*o).ok);
    }
    EXPECT_TRUE(sameBytes(readFileBytes(edited.file("IMG.BIN")), readFileBytes(plain.file("IMG.BIN"))));
  }
}

TEST(ImageModules, ReplacedPeModuleIsRebasedAndTheBootBlockPointsAtIt) {
  TempDir dir;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000), &facts));
  auto o = openImage(dir.path(), "IMG.BIN");
  ModuleReason notFound;
  const int index = findImageModule(listImageModules(ByteView(o->bytes), o->state), "HTINIT.EXE", &notFound);
  ASSERT_GT(index, 0) << moduleRefusalText(notFound);
  std::string why;
  PeFileSpec peRecipe;
  peRecipe.seed = 99;
  peRecipe.tag = "NEWHTINIT";
  const PeFile pe = writePeFile(peRecipe);
  NewModule fresh;
  fresh.content = pe.bytes;
  const ModuleEdit edit = replaceImageModule(o->state, index, fresh);
  ASSERT_TRUE(edit.ok) << moduleRefusalText(edit.refusal);
  ASSERT_TRUE(save(*o).ok);

  const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
  const auto where = searchModuleByType(ByteView(image), o->state.moduleChain.chainStart, 0x407A);
  ASSERT_TRUE(where.has_value());
  LzhModuleHeader header;
  ASSERT_TRUE(readModuleHeader(std::span(image).subspan(*where), header, true, &why)) << why;
  const uint32_t base = uint32_t(*where + header.dataOffset - image.size());
  EXPECT_EQ((*where + header.dataOffset) % 16, 0u);
  // Stored: the code lies in the image as it is (behind the filler bytes
  // the header announces as an extension area, which lhasa does not take).
  ASSERT_EQ(std::string(header.method, 5), "-lh0-");
  ASSERT_EQ(header.originalSize, pe.bytes.size());
  const std::vector<uint8_t> code(image.begin() + long(*where + header.dataOffset),
                                  image.begin() + long(*where + header.dataOffset + header.originalSize));
  std::vector<uint8_t> expected;
  ASSERT_TRUE(applyPeRelocations(pe.bytes, base, expected));
  EXPECT_TRUE(sameBytes(code, expected));
  ASSERT_FALSE(facts.htInitOffsets.empty());
  const size_t field = size_t(facts.htInitOffsets[0]) + layout::kHtInitMarker.size();
  EXPECT_EQ(ByteView(image).u32le(field), base + pe.entryRva);
}

TEST(ImageModules, RefusalsLeaveTheImageAsItWas) {
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000)));
  TempDir small;
  ASSERT_TRUE(writeImageFile(small.file("IMG.BIN"), imageSpecForSize(0x20000)));
  const std::vector<uint8_t> pe = writePeFile(PeFileSpec{}).bytes;
  std::vector<uint8_t> peWithoutReloc = pe;
  // ".reloc" renamed: no base relocations to re-base it by.
  for (size_t i = 0; i + 6 < peWithoutReloc.size(); ++i)
    if (ByteView(peWithoutReloc).matches(i, ".reloc")) peWithoutReloc[i + 1] = 'x';

  enum Op { Add, Replace, Remove };
  struct Case {
    const char* what;
    Op op;
    std::string module;  // for replace and remove
    std::vector<uint8_t> content;
    std::string load, name;
    const char* refusal;  // a part of the text
    bool smallImage = false;
  } cases[] = {
      {"remove the system module", Remove, "0", {}, "", "", "system BIOS module"},
      {"replace the system module", Replace, "0", romContent(64, 1), "", "", "system BIOS module"},
      {"remove the strings", Remove, "MLSTR.BIN", {}, "", "", "setup data"},
      {"replace the items", Replace, "SETUPITM.BIN", romContent(64, 1), "", "", "setup data"},
      {"remove the groups", Remove, "XGRP.BIN", {}, "", "", "setup data"},
      {"remove an executable", Remove, "MEMINIT.EXE", {}, "", "", "boot block points at"},
      {"replace an executable by a ROM", Replace, "FIXUP1.EXE", romContent(4096, 1), "", "", "PE32"},
      {"replace an executable by a PE without .reloc", Replace, "HTINIT.EXE", peWithoutReloc, "", "", "PE32"},
      {"a second executable of a type", Add, "", pe, "407B:0", "FIX.EXE", "already"},
      {"an executable at an offset", Add, "", pe, "407B:10", "FIX.EXE", "offset 0"},
      {"a ROM turned setup data", Replace, "LOGO.BIN", romContent(64, 1), "4029:0", "", "setup-data"},
      {"system load segment", Add, "", romContent(64, 1), "5000:0", "SYS.BIN", "system BIOS"},
      {"group load segment", Add, "", romContent(64, 1), "407F:0", "G.BIN", "setup-data"},
      {"name of 13 characters", Add, "", romContent(64, 1), "4086:0", "NETBOOT12.ROM", "1 to 12"},
      {"empty name", Replace, "LOGO.BIN", romContent(64, 1), "", "", ""},  // keeps its name: no refusal
      {"name with a blank", Add, "", romContent(64, 1), "4086:0", "NET BOOT", "blank"},
      {"load address without a colon", Add, "", romContent(64, 1), "4086", "N.ROM", "SEGMENT:OFFSET"},
      {"offset of five digits", Add, "", romContent(64, 1), "4086:12345", "N.ROM", "SEGMENT:OFFSET"},
      {"no hex digits", Add, "", romContent(64, 1), "xyz:0", "N.ROM", "SEGMENT:OFFSET"},
      {"empty file", Add, "", {}, "4086:0", "N.ROM", "empty"},
      {"file larger than the image", Add, "", romContent(0x80001, 1), "4086:0", "N.ROM", "larger than the image"},
      {"no room before the boot block", Add, "", noise(0x60000, 5), "4086:0", "N.ROM", kOverflowText},
      {"no such module", Remove, "NOSUCH.BIN", {}, "", "", "No module"},
      {"an executable in 128 KB", Add, "", pe, "4069:0", "M.EXE", "128 KB", true},
      {"no room in 128 KB", Add, "", noise(0xC000, 9), "4086:0", "N.ROM", kOverflowText, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string where = c.smallImage ? small.path() : dir.path();
    auto o = openImage(where, "IMG.BIN");
    const ImageChainFacts chainBefore = o->state.moduleChain;
    const std::vector<ImageModule> list = listImageModules(ByteView(o->bytes), o->state);
    NewModule m;
    m.content = c.content;
    m.loadAddress = c.load;
    m.name = c.name;
    ModuleEdit edit;
    if (c.op == Add) {
      edit = addImageModule(o->state, m);
    } else {
      ModuleReason why;
      const int index = findImageModule(list, c.module, &why);
      if (index < 0) {
        EXPECT_NE(moduleRefusalText(why).find(c.refusal), std::string::npos) << moduleRefusalText(why);
        continue;
      }
      edit = c.op == Replace ? replaceImageModule(o->state, index, m) : removeImageModule(o->state, index);
    }
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(edit.ok) << moduleRefusalText(edit.refusal);
      continue;
    }
    EXPECT_FALSE(edit.ok);
    EXPECT_NE(moduleRefusalText(edit.refusal).find(c.refusal), std::string::npos) << moduleRefusalText(edit.refusal);
    EXPECT_TRUE(moduleRefusalText(edit.refusal).starts_with("!! ")) << moduleRefusalText(edit.refusal);
    if (std::string(c.refusal) == kOverflowText) {
      EXPECT_GT(edit.refusal.missingBytes, 0u);
      EXPECT_NE(moduleRefusalText(edit.refusal).find(std::to_string(edit.refusal.missingBytes) + " bytes missing"), std::string::npos);
    }
    EXPECT_TRUE(sameBytes(o->state.editedImage, o->bytes));
    EXPECT_FALSE(o->state.modified);
    EXPECT_EQ(o->state.moduleChain.chainEnd, chainBefore.chainEnd);
    EXPECT_EQ(o->state.moduleChain.otherModulesLength, chainBefore.otherModulesLength);
  }
}

// ---- tarvex6-modules -------------------------------------------------------

namespace {

// The output holds standard output and standard error together, so messages can be searched
// wherever they were printed. The arguments go through the shell as they are, and callers must
// quote each path.
CommandResult modules(const std::string& arguments) {
  return runCommand(shellQuote(builtProgram("tarvex6-modules")) + " " + arguments + " 2>&1");
}

}  // namespace

TEST(ModulesCommand, AddsAndRemovesAModuleOfTheSampleImage) {
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  const std::string image = shellQuote(dir.file("SAMPLE.BIN"));
  const std::vector<uint8_t> original = readFileBytes(dir.file("SAMPLE.BIN"));
  const std::vector<uint8_t> rom = romContent(0x3000, 11);
  writeFileBytes(dir.file("ROM.BIN"), rom);

  const CommandResult listed = modules(image + " list");
  ASSERT_EQ(listed.status, 0) << listed.output;
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  EXPECT_EQ(listed.output.substr(0, 4), "0   ");
  EXPECT_NE(listed.output.find(" 5000:0000 SAMPLE.BIN   ok\n"), std::string::npos) << listed.output;

  const CommandResult added =
      modules(image + " add " + shellQuote(dir.file("ROM.BIN")) + " --load 4086:0 --name NETBOOT.ROM");
  ASSERT_EQ(added.status, 0) << added.output;
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), original));
  const std::vector<uint8_t> saved = readFileBytes(dir.file("SAMPLE.BIN"));
  {
    const OpenedImage opened = openImage(HeldBytes(std::vector<uint8_t>(saved)), "SAMPLE.BIN");
    const ImageState& state = opened.state;
    EXPECT_EQ(opened.outcome.refusal, LoadRefusal::None);
    const auto where = searchModuleByType(ByteView(saved), state.moduleChain.chainStart, 0x4086);
    ASSERT_TRUE(where.has_value());
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(saved, *where, scratch.path(), content));
    EXPECT_TRUE(sameBytes(content, rom));
  }
  const CommandResult after = modules(image + " list");
  EXPECT_EQ(lines(after.output), lines(listed.output) + 1);
  EXPECT_NE(after.output.find(" 4086:0000 NETBOOT.ROM  ok\n"), std::string::npos) << after.output;

  ASSERT_EQ(modules(image + " extract netboot.rom " + shellQuote(dir.file("OUT.BIN"))).status, 0);
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("OUT.BIN")), rom));

  // -o: the change goes to another file; the image stays as it is.
  const std::vector<uint8_t> withRom = readFileBytes(dir.file("SAMPLE.BIN"));
  const CommandResult elsewhere = modules(image + " remove NETBOOT.ROM -o " + shellQuote(dir.file("OTHER.BIN")));
  ASSERT_EQ(elsewhere.status, 0) << elsewhere.output;
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("SAMPLE.BIN")), withRom));
  EXPECT_EQ(modules(shellQuote(dir.file("OTHER.BIN")) + " list").output.find("NETBOOT.ROM"), std::string::npos);

  const CommandResult removed = modules(image + " remove NETBOOT.ROM");
  ASSERT_EQ(removed.status, 0) << removed.output;
  const CommandResult last = modules(image + " list");
  EXPECT_EQ(lines(last.output), lines(listed.output));
  EXPECT_EQ(last.output.find("NETBOOT.ROM"), std::string::npos);
}

TEST(ModulesCommand, RefusalsAndWrongCommandLinesWriteNothing) {
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000)));
  writeFileBytes(dir.file("ROM.BIN"), romContent(0x100, 1));
  writeFileBytes(dir.file("BIG.BIN"), noise(0x60000, 3));
  writeFileBytes(dir.file("EMPTY.BIN"), {});
  const std::vector<uint8_t> original = readFileBytes(dir.file("IMG.BIN"));
  const std::string image = shellQuote(dir.file("IMG.BIN"));
  const std::string rom = shellQuote(dir.file("ROM.BIN"));
  // Status 2 stands for a wrong command line, such as a malformed load address, an unknown command
  // or a lacking --load. Status 1 stands for a sound command that was refused or met a file error.
  // A name of 13 characters gives 1, since it is the edit that turns it down, while "--load x"
  // gives 2.
  struct Case {
    std::string arguments;
    int status;
    const char* says;
  } cases[] = {
      {image + " remove 0", 1, "system BIOS module"},
      {image + " replace MLSTR.BIN " + rom, 1, "setup data"},
      {image + " remove FIXUP2.EXE", 1, "boot block points at"},
      {image + " add " + shellQuote(dir.file("BIG.BIN")) + " --load 4086:0", 1, "!! BIOS overflow by large code !! "},
      {image + " add " + shellQuote(dir.file("EMPTY.BIN")) + " --load 4086:0", 1, "empty"},
      {image + " add " + rom + " --load 4086:0 --name TWELVEPLUS1.X", 1, "1 to 12"},
      {image + " add " + rom + " --load 4086-0", 2, "SEGMENT:OFFSET"},
      {image + " replace 4 " + rom + " --load x", 2, "SEGMENT:OFFSET"},
      {image + " add " + shellQuote(dir.file("NONE.BIN")) + " --load 4086:0", 1,
       "NONE.BIN: No such file or directory\n"},
      // Inputs must be regular files of at most 4 MB: never read without end.
      {image + " add /dev/zero --load 4086:0", 1, "/dev/zero is not a regular file\n"},
      {"add " + image + " " + shellQuote(dir.path()) + " --load 4086:0", 1, " is a directory\n"},
      {image + " remove 4 -o " + shellQuote(dir.path()), 1, " is a directory\n"},
      {image + " remove 4 -o /dev/null", 1, "/dev/null is not a regular file\n"},
      {image + " remove 99", 1, "No module"},
      {image + " extract 1 " + image, 1, "the image itself"},
      {image + " add " + rom, 2, "--load"},
      {image + " frobnicate", 2, "unknown command"},
      {image + " remove", 2, "wrong number"},
      {image + " list --load 1:0", 2, "do not go with"},
      {image, 2, "Try 'tarvex6-modules --help'"},
      {shellQuote(dir.file("NONE.BIN")) + " list", 1, "NONE.BIN: No such file or directory\n"},
      {"list /dev/zero", 1, "/dev/zero is not a regular file\n"},
      {"list " + shellQuote(dir.path()), 1, " is a directory\n"},
  };
  // All rows share one directory, which works because none may write. The image and the names of
  // the files a save makes are checked after each row, so the trace names the row that wrote
  // something.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = modules(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_TRUE(sameBytes(readFileBytes(dir.file("IMG.BIN")), original));
    EXPECT_FALSE(fs::exists(dir.file("BACKUP.BIN")));
    EXPECT_FALSE(fs::exists(dir.file("original.bin")));
  }
  const CommandResult help = modules("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: tarvex6-modules list IMAGE"), std::string::npos);
  const CommandResult version = modules("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "tarvex6-modules (TARVEX6) 2.04.01 (02/14)\n");
}

// Outputs: the image under -o is written with nothing beside the source (the
// work files go into a private directory under TMPDIR, gone at the end), "-"
// is standard output, and extract writes into an existing pipe, device or
// link to a pipe as a stream, like cp, leaving it what it was.
TEST(ModulesCommand, OutputsAreStreamsOrNewFilesAndNothingLandsBesideTheSource) {
  TempDir dir, other, tmp;
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  const std::string image = shellQuote(dir.file("SAMPLE.BIN"));
  // An assignment in front of a command holds for that command alone, so the program gets a
  // temporary directory of its own. The test can then see whether its work files are gone.
  const std::string inTmp = "TMPDIR=" + shellQuote(tmp.path()) + " ";
  const std::string program = inTmp + shellQuote(builtProgram("tarvex6-modules"));
  const std::vector<uint8_t> original = readFileBytes(dir.file("SAMPLE.BIN"));
  // Sorted, because a directory is iterated in no fixed order and the result is compared with a
  // fixed list.
  auto names = [](const std::string& d) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(d)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };

  // The documented order and the older one list the same.
  EXPECT_EQ(modules("list " + image).output, modules(image + " list").output);

  // The exact lists of names matter here: a BACKUP.BIN or a work file left in either directory
  // would make them longer.
  const CommandResult moved = runCommand(program + " remove " + image + " LOGO.BIN -o " + shellQuote(other.file("NEW.BIN")));
  ASSERT_EQ(moved.status, 0) << moved.output;
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"SAMPLE.BIN"});
  EXPECT_EQ(names(other.path()), std::vector<std::string>{"NEW.BIN"});
  EXPECT_TRUE(names(tmp.path()).empty());
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("SAMPLE.BIN")), original));
  // The packer's progress lines stay on standard error.
  const CommandResult streamed = runCommand("(" + program + " remove " + image + " LOGO.BIN -o - > " +
                                            shellQuote(other.file("STREAM.BIN")) + ")");
  ASSERT_EQ(streamed.status, 0) << streamed.output;
  EXPECT_TRUE(sameBytes(readFileBytes(other.file("STREAM.BIN")), readFileBytes(other.file("NEW.BIN"))));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"SAMPLE.BIN"});
  EXPECT_TRUE(names(tmp.path()).empty());

  ASSERT_EQ(modules("extract " + image + " EXTBIOS.BIN " + shellQuote(other.file("EXT.BIN"))).status, 0);
  const std::vector<uint8_t> content = readFileBytes(other.file("EXT.BIN"));
  // Empty content would make the stream checks below pass even if nothing came through the pipe.
  ASSERT_FALSE(content.empty());
  const std::string fifo = other.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), other.file("link").c_str()), 0);
  for (const std::string& target : {fifo, other.file("link")}) {
    SCOPED_TRACE(target);
    // Opening a pipe for writing blocks until someone reads it, so cat is started first in the
    // background. The final wait lets cat finish before GOT.BIN is read. The link leads to the
    // same pipe, so cat reads the pipe in both passes.
    const CommandResult r = runCommand("cat " + shellQuote(fifo) + " > " + shellQuote(other.file("GOT.BIN")) + " & " +
                                       program + " extract " + image + " EXTBIOS.BIN " + shellQuote(target) + "; wait");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(sameBytes(readFileBytes(other.file("GOT.BIN")), content));
    // The word struct is needed because a function has the same name. stat follows links, so in
    // the second pass it reports on the link's target: had the program put a plain file in place
    // of the link, the check for a pipe would fail.
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
  const CommandResult toNull = modules("extract " + image + " EXTBIOS.BIN /dev/null");
  EXPECT_EQ(toNull.status, 0) << toNull.output;
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  // A program that writes a new file and renames it over the target would leave a plain file here
  // instead of the device.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  const CommandResult toStdout = runCommand("(" + program + " extract " + image + " EXTBIOS.BIN - 2>/dev/null)");
  EXPECT_EQ(toStdout.status, 0);
  EXPECT_EQ(toStdout.output, std::string(content.begin(), content.end()));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"SAMPLE.BIN"});
}

// Two changes of one image started at once: each either waits for the other
// and is made, or refuses; none is lost.  A batch save beside an add too.
TEST(ModulesCommand, TwoWritersAtOnceLoseNoChange) {
  TempDir dir;
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  const std::string image = shellQuote(dir.file("SAMPLE.BIN"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string a = "A" + std::to_string(round) + ".ROM", b = "B" + std::to_string(round) + ".ROM";
    writeFileBytes(dir.file(a), romContent(0x800, unsigned(2 * round)));
    writeFileBytes(dir.file(b), romContent(0x800, unsigned(2 * round + 1)));
    const std::string message = "Round " + std::to_string(round) + " sign-on";
    auto add = [&](const std::string& name) {
      return "(" + shellQuote(builtProgram("tarvex6-modules")) + " " + image + " add " + shellQuote(dir.file(name)) +
             " --load 4086:0 --name " + name + " >/dev/null 2>" + shellQuote(dir.file(name + ".err")) + "; echo " +
             name + " $?)";
    };
    const std::string batch = "(cd " + shellQuote(dir.path()) + " && env -u _LAST " +
                              shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN -m " + shellQuote(message) +
                              " >" + shellQuote(dir.file("batch.out")) + " 2>&1; echo batch $?)";
    const CommandResult r = runCommand(add(a) + " & " + add(b) + " & " + batch + " & wait");
    const std::string listed = modules(image + " list").output;
    const std::vector<uint8_t> now = readFileBytes(dir.file("SAMPLE.BIN"));
    OpenedImage opened = openImage(HeldBytes(std::vector<uint8_t>(now)), "SAMPLE.BIN");
    ImageState& state = opened.state;
    ASSERT_EQ(opened.outcome.refusal, LoadRefusal::None);
    for (const std::string& name : {a, b}) {
      const bool done = r.output.find(name + " 0\n") != std::string::npos;
      EXPECT_EQ(listed.find(" " + name + " ") != std::string::npos, done) << name << "\n" << r.output << listed;
      if (!done) {
        EXPECT_NE(textOf(dir.file(name + ".err")).find("is being changed by another tarvex6 (pid "),
                  std::string::npos);
      }
    }
    if (r.output.find("batch 0\n") != std::string::npos) {
      EXPECT_EQ(state.messageText, message) << r.output;
    } else {
      EXPECT_NE(textOf(dir.file("batch.out")).find("is being changed by another tarvex6 (pid "), std::string::npos);
    }
  }
}

// While another process holds the image's lock, a change waits a moment
// and then refuses, naming that process, with nothing written.
TEST(ModulesCommand, ImageLockedByAnotherWriterIsNotChanged) {
  TempDir dir;
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  writeFileBytes(dir.file("ROM.BIN"), romContent(0x100, 1));
  // Taken once the module file is written and before the lock, so it covers just what the commands
  // might change.
  const savecheck::DirectoryContent before = savecheck::directoryContent(dir.path());
  // A flock lock belongs to the open file, not to the path, and can be taken on a descriptor
  // opened for reading. The programs open the image themselves and so meet this lock as a foreign
  // one. It is held until the descriptor is closed near the end.
  const int fd = ::open(dir.file("SAMPLE.BIN").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // The test itself is the writer that holds the lock, so its own process number is the one the
  // messages must name.
  const std::string holder = "SAMPLE.BIN is being changed by another tarvex6 (pid " + std::to_string(::getpid()) + ")";
  const CommandResult add = modules(shellQuote(dir.file("SAMPLE.BIN")) + " add " + shellQuote(dir.file("ROM.BIN")) +
                                    " --load 4086:0");
  EXPECT_EQ(add.status, 1);
  EXPECT_NE(add.output.find(holder), std::string::npos) << add.output;
  const CommandResult batch = savecheck::batchSave(dir.path(), "SAMPLE.BIN", "Hello");
  EXPECT_EQ(batch.status, 1);
  EXPECT_NE(batch.output.find(holder), std::string::npos) << batch.output;
  // Reading goes on.
  EXPECT_EQ(modules(shellQuote(dir.file("SAMPLE.BIN")) + " list").status, 0);
  ::close(fd);
  EXPECT_TRUE(savecheck::sameDirectory(before, savecheck::directoryContent(dir.path())));
}

// A change that is refused, by the edit or by the save, is refused before
// anything is written: the directory stays as it was, an earlier
// "BACKUP.BIN" included.
TEST(ModulesCommand, RefusalsLeaveTheDirectoryAsItWas) {
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000)));
  writeFileBytes(dir.file("ROM.BIN"), romContent(0x100, 1));
  writeFileBytes(dir.file("BACKUP.BIN"), romContent(0x40, 2));
  fs::create_directory(dir.file("SUB"));
  const std::string image = shellQuote(dir.file("IMG.BIN"));
  // Ends with "-o ", so each row adds just its target. The add is a sound one, and what is refused
  // is the place to write to.
  const std::string add = image + " add " + shellQuote(dir.file("ROM.BIN")) + " --load 4086:0 -o ";
  struct Case {
    std::string arguments;
    const char* says;
  } cases[] = {
      {add + shellQuote(dir.file("NONE/OUT.BIN")), "No such file or directory"},
      {add + shellQuote(dir.file("SUB")), "SUB is a directory"},
      {add + shellQuote(dir.file("original.bin")), "work file"},
      {add + shellQuote(dir.file("bios.rom")), "work file"},
      {add + shellQuote(dir.file("IMG.BIN/OUT.BIN")), "Not a directory"},
      {image + " remove MEMINIT.EXE", "boot block points at"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Taken again for each row, so a difference belongs to the row in the trace.
    const savecheck::DirectoryContent before = savecheck::directoryContent(dir.path());
    const CommandResult r = modules(c.arguments);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_TRUE(savecheck::sameDirectory(before, savecheck::directoryContent(dir.path())));
  }
}

// The executables the boot block points at keep their type: a replace by a
// file for another load address is refused as their removal is, and the
// file must be a PE32 file with base relocations.
TEST(ModulesCommand, ReplacedBootBlockModulesKeepTheirType) {
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000)));
  writeFileBytes(dir.file("small.bin"), romContent(0x100, 1));
  writeFileBytes(dir.file("PE.EXE"), writePeFile(PeFileSpec{}).bytes);
  const std::string image = shellQuote(dir.file("IMG.BIN"));
  const std::vector<uint8_t> original = readFileBytes(dir.file("IMG.BIN"));
  // The rows show the order of the checks. small.bin is no PE file, yet with another load address
  // the refusal is about the boot block. Without --load the type stays the same and the PE32 check
  // has its turn. The third row has a proper PE file and is still refused, because 407B isn't the
  // type of FIXUP2.EXE.
  struct Case {
    const char* arguments;
    const char* says;
  } cases[] = {
      {" replace MEMINIT.EXE small.bin --load 4001:0", "!! The boot block points at MEMINIT.EXE (4069): it can't be removed !!"},
      {" replace FIXUP2.EXE small.bin --load 4002:0", "!! The boot block points at FIXUP2.EXE (407C): it can't be removed !!"},
      {" replace FIXUP2.EXE PE.EXE --load 407B:0", "!! The boot block points at FIXUP2.EXE (407C): it can't be removed !!"},
      {" replace MEMINIT.EXE small.bin", "PE32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult r = runCommand("cd " + shellQuote(dir.path()) + " && " +
                                       shellQuote(builtProgram("tarvex6-modules")) + " IMG.BIN" + c.arguments + " 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_TRUE(sameBytes(readFileBytes(dir.file("IMG.BIN")), original));
  }
  // Naming a load address isn't refused as such: 4069:0 is the one MEMINIT.EXE already has, so its
  // type stays and the replace is made.
  const CommandResult replaced = runCommand("cd " + shellQuote(dir.path()) + " && " +
                                            shellQuote(builtProgram("tarvex6-modules")) +
                                            " IMG.BIN replace MEMINIT.EXE PE.EXE --load 4069:0 2>&1");
  ASSERT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_NE(modules(image + " list").output.find(" 4069:0000 MEMINIT.EXE  ok\n"), std::string::npos);
}

// Messages say the system's reason, and an empty name is no name.
TEST(ModulesCommand, MessagesNameTheReason) {
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000)));
  writeFileBytes(dir.file("ROM.BIN"), romContent(0x100, 1));
  const std::string image = shellQuote(dir.file("IMG.BIN"));
  const CommandResult noName = modules(image + " add " + shellQuote(dir.file("ROM.BIN")) + " --load 4086:0 --name ''");
  EXPECT_EQ(noName.status, 2);
  EXPECT_NE(noName.output.find("--name needs a name"), std::string::npos) << noName.output;
  // Files of at most 100 KB: "original.bin" (128 KB) can't be written.
  const CommandResult full = runCommand("bash -c 'ulimit -f 100; exec \"$0\" \"$@\"' " +
                                        shellQuote(builtProgram("tarvex6-modules")) + " " + image + " add " +
                                        shellQuote(dir.file("ROM.BIN")) + " --load 4086:0 -o " +
                                        shellQuote(dir.file("OUT.BIN")) + " 2>&1");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.output.find("tarvex6-modules: File original.bin can't be written (File too large); the image was "
                             "not changed.\n"),
            std::string::npos)
      << full.output;
  EXPECT_FALSE(fs::exists(dir.file("OUT.BIN")));
}

// A file name given on the command line reaches the terminal printable:
// no escape sequence of a name gets through, in every command.
TEST(ModulesCommand, FileNamesArePrintedPrintable) {
  TempDir dir;
  const std::string name = "x\x1b[31mRED.bin";
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000)));
  const std::string image = shellQuote(dir.file("IMG.BIN")), missing = shellQuote(dir.file(name));
  const std::string commands[] = {
      shellQuote(builtProgram("tarvex6-modules")) + " list " + missing,
      shellQuote(builtProgram("tarvex6-modules")) + " add " + image + " " + missing + " --load 4086:0",
      shellQuote(builtProgram("tarvex6-modules")) + " extract " + image + " 4 " + missing + "/x",
      shellQuote(builtProgram("tarvex6-report")) + " " + missing,
      shellQuote(builtProgram("tarvex6-lzh")) + " l " + missing,
      shellQuote(builtProgram("tarvex6")) + " " + missing + " -m hi",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const CommandResult r = runCommand(command + " </dev/null 2>&1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("x?[31mRED.bin"), std::string::npos) << r.output;
  }
}

// The room an add is refused for is the room the save lacks: the largest
// module the edit takes is saved, one byte more is refused with 1 byte
// missing, though the saved chain grows (the executable modules are stored).
TEST(ImageModules, OverflowIsMeasuredOnTheChainAsTheSaveLaysItDown) {
  for (uint32_t size : {0x80000u, 0x400000u}) {
    SCOPED_TRACE(sizeName(size));
    TempDir dir;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(size)));
    auto o = openImage(dir.path(), "IMG.BIN");
    NewModule m;
    m.loadAddress = "4086:0";
    m.name = "N.ROM";
    m.storeOnly = true;
    m.content = noise(0x7FFF0, 1);
    const ModuleEdit first = addImageModule(o->state, m);
    ASSERT_FALSE(first.ok);
    ASSERT_GT(first.refusal.missingBytes, 0u);
    ASSERT_LT(first.refusal.missingBytes, m.content.size());
    m.content.resize(m.content.size() - first.refusal.missingBytes + 1);
    const ModuleEdit oneOver = addImageModule(o->state, m);
    EXPECT_FALSE(oneOver.ok);
    EXPECT_EQ(oneOver.refusal.missingBytes, 1u) << moduleRefusalText(oneOver.refusal);
    m.content.pop_back();
    const ModuleEdit fits = addImageModule(o->state, m);
    ASSERT_TRUE(fits.ok) << moduleRefusalText(fits.refusal);
    const SaveResult saved = save(*o);
    EXPECT_TRUE(saved.ok) << saved.error << " missing " << saved.missingBytes;
  }
}

// Older saves stored their rebuilt executable modules without the end byte;
// the list walks such a chain as the load does and a module can be added.
TEST(ImageModules, ChainWithoutPeEndBytesIsListedWholeAndTakesAnAdd) {
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ImageSpec recipe = imageSpecForSize(0x80000);
  recipe.peModulesWithoutEndByte = true;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe));
  auto o = openImage(dir.path(), "IMG.BIN");
  const std::vector<ImageModule> list = listImageModules(ByteView(o->bytes), o->state);
  const WalkedChain walked = walkImage(ByteView(o->bytes), layout::sizeClassOf(o->bytes.size()));
  ASSERT_EQ(list.size(), walked.modules.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].offset, walked.modules[i].offset) << i;

  NewModule rom;
  rom.content = romContent(0x1000, 3);
  rom.loadAddress = "4086:0";
  rom.name = "NETBOOT.ROM";
  const ModuleEdit edit = addImageModule(o->state, rom);
  ASSERT_TRUE(edit.ok) << moduleRefusalText(edit.refusal);
  const SaveResult saved = save(*o);
  ASSERT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);
  const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
  const WalkedChain after = walkImage(ByteView(image), layout::sizeClassOf(image.size()));
  ASSERT_EQ(after.modules.size(), walked.modules.size() + 1);
  std::vector<uint8_t> content;
  ASSERT_TRUE(lhasaUnpack(image, after.modules.back().offset, scratch.path(), content));
  EXPECT_TRUE(sameBytes(content, rom.content));
}
