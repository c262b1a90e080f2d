// The register screens on a real terminal: tarvex6 runs in tmux on the
// sample image, each screen opens from its menu entry and shows the image's
// table, and a change made in the bit editor and in the Cyrix editor is in
// the image after F2.
#include <gtest/gtest.h>

#include <string>

#include "image/layout.h"
#include "image_builder.h"
#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

TEST(RegistersTmux, ScreensOpenFromTheirMenusAndChangesAreSaved) {
  NEED_TOOL(Tool::Tmux);
  NEED_TOOL(Tool::Lhasa);
  TempDir dir;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("SAMPLE.BIN"), ImageSpec{}, &facts));

  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN; echo \"[exit=$?]\"; sleep 60",
                         dir.path()));
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();

  // Entry 3, the Chipset/OEM sub-menu, and its four items.
  tmux.sendKeys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_ Chipset/OEM _")) << tmux.capture();
  const struct {
    const char* key;
    const char* title;
    const char* shows;
  } chipset[] = {
      {"r", "_Register Default", "INDEX 50       51"},
      {"a", "_Auto Table", "SDRAM"},
      {"p", "_PM Table", "INDEX 40       41"},
      {"c", "_PCI slots interrupt routing", "PCI Slot 03 : 3D"},
  };
  for (const auto& s : chipset) {
    tmux.sendText(s.key);
    ASSERT_TRUE(tmux.waitForText(s.title)) << s.title << "\n" << tmux.capture();
    ASSERT_TRUE(tmux.waitForText(s.shows)) << s.title << "\n" << tmux.capture();
    // In the register defaults, Enter sets bit 7 of entry 0 (0x5A).
    if (std::string(s.key) == "r") {
      tmux.sendKeys({"Enter"});
      ASSERT_TRUE(tmux.waitForText("DATA 11011010")) << tmux.capture();
    }
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone(s.title)) << s.title << "\n" << tmux.capture();
  }
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_ Chipset/OEM _")) << tmux.capture();

  // Entry 4, the CPU sub-menu, Cyrix CPU: "7E" into the first value.
  tmux.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_ CPU _")) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText(" DATA      00   11   22")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("6x86 MII"), std::string::npos) << tmux.capture();
  tmux.sendText("7E");
  ASSERT_TRUE(tmux.waitForText(" DATA      7E   11   22")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_Cyrix CPU")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_ CPU _")) << tmux.capture();

  // F2 saves in place and ends the program.
  tmux.sendKeys({"F2"});
  ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();

  const std::vector<uint8_t> image = readFileBytes(dir.file("SAMPLE.BIN"));
  const std::vector<uint8_t> module = lhasaSystemModule(image, facts.chainStart, dir.path());
  ASSERT_EQ(module.size(), layout::kSystemModuleSize);
  EXPECT_EQ(module[layout::kSystemSegmentStart + 0xF005], 0xDA);
  EXPECT_EQ(module[layout::kSystemSegmentStart + 0xF201], 0x7E);
}

}  // namespace
