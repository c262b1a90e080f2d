// Grouping moves on a built image of the test's own, saved by the save's own
// path and opened again: the reloaded tree is laid out as the moved one was, and the
// saved item module, unpacked by lhasa, holds the new group words.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../image/opened_image.h"
#include "grouping_support.h"
#include "image/layout.h"
#include "oracles.h"
#include "image_builder.h"
#include "setup_fixture.h"
#include "test_support.h"

namespace {

using namespace groupingtest;

class GroupingSave : public ::testing::Test {
 protected:
  // Opens IMG.BIN as the editor does.
  void load() {
    opened = openedimage::openImage(dir.path(), "IMG.BIN");
    ASSERT_EQ(opened->loaded.refusal, LoadRefusal::None);
  }
  SetupModel& model() { return opened->model; }

  TempDir dir, scratch;
  ImageFacts facts;
  std::unique_ptr<openedimage::Opened> opened;
};

// The record offset is the same in the builder's store, the session's store and the unpacked
// module, so one offset serves to compare all three.
uint16_t groupWordIn(const std::vector<uint8_t>& store, uint16_t record) {
  return ByteView(store).u16or(size_t(record) + SetupItemRecord::kGroupWord, 0);
}

TEST_F(GroupingSave, MovesSurviveASaveAndAFreshLoad) {
  NEED_TOOL(Tool::Lhasa);
  struct Case {
    const char* what;
    std::vector<std::string> marks;
    std::function<bool(SetupModel&)> operation;
    std::vector<std::string> moved;  // entries whose parent group changes
  };
  const Case cases[] = {
      {"a group of five levels",
       {"Boot Sequence"},
       [](SetupModel& m) { return insertBefore(m, "Video"); },
       {"Boot Sequence"}},
      {"two items of another group",
       {"Drive A", "Halt On"},
       [](SetupModel& m) { return insertBefore(m, "ACPI Function"); },
       {"Drive A", "Halt On"}},
      {"a new group",
       {"DRAM Timing By SPD", "Video BIOS Cacheable"},
       [](SetupModel& m) { return groupUnder(m, "USB Controller"); },
       {"DRAM Timing By SPD", "Video BIOS Cacheable"}},
  };
  for (GroupLayout layout : {GroupLayout::Narrow, GroupLayout::Wide}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (layout == GroupLayout::Wide ? " (wide)" : " (narrow)"));
      ImageSpec recipe;
      recipe.groups = layout;
      ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
      load();
      ASSERT_FALSE(opened->state.itemStoreShared);
      const std::vector<std::string> original = gridText(model());
      std::vector<Fields> before;
      for (const std::string& name : c.moved) before.push_back(fieldsOf(model(), name));
      for (const std::string& name : c.marks) ASSERT_TRUE(mark(model(), name)) << name;
      ASSERT_TRUE(c.operation(model()));
      const std::vector<std::string> moved = gridText(model());
      ASSERT_NE(moved, original);
      for (size_t i = 0; i < c.moved.size(); ++i)
        EXPECT_NE(std::get<0>(fieldsOf(model(), c.moved[i])), std::get<0>(before[i])) << c.moved[i];
      const std::vector<uint8_t> store = opened->state.itemStore;

      ASSERT_TRUE(openedimage::save(*opened).ok);
      const std::vector<uint8_t> saved = readFileBytes(dir.file("IMG.BIN"));
      const auto chain = walkChain(saved, opened->state.moduleChain.chainStart).modules;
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
      EXPECT_EQ(gridText(model()), moved);
    }
  }
}
}  // namespace
