// Shared pieces of the widget tests: a headless console that keeps a picture
// of the screen at every key read, a fixture that starts each test on a fresh
// monochrome grid, and the comparison of screens with the pictures kept in
// tests/tui/pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capturing_console.h"
#include "tui/console.h"
#include "tui/headless.h"

namespace widgettest {

using ::CapturingConsole;

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConsoleGrid();
    videoBase = kMonochromeVideoBase;
    setConsoleBackend(&console);
  }
  void TearDown() override { setConsoleBackend(nullptr); }
  void keys(const std::string& script) { console.addKeys(script); }

  CapturingConsole console;
};

// Row y (1..25) of a screenDump() text (trailing blanks removed there).
inline std::string rowOf(const std::string& dump, int y) {
  std::istringstream in(dump);
  std::string line;
  for (int i = 1; i <= y && std::getline(in, line); ++i) {
  }
  return line;
}

// A screen dump with the bytes outside printable ASCII written as the code
// page 437 glyphs the widgets use, so pictures stay readable text files.
inline std::string pictureText(const std::string& dump) {
  std::string out;
  for (unsigned char c : dump) {
    switch (c) {
      case 8: out += "\u25D8"; break;    // scroll thumb
      case 16: out += "\u25BA"; break;   // right-pointing triangle
      case 30: out += "\u25B2"; break;   // up arrow
      case 31: out += "\u25BC"; break;   // down arrow
      case 174: out += "\u00AB"; break;  // text beyond the left edge
      case 175: out += "\u00BB"; break;  // text beyond the right edge
      default:
        if (c == '\n' || (c >= 32 && c < 127)) out += char(c);
        else out += '?';
    }
  }
  return out;
}

inline std::string picturePath(const std::string& name) {
  return std::string(TARVEX6_SOURCE_DIR) + "/tests/tui/pictures/" + name + ".txt";
}

// Compares a screen dump with the picture `name`.  With TARVEX6_WRITE_PICTURES
// set in the environment the picture is written instead (for a deliberate
// change of a widget's look; review the new file before keeping it).
inline void expectPicture(const std::string& name, const std::string& dump) {
  const std::string actual = pictureText(dump);
  const std::string path = picturePath(name);
  if (std::getenv("TARVEX6_WRITE_PICTURES")) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing picture " << path;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str()) << "screen differs from " << path;
}

}  // namespace widgettest
