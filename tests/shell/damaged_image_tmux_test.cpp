// A damaged image on a real terminal: tarvex6 in tmux lists the directory,
// the damaged image gets the WARNING box, N leads back to the list, and the
// intact image is loaded from there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "damage_support.h"
#include "image_builder.h"
#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

TEST(DamagedImageTmux, WarningThenBackToTheList) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir;
  std::vector<uint8_t> image;
  const ImageFacts f = buildImage(damagetest::recipeNamed("A_DAMAGED.BIN"), image);
  ASSERT_TRUE(f.ok) << f.error;
  damagetest::damage(image, damagetest::moduleOfType(f, 0x4002), damagetest::Damage::FlippedBit);
  ASSERT_TRUE(writeFileBytes(dir.file("A_DAMAGED.BIN"), image));
  ASSERT_TRUE(writeImageFile(dir.file("B_GOOD.BIN"), ImageSpec{}));

  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(shellQuote(builtProgram("tarvex6")) + "; echo \"[exit=$?]\"; sleep 60", dir.path()));
  ASSERT_TRUE(tmux.waitForText("B_GOOD.BIN")) << tmux.capture();
  tmux.sendKeys({"Enter"});  // the first entry: A_DAMAGED.BIN
  ASSERT_TRUE(tmux.waitForText("WARNING")) << tmux.capture();
  const std::string box = tmux.capture();
  EXPECT_NE(box.find("LOGO.BIN (type 4002)"), std::string::npos) << box;
  EXPECT_NE(box.find("Y = go on with this image, any other key = choose another file"), std::string::npos) << box;

  tmux.sendText("n");
  ASSERT_TRUE(tmux.waitForText("-Change Output Directory And File")) << tmux.capture();
  tmux.sendKeys({"Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
  EXPECT_EQ(tmux.rows()[1].substr(47, 10), "B_GOOD.BIN");
  tmux.sendText("x");
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("y");
  ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();
}

}  // namespace
