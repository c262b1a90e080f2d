// The register screens from the main screen: every menu entry that opens
// them, the quit question after a change in the Cyrix editor, and one save
// each through F2 for the bit editor and the Cyrix editor, checked with
// lhasa on the saved image's system module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "../shell/main_screen.h"
#include "oracles.h"
#include "shell/load_flow.h"
#include "registers_fixture.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "test_support.h"

namespace {

using namespace regtest;

class RegistersMainLoopTest : public regtest::RegisterEditorTest {
 public:
  RegistersMainLoopTest() : RegisterEditorTest(session) {}
  void SetUp() override {
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    saved = session;
    RegisterEditorTest::SetUp();
    session.batchMessage.fill('\0');
    showLoadedMainScreen();
  }
  void TearDown() override {
    closeMainScreenWindows();
    EXPECT_EQ(::chdir(cwd), 0);
    RegisterEditorTest::TearDown();
    session = saved;
  }
  bool anyScreenHas(const std::string& text) const {
    for (const std::string& s : console.screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  // Loads the default image from a fresh directory, runs the keys and F2 on
  // the main screen, and gives the saved image's decompressed system module
  // as lhasa unpacks it.
  std::vector<uint8_t> systemModuleSavedAfter(const std::string& keysBeforeSave) {
    TempDir dir;
    ImageFacts facts;
    EXPECT_TRUE(writeImageFile(dir.file("S.BIN"), ImageSpec{}, &facts));
    resetSessionForTest(std::string(cwd) + "/", dir.path() + "/");
    session.imageFileName = dir.file("S.BIN");
    loadImage();
    // The keys of an earlier run were read by its child process only.
    console = regtest::CursorConsole();
    setConsoleBackend(&console);
    keys(keysBeforeSave + functionKey(2));
    EXPECT_EXIT(runMainLoop(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(::chdir(cwd), 0);
    const std::vector<uint8_t> image = readFileBytes(dir.file("S.BIN"));
    const auto chain = walkChain(image, facts.chainStart).modules;
    std::vector<uint8_t> content;
    EXPECT_FALSE(chain.empty());
    if (!chain.empty()) {
      EXPECT_TRUE(lhasaUnpack(image, chain[0].offset, dir.path(), content));
    }
    EXPECT_EQ(content.size(), layout::kSystemModuleSize);
    return content;
  }

  char cwd[4096];
  SessionState saved;
};

TEST_F(RegistersMainLoopTest, EveryMenuEntryOpensItsScreen) {
  const std::string toCt = std::string(keyseq::Home) + kDown + kDown + kDown + kEnter;
  const std::string toCpu = std::string(keyseq::Home) + kDown + kDown + kDown + kDown + kEnter;
  // The window title: "_Title" on the window's top row.
  const std::string registerDefault = "_Register Default", autoTable = "_Auto Table", pmTable = "_PM Table",
                    pci = "_PCI slots interrupt routing", cyrix = "_Cyrix CPU";
  struct Case {
    std::string keys;  // up to the screen; then a key leaves it
    const std::string& title;
    std::string after;  // what closes the sub-menu
  } cases[] = {
      {"tr", registerDefault, ""},
      {"ta", autoTable, ""},
      {"tp", pmTable, ""},
      {"tg", pci, ""},
      {"tc", cyrix, ""},
      {toCt + "r", registerDefault, kEsc},
      {toCt + "a", autoTable, kEsc},
      {toCt + "p", pmTable, kEsc},
      {toCt + "c", pci, kEsc},
      {toCt + kDown + kDown + kDown + kEnter, pci, kEsc},
      {toCpu + kEnter, cyrix, kEsc},
  };
  for (const Case& c : cases) {
    console = regtest::CursorConsole();
    setConsoleBackend(&console);
    keys(c.keys + kEsc + c.after + kCtrlA);
    runMainLoop();
    EXPECT_EQ(console.keysLeft(), 0u) << c.title;
    // The screen while its first key was awaited, then the main screen again.
    const size_t shownAt = console.screens.size() - 2 - (c.after.empty() ? 0 : 1);
    EXPECT_NE(console.screens.at(shownAt).find(c.title), std::string::npos) << c.title << "\n"
                                                                           << console.screens.at(shownAt);
    EXPECT_EQ(console.screens.at(shownAt + 1).find(c.title), std::string::npos) << c.title;
    EXPECT_FALSE(anyScreenHas("Not available")) << c.title;
  }
}

TEST_F(RegistersMainLoopTest, TheMainStatusLineComesBackAfterAnEditorsOwn) {
  const std::string editorLine = "-Move Cursor  ESC-Abort  ENTER-Modify Value  +--Change Option";
  const std::string timingLine = "-Move Cursor  ESC-Abort  (0-9),(A-F)-Modify Value";
  const std::string mainLine = "-Move Cursor  ESC-Abort  ENTER-Accept";
  // From the sub-menus of the main list, which stay open after the editor.
  const std::string toOption = std::string(keyseq::Home) + kDown + kDown + kEnter;
  const std::string toCt = std::string(keyseq::Home) + kDown + kDown + kDown + kEnter;
  struct Case {
    std::string keys;
    const std::string& ownLine;
  } cases[] = {{toOption + "b", editorLine}, {toOption + "t", timingLine}, {toCt + "r", editorLine},
               {toCt + "a", editorLine}, {toCt + "p", editorLine}};
  for (const Case& c : cases) {
    console = regtest::CursorConsole();
    setConsoleBackend(&console);
    keys(c.keys + kEsc + kEsc + kCtrlA);
    runMainLoop();
    EXPECT_EQ(console.keysLeft(), 0u) << c.keys;
    const size_t shownAt = console.screens.size() - 3;
    EXPECT_EQ(row(console.screens.at(shownAt), 25).substr(5, c.ownLine.size()), c.ownLine) << c.keys;
    EXPECT_EQ(row(console.screens.at(shownAt + 1), 25).substr(5, mainLine.size()), mainLine) << c.keys;
  }
}

TEST_F(RegistersMainLoopTest, QuitAsksAboutSavingAfterACyrixChange) {
  const std::string toCyrix = std::string(keyseq::Home) + kDown + kDown + kDown + kDown + kEnter + kEnter;
  struct Case {
    std::string typed;
    const char* question;
  } cases[] = {
      {"7", "You've modified BIOS! Do you want to exit directly & without save? (Y/N)"},
      {"0", "Quit ? (Y/N)"},  // the value 0x00 stays 0x00
      {"", "Quit ? (Y/N)"},
  };
  for (const Case& c : cases) {
    console = regtest::CursorConsole();
    setConsoleBackend(&console);
    session.modified = false;
    session.systemSegment = regtest::defaultFacts().systemSegment;
    keys(toCyrix + c.typed + kEsc + kEsc + "x" + "n" + kCtrlA);
    runMainLoop();
    EXPECT_TRUE(anyScreenHas(c.question)) << c.typed;
    EXPECT_EQ(console.keysLeft(), 0u);
  }
}

TEST_F(RegistersMainLoopTest, ChangesAreInTheSavedImage) {
  NEED_TOOL(Tool::Lhasa);
  const std::vector<uint8_t> plain = systemModuleSavedAfter("");
  const std::string toCyrix = std::string(keyseq::Home) + kDown + kDown + kDown + kDown + kEnter + kEnter;
  struct Case {
    const char* what;
    std::string keys;
    uint16_t offset;  // in the system segment
    uint8_t before, after;
  } cases[] = {
      // TOOL, Chipset Regs. Default: entry 0 is 8-bit with mask 0xFF and
      // value 0x5A; Enter sets bit 7.
      {"bit editor", "tr" + kEnter + kEsc, 0xF000 + 5, 0x5A, 0xDA},
      // Entry 4, the CPU sub-menu, Cyrix CPU: "7E" into the first value.
      {"Cyrix editor", toCyrix + "7E" + kEsc + kEsc, 0xF200 + 1, 0x00, 0x7E},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> edited = systemModuleSavedAfter(c.keys);
    ASSERT_EQ(plain.size(), edited.size()) << c.what;
    const size_t at = layout::kSystemSegmentStart + c.offset;
    EXPECT_EQ(differingOffsets(plain, edited), std::vector<size_t>{at}) << c.what;
    EXPECT_EQ(plain[at], c.before) << c.what;
    EXPECT_EQ(edited[at], c.after) << c.what;
  }
}

}  // namespace
