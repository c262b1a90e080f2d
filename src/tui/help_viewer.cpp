#include "tui/help_viewer.h"

#include <new>

#include "base/version.h"
#include "tui/keys.h"

namespace {

const std::string kTriangle = "\x10";  // right-pointing triangle in code page 437
// The byte 0x01, not the digit: \1 inside the raw strings below is a backslash and the character
// '1', which is a colour code.
const std::string kLineEnd = "\\\x01";

std::string joinHelpLines() {
  const std::string lines[] = {
    std::string(R"(\5 Keyboard Usage: )") + kTriangle,  // 1
    R"(\1  \0         Main Menu Content)",  // 2
    R"(  \0  )",  // 3
    R"(  \1  Alt+F  : Open \BFile\1 menu)",  // 4
    R"(  \1  Alt+T  : Open \BTool\1 menu)",  // 5
    R"(  \1  Alt+H  : Open \BHelp\1 menu)",  // 6
    R"(  \1  Alt+X  : Exit Tarvex6 program)",  // 7
    R"(  \1  F1     : Start Help content)",  // 8
    R"(  \1  F2     : Save BIOS)",  // 9
    R"(  \1  F3     : Load BIOS)",  // 10
    R"(  \1  F4     : Save BIOS as..)",  // 11
    R"(  \0  )",  // 12
    R"(  \0         Setup Screen Content)",  // 13
    R"(  \0  )",  // 14
    R"(  \1  +,-    : Make change)",  // 15
    R"(  \1  Delete : Disable item function)",  // 16
    R"()",  // 17
    R"(\5  \1  Spacebar:Highlight/De-highlight a  )",  // 18
    R"(  \1           group or multiple item )",  // 19
    R"(  \1           within a group)",  // 20
    R"(  \1  Alt+B  : Activate \BTool Help Box)",  // 21
    R"(  \1  Alt+I  : View item contents)",  // 22
    R"(  \1  Alt+E  : Rename item name)",  // 23
    R"(  \1  Alt+V  : Open \Bvalue-edit box )",  // 24
    R"(  \1  Ins    : Insert grouped items.     )",  // 25
    R"(  \1           Command useless if work   )",  // 26
    R"(  \1           alone. This command should)",  // 27
    R"(  \1           work together with space  )",  // 28
    R"(  \1           bar. Use spacebar to group)",  // 29
    R"(  \1           items you want to move and)",  // 30
    R"(  \1           place the cursor to a     )",  // 31
    R"(  \1           desired place & press INS )",  // 32
    R"(  \1  Alt+C  : Create a group heading in )",  // 33
    R"(  \1           current directory/path.   )",  // 34
    R"(  \1           Command useless if work   )",  // 35
    R"(  \1           alone. This command should)",  // 36
    R"(  \1           work together with space  )",  // 37
    R"(  \1           bar. Use spacebar to group)",  // 38
    R"(  \1           items you want to include )",  // 39
    R"(  \1           in a new heading and press)",  // 40
    R"(  \1           ALT+C)",  // 41
    std::string(R"( \5Utility )") + kTriangle,  // 42
    R"(\0 \1Tovak Tarvex6 is a system BIOS       )",  // 43
    R"( \1modification utility that can modify )",  // 44
    R"( \1TovakBIOS version 6.0 binary code.   )",  // 45
    R"( \1Since Tarvex6 1.00.13 is a released  )",  // 46
    R"( \1product prior to commercial release, )",  // 47
    R"( \1it may contain bugs.                 )",  // 48
    R"( \1We welcome any bug report you have   )",  // 49
    R"( \1using this product and will make     )",  // 50
    R"( \1every effort to improve it.)",  // 51
  };
  std::string text;
  bool first = true;
  for (const std::string& line : lines) {
    // The separator goes between lines and not after the last one, so splitLines finds no empty
    // line at the end: 51 strings get 50 line ends.
    if (!first) text += kLineEnd;
    text += line;
    first = false;
  }
  return text;
}

bool isColourDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isColourLetter(unsigned char c) { return c >= 'A' && c <= 'F'; }

// Offsets where the lines of `text` start when a line holds `width`
// characters: 0, and the byte after every line end or wrap.
std::vector<int> splitLines(const std::string& text, int width) {
  // With width 3, "abcde" gives {0, 3}. "abc", a line end and "de" give {0, 3, 5}: the wrap and
  // the line end each start a line, so a line that exactly fills the width has an empty row after
  // it.
  std::vector<int> starts{0};
  int column = 0;
  for (size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\\') {
      if (pos + 1 >= text.size()) break;
      const unsigned char code = uint8_t(text[pos + 1]);
      pos += 2;
      if (code == 0x01) {
        starts.push_back(int(pos));
        column = 0;
      }
      continue;
    }
    ++pos;
    if (++column == width) {
      starts.push_back(int(pos));
      column = 0;
    }
  }
  return starts;
}

}  // namespace

// Must stay below kTriangle and kLineEnd: objects in one source file are initialised in order of
// definition, and joinHelpLines reads both.
const std::string kHelpText = joinHelpLines();

// The track is the bar without its two arrow rows: top 6 and bottom 20 give 13 visible rows and a
// track of 11.
HelpViewer::HelpViewer(const char* title, int left, int top, int right, int bottom, int background,
                       int frameColour, int textColour)
    : window(title, left, top, right, bottom, background, frameColour, textColour),
      trackLength(window.bottom - window.top - 3) {}

