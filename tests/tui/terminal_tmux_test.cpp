// The terminal back end in a real terminal: tmux runs the probe program (and
// tarvex6 itself) in an 80 x 25 pane; keys go in as tmux sends them, the
// screen comes back through capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.h"
#include "oracles.h"
#include "tmux_session.h"
#include "tui/cp437.h"

namespace {

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// What the shell in the pane prints after the program: its exit status and
// the terminal modes that must be back (stty shows "-icanon" etc. when not).
// The pane then stays alive, so its cursor state still means something.
const char kAfter[] =
    "; echo \"STATUS $?\"; printf 'MODES:'; stty -a | tr ' ;' '\\n\\n' | grep -xE -- '-?(isig|icanon|echo)' "
    "| tr '\\n' ' '; echo END; exec sleep 3600";
const char kModesRestored[] = "MODES:isig icanon echo END";

class TerminalTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_TOOL(Tool::Tmux);
    probe_ = builtProgram("tarvex6-terminal-probe");
    ASSERT_EQ(::access(probe_.c_str(), X_OK), 0) << probe_;
  }

  void startProbe(TmuxSession& s, const std::string& term, const std::string& locale, int width = 80,
                  int height = 25, const std::string& colours = "") {
    std::vector<std::string> env = {"TERM=" + term, "LC_ALL=" + locale, "LANG=" + locale};
    if (!colours.empty()) env.push_back(colours);
    ASSERT_TRUE(s.start(shellQuote(probe_) + kAfter, dir_.path(), width, height, env))
        << s.lastOutput();
  }

  // The probe has ended the way it should and the terminal is as before.
  void expectRestored(TmuxSession& s, int status) {
    ASSERT_TRUE(s.waitForText("END")) << s.capture();
    EXPECT_NE(s.capture().find("STATUS " + std::to_string(status) + "\n"), std::string::npos) << s.capture();
    EXPECT_NE(s.capture().find(kModesRestored), std::string::npos) << s.capture();
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    EXPECT_EQ(s.format("#{cursor_flag}"), "1");
  }

  TempDir dir_;
  std::string probe_;
};

// The colour of the letters of probe row 8 from capture-pane -e: terminal
// colour numbers (0..15, -1 default) and bold.
struct CellColour {
  int fg = -1, bg = -1;
  bool bold = false;
  bool reverse = false;
  bool operator==(const CellColour&) const = default;
};

std::vector<CellColour> lettersColours(const std::string& row) {
  std::vector<CellColour> out;
  CellColour cur;
  for (size_t i = 0; i < row.size(); ++i) {
    if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
      size_t end = row.find('m', i);
      if (end == std::string::npos) break;
      std::vector<int> p;
      std::string num;
      for (size_t j = i + 2; j <= end; ++j) {
        if (row[j] == ';' || row[j] == 'm') {
          p.push_back(num.empty() ? 0 : std::stoi(num));
          num.clear();
        } else {
          num += row[j];
        }
      }
      for (size_t k = 0; k < p.size(); ++k) {
        const int v = p[k];
        if (v == 0) cur = CellColour{};
        else if (v == 1) cur.bold = true;
        else if (v == 22) cur.bold = false;
        else if (v == 7) cur.reverse = true;
        else if (v == 27) cur.reverse = false;
        else if (v >= 30 && v <= 37) cur.fg = v - 30;
        else if (v >= 90 && v <= 97) cur.fg = v - 90 + 8;
        else if (v >= 40 && v <= 47) cur.bg = v - 40;
        else if (v >= 100 && v <= 107) cur.bg = v - 100 + 8;
        else if (v == 39) cur.fg = -1;
        else if (v == 49) cur.bg = -1;
        else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
          (v == 38 ? cur.fg : cur.bg) = p[k + 2];
          k += 2;
        }
      }
      i = end;
    } else if (row[i] >= 'A' && row[i] <= 'D') {
      out.push_back(cur);
    }
  }
  return out;
}

