// The main screen on a real terminal: tarvex6 runs in tmux in a directory
// holding an image, lists it, loads it, and every menu opens and closes.
#include <gtest/gtest.h>

#include <string>

#include "image_builder.h"
#include "test_support.h"
#include "oracles.h"
#include "tmux_session.h"

namespace {

// tarvex6 in the pane, then its exit status as "[exit=N]".  The shell stays
// behind it: tmux can lose the last output of a pane whose process has ended,
// and sometimes never collects its status.
std::string programThenStatus() {
  return shellQuote(builtProgram("tarvex6")) + "; echo \"[exit=$?]\"; sleep 60";
}

TEST(MainScreenTmux, ListLoadWalkTheMenusAndQuit) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("SAMPLE.BIN"), ImageSpec{}));
  ASSERT_TRUE(writeFileBytes(dir.file("SMALL.BIN"), std::vector<uint8_t>(1000, 0)));

  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));

  // The LOAD list: the image, not the small file.
  ASSERT_TRUE(tmux.waitForText("  512KB ")) << tmux.capture();
  std::string screen = tmux.capture();
  EXPECT_NE(screen.find("SAMPLE.BIN"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("SMALL.BIN"), std::string::npos) << screen;
  EXPECT_NE(screen.find("-Change Output Directory And File"), std::string::npos) << screen;

  // Load it: the main screen with the image's name in the menu bar row.
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
  const std::vector<std::string> rows = tmux.rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0].substr(0, 24), " TARVEX6 2.04.01 (02/14)");
  EXPECT_EQ(rows[1].substr(4, 24), "File      Tool      Help");
  EXPECT_EQ(rows[1].substr(47, 10), "SAMPLE.BIN");
  EXPECT_NE(rows[24].find("-Move Cursor  ESC-Abort  ENTER-Accept"), std::string::npos) << rows[24];

  // The pull-down menus: F opens FILE, Left goes to HELP, Right back to FILE
  // and on to TOOL; Esc closes.
  const struct {
    std::vector<std::string> keys;
    const char* shows;
  } walk[] = {
      {{"f"}, "Exit   Alt+X"},
      {{"Left"}, "Help content   F1"},
      {{"Right"}, "Exit   Alt+X"},
      {{"Right"}, "PCI configuration"},
      {{"Escape"}, nullptr},
      {{"S-F1"}, "PCI configuration"},  // Shift+F1 is T
      {{"Escape"}, nullptr},
      {{"h"}, "Help content   F1"},
      {{"Escape"}, nullptr},
  };
  const char* open = nullptr;
  for (const auto& step : walk) {
    tmux.sendKeys(step.keys);
    if (step.shows) {
      ASSERT_TRUE(tmux.waitForText(step.shows)) << step.keys[0] << "\n" << tmux.capture();
      open = step.shows;
    } else {
      ASSERT_TRUE(tmux.waitForGone(open)) << tmux.capture();
    }
  }

  // Each sub-menu of the function list opens with Enter and closes with Esc.
  const struct {
    const char* key;
    const char* title;
  } subMenus[] = {
      {"Home", "_ FILE _"},
      {"Down", "_ BIOS OPTION _"},
      {"Down", "_ Chipset/OEM _"},
      {"Down", "_ CPU _"},
  };
  for (const auto& m : subMenus) {
    tmux.sendKeys({m.key, "Enter"});
    ASSERT_TRUE(tmux.waitForText(m.title)) << m.title << "\n" << tmux.capture();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone(m.title)) << tmux.capture();
    if (std::string(m.key) == "Home") tmux.sendKeys({"Down"});  // past entry 1
  }

  // The quit question: N stays, Y ends the program with the closing line.
  tmux.sendText("x");
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("n");
  ASSERT_TRUE(tmux.waitForGone("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("x");
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("y");
  ASSERT_TRUE(tmux.waitForText("[exit=")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("Thanks for using TARVEX6 2.04.01\n[exit=0]"), std::string::npos)
      << tmux.capture();
}

TEST(MainScreenTmux, EscInTheLoadListEndsTheProgram) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("SAMPLE.BIN"), ImageSpec{}));
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));
  ASSERT_TRUE(tmux.waitForText("SAMPLE.BIN")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText("[exit=")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("Thanks for using TARVEX6 2.04.01\n[exit=0]"), std::string::npos)
      << tmux.capture();
}

// In a UTF-8 terminal: the LOAD list and row 2 show an accented name; an
// edit (F7 with a new date) makes F3 ask before the reload; Esc in the LOAD
// list of that reload asks before the program ends.
TEST(MainScreenTmux, AccentedNameAndReloadQuestions) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("caf\xC3\xA9.BIN"), ImageSpec{}));
  ASSERT_TRUE(writeImageFile(dir.file("SAMPLE.BIN"), ImageSpec{}));
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(programThenStatus(), dir.path(), 80, 25,
                         {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"}));

  ASSERT_TRUE(tmux.waitForText("  512KB ")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("caf\xC3\xA9.BIN"), std::string::npos) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
  EXPECT_NE(tmux.rows()[1].find("caf\xC3\xA9.BIN"), std::string::npos) << tmux.rows()[1];

  // F7: a new date; F3 then asks, and N keeps the image.
  const char kReloadQuestion[] = "You've modified BIOS! Do you want to load without save? (Y/N)";
  tmux.sendKeys({"F7"});
  ASSERT_TRUE(tmux.waitForText("Update")) << tmux.capture();
  tmux.sendKeys({"Home"});
  tmux.sendText("01/02/2003");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForGone("Update")) << tmux.capture();
  tmux.sendKeys({"F3"});
  ASSERT_TRUE(tmux.waitForText(kReloadQuestion)) << tmux.capture();
  tmux.sendText("n");
  ASSERT_TRUE(tmux.waitForGone(kReloadQuestion)) << tmux.capture();
  EXPECT_NE(tmux.capture().find("Change BIOS Message"), std::string::npos) << tmux.capture();

  // F3 again, Y: the LOAD list of the reload.  Esc asks; N keeps the list.
  tmux.sendKeys({"F3"});
  ASSERT_TRUE(tmux.waitForText(kReloadQuestion)) << tmux.capture();
  tmux.sendText("y");
  ASSERT_TRUE(tmux.waitForText("-Change Output Directory And File")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("n");
  ASSERT_TRUE(tmux.waitForGone("Quit ? (Y/N)")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("SAMPLE.BIN"), std::string::npos) << tmux.capture();
  EXPECT_EQ(tmux.capture().find("[exit="), std::string::npos) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("y");
  ASSERT_TRUE(tmux.waitForText("[exit=")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("Thanks for using TARVEX6 2.04.01\n[exit=0]"), std::string::npos)
      << tmux.capture();
}

}  // namespace
