// Damaged modules of an image: the load finds every module whose content does
// not match its CRC (pure, over the image bytes), and a batch run on such an
// image ends with status 1 and the image as it was.  The WARNING box and the
// save of a damaged module are in load_test.cpp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "damage_support.h"
#include "base/byte_view.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_check.h"
#include "image/module_types.h"
#include "image/modules.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

using namespace damagetest;

std::vector<DamagedModule> damageOf(const std::vector<uint8_t>& image, const ImageFacts& f) {
  const ModuleChain chain = readModuleChain(ByteView(image), f.sizeClass);
  const ImageModules modules = extractImageModules(ByteView(image), chain, f.sizeClass);
  EXPECT_EQ(modules.fatal, "");
  return findImageDamage(ByteView(image), chain, modules);
}

// The modules laid one after another from `first` on, as a chain.
ModuleChain runFrom(const std::vector<uint8_t>& image, size_t first) {
  ModuleChain chain;
  chain.modules = readModuleRun(ByteView(image), first, image.size());
  return chain;
}

TEST(DamagedModules, IntactImagesHaveNone) {
  for (uint32_t size : imageSizes()) {
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(imageSpecForSize(size), image);
    ASSERT_TRUE(f.ok) << f.error;
    EXPECT_TRUE(damageOf(image, f).empty()) << size;
  }
}

TEST(DamagedModules, FoundInEveryPartOfTheChain) {
  struct Case {
    const char* what;
    uint16_t type;
    Damage how;
  } cases[] = {
      {"system module", layout::kTypeSystem, Damage::WrongCrc},
      {"string module", layout::kTypeStrings, Damage::WrongCrc},
      {"item module", layout::kTypeItems, Damage::WrongCrc},
      {"group module", layout::kTypeGroups, Damage::WrongCrc},
      {"carried module", 0x4002, Damage::WrongCrc},
      {"carried module, a flipped bit", 0x4002, Damage::FlippedBit},
      {"carried module, stream cut short", 0x4001, Damage::SizeBeyondTheData},
      {"compressed executable module", 0x407A, Damage::WrongCrc},
      {"item module, stream cut short", layout::kTypeItems, Damage::SizeBeyondTheData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipeNamed("IMG.BIN"), image);
    ASSERT_TRUE(f.ok) << f.error;
    const ModuleFacts& m = moduleOfType(f, c.type);
    damage(image, m, c.how);
    const std::vector<DamagedModule> found = damageOf(image, f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, m.offset);
    EXPECT_EQ(found[0].type, c.type);
    EXPECT_EQ(found[0].name, m.name);
    if (c.how != Damage::FlippedBit) {
      EXPECT_EQ(found[0].reason, "CRC error");
    }
    EXPECT_NE(damagedModuleText(found[0]).find(m.name), std::string::npos);
  }
}

// What is wrong is said in words, and the module is named by its header's
// own fields also when the header does not pass its checks.
TEST(DamagedModules, ReasonsAreSaidInWords) {
  struct Case {
    const char* what;
    Damage how;
    const char* reason;  // its start
  } cases[] = {
      {"header sum", Damage::HeaderSum, "header checksum wrong"},
      {"code tables", Damage::BrokenTables, "its data does not decode ("},
      {"check value", Damage::WrongCrc, "CRC error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipeNamed("IMG.BIN"), image);
    ASSERT_TRUE(f.ok) << f.error;
    const ModuleFacts& m = moduleOfType(f, 0x4002);
    damage(image, m, c.how);
    const std::vector<DamagedModule> found = damageOf(image, f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, m.name);
    EXPECT_EQ(found[0].type, 0x4002);
    EXPECT_EQ(found[0].offset, m.offset);
    EXPECT_TRUE(found[0].reason.starts_with(c.reason)) << found[0].reason;
    const std::string text = damagedImageText("IMG.BIN", found);
    EXPECT_EQ(text.find("CRC") != std::string::npos, c.how == Damage::WrongCrc) << text;
  }
  // A method the decoder does not know is no damage, but it can't be unpacked.
  std::vector<uint8_t> image;
  const ImageFacts f = buildImage(recipeNamed("IMG.BIN"), image);
  const ModuleFacts& m = moduleOfType(f, 0x4002);
  damage(image, m, Damage::UnknownMethod);
  EXPECT_TRUE(damageOf(image, f).empty());
  const UnpackResult r = unpackModule(std::span(image).subspan(m.offset, m.length));
  EXPECT_EQ(moduleFaultText(r, ByteView(image).sub(m.offset, m.length)), "unknown compression method -lh7-");
  TempDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), image));
  const CommandResult extract = runCommand(shellQuote(builtProgram("tarvex6-modules")) + " " +
                                           shellQuote(dir.file("IMG.BIN")) + " extract LOGO.BIN " +
                                           shellQuote(dir.file("OUT.BIN")) + " 2>&1");
  EXPECT_EQ(extract.status, 1);
  char where[64];
  std::snprintf(where, sizeof where, "Module LOGO.BIN (type 4002) at 0x%X can't be unpacked: ", unsigned(m.offset));
  EXPECT_NE(extract.output.find(std::string(where) + "unknown compression method -lh7-"), std::string::npos)
      << extract.output;
}

