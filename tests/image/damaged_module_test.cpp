// Damaged modules of an image: the load finds every module whose content does
// not match its CRC (pure, over the image bytes), warns before anything is
// edited (Y goes on, any other key leads back to the file choice), a batch run
// ends with status 1 and the image as it was, and the save carries a damaged
// module the user did not edit byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/byte_view.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_check.h"
#include "image/save.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "save_check.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace fs = std::filesystem;

namespace {

const ModuleFacts& moduleOfType(const ImageFacts& f, uint16_t type) {
  for (const ModuleFacts& m : f.modules)
    if (m.type == type) return m;
  ADD_FAILURE() << "no module of type " << type;
  return f.modules[0];
}

void fixSum(std::vector<uint8_t>& image, const ModuleFacts& m) {
  image[m.offset + 1] = headerSumOf(std::span(image).subspan(m.offset + 2, m.headerSize));
}

// The ways a module is damaged in place.
enum class Damage { WrongCrc, FlippedBit, SizeBeyondTheData, ChangedStoredByte };

void damage(std::vector<uint8_t>& image, const ModuleFacts& m, Damage how) {
  const size_t crcAt = m.offset + 22 + m.name.size();
  const size_t data = size_t(m.offset) + m.headerSize + 2;
  switch (how) {
    case Damage::WrongCrc:
      image[crcAt] ^= 0x5A;
      fixSum(image, m);
      break;
    case Damage::FlippedBit:
      image[data + m.packedSize - 16] ^= 0x04;
      break;
    case Damage::SizeBeyondTheData:  // the stream ends before the size is reached
      storeU32le(image, m.offset + 11, m.originalSize + 5000);
      fixSum(image, m);
      break;
    case Damage::ChangedStoredByte:
      image[data + m.packedSize / 2] ^= 0xFF;
      break;
  }
}

ImageSpec recipeNamed(const std::string& name) {
  ImageSpec r;
  r.systemModuleName = name;
  return r;
}

std::vector<DamagedModule> damageOf(const std::vector<uint8_t>& image, const ImageFacts& f) {
  const ImageModules modules = extractImageModules(ByteView(image), f.chainStart, f.sizeClass);
  EXPECT_EQ(modules.fatal, "");
  return findImageDamage(ByteView(image), f.chainStart, f.systemModuleLength, modules);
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
    EXPECT_TRUE(findDamagedModules(ByteView(image), 0x100).empty());
    ModuleFacts m;
    m.offset = at;
    m.headerSize = tested[0];
    m.packedSize = *ByteView(tested).u32le(7);
    m.originalSize = uint32_t(content.size());
    m.name = "TESTED.BIN";
    damage(image, m, c.how);
    const std::vector<DamagedModule> found = findDamagedModules(ByteView(image), 0x100);
    ASSERT_EQ(found.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(found[0].offset, at);
      EXPECT_EQ(found[0].reason, "CRC error");
    }
    // The module before it is skipped when the caller has checked it.
    const uint32_t skip[] = {0x100, at};
    EXPECT_TRUE(findDamagedModules(ByteView(image), 0x100, skip).empty());
  }
}

std::string currentDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

class CapturingConsole : public HeadlessConsole {
 public:
  int nextByte() override {
    screens.push_back(screenDump());
    return HeadlessConsole::nextByte();
  }
  bool sawText(const std::string& text) const {
    for (const std::string& s : screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> screens;
};

class DamagedLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    initVideo();
    setConsoleBackend(&console);
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    drawMainScreen();
  }
  void TearDown() override {
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }
  // Writes NAME built from recipe with the modules of the given types damaged.
  std::vector<uint8_t> write(const std::string& name, const std::vector<uint16_t>& damagedTypes) {
    std::vector<uint8_t> image;
    facts = buildImage(recipeNamed(name), image);
    EXPECT_TRUE(facts.ok) << facts.error;
    for (uint16_t t : damagedTypes) damage(image, moduleOfType(facts, t), Damage::WrongCrc);
    EXPECT_TRUE(writeFileBytes(dir.file(name), image));
    return image;
  }
  void load(const std::string& name) {
    session.imageFileName = dir.file(name);
    loadImage();
  }
  // The module of the type in a saved image, header to end byte.
  static std::vector<uint8_t> moduleBytes(const std::vector<uint8_t>& image, size_t chainStart, uint16_t type) {
    const auto chain = savecheck::walkChain(image, chainStart);
    const savecheck::Module* m = savecheck::findType(chain, type);
    if (!m) return {};
    const size_t n = size_t(m->headerSize) + m->packed + 3;
    return std::vector<uint8_t>(image.begin() + long(m->offset), image.begin() + long(m->offset + n));
  }

  std::string savedCwd = currentDir();
  TempDir dir;
  CapturingConsole console;
  ImageFacts facts;
};

