// Drawing: the grid's changed cells in one write per update, the colours,
// and the notice of a terminal too small for the screen.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tui/cp437.h"
#include "tui/terminal_console.h"
#include "tui/terminal_restore.h"

namespace terminal_internal {

// Both descriptors are needed or neither is kept: without the copy of the terminal, end() could
// not switch back.
void OutputBatch::setup(int outFd) {
  outFd_ = outFd;
  memoryFd_ = ::memfd_create("tarvex6-screen", MFD_CLOEXEC);
  terminalFd_ = memoryFd_ >= 0 ? ::fcntl(outFd, F_DUPFD_CLOEXEC, 3) : -1;
  if (terminalFd_ < 0) release();
}

// Batches nest, as when draw() calls drawNotice(), and only the outermost one switches the
// descriptor. The depth is counted even without a memory file, so begin and end stay paired.
void OutputBatch::begin() {
  if (depth_++ == 0) active_ = memoryFd_ >= 0 && ::dup3(memoryFd_, outFd_, O_CLOEXEC) >= 0;
}

void OutputBatch::end() {
  if (depth_ == 0 || --depth_ > 0 || !active_) return;
  active_ = false;
  ::dup3(terminalFd_, outFd_, O_CLOEXEC);
  // The descriptor ncurses wrote through shared this file offset, so the offset is the number of
  // bytes gathered. The file is then emptied and rewound for the next batch.
  const off_t n = ::lseek(memoryFd_, 0, SEEK_CUR);
  if (n > 0) {
    pending_.resize(size_t(n));
    const ssize_t got = ::pread(memoryFd_, pending_.data(), pending_.size(), 0);
    if (got > 0) writeAll(terminalFd_, pending_.data(), size_t(got));
  }
  (void)!::ftruncate(memoryFd_, 0);
  ::lseek(memoryFd_, 0, SEEK_SET);
}

void OutputBatch::release() {
  if (active_) ::dup3(terminalFd_, outFd_, O_CLOEXEC);
  active_ = false;
  // A Batch object still alive will call end() later; at depth 0 that returns at once and touches
  // no closed descriptor.
  depth_ = 0;
  for (int* fd : {&memoryFd_, &terminalFd_})
    if (*fd >= 0) ::close(*fd), *fd = -1;
}

// Bits 0 and 2 trade places, bits 1 and 3 stay: 1 becomes 4, 6 becomes 3, 12 becomes 9.
short terminalColour(int dos) { return short(((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2) | (dos & 8)); }

short modeColour(ColourMode mode, int dos) {
  if (mode == ColourMode::DosNearest256) return short(nearest256(kDosPalette[dos & 15]));
  return terminalColour(dos);
}

// Numbers a pair as fg + colours * bg and defines it on first use. Foreground 14 on background 1
// is pair 30 with 16 colours; with 8 the foreground is cut to 6 and the pair is 14.
int TerminalConsole::pairFor(int fg, int bg) {
  const int colours = colours_ == ColourMode::EightBold ? 8 : 16;
  fg &= colours - 1;
  bg &= colours - 1;
  int pair = fg + colours * bg;
  // Light grey on black and black on black trade places: pair 0 is fixed.
  if (pair == 7) pair = 0;
  else if (pair == 0) pair = 7;
  if (pair != 0 && !pairReady_[pair]) {
    init_pair(short(pair), modeColour(colours_, fg), modeColour(colours_, bg));
    pairReady_[pair] = true;
  }
  return pair;
}

void TerminalConsole::putCell(int x, int y, const Cell& c) {
  // A blank shows no foreground: only a glyph is made to stand out, and a
  // glyph in its background's colour stays hidden.
  const DrawnCell drawn = drawnCell(colours_, c.ch, c.attr);
  const int bg = drawn.bg, fg = drawn.fg;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  switch (colours_) {
    case ColourMode::DosNearest256:
    case ColourMode::DosRedefined:
    case ColourMode::Terminal16:
      pair = short(pairFor(fg, bg));
      break;
    case ColourMode::EightBold:
      pair = short(pairFor(fg, bg));
      if (fg & 8) attrs |= A_BOLD;
      break;
    case ColourMode::Monochrome:
      if (bg & 7) attrs |= A_REVERSE;
      if (fg & 8) attrs |= A_BOLD;
      break;
  }
  const uint8_t ch = drawn.hidden ? uint8_t(' ') : c.ch;
  wchar_t glyph[2] = {wchar_t(utf8_ ? cp437ToUnicode(ch) : char32_t(uint8_t(cp437ToAscii(ch)))), 0};
  cchar_t cc;
  setcchar(&cc, glyph, attrs, pair, nullptr);
  mvadd_wch(y - firstRow(), x - 1, &cc);  // the bottom-right cell reports ERR but is drawn
}

void TerminalConsole::drawNotice() {
  const Batch batch(batch_);
  erase();
  char size[96];
  std::snprintf(size, sizeof size, "TARVEX6 needs at least %d x %d; this terminal is %d x %d %s", kDesignColumns,
                kLeastRows, COLS, LINES, utf8_ ? "\u2014" : "-");
  const std::string what = "enlarge it and the screen appears";
  // One line where it fits, else broken behind the dash, and each part at
  // blanks to the terminal's width; then the way out.
  const size_t shown = std::strlen(size) - (utf8_ ? 2 : 0) + 1 + what.size();
  std::vector<std::string> parts;
  if (int(shown) <= COLS) {
    parts.push_back(std::string(size) + " " + what);
  } else {
    parts.push_back(size);
    parts.push_back(what);
  }
  int row = 0;
  for (std::string text : parts) {
    while (!text.empty() && row < LINES) {
      size_t cut = text.size();
      if (int(cut) > COLS) {
        const size_t blank = text.rfind(' ', size_t(COLS));
        cut = blank != std::string::npos && blank > 0 ? blank : size_t(COLS > 0 ? COLS : 1);
      }
      mvaddnstr(row++, 0, text.c_str(), int(cut));
      text.erase(0, cut);
      while (!text.empty() && text[0] == ' ') text.erase(0, 1);
    }
  }
  if (row < LINES) mvaddnstr(row, 0, "X, Esc or Ctrl+C ends the program.", COLS);
  if (cursorShown_ != 0) {
    curs_set(0);
    cursorShown_ = 0;
  }
  refresh();
}

void TerminalConsole::draw() {
  const Batch batch(batch_);
  if (LINES < kLeastRows || COLS < kDesignColumns) {
    tooSmall_ = true;
    shadowValid_ = false;
    drawNotice();
    return;
  }
  if (tooSmall_ || !shadowValid_) {
    tooSmall_ = false;
    erase();
  }
  const int top = firstRow();
  for (int y = top; y <= kDesignRows; ++y)
    for (int x = 1; x <= kDesignColumns; ++x) {
      const Cell& c = last_.cells[y][x];
      Cell& s = shadow_[y - 1][x - 1];
      if (shadowValid_ && s == c) continue;
      putCell(x, y, c);
      s = c;
    }
  shadowValid_ = true;
  const int cx = last_.cursorX, cy = last_.cursorY;
  const bool visible = cx >= 1 && cx <= kDesignColumns && cy >= top && cy <= kDesignRows;
  if (visible) move(cy - top, cx - 1);
  if (cursorShown_ != int(visible)) {
    curs_set(visible ? 1 : 0);
    cursorShown_ = int(visible);
  }
  refresh();
  if (top > 1) showTitle();
}

// The title row's text, as the screen shows it, in the window title (where
// the terminal takes one), sent again only when it changed.
void TerminalConsole::showTitle() {
  if (titleStart_.empty()) return;
  std::string row;
  for (int x = 1; x <= kDesignColumns; ++x) row += char(last_.cells[1][x].ch);
  std::string text = utf8_ ? localeFromCp437(row) : std::string();
  if (!utf8_)
    for (char c : row) text += cp437ToAscii(uint8_t(c));
  // A control character would end the title sequence early.
  for (char& c : text)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
  const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  if (text == titleShown_) return;
  titleShown_ = text;
  const std::string sequence = titleStart_ + text + titleEnd_;
  writeAll(::fileno(out_), sequence.data(), sequence.size());
}

void TerminalConsole::show(const ConsoleGrid& grid) {
  if (!open_) return;
  last_ = grid;
  haveGrid_ = true;
  draw();
}

}  // namespace terminal_internal