// A name length that disagrees with the header size (the header sum made
// right again) is a damaged header, as a wrong header sum is: the load names
// the module and the module list does not call it "ok".
TEST(DamagedModules, NameLengthThatDisagreesWithTheHeaderSize) {
  for (const int change : {-1, -4}) {
    SCOPED_TRACE(change);
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipeNamed("IMG.BIN"), image);
    ASSERT_TRUE(f.ok) << f.error;
    const ModuleFacts& m = moduleOfType(f, 0x4002);
    image[m.offset + layout::kHdrNameLength] = uint8_t(int(m.name.size()) + change);
    fixSum(image, m);
    const std::vector<DamagedModule> found = damageOf(image, f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, m.offset);
    const ModuleChain chain = readModuleChain(ByteView(image), f.sizeClass);
    for (const ImageModule& listed : listImageModules(ByteView(image), chain))
      EXPECT_EQ(listed.crc == ModuleCrc::Ok, listed.offset != m.offset) << listed.name;
  }
}

// Images whose executable modules were stored without their end byte (as
// older saves left them): the modules behind each one are checked too.
TEST(DamagedModules, FoundBehindExecutableModulesWithoutEndByte) {
  ImageSpec recipe = recipeNamed("IMG.BIN");
  recipe.peModulesWithoutEndByte = true;
  std::vector<uint8_t> clean;
  const ImageFacts f = buildImage(recipe, clean);
  ASSERT_TRUE(f.ok) << f.error;
  EXPECT_TRUE(damageOf(clean, f).empty());
  int behind = 0;
  for (size_t i = 1; i < f.modules.size(); ++i) {
    const ModuleFacts& m = f.modules[i];
    if (!isExecutableModuleType(f.modules[i - 1].type) || m.offset < f.chainStart + f.systemModuleLength) continue;
    SCOPED_TRACE(m.name);
    ++behind;
    std::vector<uint8_t> image = clean;
    damage(image, m, Damage::WrongCrc);
    const std::vector<DamagedModule> found = damageOf(image, f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, m.offset);
  }
  EXPECT_GT(behind, 0);
}

// Stored modules in a chain of module archives: a stored executable module
// whose data is all there cannot be told from one that keeps the CRC of its
// code from before it was re-based, so only one cut short is reported.
TEST(DamagedModules, StoredModulesAndTheExecutableModuleException) {
  const std::vector<uint8_t> content = [] {
    std::vector<uint8_t> c(3000);
    for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i * 13 + (i >> 7));
    return c;
  }();
  struct Case {
    const char* what;
    uint16_t type;
    bool storeOnly;
    Damage how;
    bool reported;
  } cases[] = {
      {"stored carried module, a changed byte", 0x4002, true, Damage::ChangedStoredByte, true},
      {"stored carried module, wrong CRC", 0x4001, true, Damage::WrongCrc, true},
      {"stored executable module, wrong CRC", 0x407A, true, Damage::WrongCrc, false},
      {"stored executable module, a changed byte", 0x4069, true, Damage::ChangedStoredByte, false},
      {"stored executable module cut short", 0x407B, true, Damage::SizeBeyondTheData, true},
      {"compressed executable module, wrong CRC", 0x407C, false, Damage::WrongCrc, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> intact = makeModuleArchive(content, 0x4001, "FIRST.BIN");
    const std::vector<uint8_t> tested = makeModuleArchive(content, c.type, "TESTED.BIN", c.storeOnly);
    std::vector<uint8_t> image(0x100, 0xFF);
    image.insert(image.end(), intact.begin(), intact.end());
    const uint32_t at = uint32_t(image.size());
    image.insert(image.end(), tested.begin(), tested.end());
    image.resize(image.size() + 0x100, 0xFF);
    EXPECT_TRUE(findDamagedModules(ByteView(image), runFrom(image, 0x100)).empty());
    ModuleFacts m;
    m.offset = at;
    m.headerSize = tested[0];
    m.packedSize = *ByteView(tested).u32le(7);
    m.originalSize = uint32_t(content.size());
    m.name = "TESTED.BIN";
    damage(image, m, c.how);
    const std::vector<DamagedModule> found = findDamagedModules(ByteView(image), runFrom(image, 0x100));
    ASSERT_EQ(found.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(found[0].offset, at);
      EXPECT_EQ(found[0].reason, "CRC error");
    }
    // The module before it is skipped when the caller has checked it.
    const uint32_t skip[] = {0x100, at};
    EXPECT_TRUE(findDamagedModules(ByteView(image), runFrom(image, 0x100), skip).empty());
  }
}

