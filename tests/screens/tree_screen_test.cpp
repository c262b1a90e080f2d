// The setup tree screen run on its own: an image state and a setup model of
// the test's own over a builder image, a headless console, a window and a
// status line writer handed in, and the requests the screen hands back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../tui/widget_support.h"
#include "image/layout.h"
#include "image/opened_image.h"
#include "image/setup_model.h"
#include "image_builder.h"
#include "setup/tree_keys.h"
#include "setup/tree_view.h"
#include "tui/keys.h"
#include "tui/window.h"

namespace {

std::vector<std::string> statusLines;
void recordStatusLine(int, const std::string& text) { statusLines.push_back(text); }

class TreeScreenAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    initVideo();
    setConsoleBackend(&console);
    statusLines.clear();
    std::vector<uint8_t> bytes;
    const ImageFacts facts = buildImage(ImageSpec{}, bytes);
    ASSERT_TRUE(facts.error.empty()) << facts.error;
    opened = openImage(HeldBytes(std::move(bytes)), "IMAGE.BIN");
    ASSERT_EQ(opened.outcome.refusal, LoadRefusal::None);
    ASSERT_GT(image.rowCount, 0);
  }
  void TearDown() override {
    window.close();
    setConsoleBackend(nullptr);
  }
  // The screen drawn and its keys run until the first request.
  TreeRequest run(const std::string& keys) {
    console.addKeys(keys);
    drawSetupTree(screen);
    return runSetupTree(screen);
  }
  std::string cursorName() {
    const int slot = cellEntry(model, state.cursorRow(), state.cursorColumn);
    return slot ? model.entryNameText(slot) : "";
  }
  bool anyScreenHas(const std::string& text) const {
    for (const std::string& s : console.screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  widgettest::CapturingConsole console;
  OpenedImage opened;
  ImageState& image = opened.state;
  SetupModel& model = opened.model;
  TreeScreenState state;
  TextWindow window{" Setup Screen Structure Tree ", 2, 4, 78, 22, 1, 15, 15};
  TreeScreen screen{model, state, {window, recordStatusLine}};
};

// Right to the first member, Down to the next, + gives it and its subtree
// "show only" in the grid and in the item's flags; Esc leaves.
TEST_F(TreeScreenAlone, WalkAndStatusChangeThenEsc) {
  const TreeRequest r = run(std::string(keyseq::Right) + keyseq::Down + "+" + keyseq::Esc);
  EXPECT_EQ(r.command, TreeCommand::Leave);
  EXPECT_EQ(state.cursorRow(), 1);
  EXPECT_EQ(state.cursorColumn, 1);
  const int slot = cellEntry(model, 1, 1);
  ASSERT_NE(slot, 0);
  EXPECT_EQ(cellStatus(model, 1, 1), kCellShowOnly);
  EXPECT_TRUE(model.entryFlags(slot) & kItemShowOnly);
  EXPECT_TRUE(image.modified);
  EXPECT_NE(screenDump().find(model.entryNameText(slot).substr(0, 5)), std::string::npos);
  EXPECT_EQ(console.exhaustedReads(), 0);
}

// What the screen cannot do itself it hands back, the key taken whole and
// the position kept for the next run.
TEST_F(TreeScreenAlone, HandsBackWhatTheCallerDoes) {
  struct Case {
    std::string keys;
    TreeCommand command;
    int menuKey;
  };
  const Case cases[] = {
      {functionKey(2), TreeCommand::Save, 0},      {functionKey(4), TreeCommand::SaveAs, 0},
      {functionKey(3), TreeCommand::Reload, 0},    {"x", TreeCommand::Quit, 0},
      {"F", TreeCommand::Menu, kTreeFileMenu},     {"t", TreeCommand::Menu, kTreeToolMenu},
      {functionKey(9, true), TreeCommand::Menu, kTreeHelpMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const TreeRequest r = run(std::string(keyseq::Down) + c.keys);
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.menuKey, c.menuKey);
    EXPECT_EQ(console.keysLeft(), 0u);
    const TreePosition left = state.position();
    EXPECT_NE(left, TreePosition{});  // the Down before it
    EXPECT_EQ(run(keyseq::Esc).command, TreeCommand::Leave);
    EXPECT_EQ(state.position(), left);
    state.setPosition({});
  }
  EXPECT_EQ(console.exhaustedReads(), 0);
}

// A refused move shows its box and changes nothing; the screen goes on.
TEST_F(TreeScreenAlone, ARefusedMoveShowsItsBox) {
  const TreeGrid before = model.grid;
  // Space marks the first main-menu line with its page, Down reaches the
  // next one, Ins would move the page before it.
  const TreeRequest r = run(std::string(" ") + keyseq::Down + keyseq::Ins + keyseq::Enter + keyseq::Esc);
  EXPECT_EQ(r.command, TreeCommand::Leave);
  EXPECT_TRUE(anyScreenHas("!! Main menu entries can't be moved !!"));
  for (auto& row : model.grid.cells)
    for (GridCell& cell : row) cell.mark = 0;
  EXPECT_TRUE(model.grid.cells == before.cells);
  EXPECT_EQ(console.exhaustedReads(), 0);
}

}  // namespace
