/*
 * Checks the help text and the window that shows it, down to single screen cells. A viewer gets
 * its text through setText, which finds the line starts and decides on a scroll bar; open then
 * draws the first page, and scroll moves topLine and redraws. The last two tests queue key bytes,
 * run a whole command and afterwards inspect console.screens, which holds one picture for each
 * byte read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/help_viewer.h"
#include "tui/keys.h"
#include "widget_support.h"

namespace {

using widgettest::WidgetTest;
namespace ks = keyseq;

class HelpTest : public WidgetTest {};

// A row of the help window: 40 cells.
std::string pad(const std::string& text) { return text + std::string(40 - text.size(), ' '); }

// Splits at the two-byte mark, a backslash followed by \x01. What follows the last mark is a line
// too, so n marks give n + 1 lines.
std::vector<std::string> helpLines() {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = kHelpText.find("\\\x01", start);
    lines.push_back(kHelpText.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

// The characters a line shows: colour codes dropped.
std::string shown(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // The code character is dropped with its backslash, so "\BFile\1" counts as 4 cells. A
    // backslash at the very end moves i past the size and ends the loop.
    if (line[i] == '\\') ++i;
    else out += line[i];
  }
  return out;
}

TEST(HelpText, FiftyOneLinesWithTheirMarkup) {
  const auto lines = helpLines();
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "\\5 Keyboard Usage: \x10");
  EXPECT_EQ(lines[3], "  \\1  Alt+F  : Open \\BFile\\1 menu");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[41], " \\5Utility \x10");
  EXPECT_EQ(lines[50], " \\1every effort to improve it.");
  for (size_t i = 0; i < lines.size(); ++i) {
    // The window has 40 text cells beside its scroll bar, and a line that fills the width exactly
    // gets an empty line after it. A limit of 39 keeps the 51 lines of the text at 51 lines in the
    // window.
    EXPECT_LE(shown(lines[i]).size(), 39u) << i + 1;
    EXPECT_EQ(lines[i].find('\x10'), i == 0 || i == 41 ? lines[i].size() - 1 : std::string::npos)
        << i + 1;
  }
  EXPECT_EQ(kHelpText.find('\0'), std::string::npos);
}

TEST_F(HelpTest, HelpWindowSplitsTheTextInto51Lines) {
  HelpViewer viewer(" Help Content ", 18, 6, 62, 20, 3, 8, 0);
  // The frame rows 6 and 20 leave 13 rows, 7 to 19; the two arrows take the outer ones, which
  // leaves 11 for the track.
  EXPECT_EQ(viewer.trackLength, 11);
  EXPECT_EQ(viewer.setText(kHelpText), 1);
  EXPECT_EQ(viewer.hasScrollBar, 1);
  EXPECT_EQ(viewer.lineCount, 51);
  EXPECT_EQ(viewer.topLine, 0);
  viewer.open(0);
  EXPECT_EQ(screenRow(7).substr(19, 19), " Keyboard Usage: \x10 ");
  EXPECT_EQ(screenRow(10).substr(19, 29), "    Alt+F  : Open File menu  ");
  // Text starts at column 20 (offset 19 in a screenRow string). Thirteen visible characters come
  // before "Open", so it starts at 20 + 13 = 33; the colour codes take no cell.
  EXPECT_EQ(attributeAt(33, 10), 0x07);  // "Open" light grey
  EXPECT_EQ(attributeAt(38, 10), 0x0F);  // "File" white
  EXPECT_EQ(attributeAt(43, 10), 0x07);
  EXPECT_EQ(cellAt(61, 7).ch, 30);
  EXPECT_EQ(cellAt(61, 8).ch, 8);
  EXPECT_EQ(cellAt(61, 9).ch, ' ');
  EXPECT_EQ(cellAt(61, 19).ch, 31);
  EXPECT_EQ(attributeAt(61, 7), 0x0F);  // text colour 0 (or monochrome 15): drawn in 15
}

TEST_F(HelpTest, ScrollKeys) {
  const int H = kScanHome, U = kScanUp, PU = kScanPgUp, E = kScanEnd, D = kScanDown,
            PD = kScanPgDn;
  // The highest topLine is 51 - 13 = 38 and a page is 13 lines. Moves stop at both ends: PgDn from
  // 30 would give 43 and ends at 38, while PgUp from 38 gives 25, 12, 0 and then stays.
  const struct {
    std::vector<int> keys;
    int topLine;
    int thumb;  // track cell
  } cases[] = {
      {{E}, 38, 10},
      {{E, D}, 38, 10},  // Down at the end: no change
      {{U}, 0, 0},       // Up at the top: no change
      {{D}, 1, 0},
      {{D, D, D, D}, 4, 1},
      {{PD}, 13, 3},
      {{PD, PD}, 26, 7},
      {{PD, PD, D, D, D, D}, 30, 8},
      {{PD, PD, D, D, D, D, PD}, 38, 10},  // from 30: to n - V
      {{E, PU}, 25, 7},
      {{E, PU, PU, PU, PU}, 0, 0},
      {{E, H}, 0, 0},
      {{E, 'x'}, 38, 10},
  };
  for (const auto& c : cases) {
    resetConsoleGrid();
    HelpViewer viewer(" Help Content ", 18, 6, 62, 20, 3, 8, 0);
    viewer.setText(kHelpText);
    viewer.open(0);
    for (int key : c.keys) viewer.scroll(key);
    const std::string where = std::to_string(c.keys.size()) + " keys";
    EXPECT_EQ(viewer.topLine, c.topLine) << where;
    // Comparing all 11 cells also catches a thumb left behind at its old place.
    for (int k = 0; k < 11; ++k)
      EXPECT_EQ(cellAt(61, 8 + k).ch, k == c.thumb ? 8 : ' ') << where << " cell " << k;
    EXPECT_EQ(cellAt(61, 7).ch, 30);
    EXPECT_EQ(cellAt(61, 19).ch, 31);
  }
}

TEST_F(HelpTest, ScrollRedrawsAndBlanksTheRestOfEachRow) {
  HelpViewer viewer(" Help Content ", 18, 6, 62, 20, 3, 8, 0);
  viewer.setText(kHelpText);
  viewer.open(0);
  viewer.scroll(kScanEnd);  // lines 39 .. 51
  EXPECT_EQ(screenRow(9).substr(19, 40), pad("             ALT+C"));  // line 41
  EXPECT_EQ(screenRow(19).substr(19, 40), pad(" every effort to improve it."));
  viewer.scroll(kScanHome);
  EXPECT_EQ(screenRow(7).substr(19, 40), pad(" Keyboard Usage: \x10"));
  EXPECT_EQ(screenRow(9).substr(19, 40), pad("    "));  // line 3, "  \0  "
  viewer.scroll(kScanPgDn);  // lines 14 .. 26
  EXPECT_EQ(screenRow(10).substr(19, 40), pad(""));  // line 17 is empty
  EXPECT_EQ(screenRow(11).substr(19, 40), pad("    Spacebar:Highlight/De-highlight a  "));
}

TEST_F(HelpTest, ShortTextHasNoScrollBarAndDoesNotScroll) {
  HelpViewer viewer(" Help ", 10, 5, 40, 12, 3, 8, 0);  // 6 rows
  viewer.setText("one\\\x01two\\\x01three");
  EXPECT_EQ(viewer.hasScrollBar, 0);
  EXPECT_EQ(viewer.lineCount, 3);
  viewer.open(0);
  EXPECT_EQ(screenRow(8).substr(11, 6), "three ");
  EXPECT_EQ(cellAt(39, 6).ch, ' ');
  const auto before = screenText();
  // Three lines in 6 rows would put the last page at 3 - 6 = -3, so topLine has to be held at 0.
  for (int key : {kScanEnd, kScanDown, kScanPgDn}) viewer.scroll(key);
  EXPECT_EQ(viewer.topLine, 0);
  EXPECT_EQ(screenText(), before);
}

TEST_F(HelpTest, LinesWrapAtTheWindowWidth) {
  // Starts are offsets into the raw text, codes included. In "ab\Bcd\1e" the fourth visible
  // character is at offset 5, so the next line starts at 6, with its colour code. The first
  // literal is in two pieces because \x01efg would be read as one hex escape.
  const struct {
    const char* text;
    std::vector<int> starts;
  } cases[] = {
      {"abcd\\\x01" "efg", {0, 4, 6}},  // exactly W characters, then a line end: an empty line
      {"abcdefghij", {0, 4, 8}},
      {"ab\\Bcd\\1e", {0, 6}},        // colour codes count for nothing
      {"abc\\", {0}},                 // a backslash at the very end is skipped
      {"", {0}},
  };
  for (const auto& c : cases) {
    HelpViewer viewer("", 10, 5, 17, 12, 0, 15, 15);  // W = 4, 6 rows
    viewer.setText(c.text);
    EXPECT_EQ(viewer.lineStarts, c.starts) << c.text;
    EXPECT_EQ(viewer.lineCount, int(c.starts.size())) << c.text;
  }
  // More lines than rows: the scroll bar takes one column of every line.
  HelpViewer narrow("", 10, 5, 17, 8, 0, 15, 15);  // W0 = 4, 2 rows
  narrow.setText("abcdefghijkl");
  EXPECT_EQ(narrow.hasScrollBar, 1);
  // The bar cuts the width from 4 to 3. Twelve characters fill four lines exactly, so an empty
  // fifth line starts at 12.
  EXPECT_EQ(narrow.lineStarts, (std::vector<int>{0, 3, 6, 9, 12}));
}

TEST_F(HelpTest, HelpCommandPagesUntilEsc) {
  // On a screen full of dots, a cell the window fails to restore shows up in the comparison.
  fillScreen(2, '.');
  const auto before = screenText();
  // The explicit length 2 keeps the key that begins with a zero byte, which would otherwise end
  // the string. End, Home and this key are two bytes each, "q" and Esc one, so 8 bytes are read.
  keys(std::string(ks::End) + "q" + ks::Home + std::string("\x00\x3B", 2) + ks::Esc);
  showHelpContent();
  EXPECT_EQ(screenText(), before);
  // Pictures at each key read: after End the last line is on the last row.
  ASSERT_EQ(console.screens.size(), 8u);
  // Pictures 0 and 1 belong to the two bytes of End, so picture 2, taken at "q", is the first to
  // show its effect.
  EXPECT_EQ(widgettest::rowOf(console.screens[2], 19).substr(19, 28), " every effort to improve it.");
  EXPECT_EQ(widgettest::rowOf(console.screens[7], 7).substr(19, 18), " Keyboard Usage: \x10");
}

TEST_F(HelpTest, AboutBoxReadsAWholeKey) {
  fillScreen(2, '.');
  const auto before = screenText();
  keys(ks::Down);
  showAboutBox();
  EXPECT_EQ(console.keysLeft(), 0u);  // the scan code is taken with its prefix
  EXPECT_EQ(screenText(), before);
  ASSERT_EQ(console.screens.size(), 2u);
  const std::string row9 = widgettest::rowOf(console.screens[0], 9);
  EXPECT_EQ(row9.substr(34, 19), "TovakBIOS - TARVEX6");
  EXPECT_EQ(widgettest::rowOf(console.screens[0], 11).substr(36, 15), "Version 2.04.01");
}

}  // namespace