TEST(DamagedBatch, EndsWithTheReasonAndLeavesTheImage) {
  TempDir dir;
  std::vector<uint8_t> image;
  const ImageFacts f = buildImage(recipeNamed("IMG.BIN"), image);
  ASSERT_TRUE(f.ok) << f.error;
  damage(image, moduleOfType(f, layout::kTypeStrings), Damage::WrongCrc);
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), image));
  const std::string run = "cd " + shellQuote(dir.path()) + " && env -u _LAST " + shellQuote(builtProgram("tarvex6")) +
                          " IMG.BIN -m Hello </dev/null";
  const CommandResult errors = runCommand("(" + run + " 2>&1 >/dev/null)");  // standard error only
  EXPECT_EQ(errors.status, 1) << errors.output;
  EXPECT_NE(errors.output.find("Damaged module MLSTR.BIN (type 4029) at 0x"), std::string::npos) << errors.output;
  EXPECT_NE(errors.output.find("CRC error"), std::string::npos) << errors.output;
  EXPECT_NE(errors.output.find("the image was not changed"), std::string::npos) << errors.output;
  EXPECT_TRUE(readFileBytes(dir.file("IMG.BIN")) == image);
  EXPECT_FALSE(fs::exists(dir.file("BACKUP.BIN")));
  // A run that ends with a failure prints no closing line.
  const CommandResult output = runCommand("(" + run + " 2>/dev/null)");
  EXPECT_EQ(output.status, 1);
  EXPECT_EQ(output.output, "");
}

// tarvex6-modules refuses to change an image the editor refuses, with the
// same lines, so the damage is never packed anew under a fresh CRC.
TEST(DamagedBatch, ModuleCommandsRefuseWhatTheEditorRefuses) {
  struct Case {
    const char* what;
    uint16_t type;
    Damage how;
    const char* says;
  } cases[] = {
      {"item module, a flipped bit", layout::kTypeItems, Damage::FlippedBit, "SETUPITM.BIN (type 40B5) at 0x"},
      {"carried module, header sum", 0x4002, Damage::HeaderSum, ": header checksum wrong\nIMG.BIN: a module is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipeNamed("IMG.BIN"), image);
    ASSERT_TRUE(f.ok) << f.error;
    damage(image, moduleOfType(f, c.type), c.how);
    ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), image));
    const std::string cd = "cd " + shellQuote(dir.path()) + " && env -u _LAST ";
    const CommandResult editor =
        runCommand("(" + cd + shellQuote(builtProgram("tarvex6")) + " IMG.BIN -m Hello </dev/null 2>&1 >/dev/null)");
    EXPECT_EQ(editor.status, 1);
    EXPECT_NE(editor.output.find(c.says), std::string::npos) << editor.output;
    for (const char* change : {"remove EXTBIOS.BIN", "add IMG.BIN --load 4086:0 --name N.ROM -o OUT.BIN"}) {
      const CommandResult tool = runCommand(cd + shellQuote(builtProgram("tarvex6-modules")) + " IMG.BIN " + change + " 2>&1");
      EXPECT_EQ(tool.status, 1) << change;
      EXPECT_EQ(tool.output, editor.output) << change;
    }
    EXPECT_TRUE(readFileBytes(dir.file("IMG.BIN")) == image);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
