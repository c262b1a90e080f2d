// Key codes as readKey delivers them: plain keys give their character, keys
// without one give 0 or 224 and then a scan code.
#pragma once

#include <string>

inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyCtrlA = 1;
inline constexpr int kKeyPrefixNull = 0;
inline constexpr int kKeyPrefixExt = 224;

inline bool isKeyPrefix(int b) { return b == kKeyPrefixNull || b == kKeyPrefixExt; }

// Scan codes (second byte).
inline constexpr int kScanF1 = 59;   // F1..F10 = 59..68
inline constexpr int kScanF10 = 68;
inline constexpr int kScanHome = 71;
inline constexpr int kScanUp = 72;
inline constexpr int kScanPgUp = 73;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPgDn = 81;
inline constexpr int kScanIns = 82;
inline constexpr int kScanDel = 83;
inline constexpr int kScanShiftF1 = 84;  // Shift+F1..F10 = 84..93
inline constexpr int kScanCtrlEnd = 117;
inline constexpr int kScanCtrlHome = 119;
inline constexpr int kScanAltRight = 157;
// Not a key: a character was typed or pasted that code page 437 lacks, so
// nothing could be given for it (0, then this code).  The text fields say
// so; everything else ignores it as an unknown key.
inline constexpr int kScanRefusedCharacter = 3;

// One key: a plain key's byte, or the scan code that came behind a key
// prefix (0 or 224).
struct KeyPress {
  int code = 0;
  bool scan = false;  // code is a scan code
  bool is(int plainKey) const { return !scan && code == plainKey; }
};

// The scan codes that move a list or a text: Home, Up, PgUp, End, Down, PgDn.
inline bool isScrollKey(int scanCode) {
  return scanCode == kScanHome || scanCode == kScanUp || scanCode == kScanPgUp || scanCode == kScanEnd ||
         scanCode == kScanDown || scanCode == kScanPgDn;
}
inline bool isScrollKey(const KeyPress& k) { return k.scan && isScrollKey(k.code); }

// Byte strings for key scripts of the headless console.
namespace keyseq {
inline constexpr char Up[] = "\xE0\x48";
inline constexpr char Down[] = "\xE0\x50";
inline constexpr char Left[] = "\xE0\x4B";
inline constexpr char Right[] = "\xE0\x4D";
inline constexpr char Home[] = "\xE0\x47";
inline constexpr char End[] = "\xE0\x4F";
inline constexpr char PgUp[] = "\xE0\x49";
inline constexpr char PgDn[] = "\xE0\x51";
inline constexpr char Ins[] = "\xE0\x52";
inline constexpr char Del[] = "\xE0\x53";
inline constexpr char Enter[] = "\r";
inline constexpr char Esc[] = "\x1B";
inline constexpr char Tab[] = "\t";
inline constexpr char Backspace[] = "\b";
inline constexpr char CtrlA[] = "\x01";
}  // namespace keyseq

// Function key Fn (1..10), or Shift+Fn, as a two-byte script string.
inline std::string functionKey(int n, bool shift = false) {
  return std::string(1, '\0') + char((shift ? 83 : 58) + n);
}
