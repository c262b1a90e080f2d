// The console grid on a real terminal through ncursesw.
//
// Design cell (x, y), x 1..80 and y 1..25, is drawn at terminal cell
// (x - 1, y - 1); column 0 and row 0 of the grid are never shown.  Key bytes
// are read straight from the terminal and decoded by KeyDecoder (ncurses's
// own key decoding is off, so Esc answers after 25 ms, not after a second).
//
// While the screen is up, standard output and standard error, when they are
// this terminal, are held in a temporary file: text written there (progress
// of the compression code, an error line before a fatal exit) would
// otherwise land in the middle of the screen and be lost with it.  The text
// is written out to the terminal as soon as the screen is given back.
#include "tui/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tui/cp437.h"
#include "tui/keydecode.h"
#include "tui/keys.h"
#include "tui/palette.h"

// Last: the curses headers define short macro names.
#include <curses.h>
#include <term.h>

namespace {

constexpr int kDesignColumns = 80;
constexpr int kDesignRows = 25;
constexpr char kPasteOn[] = "\x1b[?2004h";
constexpr char kPasteOff[] = "\x1b[?2004l";

// What the signal handlers need to give the terminal back: plain data,
// written before the handlers are installed.
struct RestoreData {
  volatile sig_atomic_t active = 0;
  int ttyFd = -1;
  termios savedModes{};
  char reset[512] = {};  // paste mode off, attributes off, cursor on, main screen
  size_t resetLength = 0;
  int savedStdout = -1;
  int savedStderr = -1;
  int captureFd = -1;
};
RestoreData restore;

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t resizePending = 0;

constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[sizeof kRestoreSignals / sizeof kRestoreSignals[0]];
struct sigaction previousWinch;

void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// One screen update in one write().  ncurses writes its buffer out at
// every cursor jump (its mvcur flushes), so an update would leave in tens of
// write() calls and a terminal could show it half drawn.  While a batch is
// open the descriptor ncurses writes to is a memory file; at its end the
// terminal is put back under that descriptor and what was gathered goes out
// at once.  Without a memory file ncurses writes to the terminal directly.
class OutputBatch {
 public:
  // outFd: the descriptor of the stream ncurses was given.
  void setup(int outFd) {
    outFd_ = outFd;
    memoryFd_ = ::memfd_create("tarvex6-screen", MFD_CLOEXEC);
    terminalFd_ = memoryFd_ >= 0 ? ::fcntl(outFd, F_DUPFD_CLOEXEC, 3) : -1;
    if (terminalFd_ < 0) release();
  }
  void begin() {
    if (depth_++ == 0) active_ = memoryFd_ >= 0 && ::dup3(memoryFd_, outFd_, O_CLOEXEC) >= 0;
  }
  void end() {
    if (depth_ == 0 || --depth_ > 0 || !active_) return;
    active_ = false;
    ::dup3(terminalFd_, outFd_, O_CLOEXEC);
    const off_t n = ::lseek(memoryFd_, 0, SEEK_CUR);
    if (n > 0) {
      pending_.resize(size_t(n));
      const ssize_t got = ::pread(memoryFd_, pending_.data(), pending_.size(), 0);
      if (got > 0) writeAll(terminalFd_, pending_.data(), size_t(got));
    }
    (void)!::ftruncate(memoryFd_, 0);
    ::lseek(memoryFd_, 0, SEEK_SET);
  }
  // Also ends a batch still open: what follows goes to the terminal.
  void release() {
    if (active_) ::dup3(terminalFd_, outFd_, O_CLOEXEC);
    active_ = false;
    depth_ = 0;
    for (int* fd : {&memoryFd_, &terminalFd_})
      if (*fd >= 0) ::close(*fd), *fd = -1;
  }

