// ZELVO on a real terminal: tarvex6 runs in tmux on the sample image, entry
// 7 "Plug in Utility", ZELVO, Ins adds a file, F2 saves, and the next run
// lists the new module; lhasa unpacks it from the saved image.
#include <gtest/gtest.h>

#include <string>

#include "image/layout.h"
#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

// The trailing sleep keeps the pane alive after the program ends, so "[exit=N]" can still be
// captured. SAMPLE.BIN is a relative name, so the session must be started in the directory that
// holds it.
std::string programThenStatus() {
  return shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN; echo \"[exit=$?]\"; sleep 60";
}

// Returns void because gtest's ASSERT_ macros need that. The last wait, for the sample's own row,
// means the list is drawn before a caller sends it keys.
void openZelvo(TmuxSession& tmux) {
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  tmux.sendKeys({"End", "Enter"});
  ASSERT_TRUE(tmux.waitForText("PLUG IN")) << tmux.capture();
  tmux.sendText("z");
  ASSERT_TRUE(tmux.waitForText("CRC    ZELVO")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("5000:0000 SAMPLE.BIN")) << tmux.capture();
}

TEST(ModuleScreenTmux, InsAFileSaveWithF2AndTheNextRunListsIt) {
  NEED_TOOL(Tool::Tmux);
  TempDir dir, scratch;
  const CommandResult made = writeSampleImage(dir.path());
  ASSERT_EQ(made.status, 0) << made.output;
  std::vector<uint8_t> rom(0x2000);
  // The text has 14 characters, so i % 14 never picks its terminating zero. The XOR changes every
  // 512 bytes: at i = 512 it turns the blank at index 8 (0x20) into 0x21.
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t("PXE boot code "[i % 14] ^ (i >> 9));
  writeFileBytes(dir.file("ROM.BIN"), rom);
  {
    // The block ends this session before the second starts, so the next run can know the module
    // only from the saved file.
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));
    openZelvo(tmux);
    // IC is tmux's name for the Insert key.
    tmux.sendKeys({"IC"});
    ASSERT_TRUE(tmux.waitForText("File :")) << tmux.capture();
    tmux.sendText("ROM.BIN");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText("Load address (SEGMENT:OFFSET) :")) << tmux.capture();
    tmux.sendText("4086:0");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText("Module name :")) << tmux.capture();
    // Seven backspaces erase the offered name, "ROM.BIN", one for each character.
    tmux.sendKeys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
    tmux.sendText("NETBOOT.ROM");
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText("4086:0000 NETBOOT.ROM")) << tmux.capture();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone("CRC    ZELVO")) << tmux.capture();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone("PLUG IN")) << tmux.capture();
    tmux.sendKeys({"F2"});
    // Waiting for "[exit=" without the number lets a failing status show up at once instead of as
    // a timeout.
    ASSERT_TRUE(tmux.waitForText("[exit=")) << tmux.capture();
    EXPECT_NE(tmux.capture().find("[exit=0]"), std::string::npos) << tmux.capture();
  }
  {
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start(programThenStatus(), dir.path()));
    openZelvo(tmux);
    ASSERT_TRUE(tmux.waitForText("4086:0000 NETBOOT.ROM  ok")) << tmux.capture();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone("CRC    ZELVO")) << tmux.capture();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForGone("PLUG IN")) << tmux.capture();
    tmux.sendText("x");
    ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
    tmux.sendText("y");
    ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();
  }
  // Without lhasa only this last check is skipped; the screen checks above still count.
  if (missingTool(Tool::Lhasa).empty()) {
    const std::vector<uint8_t> image = readFileBytes(dir.file("SAMPLE.BIN"));
    const WalkedChain chain = walkImage(ByteView(image), layout::sizeClassOf(image.size()));
    ASSERT_FALSE(chain.modules.empty());
    // An added module goes to the end of the chain, so back() is the new one.
    EXPECT_EQ(chain.modules.back().name, "NETBOOT.ROM");
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(image, chain.modules.back().offset, scratch.path(), content));
    EXPECT_EQ(content, rom);
  }
}

}  // namespace
