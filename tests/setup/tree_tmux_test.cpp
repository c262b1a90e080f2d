// The setup tree on a real terminal: tarvex6 runs in tmux on the sample
// image, walks the tree, renames an item and changes its status, saves with
// F2 from the tree, and the next run shows both changes; a group is moved
// and an item made a group head the same way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// F2 in the tree saves and ends the run with status 0.
void saveWithF2(TmuxSession& tmux) {
  tmux.sendKeys({"F2"});
  ASSERT_TRUE(tmux.waitForText("[exit=")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("[exit=0]"), std::string::npos) << tmux.capture();
}

// Once the tree has closed: X, answered Y, ends the run with status 0.
void quitAfterTree(TmuxSession& tmux) {
  ASSERT_TRUE(tmux.waitForGone(" Setup Screen Structure Tree ")) << tmux.capture();
  tmux.sendText("x");
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("y");
  ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();
}

// The sample image as SAMPLE.BIN in the directory.
void writeSample(const TempDir& dir) {
  const CommandResult made = writeSampleImage(dir.path());
  ASSERT_EQ(made.status, 0) << made.output;
}

TEST(SetupTreeTmux, WalkRenameSaveAndSeeItAgain) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir;
  writeSample(dir);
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
    saveWithF2(tmux);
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
    quitAfterTree(tmux);
  }
}

// The tree as the moves leave it: the group of "IDE Primary Master" below
// "Drive B", and "Extended Memory" the first member of "Halt On" on its line.
void expectMovedTree(const TmuxSession& tmux) {
  const int driveB = tmux.lineOf("Drive B"), ide = tmux.lineOf("IDE Primary"), video = tmux.lineOf("**Video ");
  EXPECT_GT(driveB, 0) << tmux.capture();
  EXPECT_EQ(ide, driveB + 1) << tmux.capture();
  EXPECT_EQ(tmux.lineOf("Sector"), ide + 4) << tmux.capture();
  EXPECT_EQ(video, ide + 5) << tmux.capture();
  EXPECT_EQ(tmux.lineOf("Halt On"), video + 1) << tmux.capture();
  EXPECT_EQ(tmux.lineOf("Extended Mem"), video + 1) << tmux.capture();
}

TEST(SetupTreeTmux, MarkMoveMakeAGroupSaveAndSeeItAgain) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir;
  writeSample(dir);
  {
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));
    openTree(tmux);
    EXPECT_LT(tmux.lineOf("IDE Primary"), tmux.lineOf("Drive A")) << tmux.capture();
    // Space on "IDE Primary Master", Ins on "Video".
    tmux.sendKeys({"Right", "Down", "Down", "Space", "Down", "Down", "Down", "IC"});
    ASSERT_TRUE(tmux.waitUntil([&] { return tmux.lineOf("IDE Primary") > tmux.lineOf("Drive B"); }))
        << tmux.capture();
    // Space on "Extended Memory", C on "Halt On".
    tmux.sendKeys({"Down", "Down", "Down", "Down", "Space", "Up", "Up", "Up"});
    tmux.sendText("c");
    ASSERT_TRUE(tmux.waitUntil([&] { return tmux.lineOf("Extended Mem") == tmux.lineOf("Halt On"); }))
        << tmux.capture();
    expectMovedTree(tmux);
    saveWithF2(tmux);
  }
  {
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));
    openTree(tmux);
    ASSERT_TRUE(tmux.waitForText("Extended Mem")) << tmux.capture();
    expectMovedTree(tmux);
    tmux.sendKeys({"Escape"});
    quitAfterTree(tmux);
  }
}

}  // namespace