 private:
  int outFd_ = -1;
  int memoryFd_ = -1;
  int terminalFd_ = -1;  // the terminal, kept while outFd_ is the memory file
  int depth_ = 0;
  bool active_ = false;  // outFd_ is the memory file
  std::vector<char> pending_;
};

// Puts standard output and standard error back and writes out what was
// held while the screen was up.  Async-signal-safe.
void releaseCapturedOutput() {
  if (restore.savedStdout >= 0) {
    ::dup2(restore.savedStdout, STDOUT_FILENO);
    ::close(restore.savedStdout);
    restore.savedStdout = -1;
  }
  if (restore.savedStderr >= 0) {
    ::dup2(restore.savedStderr, STDERR_FILENO);
    ::close(restore.savedStderr);
    restore.savedStderr = -1;
  }
  if (restore.captureFd >= 0) {
    char buf[4096];
    if (::lseek(restore.captureFd, 0, SEEK_SET) == 0) {
      for (;;) {
        const ssize_t n = ::read(restore.captureFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        writeAll(STDOUT_FILENO, buf, size_t(n));
      }
    }
    ::close(restore.captureFd);
    restore.captureFd = -1;
  }
}

// The terminal given back with nothing but async-signal-safe calls.
void quickRestore() {
  if (!restore.active) return;
  restore.active = 0;
  writeAll(restore.ttyFd, restore.reset, restore.resetLength);
  ::tcsetattr(restore.ttyFd, TCSANOW, &restore.savedModes);
  releaseCapturedOutput();
}

void onFatalSignal(int sig) {
  const int savedErrno = errno;
  quickRestore();
  // End the way the signal ends a process, so the caller sees it.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = savedErrno;
}

void onWinch(int) {
  const int savedErrno = errno;
  resizePending = 1;
  if (wakePipe[1] >= 0) {
    const char c = 'w';
    (void)!::write(wakePipe[1], &c, 1);
  }
  errno = savedErrno;
}

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_NODEFER;
  for (size_t i = 0; i < sizeof kRestoreSignals / sizeof kRestoreSignals[0]; ++i) {
    ::sigaction(kRestoreSignals[i], nullptr, &previousActions[i]);
    // A signal the caller ignores (nohup) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kRestoreSignals[i], &sa, nullptr);
  }
  struct sigaction winch {};
  winch.sa_handler = onWinch;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &winch, &previousWinch);
}

void removeSignalHandlers() {
  // A handler put in front of ours since (one that removes files at the
  // end, say, and then passes the signal on to ours) stays.
  for (size_t i = 0; i < sizeof kRestoreSignals / sizeof kRestoreSignals[0]; ++i) {
    struct sigaction now {};
    if (previousActions[i].sa_handler == SIG_IGN || ::sigaction(kRestoreSignals[i], nullptr, &now) != 0 ||
        now.sa_handler != onFatalSignal)
      continue;
    ::sigaction(kRestoreSignals[i], &previousActions[i], nullptr);
  }
  ::sigaction(SIGWINCH, &previousWinch, nullptr);
}

// A terminfo string that the description has.
bool usable(const char* capability) { return capability != nullptr && capability != reinterpret_cast<char*>(-1); }

void appendReset(const char* s) {
  if (!usable(s)) return;
  const size_t n = std::strlen(s);
  if (n > sizeof restore.reset - restore.resetLength) return;
  std::memcpy(restore.reset + restore.resetLength, s, n);
  restore.resetLength += n;
}

