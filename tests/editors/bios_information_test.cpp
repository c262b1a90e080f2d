// The BIOS information display: the texts of the segment, the item amount
// and the used group numbers.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "image/layout.h"
#include "editor_screen.h"

namespace {

using namespace editortest;

class InformationTest : public EditorTest {};

// Column of group number g and its row.
int groupColumn(int g) { return 28 + 3 * ((g - 1) % 14); }
int groupRow(int g) { return 16 + (g - 1) / 14; }

TEST_F(InformationTest, TextsAndItemAmount) {
  load();
  image().messageText = "Edited but not saved";
  keys(" ");
  editortest::Shot s;
  showBiosInformation(model(), kMainScreen);
  ASSERT_EQ(console.shots.size(), 1u);
  s = console.shots[0];
  EXPECT_TRUE(s.has("_BIOS Information_"));
  EXPECT_EQ(s.text(13, 11, 55), "BIOS Version : TovakBIOS v6.00, Synthetic Board Edition");
  EXPECT_EQ(s.text(13, 12, 40), "   BIOS Info : 06/15/2001-SYNTH-TVX6-6A ");
  // The message as stored in the image, not the unsaved edit.
  const std::string stored = std::string(ByteView(before).cstr(layout::kMessageText)).substr(0, 51);
  EXPECT_EQ(s.text(13, 13, 15 + int(stored.size())), "BIOS Message : " + stored);
  EXPECT_EQ(s.text(13, 14, 31), "     BIOS ID : TVX6-SYN-0001-00");
  const std::string amount = std::to_string(image().entryCount);
  EXPECT_EQ(s.text(13, 15, 15 + int(amount.size()) + 1), " Item Amount : " + amount + " ");
  EXPECT_EQ(s.text(13, 16, 14), "  Group Used :");
  EXPECT_EQ(s.attr(28, 11) & 0x0F, 1);
  EXPECT_EQ(s.attr(13, 11) & 0x0F, 7);
  EXPECT_EQ(s.attr(28, 15), 0x71);
  EXPECT_EQ(screenDump().find("_BIOS Information_"), std::string::npos);  // closed on the key
}

TEST_F(InformationTest, TextRunningToTheSegmentEndStopsThere) {
  load();
  // No zero after the BIOS ID up to the end of the segment and in the spare bytes.
  for (size_t i = layout::kBiosIdText; i < image().systemSegment.size(); ++i) image().systemSegment[i] = 'I';
  keys(" ");
  showBiosInformation(model(), kMainScreen);
  EXPECT_EQ(console.shots[0].text(28, 14, 51), std::string(51, 'I'));
}

TEST_F(InformationTest, GroupNumbersAndTheUsedOnes) {
  for (GroupLayout layout : {GroupLayout::Narrow, GroupLayout::Wide}) {
    SCOPED_TRACE(layout == GroupLayout::Wide ? "wide" : "narrow");
    ImageSpec recipe;
    recipe.groups = layout;
    load(recipe);
    const int limit = image().groupLimit;
    ASSERT_EQ(limit, layout == GroupLayout::Wide ? 64 : 32);
    // The groups owned by the image's items, from the builder's facts.
    std::vector<bool> owned(size_t(limit) + 1, false);
    for (const SetupItemFacts& item : facts.items)
      if (item.ownedGroup > 0 && item.ownedGroup <= limit) owned[item.ownedGroup] = true;
    ASSERT_NE(std::count(owned.begin(), owned.end(), true), 0);
    const auto usedBefore = image().groupUsed;
    keys("  ");
    showBiosInformation(model(), kMainScreen);
    const auto usedOnce = image().groupUsed;
    showBiosInformation(model(), kMainScreen);
    EXPECT_EQ(image().groupUsed, usedOnce);  // the second showing takes nothing more
    for (int g = 1; g < limit; ++g)
      EXPECT_EQ(usedOnce[size_t(g)], usedBefore[size_t(g)] || owned[size_t(g)] ? 1 : 0) << g;
    ASSERT_EQ(console.shots.size(), 2u);
    EXPECT_EQ(console.shots[0].rows, console.shots[1].rows);
    for (int y = 16; y <= 20; ++y)
      for (int x = 28; x <= 70; ++x) EXPECT_EQ(console.shots[0].attr(x, y), console.shots[1].attr(x, y)) << x << "," << y;
    const Shot& s = console.shots[0];
    for (int g = 1; g <= limit; ++g) {
      char number[4];
      std::snprintf(number, sizeof number, "%02d", g);
      EXPECT_EQ(s.text(groupColumn(g), groupRow(g), 3), std::string(number) + " ") << g;
      const bool used = g < kMaxGroupNumbers && usedOnce[size_t(g)] == 1;
      EXPECT_EQ(s.attr(groupColumn(g), groupRow(g)), used ? 0x7F : 0x77) << g;
    }
    // 32 numbers end with four places of row 18; 64 fill rows 16 to 20.
    EXPECT_EQ(groupRow(limit), limit == 32 ? 18 : 20);
    EXPECT_EQ(s.text(groupColumn(limit) + 3, groupRow(limit), 3), "   ");
  }
}

}  // namespace
