/*
 * Fills a headless screen with dots, opens, closes, dims and restores text windows on it, and
 * compares the characters and attributes that are left. The screen is shared by all tests, so the
 * fixture resets it before each one. Columns and rows count from 1 in cellAt and attributeAt,
 * while substr counts from 0: substr(9, 11) of a row covers columns 10 to 20.
 */
#include <gtest/gtest.h>

#include "tui/console.h"
#include "tui/headless.h"
#include "tui/window.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    // A window settles its colours from videoBase in its constructor, so this has to be set before
    // a test builds one.
    videoBase = kMonochromeVideoBase;
    fillScreen(2, '.');
  }
};

TEST_F(WindowTest, OpenDrawsFrameTitleAndShadow) {
  TextWindow w(" Box ", 10, 5, 20, 8, 1, 7, 7);
  setTextAttribute(0x0F);
  w.open(0);
  EXPECT_EQ(screenRow(5).substr(9, 11), " _ Box ___ ");
  EXPECT_EQ(screenRow(6).substr(9, 12), "|         |.");
  EXPECT_EQ(screenRow(8).substr(9, 12), "|_________|.");
  EXPECT_EQ(attributeAt(10, 6), 0x0F);  // frame white although 7 was asked
  EXPECT_EQ(attributeAt(12, 5), 0x37);  // title light grey on cyan
  EXPECT_EQ(attributeAt(11, 6), 0x00);  // interior black
  // Shadow: characters stay, colours darken.
  EXPECT_EQ(cellAt(21, 9).ch, '.');
  EXPECT_EQ(attributeAt(21, 9), 0x07);
  EXPECT_EQ(attributeAt(21, 6), 0x07);
  EXPECT_EQ(attributeAt(10, 9), 0x02);  // left of the shadow untouched
}

// The shadow ignores the background and drops the bright bit of the foreground: 0x1C gives 0x0C,
// then 0x04. Plain 7 is the exception and turns into dark grey 8, while 0x02 stays as it is.
TEST_F(WindowTest, ShadowForegroundFollowsTheTextAttribute) {
  const struct {
    int textAttr;
    uint16_t shadow;
  } cases[] = {{0x0F, 0x07}, {0x07, 0x08}, {0x08, 0x00}, {0x02, 0x02}, {0x1C, 0x04}};
  for (const auto& c : cases) {
    resetConsoleGrid();
    TextWindow w("", 10, 5, 20, 8, 0, 15, 15);
    setTextAttribute(c.textAttr);
    w.open(0);
    EXPECT_EQ(attributeAt(15, 9), c.shadow) << std::hex << c.textAttr;
    EXPECT_EQ(attributeAt(21, 7), c.shadow) << std::hex << c.textAttr;
  }
}

TEST_F(WindowTest, OpenTwiceThenCloseRestoresTheFirstScreen) {
  const auto before = screenText();
  TextWindow w("", 10, 5, 20, 8, 0, 15, 15);
  w.open(0);
  putStringAt(15, 12, 6, "changed");
  // The second open must keep the screen saved by the first. If it saved again, close would bring
  // back the box with "changed" in it instead of the dots.
  w.open(0);
  w.close();
  EXPECT_EQ(screenText(), before);
}

TEST_F(WindowTest, CloseWithoutOpenChangesNothing) {
  const auto before = screenText();
  TextWindow w("", 10, 5, 20, 8, 0, 15, 15);
  w.close();
  EXPECT_EQ(screenText(), before);
  EXPECT_EQ(w.closed, 0);
}

TEST_F(WindowTest, ReopenAfterCloseDrawsOnlyWhenAsked) {
  TextWindow w("", 10, 5, 20, 8, 0, 15, 15);
  w.open(0);
  w.close();
  const auto before = screenText();
  w.open(0);  // saved again, nothing drawn
  EXPECT_EQ(screenText(), before);
  EXPECT_EQ(w.screenSaved, 1);
  EXPECT_EQ(w.active, 1);
  EXPECT_EQ(w.closed, 1);
  w.close();
  // The argument 1 forces the frame to be drawn although the window has been closed before.
  w.open(1);
  EXPECT_EQ(cellAt(10, 6).ch, '|');
}

TEST_F(WindowTest, LongTitleRunsPastTheFrameButStopsBeforeColumn79) {
  TextWindow w("A title much longer than the window itself is wide, going on and on", 60, 5,
               66, 8, 0, 15, 15);
  w.open(0);
  // The title starts two columns right of the frame's left edge, at 62, so 17 of its characters
  // fit up to column 78.
  EXPECT_EQ(cellAt(62, 5).ch, 'A');
  EXPECT_NE(cellAt(78, 5).ch, '.');
  EXPECT_EQ(cellAt(79, 5).ch, '.');
}

TEST_F(WindowTest, DeactivateDimsAndReactivateRestores) {
  TextWindow w(" T ", 10, 5, 20, 8, 0, 15, 15);
  w.open(0);
  w.deactivate();
  // Dimming clears the bright bit, 0x0F to 0x07 on the frame and 0x3F to 0x37 on the title.
  EXPECT_EQ(attributeAt(10, 6), 0x07);
  EXPECT_EQ(attributeAt(12, 5), 0x37);
  const auto dimmed = screenText();
  TextWindow dialog("", 5, 3, 30, 12, 0, 15, 15);
  dialog.open(0);
  putStringAt(15, 6, 4, "dialog text");
  putStringAt(15, 1, 25, "status");
  // The dialog is still open here: reactivate has to wipe it by putting back the window's own
  // snapshot.
  w.reactivate();
  auto now = screenText();
  for (int y = 0; y < 24; ++y) EXPECT_EQ(now[y].substr(0, 79), dimmed[y].substr(0, 79)) << y + 1;
  EXPECT_EQ(now[24].substr(0, 6), "status");  // row 25 is not part of the snapshot
  EXPECT_EQ(attributeAt(10, 6), 0x0F);
  EXPECT_EQ(attributeAt(12, 5), 0x3F);
}

TEST_F(WindowTest, ColoursKeptOnlyBeforeVideoSetUp) {
  // The fixture has already set videoBase, so it goes back to 0 for the first window only.
  videoBase = 0;
  TextWindow early("", 1, 1, 5, 5, 1, 15, 14);
  videoBase = kMonochromeVideoBase;
  TextWindow late("", 1, 1, 5, 5, 1, 15, 14);
  EXPECT_EQ(early.background, 1);
  EXPECT_EQ(early.textColour, 14);
  EXPECT_EQ(late.background, 0);
  EXPECT_EQ(late.textColour, 15);
}

}  // namespace
