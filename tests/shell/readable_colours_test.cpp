// Every text cell of the real screens is readable in the palettes the
// terminal back end shows them in: the DOS colours as the 256-colour
// palette's nearest and as redefined colours, and a terminal's own 16 or 8
// colours as xterm has them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "image_builder.h"
#include "main_screen.h"
#include "sample_recipe.h"
#include "shell/load_flow.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/headless.h"
#include "tui/keys.h"
#include "tui/palette.h"

namespace {

constexpr double kLeastContrast = 2.0;  // not kLeastTextContrast: the test's own figure

// Checks the grid each time a key is awaited; keeps the first screen
// (a line of it) where each unreadable colour pair was seen.
class ContrastConsole : public HeadlessConsole {
 public:
  int nextByte() override {
    const ConsoleGrid& g = consoleGrid();
    for (int y = 1; y <= 25; ++y)
      for (int x = 1; x <= 79; ++x) {
        const Cell& c = g.cells[y][x];
        const int fg = c.attr & 15, bg = (c.attr >> 4) & 15;
        for (ColourMode mode : {ColourMode::DosNearest256, ColourMode::DosRedefined, ColourMode::Terminal16,
                                ColourMode::EightBold}) {
          const DrawnCell drawn = drawnCell(mode, c.ch, c.attr);
          if (drawn.blank) continue;
          const double ratio = contrastRatio(shownColour(mode, drawn.fg), shownColour(mode, bg, true));
          if (ratio < kLeastContrast && !unreadable.count({fg, bg})) {
            char what[64];
            std::snprintf(what, sizeof what, "%.2f:1 at (%d, %d): ", ratio, x, y);
            unreadable[{fg, bg}] = what + screenRow(y);
          }
        }
      }
    seen += screenDump();
    return HeadlessConsole::nextByte();
  }
  std::string seen;  // every screen shown
  std::map<std::pair<int, int>, std::string> unreadable;
};

TEST(ReadableColours, PaletteChoice) {
  const TerminalColours xterm256{true, 256, 65536, true, true}, xterm16{true, 16, 256, true, true},
      fixed16{true, 16, 256, false, false}, noRestore16{true, 16, 256, true, false}, eight{true, 8, 64, false, false},
      none{};
  struct Case {
    TerminalColours terminal;
    const char* forced;
    const char* noColour;
    ColourMode mode;
  } cases[] = {
      {xterm256, nullptr, nullptr, ColourMode::DosNearest256},
      {xterm16, nullptr, nullptr, ColourMode::DosRedefined},
      {noRestore16, nullptr, nullptr, ColourMode::Terminal16},  // could not put them back
      {fixed16, nullptr, nullptr, ColourMode::Terminal16},
      {eight, nullptr, nullptr, ColourMode::EightBold},
      {none, nullptr, nullptr, ColourMode::Monochrome},
      {xterm256, "16", nullptr, ColourMode::Terminal16},
      {xterm16, "16", nullptr, ColourMode::Terminal16},
      {eight, "16", nullptr, ColourMode::EightBold},
      {xterm256, "256", nullptr, ColourMode::DosNearest256},
      {xterm256, nullptr, "1", ColourMode::Monochrome},
      {xterm256, "16", "yes", ColourMode::Monochrome},
      {xterm256, nullptr, "", ColourMode::DosNearest256},  // empty is not set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forced ? c.forced : "-") + " " + (c.noColour ? c.noColour : "-") + " " +
                 std::to_string(c.terminal.colours));
    EXPECT_EQ(chooseColourMode(c.terminal, c.forced, c.noColour), c.mode);
  }
}

TEST(ReadableColours, NearestOfTheDosColours) {
  // Colours 16..255 only: 0..15 are whatever the terminal makes of them.
  const int expected[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
  for (int n = 0; n < 16; ++n) EXPECT_EQ(nearest256(kDosPalette[n]), expected[n]) << n;
  EXPECT_EQ(xterm256Colour(248), (Rgb{168, 168, 168}));
  EXPECT_EQ(xterm256Colour(130), (Rgb{175, 95, 0}));
  // White on light grey, the menu bar's colours: readable in the DOS
  // palette, not in xterm's own (#E5E5E5).
  EXPECT_GT(contrastRatio(kDosPalette[15], kDosPalette[7]), 2.3);
  EXPECT_LT(contrastRatio({255, 255, 255}, {0xE5, 0xE5, 0xE5}), 1.3);
  EXPECT_DOUBLE_EQ(contrastRatio({0, 0, 0}, {255, 255, 255}), 21.0);
}

TEST(ReadableColours, ForegroundsThatDoNotStandOut) {
  struct Case {
    int fg, bg, nearest, redefined, own16, own8;
  } cases[] = {
      // White on light grey: readable in the DOS palette, not on xterm's
      // #E5E5E5, where the grey it would flip to is the background itself.
      {15, 7, 15, 15, 0, 0},
      {0, 7, 0, 0, 0, 0},
      {12, 7, 4, 4, 12, 12},  // light red hot key on light grey: red in the DOS palette
      {9, 7, 1, 9, 9, 9},   // #5555FF on #AAAAAA: 2.1:1, its nearest 1.9:1
      {7, 3, 15, 15, 0, 0},  // light grey title on cyan
      {7, 7, 7, 7, 7, 7},    // the same colour: hidden on purpose, kept so
      {0, 0, 0, 0, 0, 0},
      {15, 15, 15, 15, 15, 15},
      {1, 0, 9, 9, 1, 1},
      {8, 0, 8, 8, 8, 8},    // dark grey on black stands out enough
      {15, 1, 15, 15, 15, 15},
      {14, 1, 14, 14, 14, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fg) + " on " + std::to_string(c.bg));
    EXPECT_EQ(readableForeground(ColourMode::DosNearest256, c.fg, c.bg), c.nearest);
    EXPECT_EQ(readableForeground(ColourMode::DosRedefined, c.fg, c.bg), c.redefined);
    EXPECT_EQ(readableForeground(ColourMode::Terminal16, c.fg, c.bg), c.own16);
    EXPECT_EQ(readableForeground(ColourMode::EightBold, c.fg, c.bg), c.own8);
    EXPECT_EQ(readableForeground(ColourMode::Monochrome, c.fg, c.bg), c.fg);
  }
}

