// Edits made on the tree screen and saved with F2 from it: the saved image
// (its system, item and string modules unpacked with lhasa) holds each
// change, and a fresh load shows the tree the same way.
#include <gtest/gtest.h>

#include <functional>

#include "../image/save_check.h"
#include "oracles.h"
#include "base/byte_view.h"
#include "setup/item_editing.h"
#include "tree_support.h"
#include "shell/file_dialog.h"

namespace {

using namespace treetest;
using namespace savecheck;

class TreeSaveTest : public TreeTest {
 protected:
  const SetupItemFacts& item(const std::string& name) const {
    for (const SetupItemFacts& i : facts.items)
      if (i.name == name) return i;
    ADD_FAILURE() << "no item " << name;
    return facts.items.front();
  }
  // The word at offset `at` of the F000 segment as loaded (the builder's facts).
  uint16_t segmentWord(size_t at) const { return ByteView(facts.systemSegment).u16or(at, 0); }
  static std::string textAt(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
    return at + n <= bytes.size() ? std::string(bytes.begin() + long(at), bytes.begin() + long(at + n)) : "";
  }
};

TEST_F(TreeSaveTest, EachChangeKindSurvivesSaveAndLoad) {
  NEED_TOOL(Tool::Lhasa);
  const std::string f2 = functionKey(2);
  const std::string toVideo = kRight + kRight, toHaltOn = repeatKey(kRight, 5);
  struct Case {
    const char* what;
    std::string keys;
    std::function<void()> checkSaved;  // on the unpacked modules
    std::function<void()> checkLoaded;  // on the reloaded session
  } cases[] = {
      {"rename", toVideo + "e" + std::string(5, '\b') + "VGA" + kEnter,
       [&] {
         // The name text in the F000 segment of the system module.
         const auto sys = savedModule(0x5000);
         const size_t at = 0x10000 + segmentWord(item("Video").offset + 2);
         EXPECT_EQ(textAt(sys, at, 6), std::string("VGA  \0", 6));
       },
       [&] {
         enterTreeInShell("");
         EXPECT_EQ(screenRow(kTreeFirstLine + 1).substr(18, 6), "VGA   ");
         EXPECT_EQ(slotOf("Video"), 0);
       }},
      {"value name", toHaltOn + "v" + kEnter + kDown + kEnter + std::string(10, '\b') + "Never" + kEnter + kEsc + kEsc,
       [&] {
         const auto sys = savedModule(0x5000);
         const size_t at = 0x10000 + segmentWord(item("Halt On").offset + 11);
         EXPECT_EQ(textAt(sys, at, 21), std::string("All Errors\0Never    \0", 21));
       },
       [&] {
         std::string text;
         ASSERT_TRUE(valueNameText(setupModel, slotOf("Halt On"), 1, text));
         EXPECT_EQ(text, "Never    ");
       }},
      {"default", toHaltOn + "v+" + kEsc,
       [&] {
         const auto items = savedModule(0x40B5);
         const uint16_t mask = ByteView(items).u16or(item("Halt On").offset + 6, 0);
         int shift = 0;
         while (mask && !(mask & (1u << shift))) ++shift;
         EXPECT_EQ(ByteView(items).u16or(item("Halt On").offset + 19, 0), 2 << shift);
       },
       [&] { EXPECT_EQ(setupModel.biosDefaultValue(slotOf("Halt On")), 2); }},
      {"status", toVideo + "+",
       [&] {
         const auto items = savedModule(0x40B5);
         EXPECT_EQ(ByteView(items).u16or(item("Video").offset, 0) & 0x000C, 0x0004);
       },
       [&] {
         CellInfo c;
         ASSERT_TRUE(findCell(setupModel, slotOf("Video"), c));
         EXPECT_EQ(c.status, kCellShowOnly);
       }},
      {"gap", toVideo + kEnter + repeatKey(kDown, 4) + " " + kEsc,
       [&] {
         const auto items = savedModule(0x40B5);
         EXPECT_EQ(ByteView(items).u16or(item("Video").offset, 0) & kItemGap, kItemGap);
       },
       [&] {
         EXPECT_EQ(setupModel.entryFlags(slotOf("Video")) & kItemGap, kItemGap);
         // The dialog shows it ticked.
         const CellInfo c = [&] {
           CellInfo i;
           findCell(setupModel, slotOf("Video"), i);
           return i;
         }();
         console.screens.clear();
         console.addKeys(kEsc);
         editItemStructure(screen(), slotOf("Video"), c.status, c.row, c.column, "Video");
         EXPECT_TRUE(anyScreenHas("[X] Gap"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    loadIntoSession();
    treeScreen = TreeScreenState{};
    EXPECT_EXIT(enterTreeInShell(c.keys + f2, false), ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(fileExists(dir.file("BACKUP.BIN")));
    c.checkSaved();
    reloadIntoSession();
    c.checkLoaded();
    leaveTree();
  }
}

TEST_F(TreeSaveTest, SaveThatDoesNotFitKeepsTheTreeAndTheEdits) {
  // A 128 KB image with no room behind its modules and a message that does
  // not compress: F2 and F4 report the overflow, and the tree goes on.
  loadIntoSession(tightSpec());
  session.messageText = "Qz7#kP0vX!m2@Lr9%Tb4^Wn6&Yc1*Hd8(Jf3)Gs5_Ua0+Ie2=Ok4~Pl6<Xm8>Zn1?Bo3|Cq5{Dr7}Et9";
  const std::vector<uint8_t> before = readFileBytes(dir.file("IMG.BIN"));
  const std::string newName = std::string(12, '\b') + "NEW.BIN" + kEnter;
  const int r = enterTreeInShell(kRight + "+" + functionKey(2) + kEnter + functionKey(4) + newName + kEnter + kDown);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(anyScreenHas("!! BIOS overflow by large code !!"));
  EXPECT_EQ(readFileBytes(dir.file("IMG.BIN")), before);
  EXPECT_FALSE(fileExists(dir.file("NEW.BIN")));
  // The edit made before is still there, and the cursor still moves.
  EXPECT_TRUE(session.modified);
  EXPECT_EQ(treeScreen.cursorRow(), 1);
  EXPECT_EQ(screenRow(25).substr(1, 4), "\x18\x19\x1A\x1B");
}

}  // namespace