TEST_F(TerminalTmux, ProbeScreenKeysAndPaste) {
  struct TermCase {
    const char* term;
    const char* colourSetting;
    std::vector<CellColour> colours;  // A 0x1E, B 0x70, C 0x0C, D 0x4F
  };
  const TermCase terms[] = {
      // 256 colours: the DOS palette's nearest.
      {"xterm-256color", "", {{227, 19, false}, {16, 248, false}, {203, 16, false}, {231, 124, false}}},
      // The terminal's own 16 colours, the bright ones as such.
      {"xterm-256color", "TARVEX6_COLORS=16", {{11, 4, false}, {0, 7, false}, {9, 0, false}, {15, 1, false}}},
      // 8 colours: bright foregrounds bold.
      {"screen", "", {{3, 4, true}, {0, 7, false}, {1, 0, true}, {7, 1, true}}},
      // No colours asked for: bold for the bright ones, reverse video for a
      // background (A and D).
      {"xterm-256color", "NO_COLOR=1", {{-1, -1, true, true}, {-1, -1, false, true}, {-1, -1, true}, {-1, -1, true, true}}},
  };
  struct KeyCase {
    const char* key;
    const char* codes;
  };
  const KeyCase keys[] = {
      {"Up", "224 72"},     {"Down", "224 80"},    {"Left", "224 75"},    {"Right", "224 77"},
      {"Home", "224 71"},   {"End", "224 79"},     {"PPage", "224 73"},   {"NPage", "224 81"},
      {"IC", "224 82"},     {"DC", "224 83"},      {"F1", "0 59"},        {"F2", "0 60"},
      {"F4", "0 62"},       {"F5", "0 63"},        {"F10", "0 68"},       {"S-F1", "0 84"},
      {"S-F5", "0 88"},     {"S-F9", "0 92"},      {"S-F10", "0 93"},     {"M-Right", "0 157"},
      {"C-Home", "224 119"}, {"C-End", "224 117"}, {"Tab", "9"},          {"BSpace", "8"},
      {"Enter", "13"},      {"Escape", "27"},      {"M-x", "120"},        {"a", "97"},
  };
  for (const TermCase& tc : terms) {
    SCOPED_TRACE(std::string(tc.term) + " " + tc.colourSetting);
    TmuxSession s;
    startProbe(s, tc.term, "C.UTF-8", 80, 25, tc.colourSetting);
    ASSERT_TRUE(s.waitForText("PROBE READY")) << s.capture();
    const std::vector<std::string> rows = s.rows();
    ASSERT_GE(rows.size(), 25u) << s.capture();
    // Design row y at terminal row y - 1, column x at x - 1; column 0 unseen.
    EXPECT_EQ(rows[0].substr(0, 11), "PROBE READY");
    EXPECT_EQ(rows[0][79], '>');
    EXPECT_EQ(rows[24].substr(0, 8), "LAST ROW");
    EXPECT_EQ(rows[24][79], '<');
    for (const std::string& row : rows) EXPECT_NE(row[0], 'X') << row;
    for (int r = 0; r < 4; ++r) {
      std::string expected;
      for (int b = r * 64; b < r * 64 + 64; ++b) expected += utf8(cp437ToUnicode(uint8_t(b)));
      EXPECT_EQ(rows[2 + r].substr(0, expected.size()), expected) << "glyph row " << r;
    }
    std::string colourRow;
    {
      const std::string e = s.capture(true);
      size_t start = 0;
      for (int r = 0; r < 7; ++r) start = e.find('\n', start) + 1;
      colourRow = e.substr(start, e.find('\n', start) - start);
    }
    EXPECT_EQ(lettersColours(colourRow), tc.colours) << colourRow;

    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
      ASSERT_TRUE(s.sendKeys({keys[i].key})) << s.lastOutput();
      const std::string want = "KEY " + std::to_string(i + 1) + ": " + keys[i].codes + "\n";
      EXPECT_TRUE(s.waitForText(want)) << keys[i].key << " gave:\n" << s.rows()[9];
    }
    // A paste arrives as its characters only: no Enter, no Tab.
    ASSERT_TRUE(s.paste("he\nl\tlo"));
    ASSERT_TRUE(s.sendText("."));
    EXPECT_TRUE(s.waitForText("hello.\n")) << s.rows()[10];

    ASSERT_TRUE(s.sendKeys({"C-a"}));
    ASSERT_TRUE(s.waitForText("probe done")) << s.capture();
    expectRestored(s, 0);
  }
}

TEST_F(TerminalTmux, AsciiGlyphsWithoutUtf8Locale) {
  TmuxSession s;
  startProbe(s, "xterm-256color", "C");
  ASSERT_TRUE(s.waitForText("PROBE READY")) << s.capture();
  const std::vector<std::string> rows = s.rows();
  ASSERT_GE(rows.size(), 6u);
  for (int r = 0; r < 4; ++r) {
    std::string expected;
    for (int b = r * 64; b < r * 64 + 64; ++b) expected += cp437ToAscii(uint8_t(b));
    EXPECT_EQ(rows[2 + r].substr(0, 64), expected) << "glyph row " << r;
  }
  ASSERT_TRUE(s.sendKeys({"C-a"}));
  expectRestored(s, 0);
}

