// Shared pieces of the tree screen tests: a fixture that loads a builder
// image (or a hand-made structure) and runs the tree screen on a headless
// console, and readers of the tree as drawn.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "../tui/widget_support.h"
#include "image/load.h"
#include "shell/load_flow.h"
#include "image_builder.h"
#include "image/setup_model.h"
#include "setup/tree_view.h"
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


// The tree screen over the session, as the main loop hands it over.
inline TreeScreen& sessionTree() {
  static TreeScreen screen{setupModel, treeScreen, {SetupTreeWindow, showStatusLine}};
  return screen;
}

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    initVideo();
    setConsoleBackend(&console);
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    treeScreen = TreeScreenState{};
    drawMainScreen();  // also gives the pull-down menus their items
  }
  void TearDown() override {
    SetupTreeWindow.close();
    SetupTreeWindow.closed = 0;
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }

  // Writes IMG.BIN from the recipe and loads it as a reload does.
  void load(const ImageSpec& recipe = ImageSpec{}) {
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    session.imageFileName = dir.file("IMG.BIN");
    treeScreen.reloaded = true;
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
  }
  // A fresh load of the image file as it is now (after a save).
  void reload() {
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    session.imageFileName = dir.file("IMG.BIN");
    treeScreen.reloaded = true;
    loadImage();
  }

  // The tree screen as the main loop enters it, with the keys given; the
  // screen runs until Esc (added here) or another result.
  int runTree(const std::string& keys, bool addEsc = true) {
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
  static int slotOf(const std::string& name) { return slotNamed(setupModel, name); }
  // The name under the cursor.
  static std::string cursorName() {
    const int slot = cellEntry(setupModel, treeScreen.cursorRow(), treeScreen.cursorColumn);
    return slot ? setupModel.entryNameText(slot) : "";
  }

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
};

}  // namespace treetest