// A glyph in its background's colour (the unused group numbers of the BIOS
// information) stays hidden in every palette: drawn as a blank.
TEST(ReadableColours, SameColourGlyphsStayHidden) {
  for (ColourMode mode : {ColourMode::DosNearest256, ColourMode::DosRedefined, ColourMode::Terminal16,
                          ColourMode::EightBold, ColourMode::Monochrome}) {
    SCOPED_TRACE(int(mode));
    for (int c = 0; c < 16; ++c) {
      const DrawnCell hidden = drawnCell(mode, '7', uint8_t(c * 0x11));
      EXPECT_TRUE(hidden.blank && hidden.hidden) << c;
      EXPECT_EQ(hidden.fg, c);
      EXPECT_EQ(hidden.bg, c);
    }
    const DrawnCell shown = drawnCell(mode, '7', 0x7F);  // a used group number
    EXPECT_FALSE(shown.blank);
    EXPECT_EQ(shown.fg, readableForeground(mode, 15, 7));
    const DrawnCell blank = drawnCell(mode, ' ', 0x17);  // a blank keeps its colours
    EXPECT_TRUE(blank.blank);
    EXPECT_FALSE(blank.hidden);
    EXPECT_EQ(blank.fg, 7);
  }
}

class ReadableScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = currentDir();
    startHeadlessSession(console, cwd + "/", dir.path() + "/");
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("S.BIN"), sampleImageSpec(), &facts)) << facts.error;
    session.imageFileName = dir.file("S.BIN");
    loadImage();
    showLoadedMainScreen();
  }
  void TearDown() override {
    closeMainScreenWindows();
    setConsoleBackend(nullptr);
    EXPECT_EQ(::chdir(cwd.c_str()), 0);
  }
  std::string cwd;
  TempDir dir;
  ContrastConsole console;
};

TEST_F(ReadableScreens, EveryTextCellIsReadable) {
  const std::string esc = keyseq::Esc, enter = keyseq::Enter, down = keyseq::Down, home = keyseq::Home;
  auto entry = [&](int n) {
    std::string s = home;
    for (int i = 0; i < n; ++i) s += down;
    return s + enter;
  };
  // Menus, every editor and view, the tree with its TOOLS menu and a dialog,
  // help and About, the quit question.
  std::string keys = "f" + esc + "t" + esc + "h" + esc;
  for (const char* tool : {"m", "b", "g", "t", "r", "p", "a", "c", "f"}) keys += "t" + std::string(tool) + esc;
  keys += "tu" + esc;
  keys += entry(2) + enter + esc + esc;       // BIOS Timing from its sub-menu
  keys += entry(5) + down + down + enter + esc;  // the tree, the Item Structure dialog
  keys += "e" + esc + "i" + esc + "b" + esc + "v" + esc + esc;  // rename, information, TOOLS, value
  keys += "hh" + esc + "ha" + esc;
  console.addKeys(keys + keyseq::CtrlA);
  runMainLoop();
  EXPECT_EQ(console.keysLeft(), 0u);
  for (const char* title : {"_FILE_", "_TOOL_", "_HELP_", "_BIOS Message", "_Change BIOS Options", "_BIOS Timing",
                            "_Register Default", "_Auto Table", "_PM Table", "_PCI slots", "_Cyrix CPU",
                            "Setup Screen Structure Tree", "_Item Structure", "_Edit", "_Item Information",
                            "_TOOLS", "_EDIT ITEM VALUE", "_ Version "})
    EXPECT_NE(console.seen.find(title), std::string::npos) << title;
  for (const auto& [pair, where] : console.unreadable)
    ADD_FAILURE() << "colour " << pair.first << " on " << pair.second << ", " << where;
}

}  // namespace
