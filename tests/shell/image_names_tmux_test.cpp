// Image names on a real terminal (tmux, UTF-8): row 2 shows a non-ASCII name
// in the characters it has and cuts a long one with a mark; F4 offers the
// whole name, so F4 and Enter save the image in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

class ImageNamesTmux : public ::testing::Test {
 protected:
  void SetUp() override { NEED_TOOL(Tool::Tmux); }

  // tarvex6 on the sample image renamed to name, up to the main screen.
  void open(const std::string& name) {
    const CommandResult made = writeSampleImage(dir.path());
    ASSERT_EQ(made.status, 0) << made.output;
    std::filesystem::rename(dir.file("SAMPLE.BIN"), dir.file(name));
    original = readFileBytes(dir.file(name));
    const std::string line =
        shellQuote(builtProgram("tarvex6")) + " " + shellQuote(name) + "; echo \"[exit=$?]\"; sleep 60";
    ASSERT_TRUE(tmux.start(line, dir.path(), 80, 25, {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"})) << tmux.lastOutput();
    ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
    ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
  }
  // Row 2 from the name's column up to "SIZE =" (UTF-8, as the pane shows it).
  std::string nameField() const {
    const std::string row = tmux.rows().at(1);
    const size_t start = row.find("Help") + 4, size = row.find("SIZE =");
    std::string field = row.substr(start, size - start);
    field.erase(0, field.find_first_not_of(' '));
    return field;
  }

  TempDir dir;
  std::vector<uint8_t> original;
  TmuxSession tmux;
};

TEST_F(ImageNamesTmux, NonAsciiNameFillsItsOwnCells) {
  ASSERT_NO_FATAL_FAILURE(open("b\xC3\xAFos_\xC3\xA9.BIN"));
  EXPECT_EQ(nameField(), "b\xC3\xAFos_\xC3\xA9.BIN    ") << tmux.capture();
}

TEST_F(ImageNamesTmux, LongNameIsCutOnRowTwoAndSavedWholeWithF4) {
  ASSERT_NO_FATAL_FAILURE(open("a long image name.BIN"));
  EXPECT_EQ(nameField(), "a long image\xC2\xBB ") << tmux.capture();
  // F4 offers the whole name (the field shows its end, marked) and Enter
  // saves in place.
  tmux.sendKeys({"F4"});
  ASSERT_TRUE(tmux.waitForText("Please enter an output file name :\xC2\xABge name.BIN")) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("[exit=0]", 60000)) << tmux.capture();
  EXPECT_FALSE(std::filesystem::exists(dir.file("a long image")));
  EXPECT_EQ(readFileBytes(dir.file("BACKUP.BIN")), original);
  EXPECT_EQ(readFileBytes(dir.file("a long image name.BIN")).size(), original.size());
}

}  // namespace
