#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "test_support.h"
#include "tui/progress.h"
#include "widget_support.h"

namespace {

using widgettest::WidgetTest;

class ProgressTest : public WidgetTest {};

TEST(ProgressFrames, TwelveFramesByTheirRule) {
  const char* const frames[12] = {
      "|*          |",  "\\**          \\", "-***        -",  "/****        /",
      "|*****      |",  "\\******      \\", "-*******    -",  "/********    /",
      "|*********  |",  "\\**********  \\", "-***********-",  "/************/",
  };
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(progressFrame(k), frames[k]) << k;
    EXPECT_EQ(progressFrame(k).size(), k % 2 ? 14u : 13u) << k;
  }
}

TEST_F(ProgressTest, StepDrawsEveryStepsPerFrameCalls) {
  ProgressBox box("LOADING", 18, 11, 63, 13, 1, 15, 14, 15, "Please wait to load BIOS... ", 500);
  box.open(0);
  EXPECT_EQ(box.messageEndX, 48);
  EXPECT_EQ(box.messageEndY, 12);
  EXPECT_EQ(screenRow(12).substr(19, 28), "Please wait to load BIOS... ");
  const auto opened = screenText();
  for (int i = 1; i <= 499; ++i) box.step();
  EXPECT_EQ(screenText(), opened);
  EXPECT_EQ(box.frameNumber, 0);
  box.step();  // call 500: frame 1
  EXPECT_EQ(screenRow(12).substr(47, 14), "\\**          \\");
  EXPECT_EQ(attributeAt(48, 12), 0x0F);
  box.calls = 999;
  box.step();  // frame 2 is shorter: frame 1's last character stays
  EXPECT_EQ(screenRow(12).substr(47, 14), "-***        -\\");
  for (int i = 1001; i <= 6000; ++i) box.step();
  EXPECT_EQ(box.frameNumber, 12);
  EXPECT_EQ(screenRow(12).substr(47, 14), "|*          |/");  // call 6000: frame 0
}

TEST_F(ProgressTest, BoxesKeepTheirColoursWhenBuiltBeforeTheVideoSetUp) {
  videoBase = 0;
  ProgressBox loading("LOADING", 18, 11, 63, 13, 1, 15, 14, 15, "Wait ", 1);
  videoBase = kMonochromeVideoBase;
  loading.open(0);
  EXPECT_EQ(attributeAt(20, 12), 0x1F);  // white on blue
  loading.step();
  EXPECT_EQ(attributeAt(25, 12), 0x1F);
  loading.close();

  StatusBox save("SAVE", 25, 11, 55, 13, 7, 0, 4, "Saving BIOS, please wait..");
  save.open();
  EXPECT_EQ(screenRow(12).substr(26, 26), "Saving BIOS, please wait..");
  EXPECT_EQ(attributeAt(27, 12), 0x0F);  // monochrome: white on black
  EXPECT_EQ(cursorColumn(), 53);
}

TEST_F(ProgressTest, FramesReachTheTerminal) {
  ProgressBox box("LOADING", 18, 11, 63, 13, 1, 15, 14, 15, "Wait ", 2);
  box.open(0);
  const int shown = console.showCount();
  EXPECT_GT(shown, 0);  // the box appears before the work starts
  // Frames are shown at most every few hundredths of a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  box.step();
  EXPECT_EQ(console.showCount(), shown);  // no frame on this call
  box.step();
  EXPECT_EQ(console.showCount(), shown + 1);
}

// A file of `size` filler bytes with `marker` written at `at`.
std::string markerFile(const TempDir& dir, size_t size, char filler, const std::string& marker,
                       size_t at) {
  std::vector<uint8_t> bytes(size, uint8_t(filler));
  for (size_t i = 0; i < marker.size() && at + i < size; ++i) bytes[at + i] = uint8_t(marker[i]);
  const std::string path = dir.file("image.bin");
  writeFileBytes(path, bytes);
  return path;
}

TEST_F(ProgressTest, FindTextWithSpinner) {
  const struct {
    const char* what;
    size_t size;
    char filler;
    const char* marker;
    size_t at;
    long from, until;
    long result;
    char spinner;  // last spinner character shown
  } cases[] = {
      {"found at from", 4096, 'z', "*BBSS*", 100, 100, 4095, 100, '-'},
      {"lower case at a window boundary", 4096, 'z', "*bbss*", 160, 100, 4095, 160, '\\'},
      // No shared characters: windows of 6 bytes one after the other (11
      // passes to reach 160, the last one r = 10).  With shared characters
      // in the filler the window moves one byte per pass (61 passes).
      {"slides by one byte", 4096, 'B', "*BBSS*", 160, 100, 4095, 160, '|'},
      {"until reached first", 4096, 'z', "*BBSS*", 3000, 100, 2000, -1, '|'},
      // The position is tested after every byte read, before the window is
      // compared: a marker is found only when its last byte lies before
      // until - 1.
      {"marker ending on until", 4096, 'z', "*BBSS*", 200, 100, 205, -1, '\\'},
      {"marker ending just before until", 4096, 'z', "*BBSS*", 200, 100, 206, -1, '|'},
      {"marker ending two bytes before until", 4096, 'z', "*BBSS*", 200, 100, 207, 200, '|'},
      {"until beyond the end of the file", 4096, 'z', "*BS1", 5000, 0, 9000, -1, '/'},
      {"until before from", 4096, 'z', "*BS1", 5000, 200, 100, -1, '/'},
      {"marker in a larger file", 300000, 'z', "*BS1", 250003, 0, 299999, 250003, '/'},
  };
  TempDir dir;
  for (const auto& c : cases) {
    resetConsoleGrid();
    const std::string path = markerFile(dir, c.size, c.filler, c.marker, c.at);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(findTextWithSpinner(f, "*bbss*" == std::string(c.marker) ? "*BBSS*" : c.marker, c.from,
                                  c.until, "", 70, 20),
              c.result)
        << c.what;
    if (c.result >= 0) { EXPECT_EQ(std::ftell(f), c.result + long(std::string(c.marker).size())) << c.what; }
    if (c.spinner != '/') { EXPECT_EQ(char(cellAt(70, 20).ch), c.spinner) << c.what; }
    std::fclose(f);
  }
}

TEST_F(ProgressTest, FindTextWithSpinnerPrintsTheLabel) {
  TempDir dir;
  const std::string path = markerFile(dir, 64, 'z', "*BS1", 10);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  gotoXY(5, 3);
  EXPECT_EQ(findTextWithSpinner(f, "*BS1", 0, 63, "Boot block", 40, 3), 10);
  EXPECT_EQ(screenRow(3).substr(4, 15), "Boot block ... ");
  std::fclose(f);
}

}  // namespace