int HelpViewer::setText(const std::string& text) {
  try {
    helpText = text.substr(0, text.find('\0'));
    const int fullWidth = window.right - window.left - 3;
    // The first split, at full width, just tells whether the text overflows; a bar then costs one
    // column, so the text is split again. Columns 18 to 62 hold 41 characters without a bar and 40
    // with one, which must match the lineWidth() that drawLines wraps at.
    hasScrollBar = int(splitLines(helpText, fullWidth).size()) > visibleRows() ? 1 : 0;
    lineStarts = splitLines(helpText, fullWidth - hasScrollBar);
  } catch (const std::bad_alloc&) {
    helpText.clear();
    lineStarts.clear();
    // A count of 0 makes scroll return before it indexes the empty lineStarts.
    lineCount = 0;
    return 0;
  }
  lineCount = int(lineStarts.size());
  return 1;
}

// Draws rows from offset `start` of the text in the current text attribute,
// colour codes changing it.  With `fill`, the rest of a row after a line end,
// and of the last row at the end of the text, is blanked.
void HelpViewer::drawLines(int start, bool fill) {
  const int V = visibleRows(), W = lineWidth();
  const int x0 = window.left + 2, y0 = window.top + 1;
  int row = 0, column = 0;
  auto blankRest = [&] {
    if (!fill || row >= V) return;
    gotoXY(x0 + column, y0 + row);
    for (int i = column; i < W; ++i) consolePutChar(' ');
  };
  // Colour codes before `start` are not replayed, so a line keeps its colour at every scroll
  // position only if it sets one before its first letter, as the help lines do.
  size_t pos = size_t(start);
  while (pos < helpText.size() && row < V) {
    const unsigned char ch = uint8_t(helpText[pos]);
    if (ch == '\\') {
      if (pos + 1 >= helpText.size()) break;
      const unsigned char code = uint8_t(helpText[pos + 1]);
      pos += 2;
      if (code == 0x01) {
        blankRest();
        ++row;
        column = 0;
      } else if (isColourDigit(code)) {
        setTextForeground(7);
      } else if (isColourLetter(code)) {
        setTextAttribute(textAttribute() | 0x0F);
      }
      continue;
    }
    gotoXY(x0 + column, y0 + row);
    consolePutChar(ch);
    ++pos;
    if (++column == W) {
      ++row;
      column = 0;
    }
  }
  if (pos >= helpText.size()) blankRest();
}

void HelpViewer::open(int reopen) {
  window.open(reopen);
  const int V = visibleRows();
  if (hasScrollBar) {
    for (int j = 0; j < V; ++j) {
      const int x = window.right - 1, y = window.top + 1 + j;
      setCellBackground(0, x, y);
      int ch = ' ';
      // The marker goes on the row below the up arrow, which is position 0 of the track in scroll.
      if (j == 0) ch = 30;
      else if (j == V - 1) ch = 31;
      else if (j == 1) ch = 8;
      putCharAt(barColour(), x, y, ch);
    }
  }
  // consolePutChar draws in attribute T, so T needs the window's background before the text is
  // drawn.
  setTextBackground(window.background);
  drawLines(0, false);
}

void HelpViewer::scroll(int scanCode) {
  if (!hasScrollBar || lineCount == 0) return;
  const int n = lineCount, V = visibleRows();
  switch (scanCode) {
    case kScanHome:
      topLine = 0;
      break;
    case kScanUp:
      if (topLine > 0) --topLine;
      break;
    case kScanPgUp:
      topLine = topLine - V < 0 ? 0 : topLine - V;
      break;
    case kScanEnd:
      topLine = n - V;
      break;
    case kScanDown:
      if (topLine < n - V) ++topLine;
      break;
    case kScanPgDn:
      // 51 lines in 13 rows have 38 as their last top line: from 30, 30 + 13 = 43 is cut to 38.
      topLine = topLine + V > n - V ? n - V : topLine + V;
      break;
    default:
      break;
  }
  if (topLine < 0) topLine = 0;
  // Filling wipes what longer lines of the previous view left behind.
  drawLines(lineStarts[size_t(topLine)], true);

  int p;
  if (topLine < n - V)
    p = int(double(topLine) / double(n - V) * double(trackLength));
  else
    p = n < V ? 0 : trackLength - 1;
  for (int k = 0; k < trackLength; ++k) {
    const int x = window.right - 1, y = window.top + 2 + k;
    setCellBackground(0, x, y);
    putCharAt(barColour(), x, y, k == p ? 8 : ' ');
  }
}

void runHelpViewer(HelpViewer& viewer) {
  viewer.open(0);
  for (;;) {
    const KeyPress key = readKeyPress();
    if (key.is(kKeyEsc)) break;
    if (isScrollKey(key)) viewer.scroll(key.code);
  }
  viewer.close();
}

void showHelpContent() {
  HelpViewer viewer(" Help Content ", 18, 6, 62, 20, 3, 8, 0);
  viewer.setText(kHelpText);
  runHelpViewer(viewer);
}

void showAboutBox() {
  TextWindow box(" Version ", 24, 8, 64, 16, 7, 8, 0);
  box.open(0);
  // The name starts where this text ends: 12 characters from column 35 reach column 46. The
  // version number follows its label in the same way, 8 characters from column 37.
  putStringAt(15, 35, 9, "TovakBIOS - ");
  putStringAt(15, 47, 9, kProgramName);
  putStringAt(7, 37, 11, "Version ");
  putStringAt(15, 45, 11, kProgramVersion);
  putStringAt(7, 26, 13, "Editor for TovakBIOS 6.0 BIOS images");
  putStringAt(7, 27, 15, "Written from scratch, no vendor code.");
  readWholeKey();
  box.close();
}
