// The setup tree on a real terminal: tarvex6 runs in tmux on the sample
// image, walks the tree, renames an item and changes its status, saves with
// F2 from the tree, and the next run shows both changes.
#include <gtest/gtest.h>

#include <string>

#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

std::string programThenStatus() {
  return shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN; echo \"[exit=$?]\"; sleep 60";
}

// From the main screen after a load: entry 5, "Edit Setup Screen".
void openTree(TmuxSession& tmux) {
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  tmux.sendKeys({"Down", "Down", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText(" Setup Screen Structure Tree ")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("Standard CMO***Date (mm:dd:")) << tmux.capture();
}

TEST(SetupTreeTmux, WalkRenameSaveAndSeeItAgain) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir;
  const CommandResult made = runCommand(shellQuote(builtProgram("tarvex6-sample")) + " " + shellQuote(dir.path()));
  ASSERT_EQ(made.status, 0) << made.output;
  {
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));
    openTree(tmux);
    EXPECT_NE(tmux.capture().find("SPACE-Mark  *-Prev Locate"), std::string::npos) << tmux.capture();
    // Down and Right to a member, a page down, to the end, and back with *.
    tmux.sendKeys({"Down", "Right", "PageDown"});
    ASSERT_TRUE(tmux.waitForText("Quick Power")) << tmux.capture();
    tmux.sendKeys({"End"});
    ASSERT_TRUE(tmux.waitForText("DUMMY")) << tmux.capture();
    ASSERT_TRUE(tmux.waitForGone("Quick Power")) << tmux.capture();
    tmux.sendText("*");
    ASSERT_TRUE(tmux.waitForText("Quick Power")) << tmux.capture();
    ASSERT_TRUE(tmux.waitForGone("DUMMY")) << tmux.capture();
    // Home, then to "Video" (row 9, column 1): rename it and make it show only.
    tmux.sendKeys({"Home", "Right", "Down", "Down", "Down", "Down", "Down"});
    tmux.sendText("e");
    ASSERT_TRUE(tmux.waitForText("_Edit_")) << tmux.capture();
    tmux.sendKeys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
    tmux.sendText("VGA");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText("**VGA  ")) << tmux.capture();
    tmux.sendText("+");
    tmux.sendKeys({"F2"});
    ASSERT_TRUE(tmux.waitForText("[exit=")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("[exit=0]"), std::string::npos) << tmux.capture();
  }
  {
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));
    openTree(tmux);
    ASSERT_TRUE(tmux.waitForText("**VGA  ")) << tmux.capture();
    EXPECT_EQ(tmux.capture().find("**Video"), std::string::npos) << tmux.capture();
    tmux.sendKeys({"Right", "Down", "Down", "Down", "Down", "Down"});
    tmux.sendText("i");
    ASSERT_TRUE(tmux.waitForText("Item Status     : SHOW ONLY")) << tmux.capture();
    tmux.sendKeys({"Escape", "Escape"});
    ASSERT_TRUE(tmux.waitForGone(" Setup Screen Structure Tree ")) << tmux.capture();
    tmux.sendText("x");
    ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
    tmux.sendText("y");
    ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();
  }
}

}  // namespace