// Holds standard output and standard error in an unnamed temporary file
// while they are the terminal the screen is on.
void captureTerminalOutput() {
  // The controlling terminal is the one whose session is ours (/dev/tty
  // itself has a device number of its own, so numbers do not tell).
  const pid_t session = ::getsid(0);
  auto isOurTerminal = [&](int fd) { return ::isatty(fd) && ::tcgetsid(fd) == session; };
  const bool out = isOurTerminal(STDOUT_FILENO), err = isOurTerminal(STDERR_FILENO);
  if (!out && !err) return;
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tarvex6-output.XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return;
  ::unlink(pattern.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  restore.captureFd = fd;
  if (out) {
    restore.savedStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (restore.savedStdout >= 0) ::dup2(fd, STDOUT_FILENO);
  }
  if (err) {
    restore.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (restore.savedStderr >= 0) ::dup2(fd, STDERR_FILENO);
  }
}

// DOS colour number (bit 0 blue, bit 2 red) to the terminal's (bit 0 red).
short terminalColour(int dos) { return short(((dos & 1) << 2) | (dos & 2) | ((dos & 4) >> 2) | (dos & 8)); }

// The colour number a console colour is drawn with in a mode.
short modeColour(ColourMode mode, int dos) {
  if (mode == ColourMode::DosNearest256) return short(nearest256(kDosPalette[dos & 15]));
  return terminalColour(dos);
}

class TerminalConsole;
TerminalConsole* liveConsole = nullptr;
void atExitRestore();

class TerminalConsole : public ConsoleBackend {
 public:
  TerminalConsole(SCREEN* screen, FILE* in, FILE* out, bool utf8, TerminalFamily family)
      : screen_(screen), in_(in), out_(out), utf8_(utf8), decoder_(family, utf8) {}
  ~TerminalConsole() override { shutdown(); }

  void setup();
  void show(const ConsoleGrid& grid) override;
  int nextByte() override;
  bool byteWaiting() override;
  void shutdown() override;

 private:
  void draw();
  void drawNotice();
  struct Batch {  // an update's output in one write()
    explicit Batch(OutputBatch& b) : batch(b) { batch.begin(); }
    ~Batch() { batch.end(); }
    OutputBatch& batch;
  };
  void putCell(int x, int y, const Cell& c);
  void pump(bool block);
  void takeResize();
  void terminalLost();
  int pairFor(int fg, int bg);

  SCREEN* screen_;
  FILE* in_;
  FILE* out_;
  bool utf8_;
  KeyDecoder decoder_;
  ColourMode colours_ = ColourMode::Monochrome;
  bool pairReady_[257] = {};
  std::deque<uint8_t> keys_;
  std::chrono::steady_clock::time_point lastByte_{};
  ConsoleGrid last_{};
  bool haveGrid_ = false;
  Cell shadow_[kDesignRows][kDesignColumns]{};
  bool shadowValid_ = false;
  bool tooSmall_ = false;
  int cursorShown_ = -1;
  bool open_ = true;
  OutputBatch batch_;
};

void TerminalConsole::setup() {
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // never stop an update half-way for waiting input
  set_escdelay(25);
  leaveok(stdscr, FALSE);
  const char* noColour = std::getenv("NO_COLOR");
  TerminalColours offered;
  if ((noColour == nullptr || *noColour == '\0') && has_colors() && start_color() == OK) {
    offered.hasColours = true;
    offered.colours = COLORS;
    offered.pairs = COLOR_PAIRS;
    offered.canChange = can_change_color();
    offered.canRestore = usable(tigetstr("oc"));
  }
  colours_ = chooseColourMode(offered, std::getenv("TARVEX6_COLORS"), noColour);
  if (colours_ == ColourMode::DosRedefined) {
    // Put back on every way out, the signal handlers' included.
    appendReset(tigetstr("oc"));
    for (int dos = 0; dos < 16; ++dos) {
      const Rgb c = kDosPalette[dos];
      // Parts of 1000, rounded up, so a terminal that scales them back to
      // 255 gets the byte itself.
      auto part = [](uint8_t v) { return short((v * 1000 + 254) / 255); };
      init_color(terminalColour(dos), part(c.r), part(c.g), part(c.b));
    }
  }
  if (colours_ != ColourMode::Monochrome) {
    // Pair 0 is light grey on black (the common cell), so every one of the
    // 256 (or 64) foreground/background pairs has a pair number.
    // Reading the highest pair first makes ncurses reserve its whole pair
    // table at once.  With the table grown step by step as higher pairs
    // come into use, the free_pair calls of shutdown() miss an entry of
    // ncurses's lookup tree of pairs after some sets of colours (seen
    // with ncurses 6.4: 10 of 200 random sets leaked one node at exit,
    // none with the table reserved first).
    short fg = 0, bg = 0;
    pair_content(short(colours_ == ColourMode::EightBold ? 63 : 255), &fg, &bg);
    assume_default_colors(modeColour(colours_, 7), modeColour(colours_, 0));
  }
  // The description's key sequences join the built-in ones.
  for (const TerminfoKey& k : terminfoKeys()) {
    const char* s = tigetstr(k.capability);
    if (usable(s)) decoder_.addSequence(s, k.key, k.modifiers);
  }
  appendReset(kPasteOff);
  appendReset(tigetstr("sgr0"));
  appendReset(tigetstr("cnorm"));
  appendReset(tigetstr("rmcup"));

  batch_.setup(::fileno(out_));
  const Batch batch(batch_);
  erase();
  refresh();
  std::fputs(kPasteOn, out_);
  if (LINES < kDesignRows || COLS < kDesignColumns) {
    // Ask the terminal to grow (xterm-like terminals that allow it do).
    std::fprintf(out_, "\x1b[8;%d;%dt", LINES < kDesignRows ? kDesignRows : LINES,
                 COLS < kDesignColumns ? kDesignColumns : COLS);
  }
  std::fflush(out_);
}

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
  // A blank shows no foreground: only a glyph is made to stand out.
  const bool blank = c.ch == ' ' || c.ch == 0 || c.ch == 0xFF;
  const int bg = (c.attr >> 4) & 0x0F, fg = blank ? c.attr & 0x0F : readableForeground(colours_, c.attr & 0x0F, bg);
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
  wchar_t glyph[2] = {wchar_t(utf8_ ? cp437ToUnicode(c.ch) : char32_t(uint8_t(cp437ToAscii(c.ch)))), 0};
  cchar_t cc;
  setcchar(&cc, glyph, attrs, pair, nullptr);
  mvadd_wch(y - 1, x - 1, &cc);  // the bottom-right cell reports ERR but is drawn
}

