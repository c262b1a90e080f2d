// The four screens on a real terminal: tarvex6 runs in tmux on the sample
// image, each screen opens from its main-list entry and its TOOL menu item
// and shows the image's values, and the changes made there are in the image
// after F2.
#include <gtest/gtest.h>

#include <string>

#include "../image/save_check.h"
#include "image/layout.h"
#include "image_builder.h"
#include "sample_recipe.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

TEST(EditorsTmux, EachScreenOpensShowsTheImageAndItsChangeIsSaved) {
  NEED_TOOL(Tool::Tmux);
  NEED_TOOL(Tool::Lhasa);
  TempDir dir;
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  const std::vector<uint8_t> original = readFileBytes(dir.file("SAMPLE.BIN"));
  ASSERT_EQ(original.size(), 0x80000u);

  // The sample's message is longer than the 56 cells of the box: its end shows.
  const std::string message = sampleImageSpec().message;
  ASSERT_GT(message.size(), 56u);
  const std::string messageEnd = message.substr(message.size() - 40);

  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN; echo \"[exit=$?]\"; sleep 60", dir.path()));
  ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  std::string screens;  // every screen seen, for the stand-in check at the end
  auto expectShown = [&](const std::string& text) {
    ASSERT_TRUE(tmux.waitForText(text)) << text << "\n" << tmux.capture();
    screens += tmux.capture();
  };
  auto leave = [&](const std::vector<std::string>& keys, const std::string& title) {
    tmux.sendKeys(keys);
    ASSERT_TRUE(tmux.waitForGone(title)) << title << "\n" << tmux.capture();
  };

  // Entry 1: the message, scrolled to its end; "!" appended.
  tmux.sendKeys({"Down", "Enter"});
  expectShown("_BIOS Message_");
  expectShown(messageEnd);
  tmux.sendText("!");
  expectShown(messageEnd + "!");
  leave({"Enter"}, "_BIOS Message_");

  // Entry 2, the BIOS OPTION sub-menu: the timing table, then the options.
  tmux.sendKeys({"Down", "Enter"});
  expectShown("_ BIOS OPTION _");
  tmux.sendText("t");
  expectShown("_BIOS Timing_");
  expectShown("Refresh rate test factor : 00001000");
  expectShown("FDD motor spin up        : 0012");
  tmux.sendText("9");
  expectShown("Refresh rate test factor : 90001000");
  leave({"Escape"}, "_BIOS Timing_");
  expectShown("_ BIOS OPTION _");
  tmux.sendText("b");
  expectShown("_Change BIOS Options_");
  expectShown("Security Number of Retry  : 03");
  expectShown("Power on delay count      : 01000 (maximum = 65535)");
  expectShown("Customer Specific String  : SYNTH BOARD REV1");
  tmux.sendKeys({"Down"});
  tmux.sendText("+");
  expectShown("Security Number of Retry  : 04");
  leave({"Escape"}, "_Change BIOS Options_");
  leave({"Escape"}, "_ BIOS OPTION _");

  // Entry 6: the information, with the message as stored in the image.
  tmux.sendKeys({"Down", "Down", "Down", "Down", "Enter"});
  expectShown("_BIOS Information_");
  expectShown("BIOS Version : TovakBIOS v6.00, Synthetic Board Edition");
  expectShown("BIOS Message : " + message.substr(0, 30));
  expectShown("     BIOS ID : TVX6-SYN-0001-00");
  EXPECT_EQ(tmux.capture().find("tests!"), std::string::npos);
  leave({"Space"}, "_BIOS Information_");

  // The same four from their TOOL menu items.
  const struct {
    const char* hotKey;
    const char* title;
    std::string shows;
    const char* leaveKey;
  } tools[] = {
      {"m", "_BIOS Message_", messageEnd + "!", "Escape"},
      {"b", "_Change BIOS Options_", "Security Number of Retry  : 04", "Escape"},
      {"t", "_BIOS Timing_", "Refresh rate test factor : 90001000", "Escape"},
      {"f", "_BIOS Information_", "  Group Used :", "Space"},
  };
  for (const auto& t : tools) {
    tmux.sendText("t");
    expectShown("PCI configuration");
    tmux.sendText(t.hotKey);
    expectShown(t.title);
    expectShown(t.shows);
    leave({t.leaveKey}, t.title);
  }
  EXPECT_EQ(screens.find("Not available"), std::string::npos);

  // F2 saves in place and ends.
  tmux.sendKeys({"F2"});
  ASSERT_TRUE(tmux.waitForText("[exit=")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("[exit=0]"), std::string::npos) << tmux.capture();
  const std::vector<uint8_t> saved = readFileBytes(dir.file("SAMPLE.BIN"));
  EXPECT_TRUE(savecheck::sameBytes(readFileBytes(dir.file("BACKUP.BIN")), original));
  const std::vector<uint8_t> system = lhasaSystemModule(saved, 0, dir.path());
  ASSERT_EQ(system.size(), layout::kSystemModuleSize);
  const uint8_t* seg = system.data() + layout::kSystemSegmentStart;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seg + layout::kMessageText)), message + "!");
  EXPECT_EQ(seg[layout::kRetryCount], 4);
  EXPECT_EQ(seg[layout::kTimeoutTableStart + 3], 0x90);
}

}  // namespace
