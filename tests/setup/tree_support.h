// Shared pieces of the tree screen tests: a fixture that opens a builder
// image of its own (or takes a hand-made structure) and runs the tree screen
// over it on a headless console, the shell's tree entry over the session for
// the tests of the shell's part, and readers of the tree as drawn.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../image/opened_image.h"
#include "../tui/widget_support.h"
#include "image/load.h"
#include "shell/load_flow.h"
#include "image_builder.h"
#include "image/setup_model.h"
#include "setup/tree_keys.h"
#include "setup/tree_view.h"
#include "setup_fixture.h"
#include "shell/actions.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "shell/static_windows.h"
#include "oracles.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace treetest {

const std::string kEsc = keyseq::Esc;
const std::string kEnter = keyseq::Enter;
const std::string kUp = keyseq::Up, kDown = keyseq::Down, kLeft = keyseq::Left, kRight = keyseq::Right;
const std::string kHome = keyseq::Home, kEnd = keyseq::End, kPgUp = keyseq::PgUp, kPgDn = keyseq::PgDn;
const std::string kDel = keyseq::Del;
const std::string kAltRight = std::string(1, '\0') + char(157);


class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    initVideo();
    setConsoleBackend(&console);
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    drawMainScreen();  // also gives the pull-down menus their items
  }
  void TearDown() override {
    leaveTree();
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }

  // Writes IMG.BIN from the recipe and opens it: an image state and a setup
  // model of the test's own, handed to the screen.
  void load(const ImageSpec& recipe = ImageSpec{}) {
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    reload();
  }
  // A fresh open of the image file as it is now (after a save).
  void reload() {
    opened = openedimage::openImage(dir.path(), "IMG.BIN");
    ASSERT_EQ(opened->loaded.refusal, LoadRefusal::None);
    inShell = false;
    image_ = &opened->state;
    model_ = &opened->model;
    ownTree = TreeScreenState{};
    ownTree.reloaded = true;
    screen_.emplace(model(), tree(), TreeScreenContext{SetupTreeWindow, showStatusLine});
  }
  // The screen over a hand-made structure.
  void use(SetupFixture& f) {
    inShell = false;
    image_ = &f.state;
    model_ = &f.model;
    ownTree = TreeScreenState{};
    screen_.emplace(model(), tree(), TreeScreenContext{SetupTreeWindow, showStatusLine});
  }
  // For the tests of the shell's tree entry (its menus, F2, F3): IMG.BIN
  // written and loaded into the shell's session, as a reload does.
  void loadIntoSession(const ImageSpec& recipe = ImageSpec{}) {
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    reloadIntoSession();
  }
  // A fresh load of the image file into the session.
  void reloadIntoSession() {
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    inShell = true;
    image_ = &session;
    model_ = &setupModel;
    screen_.emplace(model(), tree(), TreeScreenContext{SetupTreeWindow, showStatusLine});
    session.imageFileName = dir.file("IMG.BIN");
    treeScreen.reloaded = true;
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
  }

  // The state the screen runs on.
  ImageState& image() { return *image_; }
  SetupModel& model() { return *model_; }
  TreeScreenState& tree() { return inShell ? treeScreen : ownTree; }
  // The screen over that state, in the shell's tree window.
  TreeScreen& screen() { return *screen_; }

  // The tree screen drawn and run with the keys given until Esc (added
  // here) or another request, which is returned.
  TreeRequest runTree(const std::string& keys, bool addEsc = true) {
    console.addKeys(addEsc ? keys + kEsc : keys);
    drawSetupTree(screen());
    screen().showTreeStatusLine();
    return runSetupTree(screen());
  }
  // The tree entered as the main loop enters it, over the session: the
  // shell's result (-1 back to the main screen).
  int enterTreeInShell(const std::string& keys, bool addEsc = true) {
    console.addKeys(addEsc ? keys + kEsc : keys);
    return enterSetupTree();
  }
  // Leaves the tree as the main loop does after Esc.
  void leaveTree() {
    SetupTreeWindow.close();
    SetupTreeWindow.closed = 0;
  }
  std::string screenWhileKey(size_t i) const { return i < console.screens.size() ? console.screens[i] : ""; }
  bool anyScreenHas(const std::string& text) const {
    for (const std::string& s : console.screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  // Slot of the entry named so, 0 when none.
  int slotOf(const std::string& name) { return slotNamed(model(), name); }
  // The name under the cursor.
  std::string cursorName() {
    const int slot = cellEntry(model(), tree().cursorRow(), tree().cursorColumn);
    return slot ? model().entryNameText(slot) : "";
  }
  std::vector<std::string> grid() { return gridText(model()); }

  // A module of the saved image, unpacked by lhasa.
  std::vector<uint8_t> savedModule(uint16_t type) {
    const std::vector<uint8_t> img = readFileBytes(dir.file("IMG.BIN"));
    const WalkedChain chain = walkChain(img, facts.chainStart);
    const ChainModule* m = findType(chain.modules, type);
    std::vector<uint8_t> content;
    EXPECT_NE(m, nullptr) << std::hex << type;
    if (m) {
      EXPECT_TRUE(lhasaUnpack(img, m->offset, scratch.path(), content)) << std::hex << type;
    }
    return content;
  }

  std::string savedCwd = currentDir();
  TempDir dir;
  TempDir scratch;  // for lhasa
  widgettest::CapturingConsole console;
  ImageFacts facts;
  std::unique_ptr<openedimage::Opened> opened;  // the image load() opened

 private:
  bool inShell = false;
  ImageState* image_ = nullptr;
  SetupModel* model_ = nullptr;
  TreeScreenState ownTree;
  std::optional<TreeScreen> screen_;
};

}  // namespace treetest
