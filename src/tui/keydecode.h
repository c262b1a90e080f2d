// Key decoding: the bytes a terminal sends for a key press, turned into the
// DOS key byte stream readKey delivers (a plain key gives its code, a key
// without a character gives 0 or 224 and then its scan code).
//
// The decoder is fed the terminal's input bytes one at a time and hands out
// key bytes as soon as a key is complete.  While a key is only partly in
// (a lone Esc, an escape sequence cut off, a paste), waitMilliseconds() says
// how long to wait for more before calling onTimeout(): a lone Esc is the Esc
// key once about 25 ms have passed with nothing behind it.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

// The keys with no character of their own.
enum class NamedKey : uint8_t {
  Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Tab,
};

// Modifier bits, as the xterm modifier parameter minus one gives them.
inline constexpr int kModShift = 1;
inline constexpr int kModAlt = 2;
inline constexpr int kModCtrl = 4;

// The DOS bytes of a named key with modifiers (PC keyboard codes: Shift+F1
// is 0, 84; Ctrl+Home 224, 119; Alt+Right 0, 157; Shift+Tab 0, 15; Shift
// leaves the grey keys as they are).
std::string dosKeyBytes(NamedKey key, int modifiers);

// Terminal families whose key sequences differ.
enum class TerminalFamily { Xterm, Linux, Rxvt };
// The family of a TERM value (xterm, screen, tmux and unknown ones: Xterm).
TerminalFamily terminalFamily(std::string_view term);

// The terminfo capabilities of the named keys, for addSequence at start.
struct TerminfoKey {
  const char* capability;
  NamedKey key;
  int modifiers;
};
std::span<const TerminfoKey> terminfoKeys();

class KeyDecoder {
 public:
  // utf8: the terminal sends UTF-8 (characters that exist in code page 437
  // give their byte, others are dropped).  Otherwise a byte with the high
  // bit set is Alt (meta) with the low seven bits.
  explicit KeyDecoder(TerminalFamily family = TerminalFamily::Xterm, bool utf8 = true);

  // Adds a sequence the terminal description reports for a key.  A sequence
  // already known keeps its meaning; one that does not start with Esc is
  // not taken (single bytes are decoded by the fixed rules).
  void addSequence(std::string_view bytes, NamedKey key, int modifiers = 0);

  // Feeds one terminal byte; key bytes that are complete go to out.
  void feed(uint8_t byte, std::string& out);
  void feed(std::string_view bytes, std::string& out);
  // Nothing more came within waitMilliseconds(): what is pending is settled
  // (a lone Esc becomes Esc, Esc and one letter that letter, a cut-off
  // sequence is dropped, an unfinished paste ends).
  void onTimeout(std::string& out);
  // 0 when nothing is pending, else how long to wait for the next byte.
  int waitMilliseconds() const;
  bool pasting() const { return state_ == State::Paste; }
  // Whether text is being typed.  Where it is not (menus, lists, the
  // screens' keys), a character U+00C1..U+00FA whose low seven bits are a
  // letter is Alt with that letter, as is a byte that cannot begin UTF-8:
  // xterm sends Alt+letter as one byte with the high bit set, which its
  // UTF-8 mode sends as that character (Alt+X as "\xC3\xB8", "ø").  The
  // letter comes as the plain key, as Esc and a letter give it.
  void setTyping(bool typing) { typing_ = typing; }

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFn, Utf8, Paste };
  struct Meaning {
    int key = -1;        // a NamedKey, or -1 for the literal text
    int modifiers = 0;
    std::string text;    // literal key bytes (keypad characters; "" swallows)
  };

  void ground(uint8_t b, std::string& out);
  void toGround();
  void character(uint32_t codePoint, std::string& out);
  void loneLead(std::string& out);
  void finishSequence(std::string& out);
  void pasteByte(uint8_t b, std::string& out);
  void pasteCharacter(uint32_t codePoint, std::string& out);
  void emit(const Meaning& m, int extraModifiers, std::string& out);
  const Meaning* find(const std::string& seq) const;
  void add(std::string seq, Meaning m);

  bool utf8_;
  bool typing_ = false;
  State state_ = State::Ground;
  std::string seq_;          // the escape sequence so far, from Esc
  bool metaEsc_ = false;     // a second Esc came before the sequence
  uint32_t utf8Value_ = 0;   // UTF-8 character being gathered
  uint8_t utf8Lead_ = 0;     // its lead byte while nothing follows it
  int utf8Left_ = 0;
  bool utf8InPaste_ = false;
  bool pasteRefused_ = false;  // this paste has given its refusal
  size_t pasteMatch_ = 0;    // bytes of the paste end marker matched
  std::map<std::string, Meaning> table_;
};

// Decodes a whole byte string as one burst followed by a pause (tests).
std::string decodeKeys(std::string_view bytes, TerminalFamily family = TerminalFamily::Xterm,
                       bool utf8 = true, bool typing = true);
