#include "tui/keydecode.h"

#include <array>
#include <charconv>

#include "tui/cp437.h"
#include "tui/keys.h"

namespace {

// A byte of xterm's eight-bit Alt+letter: the high bit on a letter.
bool altLetter(uint8_t b) {
  const uint8_t c = b & 0x7F;
  return b >= 0xC1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

// PC keyboard codes of the named keys: the prefix byte of the plain, Shift
// and Ctrl forms, then the scan codes plain, Shift, Ctrl, Alt.  Alt forms
// always come with prefix 0.
struct DosCodes {
  uint8_t prefix;
  uint8_t plain, shift, ctrl, alt;
};

constexpr DosCodes kDosCodes[] = {
    {224, kScanUp, kScanUp, 141, 152},
    {224, kScanDown, kScanDown, 145, 160},
    {224, kScanRight, kScanRight, 116, kScanAltRight},
    {224, kScanLeft, kScanLeft, 115, 155},
    {224, kScanHome, kScanHome, kScanCtrlHome, 151},
    {224, kScanEnd, kScanEnd, kScanCtrlEnd, 159},
    {224, kScanPgUp, kScanPgUp, 132, 153},
    {224, kScanPgDn, kScanPgDn, 118, 161},
    {224, kScanIns, kScanIns, 146, 162},
    {224, kScanDel, kScanDel, 147, 163},
    {0, 59, 84, 94, 104},
    {0, 60, 85, 95, 105},
    {0, 61, 86, 96, 106},
    {0, 62, 87, 97, 107},
    {0, 63, 88, 98, 108},
    {0, 64, 89, 99, 109},
    {0, 65, 90, 100, 110},
    {0, 66, 91, 101, 111},
    {0, 67, 92, 102, 112},
    {0, 68, 93, 103, 113},
    {0, 133, 135, 137, 139},
    {0, 134, 136, 138, 140},
    {0, kKeyTab, 15, 148, 165},  // the plain form is the single byte 9
};
static_assert(sizeof kDosCodes / sizeof kDosCodes[0] == size_t(NamedKey::Tab) + 1);

constexpr TerminfoKey kTerminfoKeys[] = {
    {"kcuu1", NamedKey::Up, 0},     {"kcud1", NamedKey::Down, 0},
    {"kcuf1", NamedKey::Right, 0},  {"kcub1", NamedKey::Left, 0},
    {"khome", NamedKey::Home, 0},   {"kend", NamedKey::End, 0},
    {"kpp", NamedKey::PgUp, 0},     {"knp", NamedKey::PgDn, 0},
    {"kich1", NamedKey::Ins, 0},    {"kdch1", NamedKey::Del, 0},
    {"kf1", NamedKey::F1, 0},       {"kf2", NamedKey::F2, 0},
    {"kf3", NamedKey::F3, 0},       {"kf4", NamedKey::F4, 0},
    {"kf5", NamedKey::F5, 0},       {"kf6", NamedKey::F6, 0},
    {"kf7", NamedKey::F7, 0},       {"kf8", NamedKey::F8, 0},
    {"kf9", NamedKey::F9, 0},       {"kf10", NamedKey::F10, 0},
    {"kf11", NamedKey::F11, 0},     {"kf12", NamedKey::F12, 0},
    {"kf13", NamedKey::F1, kModShift},  {"kf14", NamedKey::F2, kModShift},
    {"kf15", NamedKey::F3, kModShift},  {"kf16", NamedKey::F4, kModShift},
    {"kf17", NamedKey::F5, kModShift},  {"kf18", NamedKey::F6, kModShift},
    {"kf19", NamedKey::F7, kModShift},  {"kf20", NamedKey::F8, kModShift},
    {"kf21", NamedKey::F9, kModShift},  {"kf22", NamedKey::F10, kModShift},
    {"kf23", NamedKey::F11, kModShift}, {"kf24", NamedKey::F12, kModShift},
    {"kcbt", NamedKey::Tab, kModShift},
    {"kHOM", NamedKey::Home, kModShift}, {"kEND", NamedKey::End, kModShift},
    {"kLFT", NamedKey::Left, kModShift}, {"kRIT", NamedKey::Right, kModShift},
    {"kPRV", NamedKey::PgUp, kModShift}, {"kNXT", NamedKey::PgDn, kModShift},
    {"kIC", NamedKey::Ins, kModShift},   {"kDC", NamedKey::Del, kModShift},
    // Extended names (ncurses): 3 is Alt, 5 is Ctrl.
    {"kUP3", NamedKey::Up, kModAlt},     {"kDN3", NamedKey::Down, kModAlt},
    {"kRIT3", NamedKey::Right, kModAlt}, {"kLFT3", NamedKey::Left, kModAlt},
    {"kHOM3", NamedKey::Home, kModAlt},  {"kEND3", NamedKey::End, kModAlt},
    {"kUP5", NamedKey::Up, kModCtrl},    {"kDN5", NamedKey::Down, kModCtrl},
    {"kRIT5", NamedKey::Right, kModCtrl}, {"kLFT5", NamedKey::Left, kModCtrl},
    {"kHOM5", NamedKey::Home, kModCtrl}, {"kEND5", NamedKey::End, kModCtrl},
    {"kPRV5", NamedKey::PgUp, kModCtrl}, {"kNXT5", NamedKey::PgDn, kModCtrl},
};

// Sequences every terminal family shares.
struct Builtin {
  const char* seq;
  NamedKey key;
  int modifiers;
};

constexpr Builtin kCommonSequences[] = {
    // Cursor keys, normal and application mode.
    {"\x1b[A", NamedKey::Up, 0}, {"\x1b[B", NamedKey::Down, 0},
    {"\x1b[C", NamedKey::Right, 0}, {"\x1b[D", NamedKey::Left, 0},
    {"\x1bOA", NamedKey::Up, 0}, {"\x1bOB", NamedKey::Down, 0},
    {"\x1bOC", NamedKey::Right, 0}, {"\x1bOD", NamedKey::Left, 0},
    // Home and End: xterm, application mode, vt220 (Linux, tmux, screen), rxvt.
    {"\x1b[H", NamedKey::Home, 0}, {"\x1b[F", NamedKey::End, 0},
    {"\x1bOH", NamedKey::Home, 0}, {"\x1bOF", NamedKey::End, 0},
    {"\x1b[1~", NamedKey::Home, 0}, {"\x1b[4~", NamedKey::End, 0},
    {"\x1b[7~", NamedKey::Home, 0}, {"\x1b[8~", NamedKey::End, 0},
    {"\x1b[2~", NamedKey::Ins, 0}, {"\x1b[3~", NamedKey::Del, 0},
    {"\x1b[5~", NamedKey::PgUp, 0}, {"\x1b[6~", NamedKey::PgDn, 0},
    // F1..F4 as SS3 (xterm, tmux, screen), F1..F5 of the Linux console, the
    // vt220 numbers (rxvt, PuTTY, old xterm).
    {"\x1bOP", NamedKey::F1, 0}, {"\x1bOQ", NamedKey::F2, 0},
    {"\x1bOR", NamedKey::F3, 0}, {"\x1bOS", NamedKey::F4, 0},
    {"\x1b[[A", NamedKey::F1, 0}, {"\x1b[[B", NamedKey::F2, 0},
    {"\x1b[[C", NamedKey::F3, 0}, {"\x1b[[D", NamedKey::F4, 0},
    {"\x1b[[E", NamedKey::F5, 0},
    {"\x1b[11~", NamedKey::F1, 0}, {"\x1b[12~", NamedKey::F2, 0},
    {"\x1b[13~", NamedKey::F3, 0}, {"\x1b[14~", NamedKey::F4, 0},
    {"\x1b[15~", NamedKey::F5, 0}, {"\x1b[17~", NamedKey::F6, 0},
    {"\x1b[18~", NamedKey::F7, 0}, {"\x1b[19~", NamedKey::F8, 0},
    {"\x1b[20~", NamedKey::F9, 0}, {"\x1b[21~", NamedKey::F10, 0},
    {"\x1b[Z", NamedKey::Tab, kModShift},
    // rxvt: Shift+arrows and Ctrl+arrows.
    {"\x1b[a", NamedKey::Up, kModShift}, {"\x1b[b", NamedKey::Down, kModShift},
    {"\x1b[c", NamedKey::Right, kModShift}, {"\x1b[d", NamedKey::Left, kModShift},
    {"\x1bOa", NamedKey::Up, kModCtrl}, {"\x1bOb", NamedKey::Down, kModCtrl},
    {"\x1bOc", NamedKey::Right, kModCtrl}, {"\x1bOd", NamedKey::Left, kModCtrl},
};

// F11 and up: xterm and the Linux console count Shift+F1 as F13 (25~),
// rxvt as F11 (23~).
constexpr Builtin kXtermFunctionKeys[] = {
    {"\x1b[23~", NamedKey::F11, 0}, {"\x1b[24~", NamedKey::F12, 0},
    {"\x1b[25~", NamedKey::F1, kModShift}, {"\x1b[26~", NamedKey::F2, kModShift},
    {"\x1b[28~", NamedKey::F3, kModShift}, {"\x1b[29~", NamedKey::F4, kModShift},
    {"\x1b[31~", NamedKey::F5, kModShift}, {"\x1b[32~", NamedKey::F6, kModShift},
    {"\x1b[33~", NamedKey::F7, kModShift}, {"\x1b[34~", NamedKey::F8, kModShift},
};
constexpr Builtin kRxvtFunctionKeys[] = {
    {"\x1b[23~", NamedKey::F1, kModShift}, {"\x1b[24~", NamedKey::F2, kModShift},
    {"\x1b[25~", NamedKey::F3, kModShift}, {"\x1b[26~", NamedKey::F4, kModShift},
    {"\x1b[28~", NamedKey::F5, kModShift}, {"\x1b[29~", NamedKey::F6, kModShift},
    {"\x1b[31~", NamedKey::F7, kModShift}, {"\x1b[32~", NamedKey::F8, kModShift},
    {"\x1b[33~", NamedKey::F9, kModShift}, {"\x1b[34~", NamedKey::F10, kModShift},
    {"\x1b[23$", NamedKey::F11, kModShift}, {"\x1b[24$", NamedKey::F12, kModShift},
    {"\x1b[23^", NamedKey::F11, kModCtrl}, {"\x1b[24^", NamedKey::F12, kModCtrl},
};

// Keypad in application mode gives its characters; the middle key (5) of
// the keypad with Num Lock off gives nothing.
struct Literal {
  const char* seq;
  const char* text;
};
constexpr Literal kLiterals[] = {
    {"\x1bOM", "\r"}, {"\x1bOj", "*"}, {"\x1bOk", "+"}, {"\x1bOl", ","}, {"\x1bOm", "-"},
    {"\x1bOn", "."}, {"\x1bOo", "/"}, {"\x1bOp", "0"}, {"\x1bOq", "1"}, {"\x1bOr", "2"},
    {"\x1bOs", "3"}, {"\x1bOt", "4"}, {"\x1bOu", "5"}, {"\x1bOv", "6"}, {"\x1bOw", "7"},
    {"\x1bOx", "8"}, {"\x1bOy", "9"}, {"\x1bOX", "="}, {"\x1b[E", ""}, {"\x1bOE", ""},
    {"\x1b[G", ""},
};

constexpr char kPasteStart[] = "\x1b[200~";
constexpr char kPasteEnd[] = "\x1b[201~";
constexpr size_t kPasteEndLength = sizeof kPasteEnd - 1;
constexpr size_t kMaxSequence = 32;

constexpr int kEscWaitMs = 25;
constexpr int kSequenceWaitMs = 100;
constexpr int kPasteWaitMs = 500;

// The numbers of a parameter string "a;b" (missing ones as 0); false when it
// holds anything else.
bool parseParams(std::string_view s, int& first, int& second, bool& hasSecond) {
  first = second = 0;
  hasSecond = false;
  const size_t semi = s.find(';');
  auto number = [](std::string_view t, int& v) {
    if (t.empty()) return true;
    if (t.size() > 4) return false;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return ec == std::errc() && p == t.data() + t.size();
  };
  if (semi == std::string_view::npos) return number(s, first);
  hasSecond = true;
  const std::string_view rest = s.substr(semi + 1);
  if (rest.find(';') != std::string_view::npos) return false;
  return number(s.substr(0, semi), first) && number(rest, second);
}

// Modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ...; 9 and up add Meta, taken
// as Alt) to modifier bits.
int modifierBits(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  const int bits = parameter - 1;
  return (bits & 7) | ((bits & 8) ? kModAlt : 0);
}

}  // namespace

std::string dosKeyBytes(NamedKey key, int modifiers) {
  const DosCodes& c = kDosCodes[size_t(key)];
  if (modifiers & kModAlt) return std::string{char(0), char(c.alt)};
  if (modifiers & kModCtrl) return std::string{char(c.prefix), char(c.ctrl)};
  if (modifiers & kModShift) {
    if (key == NamedKey::Tab) return std::string{char(0), char(c.shift)};
    return std::string{char(c.prefix), char(c.shift)};
  }
  if (key == NamedKey::Tab) return std::string(1, char(kKeyTab));
  return std::string{char(c.prefix), char(c.plain)};
}

TerminalFamily terminalFamily(std::string_view term) {
  if (term == "linux" || term.starts_with("linux-")) return TerminalFamily::Linux;
  if (term.starts_with("rxvt") || term.starts_with("urxvt")) return TerminalFamily::Rxvt;
  return TerminalFamily::Xterm;
}

std::span<const TerminfoKey> terminfoKeys() { return kTerminfoKeys; }

KeyDecoder::KeyDecoder(TerminalFamily family, bool utf8) : utf8_(utf8) {
  for (const Builtin& b : kCommonSequences) add(b.seq, Meaning{int(b.key), b.modifiers, {}});
  if (family == TerminalFamily::Rxvt) {
    for (const Builtin& b : kRxvtFunctionKeys) add(b.seq, Meaning{int(b.key), b.modifiers, {}});
  } else {
    for (const Builtin& b : kXtermFunctionKeys) add(b.seq, Meaning{int(b.key), b.modifiers, {}});
  }
  for (const Literal& l : kLiterals) add(l.seq, Meaning{-1, 0, l.text});
}

void KeyDecoder::add(std::string seq, Meaning m) { table_.emplace(std::move(seq), std::move(m)); }

void KeyDecoder::addSequence(std::string_view bytes, NamedKey key, int modifiers) {
  if (bytes.size() < 2 || bytes.size() > kMaxSequence || bytes[0] != '\x1b') return;
  add(std::string(bytes), Meaning{int(key), modifiers, {}});
}

const KeyDecoder::Meaning* KeyDecoder::find(const std::string& seq) const {
  auto it = table_.find(seq);
  return it == table_.end() ? nullptr : &it->second;
}

void KeyDecoder::emit(const Meaning& m, int extraModifiers, std::string& out) {
  if (m.key < 0) {
    out += m.text;
    return;
  }
  out += dosKeyBytes(NamedKey(m.key), m.modifiers | extraModifiers);
}

void KeyDecoder::feed(std::string_view bytes, std::string& out) {
  for (char c : bytes) feed(uint8_t(c), out);
}

void KeyDecoder::feed(uint8_t b, std::string& out) {
  switch (state_) {
    case State::Ground:
      ground(b, out);
      return;
    case State::Paste:
      pasteByte(b, out);
      return;
    case State::Utf8: {
      const State back = utf8InPaste_ ? State::Paste : State::Ground;
      if ((b & 0xC0) != 0x80) {  // cut short: drop what was gathered
        state_ = back;
        loneLead(out);
        feed(b, out);
        return;
      }
      utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
      utf8Lead_ = 0;
      if (--utf8Left_ > 0) return;
      state_ = back;
      if (utf8InPaste_) pasteCharacter(utf8Value_, out);
      else character(utf8Value_, out);
      return;
    }
    case State::Escape:
      if (b != '[' && b != 'O') {
        // A two-byte sequence of the terminal description (Linux: Esc Tab
        // for Shift+Tab).
        seq_ += char(b);
        if (const Meaning* m = find(seq_)) {
          if (metaEsc_) out += char(kKeyEsc);
          toGround();
          emit(*m, 0, out);
          return;
        }
        seq_.resize(1);
      }
      if (b == '[' || b == 'O') {
        seq_ += char(b);
        state_ = b == '[' ? State::Csi : State::Ss3;
      } else if (b == 0x1B) {
        // Esc Esc: rxvt's Alt with a key that sends a sequence, or the Esc
        // key and then something else.
        if (metaEsc_) out += char(kKeyEsc);
        metaEsc_ = true;
      } else if (b >= 0x20 && b < 0x7F) {
        if (metaEsc_) out += char(kKeyEsc);
        out += char(b);  // Alt+key gives the plain key
        toGround();
      } else {
        if (metaEsc_) out += char(kKeyEsc);
        toGround();  // Alt with a control key or a character
        ground(b, out);
      }
      return;
    case State::Csi:
      if (seq_.size() == 2 && b == '[') {
        seq_ += char(b);
        state_ = State::LinuxFn;
        return;
      }
      if ((b >= 0x20 && b <= 0x3F) && b != '$') {  // parameters, intermediates
        if (seq_.size() < kMaxSequence) seq_ += char(b);
        return;
      }
      if ((b >= 0x40 && b <= 0x7E) || b == '$') {  // rxvt ends shifted keys with '$'
        if (seq_.size() < kMaxSequence) seq_ += char(b);
        else seq_.clear();  // too long to mean anything: swallow it
        finishSequence(out);
        return;
      }
      break;
    case State::Ss3:
      if ((b >= '0' && b <= '9') || b == ';') {  // old xterm: Esc O 2 P
        if (seq_.size() < kMaxSequence) seq_ += char(b);
        return;
      }
      if (b >= 0x40 && b <= 0x7E) {
        seq_ += char(b);
        finishSequence(out);
        return;
      }
      break;
    case State::LinuxFn:
      if (b >= 0x40 && b <= 0x7E) {
        seq_ += char(b);
        finishSequence(out);
        return;
      }
      break;
  }
  // A byte that cannot go on the sequence: the sequence so far is dropped
  // and the byte starts afresh.
  toGround();
  ground(b, out);
}

void KeyDecoder::ground(uint8_t b, std::string& out) {
  if (b == 0x1B) {
    seq_ = "\x1b";
    metaEsc_ = false;
    state_ = State::Escape;
  } else if (b == 0x7F) {
    out += char(kKeyBackspace);
  } else if (b == '\n' || b == '\r') {
    out += char(kKeyEnter);
  } else if (b == 0) {
    // Ctrl+Space: a lone 0 would read as the prefix of a two-byte key.
  } else if (b < 0x80) {
    out += char(b);
  } else if (utf8_) {
    if (b >= 0xC2 && b <= 0xF4) {
      utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      utf8Value_ = b & (0x3F >> utf8Left_);
      utf8Lead_ = b;
      utf8InPaste_ = false;
      state_ = State::Utf8;
    }
    // Stray continuation bytes and invalid leads are dropped, or are
    // xterm's eight-bit Alt+letter where no text is typed.
    else if (!typing_ && altLetter(b)) out += char(b & 0x7F);
  } else {
    ground(b & 0x7F, out);  // eight-bit meta: Alt with the low seven bits
  }
}

// A lead byte with nothing behind it: xterm's eight-bit Alt+letter (0xE1
// for Alt+a) where no text is typed; else dropped.
void KeyDecoder::loneLead(std::string& out) {
  if (!typing_ && !utf8InPaste_ && utf8Lead_ != 0 && altLetter(utf8Lead_)) out += char(utf8Lead_ & 0x7F);
  utf8Lead_ = 0;
}

void KeyDecoder::character(uint32_t codePoint, std::string& out) {
  if (!typing_ && state_ != State::Paste && codePoint <= 0xFF && altLetter(uint8_t(codePoint))) {
    out += char(codePoint & 0x7F);
    return;
  }
  const int c = unicodeToCp437(codePoint);
  if (c < 0 && codePoint >= 0xA0 && !(state_ == State::Paste && pasteRefused_)) {
    // Once per paste: a pasted text is refused as a whole or not at all.
    pasteRefused_ = state_ == State::Paste;
    out += char(kKeyPrefixNull);
    out += char(kScanRefusedCharacter);
    return;
  }
  // 224 (alpha) would read as the prefix of a grey key.
  if (c < 0x20 || c == kKeyPrefixExt) return;
  out += char(c);
}

void KeyDecoder::finishSequence(std::string& out) {
  std::string seq;
  seq.swap(seq_);
  const int alt = metaEsc_ ? kModAlt : 0;  // rxvt: Esc before the sequence
  toGround();
  if (seq.empty() || seq == kPasteEnd) return;
  if (seq == kPasteStart) {
    state_ = State::Paste;
    pasteMatch_ = 0;
    pasteRefused_ = false;
    return;
  }
  if (const Meaning* m = find(seq)) {
    emit(*m, alt, out);
    return;
  }
  // A modified form of a known key: CSI 1;m X, CSI n;m ~, Esc O m X, or
  // rxvt's CSI n $ / ^ / @ (Shift, Ctrl, Ctrl+Shift).
  const bool csi = seq[1] == '[';
  const char final = seq.back();
  const std::string_view params(seq.data() + 2, seq.size() - 3);
  int first = 0, second = 0;
  bool hasSecond = false;
  if (!parseParams(params, first, second, hasSecond)) return;
  int mods = 0;
  std::string base;
  if (csi && (final == '$' || final == '^' || final == '@') && !hasSecond && first > 0) {
    mods = final == '$' ? kModShift : final == '^' ? kModCtrl : kModCtrl | kModShift;
    base = "\x1b[" + std::to_string(first) + "~";
  } else if (csi && final == '~' && hasSecond) {
    mods = modifierBits(second);
    base = "\x1b[" + std::to_string(first) + "~";
  } else if (csi && hasSecond && first <= 1) {
    mods = modifierBits(second);
    base = std::string("\x1b[") + final;
    if (!find(base)) base = std::string("\x1bO") + final;
  } else if (!csi && !hasSecond && first >= 2) {
    mods = modifierBits(first);
    base = std::string("\x1bO") + final;
  }
  if (mods == 0 && base.empty()) return;  // unknown: swallowed whole
  if (const Meaning* m = find(base)) emit(*m, mods | alt, out);
}

void KeyDecoder::pasteByte(uint8_t b, std::string& out) {
  if (uint8_t(kPasteEnd[pasteMatch_]) == b) {
    if (++pasteMatch_ == kPasteEndLength) {
      pasteMatch_ = 0;
      state_ = State::Ground;
    }
    return;
  }
  if (pasteMatch_ > 0) {
    // Not the end after all: what matched was pasted text (its Esc dropped).
    for (size_t i = 1; i < pasteMatch_; ++i) out += kPasteEnd[i];
    pasteMatch_ = 0;
    if (b == 0x1B) {
      pasteMatch_ = 1;
      return;
    }
  }
  if (b < 0x20 || b == 0x7F) return;  // control bytes are removed
  if (b < 0x80) {
    out += char(b);
  } else if (utf8_) {
    if (b >= 0xC2 && b <= 0xF4) {
      utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      utf8Value_ = b & (0x3F >> utf8Left_);
      utf8InPaste_ = true;
      state_ = State::Utf8;
    }
  } else {
    pasteCharacter(b, out);  // eight-bit text taken as Latin-1
  }
}

void KeyDecoder::pasteCharacter(uint32_t codePoint, std::string& out) { character(codePoint, out); }

void KeyDecoder::onTimeout(std::string& out) {
  switch (state_) {
    case State::Escape:
      out += char(kKeyEsc);
      if (metaEsc_) out += char(kKeyEsc);
      break;
    case State::Csi:
    case State::Ss3:
      if (seq_.size() == 2) {  // Alt+[ or Alt+O
        if (metaEsc_) out += char(kKeyEsc);
        out += seq_[1];
      }
      break;
    case State::Utf8:
      if (utf8InPaste_) {
        state_ = State::Paste;
        return;
      }
      loneLead(out);
      break;
    case State::Paste:
      pasteMatch_ = 0;  // the end marker never came
      break;
    case State::Ground:
    case State::LinuxFn:
      break;
  }
  toGround();
}

void KeyDecoder::toGround() {
  seq_.clear();
  metaEsc_ = false;
  state_ = State::Ground;
}

int KeyDecoder::waitMilliseconds() const {
  switch (state_) {
    case State::Ground:
      return 0;
    case State::Escape:
      return kEscWaitMs;
    case State::Paste:
      return kPasteWaitMs;
    case State::Utf8:
      return utf8InPaste_ ? kPasteWaitMs : kSequenceWaitMs;
    case State::Csi:
    case State::Ss3:
    case State::LinuxFn:
      return kSequenceWaitMs;
  }
  return 0;
}

std::string decodeKeys(std::string_view bytes, TerminalFamily family, bool utf8, bool typing) {
  KeyDecoder d(family, utf8);
  d.setTyping(typing);
  std::string out;
  d.feed(bytes, out);
  while (d.waitMilliseconds() > 0) d.onTimeout(out);
  return out;
}
