// Grouping moves on a built image, saved through the save pipeline and
// loaded again: the reloaded tree is laid out as the moved one was, and the
// saved item module, unpacked by lhasa, holds the new group words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "grouping_support.h"
#include "image/layout.h"
#include "oracles.h"
#include "shell/load_flow.h"
#include "shell/save_flow.h"
#include "image_builder.h"
#include "setup_fixture.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"

namespace {

using namespace groupingtest;

class GroupingSave : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    initVideo();
    setConsoleBackend(&console);
    resetMarkingState(setupModel);
  }
  void TearDown() override {
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }
  void load() {
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    session.imageFileName = dir.file("IMG.BIN");
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
  }

  std::string savedCwd = std::filesystem::current_path().string();
  TempDir dir, scratch;
  HeadlessConsole console;
  ImageFacts facts;
};

uint16_t groupWordIn(const std::vector<uint8_t>& store, uint16_t record) {
  return ByteView(store).u16or(size_t(record) + SetupItemRecord::kGroupWord, 0);
}

TEST_F(GroupingSave, MovesSurviveASaveAndAFreshLoad) {
  NEED_TOOL(Tool::Lhasa);
  struct Case {
    const char* what;
    std::vector<std::string> marks;
    std::function<bool()> operation;
    std::vector<std::string> moved;  // entries whose parent group changes
  };
  const Case cases[] = {
      {"a group of five levels", {"Boot Sequence"}, [] { return insertBefore("Video"); }, {"Boot Sequence"}},
      {"two items of another group",
       {"Drive A", "Halt On"},
       [] { return insertBefore("ACPI Function"); },
       {"Drive A", "Halt On"}},
      {"a new group",
       {"DRAM Timing By SPD", "Video BIOS Cacheable"},
       [] { return groupUnder("USB Controller"); },
       {"DRAM Timing By SPD", "Video BIOS Cacheable"}},
  };
  for (GroupLayout layout : {GroupLayout::Narrow, GroupLayout::Wide}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (layout == GroupLayout::Wide ? " (wide)" : " (narrow)"));
      ImageSpec recipe;
      recipe.groups = layout;
      ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
      load();
      ASSERT_FALSE(session.itemStoreShared);
      const std::vector<std::string> original = gridText();
      std::vector<Fields> before;
      for (const std::string& name : c.moved) before.push_back(fieldsOf(name));
      resetMarkingState(setupModel);
      for (const std::string& name : c.marks) ASSERT_TRUE(mark(name)) << name;
      ASSERT_TRUE(c.operation());
      const std::vector<std::string> moved = gridText();
      ASSERT_NE(moved, original);
      for (size_t i = 0; i < c.moved.size(); ++i)
        EXPECT_NE(std::get<0>(fieldsOf(c.moved[i])), std::get<0>(before[i])) << c.moved[i];
      const std::vector<uint8_t> store = session.itemStore;

      ASSERT_TRUE(runSavePipeline("").ok);
      const std::vector<uint8_t> saved = readFileBytes(dir.file("IMG.BIN"));
      const auto chain = walkChain(saved, session.moduleChain.chainStart).modules;
      const ChainModule* items = findType(chain, layout::kTypeItems);
      ASSERT_NE(items, nullptr);
      std::vector<uint8_t> content;
      ASSERT_TRUE(lhasaUnpack(saved, items->offset, scratch.path(), content));
      int changed = 0;
      for (const SetupItemFacts& item : facts.items) {
        EXPECT_EQ(groupWordIn(content, item.offset), groupWordIn(store, item.offset)) << item.name;
        changed += groupWordIn(content, item.offset) != groupWordIn(facts.itemStore, item.offset);
      }
      EXPECT_GE(changed, int(c.moved.size()));

      load();
      EXPECT_EQ(gridText(), moved);
    }
  }
}
}  // namespace
