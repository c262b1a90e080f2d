// ZELVO on the headless console: the module list of a loaded image, Ins to
// add a file, Enter to replace, X to extract, Del to remove, I to show what
// a module holds, the refusals in
// a MESSAGE box, and the change written by the save (F2's pipeline).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "../tui/widget_support.h"
#include "image/chain.h"
#include "image/layout.h"
#include "image/report.h"
#include "image/modules.h"
#include "image_builder.h"
#include "main_screen.h"
#include "module_contents.h"
#include "oracles.h"
#include "shell/actions.h"
#include "shell/load_flow.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/cp437.h"
#include "tui/keys.h"
#include "texts/reasons.h"

namespace {

const std::string kEnter = keyseq::Enter;
const std::string kEsc = keyseq::Esc;

class ModuleScreenTest : public widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    savedCwd = currentDir();
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000)));
    original = readFileBytes(dir.file("IMG.BIN"));
    session.imageFileName = dir.file("IMG.BIN");
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
    rom.assign(0x1400, 0);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t("option ROM "[i % 11]);
    writeFileBytes(dir.file("ROM.BIN"), rom);
  }
  void TearDown() override {
    closeMainScreenWindows();
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
    WidgetTest::TearDown();
  }
  bool anyScreenHas(const std::string& text) const {
    for (const std::string& s : console.screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<ImageModule> modulesOnDisk() {
    const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
    return listImageModules(ByteView(image), session);
  }

  std::string savedCwd;
  TempDir dir;
  std::vector<uint8_t> original, rom;
};

TEST_F(ModuleScreenTest, InsAddsAFileAndTheSaveWritesIt) {
  const size_t before = listImageModules(ByteView(original), session).size();
  // Ins: the file (relative to the image's directory), the load address, the
  // name offered from the file name; then Esc leaves the list.
  keys(std::string(keyseq::Ins) + "ROM.BIN" + kEnter + "4086:0" + kEnter + kEnter + kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(anyScreenHas("ZELVO"));
  EXPECT_TRUE(anyScreenHas("0x000000 -lh5-"));
  const std::string last = console.screens.back();
  EXPECT_NE(last.find("4086:0000 ROM.BIN"), std::string::npos) << last;
  EXPECT_TRUE(session.modified);
  EXPECT_EQ(readFileBytes(dir.file("IMG.BIN")), original);  // nothing written before the save

  ASSERT_TRUE(runSavePipeline("").ok);
  const std::vector<ImageModule> saved = modulesOnDisk();
  ASSERT_EQ(saved.size(), before + 1);
  EXPECT_EQ(saved.back().name, "ROM.BIN");
  EXPECT_EQ(saved.back().type, 0x4086);
  EXPECT_EQ(saved.back().crc, ModuleCrc::Ok);
  EXPECT_FALSE(session.modified);
  EXPECT_TRUE(session.editedImage.empty());
}

TEST_F(ModuleScreenTest, EnterReplacesXExtractsDelRemoves) {
  const std::vector<ImageModule> list = listImageModules(ByteView(original), session);
  ModuleReason why;
  const int logo = findImageModule(list, "LOGO.BIN", &why);
  ASSERT_GT(logo, 0) << moduleRefusalText(why);
  std::string down;
  for (int i = 0; i < logo; ++i) down += keyseq::Down;
  // On LOGO.BIN: X into OUT.BIN, Enter with ROM.BIN, X into NEW.BIN, then Del
  // with N (kept) and with Y (gone).
  // Each extract ends in a message that a key closes.
  keys(down + "x" + std::string(12, '\b') + "OUT.BIN" + kEnter + " " + kEnter + "ROM.BIN" + kEnter + "X" +
       std::string(12, '\b') + "NEW.BIN" + kEnter + " " + keyseq::Del + "n" + keyseq::Del + "y" + kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(readFileBytes(dir.file("OUT.BIN")), imageModuleContent(ByteView(original), list[size_t(logo)]).data);
  EXPECT_EQ(readFileBytes(dir.file("OUT.BIN")).size(), list[size_t(logo)].originalSize);
  EXPECT_EQ(readFileBytes(dir.file("NEW.BIN")), rom);
  EXPECT_TRUE(anyScreenHas("Remove module LOGO.BIN ? (Y/N)"));
  EXPECT_TRUE(session.modified);
  const std::vector<ImageModule> now = listImageModules(ByteView(session.editedImage), session);
  ASSERT_EQ(now.size(), list.size() - 1);
  EXPECT_LT(findImageModule(now, "LOGO.BIN", nullptr), 0);
}

TEST_F(ModuleScreenTest, ExtractBoxProposesTheNameAndSaysWhereTheFileWent) {
  const std::vector<ImageModule> list = listImageModules(ByteView(original), session);
  const int logo = findImageModule(list, "LOGO.BIN", nullptr);
  ASSERT_GT(logo, 0);
  const std::vector<uint8_t> content = imageModuleContent(ByteView(original), list[size_t(logo)]).data;
  std::string down;
  for (int i = 0; i < logo; ++i) down += keyseq::Down;
  struct Case {
    const char* what;
    std::string typed;
    std::string file;  // as written in the directory
  } cases[] = {
      {"typing replaces the proposed name", "logo_ed.bin", "logo_ed.bin"},
      {"Enter takes it", "", "LOGO.BIN"},
      {"a cursor key keeps it for editing", std::string(keyseq::End) + "2", "LOGO.BIN2"},
      {"a name in the locale's encoding", "\x81" "ber.bin", "\xC3\xBC" "ber.bin"},
  };
  // Typed names are code page 437; the file is named in the locale's encoding.
  const std::string savedLocale = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    console.screens.clear();
    keys(down + "x" + c.typed + kEnter + " " + kEsc);
    runModuleCombiner();
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(readFileBytes(dir.file(c.file)), content);
    const std::string said = "LOGO.BIN written to " + cp437FromLocale(dir.file(c.file));
    EXPECT_TRUE(anyScreenHas(said)) << said << "\n" << console.screens[console.screens.size() - 3];
  }
  std::setlocale(LC_CTYPE, savedLocale.c_str());
  EXPECT_FALSE(std::filesystem::exists(dir.file("LOGO.BINlogo_ed.bin")));
}

// Names as boards in the field store them: the system module's with a zero
// byte and more behind it, one padded to 12 bytes with zeros, one with a
// control byte.  The list, the report and this screen show each the same
// way; Enter replaces the padded one and keeps its stored bytes.
TEST_F(ModuleScreenTest, StoredNamesShowOneWayAndAReplaceKeepsThem) {
  ImageSpec recipe = imageSpecForSize(0x40000);
  recipe.systemModuleName = std::string("NAME\0XY", 7);
  const std::string padded("PIC\0\0\0\0\0\0\0\0\0", 12);
  recipe.extraModules = {{0x4001, 0, "CPUCODE.BIN", {}}, {0x4000, 0, padded, {}}, {0x4003, 0, "OPT\x01ROM", {}}};
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe));
  resetSessionForTest(savedCwd + "/", dir.path() + "/");
  session.imageFileName = dir.file("IMG.BIN");
  loadImage();
  ASSERT_EQ(session.selectedFileName, "IMG.BIN");

  const std::string shown[] = {"NAME?XY", "PIC", "OPT?ROM"};
  const CommandResult listed =
      runCommand(shellQuote(builtProgram("tarvex6-modules")) + " list " + shellQuote(dir.file("IMG.BIN")));
  ASSERT_EQ(listed.status, 0) << listed.output;
  const std::string report = reportImage(ByteView(readFileBytes(dir.file("IMG.BIN"))), loadRefusalText).text;
  const std::vector<ImageModule> list = listImageModules(ByteView(session.editedImage), session);
  const int pic = findImageModule(list, "PIC", nullptr);
  ASSERT_GT(pic, 0);
  std::string down;
  for (int i = 0; i < pic; ++i) down += keyseq::Down;
  keys(down + kEnter + "ROM.BIN" + kEnter + kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  for (const std::string& name : shown) {
    SCOPED_TRACE(name);
    EXPECT_NE(listed.output.find(" " + name + " "), std::string::npos) << listed.output;
    EXPECT_NE(report.find("  " + name + " "), std::string::npos) << report;
    EXPECT_TRUE(anyScreenHas(" " + name + " "));
  }
  const ModuleChain chain = readModuleChain(ByteView(session.editedImage), session.sizeClass);
  ASSERT_GT(chain.modules.size(), size_t(pic));
  EXPECT_EQ(chain.modules[size_t(pic)].name, padded);
  EXPECT_EQ(imageModuleContent(ByteView(session.editedImage), listImageModules(ByteView(session.editedImage), session)[size_t(pic)]).data, rom);
}

// A split image: the screen lists both runs in image order with the run of
// each, and Enter replaces a module of the low run there.
TEST_F(ModuleScreenTest, SplitImageShowsBothRunsAndReplacesInTheLowRun) {
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), fieldLayoutSpec(FieldLayout::SplitChain), &facts));
  resetSessionForTest(savedCwd + "/", dir.path() + "/");
  session.imageFileName = dir.file("IMG.BIN");
  loadImage();
  ASSERT_EQ(session.selectedFileName, "IMG.BIN");
  const size_t low = facts.lowRunModules.size();
  std::string down;
  for (int i = 0; i < 2; ++i) down += keyseq::Down;
  keys(down + kEnter + "ROM.BIN" + kEnter + kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  const std::string first = console.screens.front();
  EXPECT_NE(first.find("0   0x000000 -lh5-"), std::string::npos) << first;
  EXPECT_NE(first.find(std::to_string(low) + "   0x020000 -lh5-"), std::string::npos) << first;
  EXPECT_NE(first.find(" ok low"), std::string::npos) << first;
  EXPECT_NE(first.find(" ok main"), std::string::npos) << first;
  const ModuleChain chain = readModuleChain(ByteView(session.editedImage), session.sizeClass);
  ASSERT_EQ(chain.lowRun.size(), low);
  EXPECT_EQ(chain.lowRun[2].name, facts.lowRunModules[2].name);
  EXPECT_EQ(imageModuleContent(ByteView(session.editedImage), listImageModules(ByteView(session.editedImage), session)[2]).data, rom);
}