void TerminalConsole::drawNotice() {
  const Batch batch(batch_);
  erase();
  char size[96];
  std::snprintf(size, sizeof size, "TARVEX6 needs at least %d x %d; this terminal is %d x %d %s", kDesignColumns,
                kDesignRows, COLS, LINES, utf8_ ? "\u2014" : "-");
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
  if (row < LINES) mvaddnstr(row, 0, "Ctrl+C ends the program.", COLS);
  if (cursorShown_ != 0) {
    curs_set(0);
    cursorShown_ = 0;
  }
  refresh();
}

void TerminalConsole::draw() {
  const Batch batch(batch_);
  if (LINES < kDesignRows || COLS < kDesignColumns) {
    tooSmall_ = true;
    shadowValid_ = false;
    drawNotice();
    return;
  }
  if (tooSmall_ || !shadowValid_) {
    tooSmall_ = false;
    erase();
  }
  for (int y = 1; y <= kDesignRows; ++y)
    for (int x = 1; x <= kDesignColumns; ++x) {
      const Cell& c = last_.cells[y][x];
      Cell& s = shadow_[y - 1][x - 1];
      if (shadowValid_ && s == c) continue;
      putCell(x, y, c);
      s = c;
    }
  shadowValid_ = true;
  const int cx = last_.cursorX, cy = last_.cursorY;
  const bool visible = cx >= 1 && cx <= kDesignColumns && cy >= 1 && cy <= kDesignRows;
  if (visible) move(cy - 1, cx - 1);
  if (cursorShown_ != int(visible)) {
    curs_set(visible ? 1 : 0);
    cursorShown_ = int(visible);
  }
  refresh();
}

void TerminalConsole::show(const ConsoleGrid& grid) {
  if (!open_) return;
  last_ = grid;
  haveGrid_ = true;
  draw();
}

