// One picture per widget: the 80 x 25 screen while the widget is shown,
// compared with the text kept in tests/tui/pictures/<name>.txt.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tui/help_viewer.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"
#include "tui/progress.h"
#include "widget_support.h"

namespace {

using widgettest::WidgetTest;
namespace ks = keyseq;

// Widgets driven by direct calls are pictured with screenDump() while still open. Those that read
// keys themselves return only after the last key, so their picture comes from the screens the
// console recorded at each read.
class WidgetPictures : public WidgetTest {
 protected:
  // The screen as a key is first read (the widget waiting for the user).
  std::string firstWaitingScreen() {
    // EXPECT_FALSE reports the failure but does not return, so the next line still has to avoid
    // front() on an empty list.
    EXPECT_FALSE(console.screens.empty());
    return console.screens.empty() ? std::string() : console.screens.front();
  }
};

TEST_F(WidgetPictures, PullDownMenu) {
  PullDownMenu menu(" BIOS OPTION ", 32, 12, 49, 15, 7, 0, 0, 0, 1, 15);
  menu.setItems("BIOS ~Timing   \\~BIOS Option   ");
  menu.open(0);
  menu.handleKey(kScanDown);
  widgettest::expectPicture("pulldown", screenDump());
}

TEST_F(WidgetPictures, ListMenu) {
  ListMenu list("LOAD", 10, 4, 70, 22, 1, 15, 15);
  std::string items;
  for (int i = 1; i <= 30; ++i) {
    // The separator goes between names only, so no empty item follows the last one.
    if (i > 1) items += '\x01';
    items += "IMAGE" + std::to_string(i) + ".BIN";
  }
  list.setItems(items);
  list.open(0);
  // Twenty moves are more than the 17 rows between the box edges at 4 and 22, so the picture
  // covers a list longer than its window.
  for (int i = 0; i < 20; ++i) list.handleKey(kScanDown);
  widgettest::expectPicture("list", screenDump());
}

TEST_F(WidgetPictures, InputBox) {
  InputBox box("Update", 20, 10, 50, 12, 3, 0, 0, 7, 0, "BIOS text: ", 10, "ABC");
  box.open(0);
  // The key is queued before edit(), which reads until a key ends it; the picture is from before
  // Esc takes effect.
  keys(ks::Esc);
  box.edit();
  widgettest::expectPicture("input", firstWaitingScreen());
}

TEST_F(WidgetPictures, ScrollingInputBox) {
  ScrollingInputBox box("Change Working Directory", 6, 11, 75, 13, 7, 0, 4, 0, 7, "", 66, 79,
                        "/home/user/retro/boards/socket7/tovak-6.0/images/originals/backup/");
  box.open(0);
  keys(ks::Esc);
  box.edit();
  widgettest::expectPicture("scrolling", firstWaitingScreen());
}

TEST_F(WidgetPictures, MessageDialog) {
  keys("n");
  MessageDialog::show("QUIT", "Quit ? (Y/N)", 89);
  widgettest::expectPicture("message", firstWaitingScreen());
}

TEST_F(WidgetPictures, ProgressBox) {
  ProgressBox box("LOADING", 18, 11, 63, 13, 1, 15, 14, 15, "Please wait to load BIOS... ", 500);
  box.open(0);
  // At 500 calls a frame, 3500 calls end exactly on frame 7, the one with eight stars between
  // slashes.
  for (int i = 0; i < 3500; ++i) box.step();
  widgettest::expectPicture("progress", screenDump());
}

TEST_F(WidgetPictures, StatusBox) {
  StatusBox box("SAVE", 25, 11, 55, 13, 7, 0, 4, "Saving BIOS, please wait..");
  box.open();
  widgettest::expectPicture("status", screenDump());
}

TEST_F(WidgetPictures, HelpViewer) {
  keys(std::string(ks::PgDn) + ks::Esc);
  showHelpContent();
  // One screen is kept per code read, and PgDn is two codes (224 81): screens 0 and 1 precede its
  // halves, and screen 2 is the one waiting for Esc.
  ASSERT_GE(console.screens.size(), 3u);
  widgettest::expectPicture("help", console.screens[2]);  // after PgDn
}

TEST_F(WidgetPictures, AboutBox) {
  keys(" ");
  showAboutBox();
  widgettest::expectPicture("about", firstWaitingScreen());
}

}  // namespace
