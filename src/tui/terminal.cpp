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
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tui/terminal_console.h"
#include "tui/terminal_restore.h"

// Last: the curses headers define short macro names.
#include <curses.h>
#include <term.h>

namespace terminal_internal {

TerminalConsole* liveConsole = nullptr;

namespace {

// A terminfo string that the description has.
bool usable(const char* capability) { return capability != nullptr && capability != reinterpret_cast<char*>(-1); }

void appendReset(const char* s) {
  if (!usable(s)) return;
  const size_t n = std::strlen(s);
  if (n > sizeof restore.reset - restore.resetLength) return;
  std::memcpy(restore.reset + restore.resetLength, s, n);
  restore.resetLength += n;
}

void atExitRestore() {
  if (liveConsole) liveConsole->shutdown();
}

}  // namespace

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
  if (LINES < kLeastRows || COLS < kDesignColumns) {
    // Ask the terminal to grow (xterm-like terminals that allow it do).
    std::fprintf(out_, "\x1b[8;%d;%dt", LINES < kDesignRows ? kDesignRows : LINES,
                 COLS < kDesignColumns ? kDesignColumns : COLS);
  }
  // The window title, for the title row of a screen one row short.
  const bool xtermLike = tigetflag(const_cast<char*>("XT")) > 0;
  const char* tsl = tigetstr("tsl");
  const char* fsl = tigetstr("fsl");
  if (usable(tsl) && usable(fsl)) {
    titleStart_ = tiparm(tsl, 0);
    titleEnd_ = fsl;
  } else if (xtermLike) {
    titleStart_ = "\x1b]2;";
    titleEnd_ = "\x07";
  }
  if (xtermLike) {
    // xterm keeps the title it had on its title stack until the end.
    std::fputs("\x1b[22;2t", out_);
    appendReset("\x1b[23;2t");
  }
  std::fflush(out_);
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

}  // namespace terminal_internal

using namespace terminal_internal;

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
