// The grouping keys on the tree screen, headless, on the sample image: Space
// marks a group, Ins moves it, C makes an item the head of a new group; F2 in
// the shell's tree entry saves, and a fresh open lays the tree out as it was
// left.
#include <gtest/gtest.h>

#include "grouping_support.h"
#include "sample_recipe.h"
#include "setup_fixture.h"
#include "tree_support.h"

namespace {

using namespace treetest;

TEST_F(TreeTest, SpaceInsAndCThenF2) {
  load(sampleImageSpec());
  const std::vector<std::string> original = grid();
  ASSERT_EQ(original[2], ".|IDE Primary Master|IDE HDD Auto-Detection");
  ASSERT_EQ(original[9], ".|Video");
  // Space on "IDE Primary Master" (its five members come along), Ins on
  // "Video"; then Space on "Extended Memory" and C on "Halt On".
  const std::string keys = kRight + kDown + kDown + " " + repeatKey(kDown, 3) + keyseq::Ins + repeatKey(kDown, 4) + " " +
                           repeatKey(kUp, 3) + "c";
  runTree(keys);
  leaveTree();
  const std::vector<std::string> moved = grid();
  const std::vector<std::string> expected{
      "Standard CMOS Features|Date (mm:dd:yy)",
      ".|Time (hh:mm:ss)",
      ".|Drive A",
      ".|Drive B",
      ".|IDE Primary Master|IDE HDD Auto-Detection",
      ".|.|Access Mode",
      ".|.|Cylinder",
      ".|.|Head",
      ".|.|Sector",
      ".|Video",
      ".|Halt On|Extended Memory",
      ".|XXXXX",
      ".|Base Memory",
  };
  ASSERT_GE(moved.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(moved.begin(), moved.begin() + long(expected.size())), expected);
  EXPECT_EQ(std::vector<std::string>(moved.begin() + long(expected.size()), moved.end()),
            std::vector<std::string>(original.begin() + long(expected.size()) + 1, original.end()));
  EXPECT_EQ(console.exhaustedReads(), 0);

  // The same keys and F2 (which ends the program), then a fresh load.
  loadIntoSession(sampleImageSpec());
  EXPECT_EXIT(enterTreeInShell(keys + functionKey(2), false), ::testing::ExitedWithCode(0), "");
  reload();
  EXPECT_EQ(grid(), moved);
}

}  // namespace