void TerminalConsole::takeResize() {
  resizePending = 0;
  char drain[64];
  while (::read(wakePipe[0], drain, sizeof drain) > 0) {
  }
  winsize ws{};
  if (::ioctl(restore.ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
    resizeterm(ws.ws_row, ws.ws_col);
  shadowValid_ = false;
  clearok(curscr, TRUE);
  if (haveGrid_) draw();
  else if (LINES < kDesignRows || COLS < kDesignColumns) drawNotice();
}

void TerminalConsole::terminalLost() {
  // Nobody is left to answer: give back what can be given back and end as a
  // hang-up ends a program, through the handlers in place (which pass it on
  // to the default end).
  shutdown();
  struct sigaction now {};
  if (::sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) {
    ::raise(SIGHUP);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGHUP, &dfl, nullptr);
  ::raise(SIGHUP);
  std::_Exit(129);
}

void TerminalConsole::pump(bool block) {
  using namespace std::chrono;
  if (resizePending) takeResize();
  std::string out;
  int wait = -1;
  if (const int ms = decoder_.waitMilliseconds(); ms > 0) {
    const auto left = milliseconds(ms) - duration_cast<milliseconds>(steady_clock::now() - lastByte_);
    if (left.count() <= 0) {
      decoder_.onTimeout(out);
    } else {
      wait = int(left.count());
    }
  }
  if (out.empty()) {
    if (!block) wait = 0;
    pollfd fds[2] = {{restore.ttyFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, wait);
    if (n < 0) {
      if (errno != EINTR) terminalLost();
      return;
    }
    if (n == 0 && wait > 0) decoder_.onTimeout(out);
    if (fds[1].revents & POLLIN) takeResize();
    if (fds[0].revents & POLLIN) {
      unsigned char buf[256];
      const ssize_t got = ::read(restore.ttyFd, buf, sizeof buf);
      if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) decoder_.feed(buf[i], out);
        lastByte_ = steady_clock::now();
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        terminalLost();
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      terminalLost();
    }
  }
  for (char c : out) {
    if (tooSmall_) {
      // Keys for a screen nobody can see are dropped; Ctrl+C still ends.
      if (c == 3) {
        ::raise(SIGINT);
        // SIGINT ignored (a background job): end all the same.
        shutdown();
        std::exit(128 + SIGINT);
      }
      continue;
    }
    keys_.push_back(uint8_t(c));
  }
}

int TerminalConsole::nextByte() {
  if (!open_) return kKeyEsc;
  while (keys_.empty()) pump(true);
  const int b = keys_.front();
  keys_.pop_front();
  return b;
}

bool TerminalConsole::byteWaiting() {
  if (!open_) return false;
  if (keys_.empty()) pump(false);
  return !keys_.empty();
}

void TerminalConsole::shutdown() {
  if (!open_) return;
  open_ = false;
  batch_.release();
  if (restore.active) {
    std::fputs(kPasteOff, out_);
    // The terminal's own colours back (endwin does not always send it).
    if (colours_ == ColourMode::DosRedefined) std::fputs(tigetstr("oc"), out_);
    std::fflush(out_);
    curs_set(1);
    endwin();
    ::tcsetattr(restore.ttyFd, TCSANOW, &restore.savedModes);
    restore.active = 0;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  releaseCapturedOutput();
  removeSignalHandlers();
  // Given back one by one: ncurses keeps its pairs in a tree delscreen does
  // not free.
  for (int pair = 1; pair < 257; ++pair)
    if (pairReady_[pair]) free_pair(pair);
  delscreen(screen_);
  std::fclose(out_);
  std::fclose(in_);
  ::close(restore.ttyFd);
  restore.ttyFd = -1;
  ::close(wakePipe[0]);
  ::close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
  if (liveConsole == this) liveConsole = nullptr;
}

void atExitRestore() {
  if (liveConsole) liveConsole->shutdown();
}

}  // namespace

std::unique_ptr<ConsoleBackend> openTerminalConsole(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return std::unique_ptr<ConsoleBackend>();
  };
  if (liveConsole) return fail("the terminal is already in use");
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return fail("TERM is not set: no terminal to show the screen on");
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("no controlling terminal: /dev/tty: ") + std::strerror(errno));
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) {
    ::close(fd);
    return fail("/dev/tty is not a terminal");
  }
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    return fail(std::string("no pipe for resize events: ") + std::strerror(errno));
  }
  std::setlocale(LC_CTYPE, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  FILE* out = ::fdopen(::fcntl(fd, F_DUPFD_CLOEXEC, 3), "w");
  FILE* in = ::fdopen(::fcntl(fd, F_DUPFD_CLOEXEC, 3), "r");
  auto closeAll = [&] {
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    ::close(fd);
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
  };
  if (!out || !in) {
    closeAll();
    return fail("cannot open the terminal streams");
  }

  restore = RestoreData{};
  restore.ttyFd = fd;
  restore.savedModes = modes;
  // Installed before ncurses starts, so it leaves these signals to us.
  installSignalHandlers();
  SCREEN* screen = newterm(nullptr, out, in);
  if (screen == nullptr) {
    removeSignalHandlers();
    closeAll();
    return fail(std::string("cannot use terminal type \"") + term + "\"");
  }
  set_term(screen);
  auto console = std::make_unique<TerminalConsole>(screen, in, out, utf8, terminalFamily(term));
  restore.active = 1;
  liveConsole = console.get();
  static bool hookRegistered = false;
  if (!hookRegistered) {
    std::atexit(atExitRestore);
    hookRegistered = true;
  }
  console->setup();
  captureTerminalOutput();
  return console;
}
