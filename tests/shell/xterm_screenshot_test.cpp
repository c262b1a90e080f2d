// The screens in a real xterm on a virtual X display (Xvfb): pictures of
// the main screen, the FILE menu and the setup tree taken with xwd, every
// character cell's text checked against its background by the pixels
// xterm drew.  Keys reach xterm through the X test extension (xdotool).
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "oracles.h"
#include "test_support.h"
#include "tui/palette.h"

namespace {

// xterm's default font "fixed" (asked for by name, so a local setting does
// not change it) is 6 x 13 pixels; the window has a border of 2 pixels
// inside.
constexpr int kCellWidth = 6, kCellHeight = 13, kBorder = 2;

std::string text(const std::string& file) {
  const std::vector<uint8_t> b = readFileBytes(file);
  return std::string(b.begin(), b.end());
}

uint32_t bigEndian32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A ZPixmap of 24 or 32 bits per pixel as xwd writes it.
struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  bool operator==(const Picture&) const = default;
};

bool readXwd(const std::vector<uint8_t>& b, Picture& out) {
  if (b.size() < 100) return false;
  const uint32_t headerSize = bigEndian32(b, 0), format = bigEndian32(b, 8), width = bigEndian32(b, 16),
                 height = bigEndian32(b, 20), byteOrder = bigEndian32(b, 28), bitsPerPixel = bigEndian32(b, 44),
                 bytesPerLine = bigEndian32(b, 48), colours = bigEndian32(b, 76);
  if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width > 8192 || height > 8192) return false;
  const size_t start = size_t(headerSize) + size_t(colours) * 12;
  if (start > b.size() || size_t(bytesPerLine) * height > b.size() - start) return false;
  if (size_t(bytesPerLine) < size_t(width) * (bitsPerPixel / 8)) return false;
  out.width = int(width);
  out.height = int(height);
  out.pixels.resize(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t p = start + size_t(y) * bytesPerLine + size_t(x) * (bitsPerPixel / 8);
      // Little-endian pixels are B, G, R (, pad); big-endian (pad,) R, G, B.
      const size_t r = byteOrder == 0 ? p + 2 : p + bitsPerPixel / 8 - 3;
      out.pixels[size_t(y) * width + x] =
          byteOrder == 0 ? Rgb{b[r], b[p + 1], b[p]} : Rgb{b[r], b[r + 1], b[r + 2]};
    }
  return true;
}

// The colours of a character cell: the background (the colour most of its
// pixels have) and the text (the next most common), when it has any.  A
// cell whose second colour lies only on its edge holds xterm's hollow
// cursor, not text.
struct CellColours {
  Rgb background, text;
  bool hasText = false;
};
CellColours cellColours(const Picture& p, int column, int row) {
  std::map<uint32_t, int> count;
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x) {
      const Rgb c = p.at(kBorder + column * kCellWidth + x, kBorder + row * kCellHeight + y);
      ++count[uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b];
    }
  auto rgb = [](uint32_t v) { return Rgb{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; };
  uint32_t first = 0, second = 0;
  int firstCount = -1, secondCount = -1;
  for (const auto& [v, n] : count) {
    if (n > firstCount) {
      second = first;
      secondCount = firstCount;
      first = v;
      firstCount = n;
    } else if (n > secondCount) {
      second = v;
      secondCount = n;
    }
  }
  bool onEdgeOnly = secondCount > 0;
  for (int y = 0; y < kCellHeight && onEdgeOnly; ++y)
    for (int x = 0; x < kCellWidth; ++x) {
      const Rgb c = p.at(kBorder + column * kCellWidth + x, kBorder + row * kCellHeight + y);
      const bool edge = x == 0 || y == 0 || x == kCellWidth - 1 || y == kCellHeight - 1;
      if (!edge && c == rgb(second)) onEdgeOnly = false;
    }
  return {rgb(first), rgb(second), secondCount > 0 && !onEdgeOnly};
}

class XtermScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_TOOL(Tool::Xterm);
    ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
    // -displayfd: Xvfb takes a free display and names it.  -noreset: the
    // server stays up between the two xterms (a reset when the first one
    // leaves would refuse the second one for a moment).
    const CommandResult x = runCommand("Xvfb -displayfd 1 -noreset -screen 0 640x400x24 -nolisten tcp >" +
                                       shellQuote(dir.file("display")) + " 2>/dev/null & echo $!");
    xvfb = std::atoi(x.output.c_str());
    ASSERT_GT(xvfb, 0) << x.output;
    ASSERT_TRUE(pollUntil([&] {
      const std::string d = text(dir.file("display"));
      if (d.empty() || d.back() != '\n') return false;
      display = ":" + d.substr(0, d.size() - 1);
      return true;
    })) << "Xvfb gave no display";
  }
  void TearDown() override {
    if (xterm > 0) ::kill(xterm, SIGTERM);
    if (xvfb > 0) ::kill(xvfb, SIGTERM);
  }

  CommandResult onDisplay(const std::string& command) { return runCommand("DISPLAY=" + display + " " + command); }

  void startXterm(const std::string& term) {
    const std::string program = "cd " + shellQuote(dir.path()) + " && exec " + shellQuote(builtProgram("tarvex6")) +
                                " SAMPLE.BIN";
    // xterm and the program in a UTF-8 locale of their own, whatever the
    // caller's.
    const CommandResult r = onDisplay("env -u LC_ALL -u LC_CTYPE -u LANGUAGE LANG=C.UTF-8 xterm -fn fixed -tn " + term + " -geometry 80x25+0+0 -e sh -c " + shellQuote(program) +
                                      " >" + shellQuote(dir.file("xterm.log")) + " 2>&1 & echo $!");
    xterm = std::atoi(r.output.c_str());
    ASSERT_GT(xterm, 0) << r.output;
    // The pointer over the window gives it the keyboard (no window manager).
    ASSERT_TRUE(pollUntil([&] { return onDisplay("xdotool search --class xterm >/dev/null").status == 0; }, 90000))
        << "no xterm window: " << text(dir.file("xterm.log"));
    ASSERT_EQ(onDisplay("xdotool mousemove 100 100").status, 0);
  }

  bool capture(Picture& p) {
    const std::string file = dir.file("shot.xwd");
    if (onDisplay("xwd -root -silent > " + shellQuote(file)).status != 0) return false;
    return readXwd(readFileBytes(file), p) && p.width >= kBorder * 2 + 80 * kCellWidth &&
           p.height >= kBorder * 2 + 25 * kCellHeight;
  }
  // Waits until the picture differs from `before` (when given) and stays
  // the same over two captures: the screen has been drawn.
  bool waitForNewScreen(const Picture* before, Picture& now) {
    // Settled: the same picture three times running, so a redraw that
    // pauses under load is not taken for its end.
    Picture last;
    int same = 0;
    return pollUntil([&] {
      if (!capture(now) || (before && now == *before)) return false;
      same = now == last ? same + 1 : 0;
      last = now;
      return same >= 2;
    });
  }
  void keys(const std::string& names) { ASSERT_EQ(onDisplay("xdotool key --delay 60 " + names).status, 0); }

  // Every cell that shows text: its text against its background.
  void expectReadable(const Picture& p, const std::string& screen) {
    int unreadable = 0;
    for (int row = 0; row < 25; ++row)
      for (int column = 0; column < 80; ++column) {
        const CellColours c = cellColours(p, column, row);
        if (!c.hasText) continue;
        const double ratio = contrastRatio(c.text, c.background);
        if (ratio < 2.0 && ++unreadable <= 5)
          ADD_FAILURE() << screen << ": cell (" << column + 1 << ", " << row + 1 << ") text #" << std::hex
                        << (c.text.r << 16 | c.text.g << 8 | c.text.b) << " on #"
                        << (c.background.r << 16 | c.background.g << 8 | c.background.b) << std::dec << ", "
                        << ratio << ":1";
      }
    EXPECT_EQ(unreadable, 0) << screen;
  }

  TempDir dir;
  std::string display;
  int xvfb = 0, xterm = 0;
};

TEST_F(XtermScreens, MainScreenMenuAndTreeAreReadable) {
  struct Case {
    const char* term;
    Rgb menuBar;  // the background of the menu bar (row 2)
  } cases[] = {
      {"xterm-256color", {168, 168, 168}},  // the DOS light grey, as near as 256 colours come
      {"xterm", {229, 229, 229}},           // Debian's default TERM: xterm's own colours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    startXterm(c.term);
    Picture main, menu, back, tree;
    // The main screen is up once the menu bar is drawn.
    ASSERT_TRUE(pollUntil([&] { return capture(main) && !(cellColours(main, 40, 1).background == Rgb{}); }))
        << "no menu bar";
    ASSERT_TRUE(waitForNewScreen(nullptr, main));
    expectReadable(main, "main screen");
    EXPECT_EQ(cellColours(main, 40, 1).background, c.menuBar);
    // The menu bar's text: "File" starts at column 5.
    const CellColours file = cellColours(main, 5, 1);
    ASSERT_TRUE(file.hasText);
    EXPECT_GE(contrastRatio(file.text, file.background), 2.0);

    keys("f");
    ASSERT_TRUE(waitForNewScreen(&main, menu));
    expectReadable(menu, "FILE menu");
    keys("Escape");
    ASSERT_TRUE(waitForNewScreen(&menu, back));
    keys("Home Down Down Down Down Down Return");
    ASSERT_TRUE(waitForNewScreen(&back, tree));
    expectReadable(tree, "setup tree");
    keys("Escape ctrl+a");
    ASSERT_TRUE(pollUntil([&] { return ::kill(xterm, 0) != 0; })) << "the program did not end";
    xterm = 0;
  }
}

}  // namespace
