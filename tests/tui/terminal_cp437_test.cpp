// The code page 437 glyph table, checked against the system's own iconv
// conversion and against the glyphs the screens rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tui/cp437.h"

namespace {

// Turns UTF-8 text into one code point per character. The lead byte gives the length n and the top
// bits, and each continuation byte adds six more: E2 96 88 goes 2, 0x96, then 0x2588. Nothing is
// validated, so the input has to be well-formed.
std::vector<char32_t> decodeUtf8(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t v = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) v = (v << 6) | (s[i + k] & 0x3F);
    out.push_back(v);
    i += n;
  }
  return out;
}

TEST(Cp437, UpperHalfAndAsciiMatchIconv) {
  TempDir dir;
  std::vector<uint8_t> bytes;
  // Control bytes and 0x7F stay out: the table gives them picture glyphs (0x7F is U+2302), where
  // iconv gives control characters.
  for (int b = 0x20; b < 0x100; ++b)
    if (b != 0x7F) bytes.push_back(uint8_t(b));
  ASSERT_TRUE(writeFileBytes(dir.file("in"), bytes));
  const CommandResult r = runCommand("iconv -f CP437 -t UTF-8 " + shellQuote(dir.file("in")));
  if (r.status != 0) GTEST_SKIP() << "iconv without CP437: " << r.output;
  const std::vector<char32_t> want = decodeUtf8(r.output);
  // The loop below uses one index for both lists, so a different length has to stop the test here.
  ASSERT_EQ(want.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(uint32_t(cp437ToUnicode(bytes[i])), uint32_t(want[i])) << "byte " << int(bytes[i]);
}

TEST(Cp437, PictureGlyphsOfTheScreens) {
  const struct {
    uint8_t byte;
    char32_t glyph;
    char ascii;
  } cases[] = {
      {0x00, U' ', ' '},     {0x08, U'\u25D8', '#'}, {0x10, U'\u25BA', '>'}, {0x18, U'\u2191', '^'},
      {0x19, U'\u2193', 'v'}, {0x1A, U'\u2192', '>'}, {0x1B, U'\u2190', '<'}, {0x1E, U'\u25B2', '^'},
      {0x1F, U'\u25BC', 'v'}, {0x7F, U'\u2302', '^'}, {0xAE, U'\u00AB', '<'}, {0xAF, U'\u00BB', '>'},
      {0xB0, U'\u2591', '.'}, {0xB1, U'\u2592', ':'}, {0xB2, U'\u2593', '#'}, {0xC4, U'\u2500', '-'},
      {0xB3, U'\u2502', '|'}, {0xCD, U'\u2550', '='}, {0xBA, U'\u2551', '|'}, {0xC9, U'\u2554', '+'},
      {0xDB, U'\u2588', '#'}, {0xFF, U'\u00A0', ' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uint32_t(cp437ToUnicode(c.byte)), uint32_t(c.glyph)) << int(c.byte);
    EXPECT_EQ(cp437ToAscii(c.byte), c.ascii) << int(c.byte);
  }
}

// The range includes the space, which is the fallback for 0x00 and 0xFF.
TEST(Cp437, AsciiFallbackIsPrintableAndKeepsAscii) {
  for (int b = 0; b < 256; ++b) {
    const char a = cp437ToAscii(uint8_t(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << b;
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(a, char(b)) << b;
    }
  }
}

// The way back is exact for 0x20 to 0xFF without 0x7F. Byte 0x18 shows as U+2191, yet U+2191 gives
// -1, not 0x18. The result must be wider than a byte, so that -1 differs from 255, the answer for
// U+00A0.
TEST(Cp437, CharactersBackToBytes) {
  for (int b = 0x20; b < 0x100; ++b) {
    if (b != 0x7F) {
      EXPECT_EQ(unicodeToCp437(cp437ToUnicode(uint8_t(b))), b) << b;
    }
  }
  // Picture glyphs of control bytes, and characters code page 437 lacks.
  for (char32_t c : {U'\u2191', U'\u25D8', U'\u2302', U'\u20AC', U'\u00E3', char32_t(0x1F600), U'\t'})
    EXPECT_EQ(unicodeToCp437(c), -1) << uint32_t(c);
}

}  // namespace
