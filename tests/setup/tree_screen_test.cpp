// The setup tree screen on the headless console: drawing, cursor moves, the
// position history, the member list and the screen's keys.
#include <gtest/gtest.h>

#include "setup/tree_keys.h"
#include "tree_support.h"

namespace {

using namespace treetest;

class TreeScreenTest : public TreeTest {};

TEST_F(TreeScreenTest, Explore) {
  load();
  runTree("");
  std::printf("%s\n", widgettest::pictureText(console.screens.at(0)).c_str());
  std::printf("rows %d levels %d width %d\n", session.rowCount, session.levelCount, session.columnWidth);
}

}  // namespace