TEST_F(TerminalTmux, SmallTerminalShowsNoticeUntilResized) {
  TmuxSession s;
  startProbe(s, "xterm-256color", "C.UTF-8", 80, 23);
  ASSERT_TRUE(s.waitForText("TARVEX6 needs at least 80 x 24; this terminal is 80 x 23 \u2014\n"
                            "enlarge it and the screen appears\n"
                            "X, Esc or Ctrl+C ends the program."))
      << s.capture();
  ASSERT_TRUE(s.sendKeys({"a"}));  // dropped: nobody can see the screen
  ASSERT_TRUE(s.resize(80, 25)) << s.lastOutput();
  ASSERT_TRUE(s.waitForText("PROBE READY")) << s.capture();
  EXPECT_EQ(s.rows()[24].substr(0, 8), "LAST ROW");
  EXPECT_EQ(s.capture().find("KEY 1"), std::string::npos);
  ASSERT_TRUE(s.sendKeys({"b"}));
  EXPECT_TRUE(s.waitForText("KEY 1: 98\n")) << s.capture();
  ASSERT_TRUE(s.resize(79, 25)) << s.lastOutput();
  ASSERT_TRUE(s.waitForText("this terminal is 79 x 25 ")) << s.capture();
  // Ctrl+C still ends the program from the notice.
  ASSERT_TRUE(s.sendKeys({"C-c"}));
  expectRestored(s, 130);
}

TEST_F(TerminalTmux, TerminalRestoredOnEveryWayOut) {
  struct WayOut {
    const char* what;
    const char* key;
    int status;
  };
  const WayOut ways[] = {
      {"exit with the screen up", "Q", 3},
      {"SIGTERM", "T", 128 + 15},
      {"crash (SIGSEGV)", "S", 128 + 11},
  };
  for (const WayOut& w : ways) {
    SCOPED_TRACE(w.what);
    TmuxSession s;
    startProbe(s, "xterm-256color", "C.UTF-8");
    ASSERT_TRUE(s.waitForText("PROBE READY")) << s.capture();
    // Output written while the screen is up is held back, not drawn over it.
    ASSERT_TRUE(s.sendKeys({"P"}));
    ASSERT_TRUE(s.waitForText("KEY 1: 80\n")) << s.capture();
    EXPECT_EQ(s.capture().find("written to"), std::string::npos) << s.capture();
    ASSERT_TRUE(s.sendKeys({w.key}));
    expectRestored(s, w.status);
    const std::string after = s.capture();
    EXPECT_NE(after.find("written to standard output while the screen was up"), std::string::npos) << after;
    EXPECT_NE(after.find("written to standard error while the screen was up"), std::string::npos) << after;
  }
}

// A terminal with 16 colours that it can change and put back (a description
// of our own: xterm's with 16 colours) gets the DOS colours by redefinition,
// and its own colours back on every way out.
TEST_F(TerminalTmux, RedefinedColoursArePutBack) {
  const std::string source = dir_.file("t16.src"), terminfo = dir_.file("terminfo");
  const std::string text = "tarvex6-16ccc|sixteen colours that can change,\n\tcolors#16, pairs#256, use=xterm-256color,\n";
  ASSERT_TRUE(writeFileBytes(source, std::vector<uint8_t>(text.begin(), text.end())));
  const CommandResult compiled = runCommand("tic -x -o " + shellQuote(terminfo) + " " + shellQuote(source) + " 2>&1");
  ASSERT_EQ(compiled.status, 0) << compiled.output;
  const struct {
    const char* what;
    const char* key;
    int status;
  } ways[] = {{"Ctrl+A", "C-a", 0}, {"SIGTERM", "T", 128 + 15}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    const std::string recorded = dir_.file(std::string("output-") + w.key);
    TmuxSession s;
    // The probe waits for a line, so the recording has its first byte.
    ASSERT_TRUE(s.start("read go; " + shellQuote(probe_) + kAfter, dir_.path(), 80, 25,
                        {"TERM=tarvex6-16ccc", "TERMINFO=" + terminfo, "LC_ALL=C.UTF-8", "LANG=C.UTF-8"}))
        << s.lastOutput();
    ASSERT_TRUE(s.recordOutput(recorded)) << s.lastOutput();
    ASSERT_TRUE(s.sendKeys({"Enter"}));
    ASSERT_TRUE(s.waitForText("PROBE READY")) << s.capture();
    ASSERT_TRUE(s.sendKeys({w.key}));
    expectRestored(s, w.status);
    const std::vector<uint8_t> bytes = readFileBytes(recorded);
    const std::string out(bytes.begin(), bytes.end());
    // Terminal colour numbers: bit 0 red, so DOS blue (1) is colour 4 and
    // DOS brown (6) colour 3.
    for (const char* set : {"\x1b]4;0;rgb:00/00/00", "\x1b]4;4;rgb:00/00/AA", "\x1b]4;3;rgb:AA/55/00",
                            "\x1b]4;7;rgb:AA/AA/AA", "\x1b]4;8;rgb:55/55/55", "\x1b]4;15;rgb:FF/FF/FF"})
      EXPECT_NE(out.find(set), std::string::npos) << set;
    const size_t lastSet = out.rfind("\x1b]4;"), putBack = out.rfind("\x1b]104\x07");
    ASSERT_NE(putBack, std::string::npos);
    EXPECT_GT(putBack, lastSet);
  }
}

