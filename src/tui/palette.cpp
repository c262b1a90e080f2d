/*
 * Chooses how the 16 DOS colours reach the terminal, and keeps text legible in the result. The
 * chosen ColourMode goes into shownColour, which gives the colour really seen; readableForeground
 * measures contrast on that, and drawnCell applies it to a character and attribute.
 */
#include "tui/palette.h"

#include <cmath>
#include <cstring>
#include <utility>

ColourMode chooseColourMode(const TerminalColours& t, const char* forced, const char* noColor) {
  if (noColor != nullptr && *noColor != '\0') return ColourMode::Monochrome;
  if (!t.hasColours) return ColourMode::Monochrome;
  // 256 pairs cover 16 foregrounds on 16 backgrounds, as 64 below cover 8 on 8.
  const bool sixteen = t.colours >= 16 && t.pairs >= 256;
  const bool forceOwn = forced != nullptr && std::strcmp(forced, "16") == 0;
  if (sixteen && !forceOwn) {
    if (t.colours >= 256) return ColourMode::DosNearest256;
    if (t.canChange && t.canRestore) return ColourMode::DosRedefined;
  }
  if (sixteen) return ColourMode::Terminal16;
  if (t.colours >= 8 && t.pairs >= 64) return ColourMode::EightBold;
  return ColourMode::Monochrome;
}

Rgb xterm256Colour(int index) {
  if (index >= 232) {
    const auto v = uint8_t(8 + 10 * (index - 232));
    return {v, v, v};
  }
  static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int i = index - 16;
  // Only indexes from 16 up are valid. Index 110 gives i = 94, levels 2, 3, 4, so 135, 175, 215.
  return {kLevels[i / 36 % 6], kLevels[i / 6 % 6], kLevels[i % 6]};
}

int nearest256(Rgb c) {
  int best = 16;
  long bestDistance = -1;
  for (int i = 16; i < 256; ++i) {
    const Rgb p = xterm256Colour(i);
    const long dr = long(p.r) - c.r, dg = long(p.g) - c.g, db = long(p.b) - c.b;
    const long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index on a tie.
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

Rgb shownColour(ColourMode mode, int n, bool background) {
  n &= 15;
  switch (mode) {
    case ColourMode::DosNearest256:
      return xterm256Colour(nearest256(kDosPalette[n]));
    case ColourMode::Terminal16:
      return kXtermPalette[n];
    case ColourMode::EightBold:
      // A background loses its bright bit here: 12 is shown as 4.
      return kXtermPalette[background ? n & 7 : n];
    case ColourMode::DosRedefined:
    case ColourMode::Monochrome:
      break;
  }
  return kDosPalette[n];
}

namespace {
double luminance(Rgb c) {
  auto channel = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}
}  // namespace

double contrastRatio(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so argument order does not matter and the ratio is at least 1.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

DrawnCell drawnCell(ColourMode mode, uint8_t ch, uint8_t attr) {
  const int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
  const bool hidden = fg == bg;
  const bool blank = ch == ' ' || ch == 0 || ch == 0xFF || hidden;
  // A blank cell shows no glyph, so its foreground is left unadjusted.
  return {blank, hidden, blank ? fg : readableForeground(mode, fg, bg), bg};
}

int readableForeground(ColourMode mode, int fg, int bg) {
  fg &= 15;
  bg &= 15;
  if (mode == ColourMode::Monochrome || fg == bg) return fg;
  const Rgb back = shownColour(mode, bg, true);
  auto contrast = [&](int n) { return contrastRatio(shownColour(mode, n), back); };
  if (contrast(fg) >= kLeastTextContrast) return fg;
  // Flipping bit 3 tries the bright or dark partner first, 4 for 12; only then is black or white
  // taken, whichever contrasts more.
  if (contrast(fg ^ 8) >= kLeastTextContrast) return fg ^ 8;
  return contrast(0) >= contrast(15) ? 0 : 15;
}
