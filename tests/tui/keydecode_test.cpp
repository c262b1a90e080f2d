// The key decoder against the byte strings real terminals send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tui/keydecode.h"
#include "tui/keys.h"

// Last: the terminal description header defines many short macro names.
#include <curses.h>
#include <term.h>

namespace {

// Builds the two bytes of a key with the extended prefix: the prefix, then the scan code. The
// braces list the bytes one by one, so the string has length two whatever their values, and
// char(scan) keeps the bit pattern of codes above 127, such as the 147 expected for Ctrl+Del.
std::string grey(int scan) { return std::string{char(kKeyPrefixExt), char(scan)}; }
// The same pair with the other prefix, used for function keys and Alt combinations. The plain
// function keys count up from 59, so F5 is fn(63), and the shifted ones from 84, so Shift+F5 is
// fn(88).
std::string fn(int scan) { return std::string{char(kKeyPrefixNull), char(scan)}; }

// Writes each byte as a decimal number and a space, so a failed comparison shows control bytes and
// zero bytes legibly. The loop variable is unsigned char because a signed one would turn 0x82 into
// -126 instead of 130.
std::string printable(const std::string& s) {
  std::string r;
  for (unsigned char c : s) r += std::to_string(c) + " ";
  return r;
}

// One row: the bytes a terminal sends and the key bytes they must become. Both are std::string so
// that a row can hold a zero byte, but a plain literal would stop at it, hence forms like
// std::string(1, '\0').
struct Case {
  const char* what;
  TerminalFamily family;
  std::string bytes;
  std::string keys;
};

// The family belongs in each row because the same bytes name different keys: ESC [ 25 ~ is
// Shift+F1 (84) on the Linux console but Shift+F3 (86) on rxvt, and ESC [ 23 ~ is F11 (133) on the
// first and Shift+F1 (84) on the second.
constexpr TerminalFamily X = TerminalFamily::Xterm;
constexpr TerminalFamily L = TerminalFamily::Linux;
constexpr TerminalFamily R = TerminalFamily::Rxvt;

// In the xterm rows the number after the semicolon is one more than a sum of modifier bits: 2 is
// Shift, 3 Alt, 5 Ctrl and 9 Meta. So ESC [ 15 ; 2 ~ is F5 with Shift and gives 88. A modifier
// without a key code of its own falls back to the plain key, as Shift+Up does. An empty result
// means the sequence is recognised and gives no key.
TEST(KeyDecoder, TerminalSequences) {
  const Case cases[] = {
      // xterm (normal and application cursor mode, modifier parameters).
      {"xterm Up", X, "\x1b[A", grey(kScanUp)},
      {"xterm Down", X, "\x1b[B", grey(kScanDown)},
      {"xterm Right", X, "\x1b[C", grey(kScanRight)},
      {"xterm Left", X, "\x1b[D", grey(kScanLeft)},
      {"xterm app Up", X, "\x1bOA", grey(kScanUp)},
      {"xterm app Left", X, "\x1bOD", grey(kScanLeft)},
      {"xterm Home", X, "\x1b[H", grey(kScanHome)},
      {"xterm End", X, "\x1b[F", grey(kScanEnd)},
      {"xterm app Home", X, "\x1bOH", grey(kScanHome)},
      {"xterm app End", X, "\x1bOF", grey(kScanEnd)},
      {"xterm PgUp", X, "\x1b[5~", grey(kScanPgUp)},
      {"xterm PgDn", X, "\x1b[6~", grey(kScanPgDn)},
      {"xterm Ins", X, "\x1b[2~", grey(kScanIns)},
      {"xterm Del", X, "\x1b[3~", grey(kScanDel)},
      {"xterm F1", X, "\x1bOP", fn(59)},
      {"xterm F4", X, "\x1bOS", fn(62)},
      {"xterm F5", X, "\x1b[15~", fn(63)},
      {"xterm F6", X, "\x1b[17~", fn(64)},
      {"xterm F10", X, "\x1b[21~", fn(68)},
      {"xterm Shift+F1", X, "\x1b[1;2P", fn(84)},
      {"xterm Shift+F4", X, "\x1b[1;2S", fn(87)},
      {"xterm Shift+F5", X, "\x1b[15;2~", fn(88)},
      {"xterm Shift+F9", X, "\x1b[20;2~", fn(92)},
      {"xterm Shift+F10", X, "\x1b[21;2~", fn(93)},
      {"old xterm Shift+F1", X, "\x1bO2P", fn(84)},
      {"xterm Alt+Right", X, "\x1b[1;3C", fn(kScanAltRight)},
      {"xterm Meta+Right", X, "\x1b[1;9C", fn(kScanAltRight)},
      {"xterm Ctrl+Home", X, "\x1b[1;5H", grey(kScanCtrlHome)},
      {"xterm Ctrl+End", X, "\x1b[1;5F", grey(kScanCtrlEnd)},
      {"xterm Shift+Up is Up", X, "\x1b[1;2A", grey(kScanUp)},
      {"xterm Ctrl+Del", X, "\x1b[3;5~", grey(147)},
      {"xterm Shift+Tab", X, "\x1b[Z", fn(15)},
      {"xterm keypad Enter", X, "\x1bOM", "\r"},
      {"xterm keypad 7", X, "\x1bOw", "7"},
      {"xterm keypad 5 gives nothing", X, "\x1b[E", ""},
      // Linux console.
      {"linux F1", L, "\x1b[[A", fn(59)},
      {"linux F5", L, "\x1b[[E", fn(63)},
      {"linux F6", L, "\x1b[17~", fn(64)},
      {"linux Home", L, "\x1b[1~", grey(kScanHome)},
      {"linux End", L, "\x1b[4~", grey(kScanEnd)},
      {"linux Shift+F1", L, "\x1b[25~", fn(84)},
      {"linux Shift+F5", L, "\x1b[31~", fn(88)},
      {"linux Shift+F8", L, "\x1b[34~", fn(91)},
      {"linux F11", L, "\x1b[23~", fn(133)},
      {"linux keypad 5 gives nothing", L, "\x1b[G", ""},
      // rxvt and PuTTY.
      {"rxvt F1", R, "\x1b[11~", fn(59)},
      {"rxvt F5", R, "\x1b[15~", fn(63)},
      {"rxvt Home", R, "\x1b[7~", grey(kScanHome)},
      {"rxvt End", R, "\x1b[8~", grey(kScanEnd)},
      {"rxvt Shift+F1", R, "\x1b[23~", fn(84)},
      {"rxvt Shift+F3", R, "\x1b[25~", fn(86)},
      {"rxvt Shift+F10", R, "\x1b[34~", fn(93)},
      {"rxvt Shift+F11", R, "\x1b[23$", fn(135)},
      {"rxvt Shift+Home", R, "\x1b[7$", grey(kScanHome)},
      {"rxvt Shift+Ins", R, "\x1b[2$", grey(kScanIns)},
      {"rxvt Ctrl+Home", R, "\x1b[7^", grey(kScanCtrlHome)},
      {"rxvt Ctrl+End", R, "\x1b[8^", grey(kScanCtrlEnd)},
      {"rxvt Ctrl+F1", R, "\x1b[11^", fn(94)},
      {"rxvt Shift+Right", R, "\x1b[c", grey(kScanRight)},
      {"rxvt Ctrl+Right", R, "\x1bOc", grey(116)},
      {"rxvt Alt+Right", R, "\x1b\x1b[C", fn(kScanAltRight)},
      {"rxvt Alt+Up", R, "\x1b\x1b[A", fn(152)},
      // tmux and screen.
      {"tmux Home", X, "\x1b[1~", grey(kScanHome)},
      {"tmux End", X, "\x1b[4~", grey(kScanEnd)},
      {"tmux F1", X, "\x1bOP", fn(59)},
      {"tmux Shift+F1", X, "\x1b[1;2P", fn(84)},
      {"tmux Alt+Right", X, "\x1b[1;3C", fn(kScanAltRight)},
      {"tmux Ctrl+Home", X, "\x1b[1;5H", grey(kScanCtrlHome)},
      {"tmux Ctrl+End", X, "\x1b[1;5F", grey(kScanCtrlEnd)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(printable(decodeKeys(c.bytes, c.family)), printable(c.keys)) << c.what;
}

// Esc is both a key and the start of sequences, so its meaning depends on what follows. Alone it
// stays Esc; before a character it means Alt, and only the character comes out. ESC [ with nothing
// after it is Alt+[, not half a sequence. In ESC ESC x the first is a key of its own and the
// second belongs to the x.
TEST(KeyDecoder, SingleBytesAltAndEsc) {
  const Case cases[] = {
      {"letter", X, "a", "a"},
      {"Enter", X, "\r", "\r"},
      {"line feed is Enter", X, "\n", "\r"},
      {"Backspace 127", X, "\x7f", "\b"},
      {"Backspace 8", X, "\b", "\b"},
      {"Tab", X, "\t", "\t"},
      {"Ctrl+A", X, "\x01", "\x01"},
      {"Ctrl+Space would read as a prefix", X, std::string(1, '\0'), ""},
      {"lone Esc", X, "\x1b", "\x1b"},
      {"two Esc", X, "\x1b\x1b", "\x1b\x1b"},
      {"Alt+x", X, "\x1bx", "x"},
      {"Alt+X", X, "\x1bX", "X"},
      {"Alt+Backspace", X, "\x1b\x7f", "\b"},
      {"Alt+[", X, "\x1b[", "["},
      {"Alt+O", X, "\x1bO", "O"},
      {"several keys in one burst", X, "\x1b[A\x1b[Bq", grey(kScanUp) + grey(kScanDown) + "q"},
      {"three Esc", X, "\x1b\x1b\x1b", "\x1b\x1b\x1b"},
      {"Esc and Alt+x", X, "\x1b\x1bx", "\x1bx"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(printable(decodeKeys(c.bytes, c.family)), printable(c.keys)) << c.what;
}

// Nothing of an unknown sequence may leak out as typed text, and nothing after it may be lost. The
// forty digits vanish up to and including the ~, and the b survives. An Enter or a new Esc inside
// an unfinished sequence drops only the part before it and still counts itself.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  const Case cases[] = {
      {"unknown number", X, "\x1b[99~a", "a"},
      {"private report", X, "\x1b[?1;2c", ""},
      {"three parameters", X, "\x1b[1;2;3A", ""},
      {"unknown Linux key", L, "\x1b[[Z", ""},
      {"focus event", X, "\x1b[Iz", "z"},
      {"far too long", X, "\x1b[" + std::string(40, '1') + "~b", "b"},
      {"cut off by Enter", X, "\x1b[1\r", "\r"},
      {"cut off by Esc", X, "\x1b[1\x1b[B", grey(kScanDown)},
      {"cut off at the end", X, "\x1b[15;", ""},
      {"stray paste end", X, "\x1b[201~k", "k"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(printable(decodeKeys(c.bytes, c.family)), printable(c.keys)) << c.what;
}

// The pair reported for a character that has no code page 437 byte. The zero byte is made by count
// because a "\0" literal would convert to an empty string.
const std::string kRefused = std::string(1, '\0') + char(kScanRefusedCharacter);

// Three outcomes are kept apart: a character with a usable byte gives it, one without a byte gives
// kRefused, and malformed UTF-8 gives nothing while the next character is still read. Alpha is a
// case of its own: its byte, 0xE0, is the extended prefix, so it is dropped without a refusal.
// With utf8 false, a high byte is Alt with the low seven bits: 0xF8 - 0x80 = 0x78, the letter x.
TEST(KeyDecoder, CharactersBecomeCodePage437) {
  struct CharCase {
    const char* what;
    bool utf8;
    std::string bytes, keys;
  };
  const CharCase cases[] = {
      {"e acute", true, "\xC3\xA9", "\x82"},
      {"guillemet", true, "\xC2\xAB", "\xAE"},
      {"box corner", true, "\xE2\x95\x94", "\xC9"},
      {"euro sign has no CP437 byte: refused", true, "\xE2\x82\xAC", kRefused},
      {"alpha would read as a prefix", true, "\xCE\xB1", ""},
      {"emoji", true, "\xF0\x9F\x98\x80", kRefused},
      {"two refused characters", true, "\xE2\x82\xACx\xE2\x82\xAC", kRefused + "x" + kRefused},
      {"overlong form", true, "\xE0\x80\x80x", "x"},
      {"cut-off character", true, "\xC3x", "x"},
      {"stray continuation byte", true, "\x80y", "y"},
      {"Alt+e acute", true, "\x1b\xC3\xA9", "\x82"},
      {"eight-bit meta x", false, "\xF8", "x"},
      {"eight-bit meta a", false, "\xE1", "a"},
  };
  for (const CharCase& c : cases)
    EXPECT_EQ(printable(decodeKeys(c.bytes, TerminalFamily::Xterm, c.utf8)), printable(c.keys)) << c.what;
}

// xterm sends Alt+letter as the letter with the high bit, in UTF-8 as that
// character: Alt with the letter where no text is typed, the character in a
// text field.
TEST(KeyDecoder, XtermEightBitAltLetterOutsideTextFields) {
  // Each input has two expected results: keys where no text is typed, typed inside a text field.
  // The letter comes from the code point less 0x80: U+00F8 gives 0x78, x. U+00AB would give 0x2B,
  // a plus sign and not a letter, so it stays a guillemet in both.
  struct AltCase {
    const char* what;
    std::string bytes, keys, typed;
  } cases[] = {
      {"Alt+x in UTF-8 (\"ø\")", "\xC3\xB8", "x", kRefused},
      {"Alt+X in UTF-8", "\xC3\x98", "X", kRefused},
      {"Alt+i in UTF-8 (\"é\" is Alt+i)", "\xC3\xA9", "i", "\x82"},
      {"Alt+x as the raw byte", "\xF8", "x", ""},
      {"Alt+a as a raw lead byte", "\xE1", "a", ""},
      {"Alt+a raw, then q", "\xE1q", "aq", "q"},
      {"Alt+E raw lead byte", "\xC5", "E", ""},
      {"not a letter: guillemet", "\xC2\xAB", "\xAE", "\xAE"},
      {"beyond Latin-1: box corner", "\xE2\x95\x94", "\xC9", "\xC9"},
      {"a paste stays text", "\x1b[200~\xC3\xA9\x1b[201~", "\x82", "\x82"},
  };
  for (const AltCase& c : cases) {
    // The last argument tells the decoder whether a text field is reading. With true, a raw 0xE1
    // counts as the start of a UTF-8 character, so before q it is dropped as incomplete and only q
    // remains; with false it yields a, then q.
    EXPECT_EQ(printable(decodeKeys(c.bytes, TerminalFamily::Xterm, true, false)), printable(c.keys)) << c.what;
    EXPECT_EQ(printable(decodeKeys(c.bytes, TerminalFamily::Xterm, true, true)), printable(c.typed)) << c.what;
  }
}

// Inside a paste, no byte may act as a key: controls are removed and the printable rest of a
// sequence stays as text, so ESC [ A gives "[A". Without UTF-8 a high byte is a Latin-1 character
// here, not Alt with a letter. Refusal is reported once per paste: the second euro sign adds
// nothing.
TEST(KeyDecoder, BracketedPasteGivesPlainCharacters) {
  struct PasteCase {
    const char* what;
    bool utf8;
    std::string bytes, keys;
  };
  const PasteCase cases[] = {
      {"lines joined, controls removed", true, "\x1b[200~ab\r\ncd\x1b[201~", "abcd"},
      {"tab, Esc and Ctrl+A removed", true, "\x1b[200~a\tb\x1b" "c\x01\x1b[201~", "abc"},
      {"text like the end marker", true, "\x1b[200~\x1b[20x\x1b[201~", "[20x"},
      {"an Enter or arrow inside stays text", true, "\x1b[200~\x1b[A\r\x1b[201~", "[A"},
      {"UTF-8 text", true, "\x1b[200~\xC3\xA9\x1b[201~", "\x82"},
      {"Latin-1 text", false, "\x1b[200~\xE9\x1b[201~", "\x82"},
      {"Latin-1 controls removed", false, "\x1b[200~\x85x\x1b[201~", "x"},
      {"characters without a byte: refused once", true, "\x1b[200~a\xE2\x82\xAC" "b\xE2\x82\xAC\x1b[201~", "a" + kRefused + "b"},
      {"keys after the paste", true, "\x1b[200~x\x1b[201~\x1b[A", "x" + grey(kScanUp)},
  };
  for (const PasteCase& c : cases)
    EXPECT_EQ(printable(decodeKeys(c.bytes, TerminalFamily::Xterm, c.utf8)), printable(c.keys)) << c.what;
}

TEST(KeyDecoder, WaitsOnlyWhileAKeyIsIncomplete) {
  KeyDecoder d;
  std::string out;
  EXPECT_EQ(d.waitMilliseconds(), 0);
  d.feed(0x1B, out);
  EXPECT_GT(d.waitMilliseconds(), 0);
  // A lone Esc is only certain once this wait has run out, so the limit bounds the delay a user
  // feels after pressing it.
  EXPECT_LE(d.waitMilliseconds(), 25);  // Esc answers at once
  d.feed('[', out);
  EXPECT_GT(d.waitMilliseconds(), 0);
  d.feed('A', out);
  EXPECT_EQ(d.waitMilliseconds(), 0);
  EXPECT_EQ(printable(out), printable(grey(kScanUp)));

  // Esc, a pause, then Up: two keys, not rxvt's Alt+Up.
  out.clear();
  d.feed(0x1B, out);
  // The timeout settles the pending byte as an Esc key. Without it the next Esc would arrive while
  // the first was still open.
  d.onTimeout(out);
  d.feed("\x1b[A", out);
  EXPECT_EQ(printable(out), printable("\x1b" + grey(kScanUp)));

  // A paste whose end never comes ends on the pause; keys work again.
  out.clear();
  d.feed("\x1b[200~ab", out);
  EXPECT_TRUE(d.pasting());
  d.onTimeout(out);
  EXPECT_FALSE(d.pasting());
  d.feed("\x1b[B", out);
  EXPECT_EQ(printable(out), printable("ab" + grey(kScanDown)));
}

// Added sequences only fill gaps in the table. The new one gives F9, 59 + 8 = 67, while the arrow
// and the byte 127 keep their built-in meanings.
TEST(KeyDecoder, AddedSequencesDoNotOverrideKnownOnes) {
  KeyDecoder d;
  d.addSequence("\x1b[192~", NamedKey::F9);
  d.addSequence("\x1b[A", NamedKey::Down);  // keeps Up
  d.addSequence("\x7f", NamedKey::Del);     // single bytes are fixed
  std::string out;
  d.feed("\x1b[192~\x1b[A\x7f", out);
  EXPECT_EQ(printable(out), printable(fn(67) + grey(kScanUp) + "\b"));
}

// Every key sequence the terminal descriptions of common terminals report
// decodes to the key it names.  rxvt numbers its function keys on from F11
// for the shifted ones (its F11 is Shift+F1), so its kf11 and up are not
// checked by name.
TEST(KeyDecoder, TerminfoSequencesOfCommonTerminals) {
  const char* terms[] = {"xterm", "xterm-256color", "linux", "rxvt", "rxvt-unicode-256color",
                         "screen", "screen-256color", "tmux-256color", "vt220"};
  // setupterm wants a descriptor; the null device keeps the test independent of whether it runs on
  // a terminal.
  const int null = ::open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  int checked = 0;
  for (const char* term : terms) {
    int err = 0;
    // Because err is passed, a missing description comes back as a return value; with a null
    // pointer setupterm would print a message and end the process.
    if (setupterm(term, null, &err) != OK) continue;  // not in this terminfo database
    const TerminalFamily family = terminalFamily(term);
    auto lookup = [](const char* capability) -> const char* {
      // tigetstr returns -1 for a name that is no string capability and null for one the terminal
      // lacks; both become nullptr here.
      const char* s = tigetstr(capability);
      return s == reinterpret_cast<char*>(-1) ? nullptr : s;
    };
    // As the terminal back end does: the description's sequences join the table.
    KeyDecoder d(family);
    for (const TerminfoKey& k : terminfoKeys())
      if (const char* s = lookup(k.capability)) d.addSequence(s, k.key, k.modifiers);
    for (const TerminfoKey& k : terminfoKeys()) {
      const char* s = lookup(k.capability);
      // Single-byte capabilities are left out, since the decoder gives those bytes fixed meanings
      // whatever the description says.
      if (s == nullptr || s[0] != '\x1b') continue;
      const std::string cap = k.capability;
      // The length test comes first, so kf1 to kf9 never reach stoi; kf11 yields 11 and is
      // skipped.
      if (family == TerminalFamily::Rxvt && cap.size() >= 4 && cap.starts_with("kf") && std::stoi(cap.substr(2)) >= 11)
        continue;
      std::string out;
      // One decoder serves all keys of a terminal, so the timeouts that follow must run until
      // nothing is pending, or a leftover would join the next sequence.
      d.feed(s, out);
      while (d.waitMilliseconds() > 0) d.onTimeout(out);
      EXPECT_EQ(printable(out), printable(dosKeyBytes(k.key, k.modifiers))) << term << " " << cap;
      ++checked;
    }
    // Comes after both loops because the strings from tigetstr belong to the description freed
    // here.
    del_curterm(cur_term);
  }
  ::close(null);
  // One installed description is enough for a real result; only when no key at all was compared is
  // the test reported as skipped instead of passed.
  if (checked == 0) GTEST_SKIP() << "no terminal descriptions installed";
}

}  // namespace