// tarvex6 itself: its screen over all 25 rows, and the terminal given back
// when it ends.  With the sample image it reaches the main loop, where
// Ctrl+A ends it; should it stop in a dialog instead, Esc ends that.
TEST_F(TerminalTmux, Tarvex6DrawsItsScreenAndEndsOnCtrlA) {
  std::string args;
  const std::string sample = builtProgram("tarvex6-sample");
  if (::access(sample.c_str(), X_OK) == 0 &&
      runCommand(shellQuote(sample) + " " + shellQuote(dir_.path())).status == 0)
    args = " SAMPLE.BIN";
  TmuxSession s;
  ASSERT_TRUE(s.start(shellQuote(builtProgram("tarvex6")) + args + kAfter, dir_.path(), 80, 25,
                      {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"}))
      << s.lastOutput();
  ASSERT_TRUE(s.waitForText("TARVEX6 2.04.01")) << s.capture();
  // The title comes first; the status row follows once the load is done.
  ASSERT_TRUE(s.waitForText("-Move Cursor")) << s.capture();
  const std::vector<std::string> rows = s.rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_NE(rows[0].find("TARVEX6 2.04.01"), std::string::npos) << s.capture();
  EXPECT_NE(rows[24].find_first_not_of(' '), std::string::npos) << "status row empty:\n" << s.capture();
  ASSERT_TRUE(s.sendKeys({"C-a"}));
  for (int i = 0; i < 5 && !s.waitForText("END", 3000); ++i) ASSERT_TRUE(s.sendKeys({"Escape"}));
  expectRestored(s, 0);
  EXPECT_NE(s.capture().find("Thanks for using TARVEX6 2.04.01"), std::string::npos) << s.capture();
}

// Each update of the screen reaches the terminal in one write(): the lines of
// the preloaded logger (W: a write to the terminal, R: a read of key bytes
// from it) show at most one W between two key reads.
TEST_F(TerminalTmux, OneWritePerScreenUpdate) {
  const std::string logger = builtProgram("tarvex6-tty-write-log.so");
  ASSERT_EQ(::access(logger.c_str(), R_OK), 0) << logger;
  ASSERT_EQ(runCommand(shellQuote(builtProgram("tarvex6-sample")) + " " + shellQuote(dir_.path())).status, 0);
  const std::string log = dir_.file("writes.log");
  TmuxSession s;
  ASSERT_TRUE(s.start(shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN" + kAfter, dir_.path(), 80, 25,
                      {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "LANG=C.UTF-8", "LD_PRELOAD=" + logger,
                       "TTY_WRITE_LOG=" + log, "ASAN_OPTIONS=verify_asan_link_order=0"}))
      << s.lastOutput();
  ASSERT_TRUE(s.waitForText("-Move Cursor")) << s.capture();
  auto lines = [&] {
    const std::vector<uint8_t> bytes = readFileBytes(log);
    return std::string(bytes.begin(), bytes.end());
  };
  const size_t start = lines().size();
  // Each key is read before the next goes in, so the writes between two
  // reads are those of one update.
  for (const char* key : {"Down", "Down", "Down", "Up", "Up"}) {
    const auto reads = [&] {
      const std::string now = lines();
      return std::count(now.begin() + long(std::min(start, now.size())), now.end(), 'R');
    };
    const long before = reads();
    ASSERT_TRUE(s.sendKeys({key}));
    ASSERT_TRUE(s.waitUntil([&] { return reads() > before; })) << lines();
  }
  const std::string seen = lines().substr(start);
  const std::string lastUpdate = seen.substr(0, seen.rfind('R'));
  size_t writes = 0, most = 0;
  for (char c : lastUpdate) {
    if (c == 'R') writes = 0;
    if (c == 'W') most = std::max(most, ++writes);
  }
  EXPECT_EQ(most, 1u) << seen;
  ASSERT_TRUE(s.sendKeys({"C-a"}));
  for (int i = 0; i < 5 && !s.waitForText("END", 3000); ++i) ASSERT_TRUE(s.sendKeys({"Escape"}));
  expectRestored(s, 0);
}

}  // namespace