TEST_F(DamagedLoad, WarningLetsTheUserChooseAnotherFile) {
  write("A_BAD.BIN", {0x4002});
  write("B_GOOD.BIN", {});
  console.addKeys(std::string("n") + keyseq::Down + "\r");  // not Y: the list, down to B_GOOD.BIN, Enter
  load("A_BAD.BIN");
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(console.sawText("WARNING"));
  EXPECT_TRUE(console.sawText("LOGO.BIN (type 4002)"));
  EXPECT_TRUE(console.sawText("does not match its CRC"));
  EXPECT_EQ(session.selectedFileName, "B_GOOD.BIN");
}

TEST_F(DamagedLoad, GoingOnSavesUneditedDamagedModulesAsTheyWere) {
  const std::vector<uint16_t> types{layout::kTypeSystem, layout::kTypeStrings, layout::kTypeItems, 0x4002, 0x407A};
  const std::vector<uint8_t> old = write("IMG.BIN", types);
  console.addKeys("y");
  load("IMG.BIN");
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(session.selectedFileName, "IMG.BIN");
  EXPECT_TRUE(console.sawText("These modules of the image do not match their CRC"));
  EXPECT_TRUE(console.sawText("and 2 more"));  // five named, three shown

  const SaveResult saved = runSavePipeline("OUT.BIN");
  ASSERT_TRUE(saved.ok) << saved.error;
  const std::vector<uint8_t> out = readFileBytes(dir.file("OUT.BIN"));
  for (uint16_t t : types) {
    SCOPED_TRACE(t);
    const std::vector<uint8_t> was = moduleBytes(old, facts.chainStart, t);
    ASSERT_FALSE(was.empty());
    EXPECT_TRUE(moduleBytes(out, facts.chainStart, t) == was);
  }
  // The intact executable modules are re-based as every save does.
  EXPECT_FALSE(moduleBytes(out, facts.chainStart, 0x4069) == moduleBytes(old, facts.chainStart, 0x4069));

  // An edited store is the user's wish: packed anew, under a CRC that matches.
  session.stringStore[0] ^= 0x01;
  session.messageText = "Edited";
  const SaveResult again = runSavePipeline("OUT2.BIN");
  ASSERT_TRUE(again.ok) << again.error;
  const std::vector<uint8_t> out2 = readFileBytes(dir.file("OUT2.BIN"));
  for (uint16_t t : {layout::kTypeSystem, layout::kTypeStrings}) {
    const UnpackResult r = unpackModule(moduleBytes(out2, facts.chainStart, t));
    EXPECT_TRUE(r.ok) << t << ": " << r.error;
  }
  const UnpackResult strings = unpackModule(moduleBytes(out2, facts.chainStart, layout::kTypeStrings));
  EXPECT_TRUE(std::equal(strings.data.begin(), strings.data.end(), session.stringStore.begin()));
  EXPECT_TRUE(moduleBytes(out2, facts.chainStart, layout::kTypeItems) ==
              moduleBytes(old, facts.chainStart, layout::kTypeItems));
}

// Images saved by the original tool keep, in their stored executable modules,
// the CRC of the code from before it was re-based.  Such an image is made
// here from one of our saves; it loads without a warning and its executable
// modules are re-based again.
TEST_F(DamagedLoad, StoredExecutableModulesOfAnEarlierSaveLoadAndAreReBased) {
  write("IMG.BIN", {});
  load("IMG.BIN");
  ASSERT_TRUE(runSavePipeline("").ok);
  std::vector<uint8_t> old = readFileBytes(dir.file("IMG.BIN"));
  for (const savecheck::Module& m : savecheck::walkChain(old, facts.chainStart)) {
    if (!layout::isPeModuleType(m.type)) continue;
    ASSERT_EQ(m.method, '0');
    old[m.offset + m.headerSize - 3] ^= 0x33;  // dataCrc, 5 bytes before the end of the header
    old[m.offset + 1] = headerSumOf(std::span(old).subspan(m.offset + 2, m.headerSize));
  }
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), old));

  console.screens.clear();
  load("IMG.BIN");
  EXPECT_FALSE(console.sawText("WARNING"));
  EXPECT_EQ(console.exhaustedReads(), 0);
  const SaveResult saved = runSavePipeline("OUT.BIN");
  ASSERT_TRUE(saved.ok) << saved.error;
  const std::vector<uint8_t> out = readFileBytes(dir.file("OUT.BIN"));
  for (uint16_t t : layout::kTypesPe) {
    const UnpackResult r = unpackModule(moduleBytes(out, facts.chainStart, t));
    EXPECT_TRUE(r.ok) << t << ": " << r.error;  // again with the CRC of the re-based code
    EXPECT_TRUE(unpackModule(moduleBytes(old, facts.chainStart, t)).crcError) << t;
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
}

}  // namespace
