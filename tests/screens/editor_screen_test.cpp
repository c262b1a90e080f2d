// An editor run on its own: a builder image read into an image state of the
// test's own, a headless console and a screen context that records the
// status lines it is asked to show.  Nothing of the shell takes part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "image/layout.h"
#include "image/opened_image.h"
#include "image_builder.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "texts/reasons.h"

namespace {

std::vector<std::string> statusLines;
void recordStatusLine(int, const std::string& text) { statusLines.push_back(text); }

TEST(EditorScreen, RegisterDefaultEditorWritesIntoTheStateItIsHanded) {
  std::vector<uint8_t> bytes;
  buildImage(ImageSpec{}, bytes);
  OpenedImage opened = openImage(HeldBytes(std::move(bytes)), "IMAGE.BIN");
  const LoadOutcome& loaded = opened.outcome;
  ASSERT_EQ(loaded.refusal, LoadRefusal::None) << loadRefusalText(loaded);
  ImageState& image = opened.state;
  // The first entry of the builder's table: an 8-bit register, mask 0x00FF,
  // value 0x5A.  Enter toggles its bit 7; Esc writes the entry back.
  ASSERT_EQ(image.systemSegment.at(0xF005), 0x5A);

  HeadlessConsole console("\r\x1b");
  setConsoleBackend(&console);
  resetConsoleGrid();
  statusLines.clear();
  editRegisterDefaults(image, ScreenContext{&recordStatusLine});
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(console.exhaustedReads(), 0);
  EXPECT_EQ(image.systemSegment.at(0xF005), 0xDA);
  EXPECT_EQ(image.systemSegment.at(0xF006), 0x00);
  EXPECT_TRUE(image.modified);
  // Its own status line, and none put back: that is the caller's.
  EXPECT_EQ(statusLines, std::vector<std::string>{kEditorStatusLine});
  EXPECT_EQ(screenDump().find("Register Default"), std::string::npos);  // the window is closed
  setConsoleBackend(nullptr);
}

}  // namespace
