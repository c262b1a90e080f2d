// The sample image's setup structure: worth browsing, and loaded whole.
#include <gtest/gtest.h>

#include <set>

#include "sample_recipe.h"
#include "tree_support.h"

namespace {

using namespace treetest;

class SampleTreeTest : public TreeTest {};

TEST_F(SampleTreeTest, StructureIsRichAndLoadsWhole) {
  load(sampleImageSpec());
  EXPECT_GE(facts.pages.size(), 6u);
  EXPECT_GE(facts.items.size(), 60u);
  // Every item of the recipe is an entry, and every main-menu line.
  EXPECT_EQ(image().entryCount - 1, int(facts.items.size() + facts.mainMenu.size()));
  EXPECT_GE(image().levelCount, 4);  // main menu, and groups three levels below it
  int numeric = 0, showOnly = 0, disabled = 0, multiLanguage = 0;
  std::set<size_t> valueCounts;
  for (const SetupItemFacts& i : facts.items) {
    numeric += (i.flags & kItemNumeric) != 0;
    showOnly += (i.flags & kItemShowOnly) != 0;
    disabled += (i.flags & kItemDisabled) != 0;
    multiLanguage += i.multiLanguage;
    valueCounts.insert(i.valueNames.size());
  }
  EXPECT_GE(numeric, 3);
  EXPECT_GE(showOnly, 3);
  EXPECT_GE(disabled, 2);
  EXPECT_GE(multiLanguage, 5);
  for (size_t n = 2; n <= 8; ++n) EXPECT_TRUE(valueCounts.count(n)) << n;
  // The multi-language names are read from the string module.
  EXPECT_NE(slotOf("Power Management Setup"), 0);
  EXPECT_NE(slotOf("Wake Up by PCI Card"), 0);
  runTree("");
  // The tree as a user first sees it: the first page, the first group
  // open in its columns.
  EXPECT_EQ(screenRow(kTreeFirstLine).substr(3, 27), "Standard CMO***Date (mm:dd:");
  EXPECT_EQ(rowOfEntry(model(), slotOf("Removable Device 2")), 22);
  EXPECT_EQ(columnOfEntry(model(), slotOf("Removable Device 2")), 4);
}

}  // namespace
