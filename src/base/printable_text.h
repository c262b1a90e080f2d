// Bytes of a name or a text from an image for a message or a screen: a byte
// that is not printable ASCII shows as '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whether a blank is shown as it is or, as in a module list where a name
// holds no blanks, as '?'.
enum class Blank { Kept, Marked };

inline std::string printableText(std::string_view bytes, Blank blank = Blank::Kept) {
  const uint8_t lowest = blank == Blank::Kept ? 0x20 : 0x21;
  std::string s;
  s.reserve(bytes.size());
  for (char c : bytes) s += (uint8_t(c) >= lowest && uint8_t(c) < 0x7F) ? c : '?';
  return s;
}

// A module name as every list, report and screen shows it: the zero bytes
// that pad it at its end left off, every other byte that is not printable
// ASCII, and a blank, as '?'.
inline std::string printableName(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return printableText(bytes, Blank::Marked);
}