TEST_F(ModuleScreenTest, RefusalsShowAMessageAndChangeNothing) {
  // Del on the system module (Y), Enter on it with a file, Ins with a name
  // that holds a blank, Ins with a file that is not there and with one that
  // is no regular file, X into a pipe (which would hold the screen).
  ASSERT_EQ(::mkfifo(dir.file("PIPE").c_str(), 0600), 0);
  keys(std::string(keyseq::Del) + "y" + " " + kEnter + "ROM.BIN" + kEnter + " " + keyseq::Ins + "ROM.BIN" + kEnter +
       "4086:0" + kEnter + std::string(12, '\b') + "NET BOOT" + kEnter + " " + keyseq::Ins + "NONE.BIN" +
       kEnter + " " + keyseq::Ins + "/dev/zero" + kEnter + " " + "x" + std::string(12, '\b') + "PIPE" + kEnter + " " +
       kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(anyScreenHas("is the system BIOS module: the editors own it !!"));
  EXPECT_TRUE(anyScreenHas("!! Module name holds a blank or unprintable character !!"));
  EXPECT_TRUE(anyScreenHas("!! NONE.BIN: No such file or directory !!"));
  EXPECT_TRUE(anyScreenHas("!! /dev/zero is not a regular file !!"));
  EXPECT_TRUE(anyScreenHas("!! PIPE is not a regular file !!"));
  EXPECT_FALSE(session.modified);
  EXPECT_EQ(session.editedImage, original);
}

}  // namespace

