// Code page 437: the glyph of every character byte as a Unicode code point,
// and a plain ASCII stand-in for terminals whose locale is not UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The glyph of CP437 byte b (0x00 and 0xFF show as blanks; 0x01..0x1F and
// 0x7F are the classic picture glyphs, not control characters).
char32_t cp437ToUnicode(uint8_t b);
// A printable ASCII character that stands in for the glyph of byte b.
char cp437ToAscii(uint8_t b);
// The byte 0x20..0xFF whose glyph is code point c (printable ASCII maps to
// itself), or -1 when code page 437 has no such character.  The picture
// glyphs of 0x00..0x1F and 0x7F are not given back: as key input those
// bytes are control keys.
int unicodeToCp437(char32_t c);

// A name or path in the encoding of the locale (LC_CTYPE; names read from
// the file system, typed on the command line) as CP437 bytes for the
// screen: each character the code page has becomes its byte; any other
// character, a control character and bytes that do not decode become "?".
// refused, when given, gets the first such character as it was given (its
// bytes), or is empty when every character was taken.
std::string cp437FromLocale(std::string_view text, std::string* refused = nullptr);
// CP437 bytes of a field turned back into the locale's encoding; a glyph the
// locale cannot encode becomes "?".  ASCII stays as it is.
std::string localeFromCp437(std::string_view text);
