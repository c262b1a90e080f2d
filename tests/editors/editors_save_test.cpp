// Each editor end to end: reached from the main screen, a batch of keys, F2;
// the saved image's system module, unpacked by lhasa, holds the new bytes
// and no other change.
#include <gtest/gtest.h>

#include "../image/save_check.h"
#include "editor_fixture.h"
#include "image/layout.h"
#include "shell/load_flow.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "shell/static_windows.h"

namespace {

using namespace editortest;
namespace ks = keyseq;

class EditorSaveTest : public EditorTest {
 protected:
  // The base SetUp must run first, because it starts the headless session that the main screen is
  // then drawn on.
  void SetUp() override {
    EditorTest::SetUp();
    showLoadedMainScreen();
  }
  // The menus, list and panel are globals that outlive the test, so they are closed while the
  // console backend is still installed.
  void TearDown() override {
    for (PullDownMenu* m : {&FileMenu, &ToolMenu, &HelpMenu}) m->close();
    MainList.close();
    RightPanel.close();
    EditorTest::TearDown();
  }
};

TEST_F(EditorSaveTest, ChangesReachTheSavedImage) {
  NEED_TOOL(Tool::Lhasa);
  const std::string f2 = functionKey(2), esc = ks::Esc, enter = ks::Enter, down = ks::Down;
  const std::string message = ImageSpec{}.message;
  struct Case {
    const char* name;
    bool dateOption;
    std::string keys;
    std::vector<Byte> after;
  } cases[] = {
      {"message from entry 1", false, down + enter + "!" + enter + f2,
       {{layout::kMessageLengthCode, uint8_t(2 * message.size())},
        {layout::kMessageText + message.size(), '!'},
        {layout::kMessageText + message.size() + 1, 0}}},
      {"options from the TOOL menu", false, "tb" + down + "+" + esc + f2, {{layout::kRetryCount, 4}}},
      {"timing from the BIOS OPTION sub-menu", false, down + down + enter + "t" + "9" + esc + esc + f2,
       {{layout::kTimeoutTableStart + 3, 0x90}}},
      {"the month with -d, from the sub-menu", true, down + down + enter + "b" + repeatKey(down, 11) + "+" + esc + esc + f2,
       {{layout::kDateText + 1, '7'}, {layout::kShortDate + 1, '7'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    resetSessionForTest(savedCwd + "/", fresh.path() + "/");
    session.dateOption = c.dateOption;
    ASSERT_TRUE(writeImageFile(fresh.file("IMG.BIN"), imageSpecForSize(0x40000), &facts));
    const std::vector<uint8_t> original = readFileBytes(fresh.file("IMG.BIN"));
    session.imageFileName = fresh.file("IMG.BIN");
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
    MainList.showBar(0);
    keys(c.keys);
    EXPECT_EXIT(runMainLoop(), ::testing::ExitedWithCode(0), "");
    while (console.keysLeft() > 0) readKey();

    const std::vector<uint8_t> saved = readFileBytes(fresh.file("IMG.BIN"));
    const std::vector<uint8_t> system = lhasaSystemModule(saved, session.moduleChain.chainStart, fresh.path());
    ASSERT_EQ(system.size(), layout::kSystemModuleSize);
    std::vector<uint8_t> expected = facts.systemModule;
    for (const Byte& b : c.after) expected[layout::kSystemSegmentStart + b.at] = b.value;
    EXPECT_TRUE(savecheck::sameBytes(system, expected));
    EXPECT_TRUE(savecheck::sameBytes(readFileBytes(fresh.file("BACKUP.BIN")), original));
  }
}

}  // namespace