TEST_F(ModuleScreenTest, IShowsWhatTheModuleHolds) {
  ImageSpec recipe = imageSpecForSize(0x80000);
  recipe.extraModules = {{0x4001, 0, "CPUCODE.BIN", microcodeModule({MicrocodeUpdateSpec{}})},
                       {0x4003, 0, "ACPITBL.BIN", acpiModule()}};
  ASSERT_TRUE(writeImageFile(dir.file("CODE.BIN"), recipe));
  session.imageFileName = dir.file("CODE.BIN");
  loadImage();
  ASSERT_EQ(session.selectedFileName, "CODE.BIN");
  // Modules 4 and 5: the microcode, then the ACPI tables; Esc closes each box.
  const std::string down = keyseq::Down;
  keys(down + down + down + down + "i" + kEsc + down + "I" + kEsc + kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  for (const char* text : {"Module content", "CPUCODE.BIN: CPU microcode updates", "1 microcode update",
                           "update 1: CPUID 0x000006B1 (family 6 model 11 stepping 1)", "ACPITBL.BIN: ACPI tables",
                           "DSDT at 0xE0, 436 bytes"})
    EXPECT_TRUE(anyScreenHas(text)) << text << "\n" << console.screens.back();
  EXPECT_FALSE(session.modified);
}

TEST_F(ModuleScreenTest, AnOptionRomTakesOnlyAnOptionRomAndAnotherDeviceAfterAQuestion) {
  ImageSpec recipe = imageSpecForSize(0x80000);
  OptionRomSpec realtek;
  realtek.vendor = 0x10EC;
  realtek.device = 0x8139;
  recipe.extraModules = {{0x4086, 0, "NETROM.BIN", optionRom(realtek)}};
  ASSERT_TRUE(writeImageFile(dir.file("NET.BIN"), recipe));
  session.imageFileName = dir.file("NET.BIN");
  loadImage();
  ASSERT_EQ(session.selectedFileName, "NET.BIN");
  OptionRomSpec badSum = realtek;
  badSum.checksumError = 1;
  writeFileBytes(dir.file("BAD.ROM"), optionRom(badSum));
  writeFileBytes(dir.file("INTEL.ROM"), optionRom({}));
  // Module 4: a wrong sum, the plain file of the fixture, another device
  // refused at the question, then taken.
  const std::string down = keyseq::Down, toRom = down + down + down + down;
  keys(toRom + kEnter + "BAD.ROM" + kEnter + kEnter + kEnter + "ROM.BIN" + kEnter + kEnter + kEnter + "INTEL.ROM" +
       kEnter + "n" + kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(anyScreenHas("do not sum to 0"));
  EXPECT_TRUE(anyScreenHas("The new file is no option ROM"));
  EXPECT_TRUE(anyScreenHas("ROM for 8086:1229 in place of 10EC:8139 ? (Y/N)"));
  EXPECT_FALSE(session.modified);
  keys(toRom + kEnter + "INTEL.ROM" + kEnter + "y" + kEsc);
  runModuleCombiner();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(session.modified);
}
