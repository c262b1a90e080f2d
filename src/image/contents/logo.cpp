#include "image/contents/logo.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

constexpr std::string_view kPaletteMark = "RGB ";

// Bytes of one bitmap row (four planes).
size_t bitmapRowBytes(uint32_t width) { return size_t(width) / 2; }
size_t bitmapPaletteOffset(const LogoShape& s) { return kBitmapHeaderSize + bitmapRowBytes(s.width) * s.height; }

size_t cellCount(const LogoShape& s) { return size_t(s.cellsWide) * s.cellsHigh; }
size_t cellGlyphOffset(const LogoShape& s, size_t cell) {
  return kCellHeaderSize + cellCount(s) + cell * kLogoCellHeight;
}

std::optional<LogoShape> bitmapShape(ByteView c) {
  const uint16_t width = c.u16or(4, 0), height = c.u16or(6, 0);
  if (width == 0 || height == 0 || width % 8 != 0) return std::nullopt;
  LogoShape s{LogoForm::Bitmap, width, height, 0, 0, 0};
  const size_t palette = bitmapPaletteOffset(s);
  if (c.size() != palette + kBitmapPaletteSize || !c.matches(palette, kPaletteMark)) return std::nullopt;
  return s;
}

std::optional<LogoShape> cellShape(ByteView c) {
  const uint8_t wide = c.u8or(0, 0), high = c.u8or(1, 0);
  if (wide == 0 || high == 0) return std::nullopt;
  LogoShape s{LogoForm::Cells, wide * kLogoCellWidth, high * kLogoCellHeight, wide, high, 0};
  const size_t end = cellGlyphOffset(s, cellCount(s));
  if (c.size() < end) return std::nullopt;
  s.trailing = c.size() - end;
  return s;
}

// The 16 palette entries (6-bit values as stored) of a bitmap.
using RawPalette = std::array<Rgb, kLogoColours>;
RawPalette rawPalette(ByteView c, const LogoShape& s) {
  RawPalette p{};
  const size_t at = bitmapPaletteOffset(s) + kPaletteMark.size();
  for (size_t i = 0; i < kLogoColours; ++i)
    p[i] = Rgb{c.u8or(at + 3 * i, 0), c.u8or(at + 3 * i + 1, 0), c.u8or(at + 3 * i + 2, 0)};
  return p;
}

Rgb shownColour(const Rgb& raw) { return {paletteLevel(raw.r), paletteLevel(raw.g), paletteLevel(raw.b)}; }
Rgb storedColour(const Rgb& shown) { return {sixBitLevel(shown.r), sixBitLevel(shown.g), sixBitLevel(shown.b)}; }

std::vector<uint8_t> bitmapIndexes(ByteView c, const LogoShape& s) {
  std::vector<uint8_t> indexes(size_t(s.width) * s.height, 0);
  const size_t planeBytes = s.width / 8;
  for (uint32_t y = 0; y < s.height; ++y) {
    const size_t row = kBitmapHeaderSize + bitmapRowBytes(s.width) * y;
    for (uint32_t x = 0; x < s.width; ++x) {
      uint8_t index = 0;
      for (size_t plane = 0; plane < 4; ++plane)
        if (c.u8or(row + plane * planeBytes + x / 8, 0) & (0x80 >> (x % 8))) index |= uint8_t(1 << plane);
      indexes[size_t(y) * s.width + x] = index;
    }
  }
  return indexes;
}

// The foreground and background of a cell's attribute byte.
uint8_t foreground(uint8_t attribute) { return attribute & 0x0F; }
uint8_t background(uint8_t attribute) { return attribute >> 4; }

std::vector<uint8_t> cellIndexes(ByteView c, const LogoShape& s) {
  std::vector<uint8_t> indexes(size_t(s.width) * s.height, 0);
  for (size_t cell = 0; cell < cellCount(s); ++cell) {
    const uint8_t attribute = c.u8or(kCellHeaderSize + cell, 0);
    const uint32_t left = uint32_t(cell % s.cellsWide) * kLogoCellWidth;
    const uint32_t top = uint32_t(cell / s.cellsWide) * kLogoCellHeight;
    for (uint32_t row = 0; row < kLogoCellHeight; ++row) {
      const uint8_t bits = c.u8or(cellGlyphOffset(s, cell) + row, 0);
      for (uint32_t x = 0; x < kLogoCellWidth; ++x)
        indexes[size_t(top + row) * s.width + left + x] =
            bits & (0x80 >> x) ? foreground(attribute) : background(attribute);
    }
  }
  return indexes;
}

std::optional<uint8_t> vgaIndex(const Rgb& colour) {
  for (size_t i = 0; i < kLogoColours; ++i)
    if (kVgaTextColours[i] == colour) return uint8_t(i);
  return std::nullopt;
}

LogoImport refused(LogoRefusal why) {
  LogoImport r;
  r.refusal = why;
  return r;
}

// The bitmap with the picture's colours: a pixel whose colour stays keeps
// its index, a palette entry whose colour is still shown keeps its bytes.
LogoImport importBitmap(ByteView c, const LogoShape& s, const Picture& picture) {
  const RawPalette oldPalette = rawPalette(c, s);
  const std::vector<uint8_t> oldIndexes = bitmapIndexes(c, s);
  // Each pixel's colour as stored: an entry's own bytes where the picture
  // shows that entry's colour, else the nearest 6-bit values.
  auto entryShowing = [&](const Rgb& colour) -> std::optional<uint8_t> {
    for (size_t i = 0; i < kLogoColours; ++i)
      if (shownColour(oldPalette[i]) == colour) return uint8_t(i);
    return std::nullopt;
  };
  std::vector<Rgb> stored(picture.pixels.size());
  std::vector<Rgb> distinct;
  for (size_t p = 0; p < picture.pixels.size(); ++p) {
    const Rgb& colour = picture.pixels[p];
    if (shownColour(oldPalette[oldIndexes[p]]) == colour) stored[p] = oldPalette[oldIndexes[p]];
    else if (const auto entry = entryShowing(colour)) stored[p] = oldPalette[*entry];
    else stored[p] = storedColour(colour);
    if (std::find(distinct.begin(), distinct.end(), stored[p]) == distinct.end()) distinct.push_back(stored[p]);
  }
  if (distinct.size() > kLogoColours) {
    LogoImport r = refused(LogoRefusal::TooManyColours);
    r.colours = distinct.size();
    return r;
  }
  // Entries taken by the colours they hold already; the new colours go into
  // the entries left.  With keepIndexes a pixel keeps its own entry where
  // that holds its colour, which can take two entries of the same colour;
  // when that leaves too few for the new ones, each colour takes one entry.
  for (const bool keepIndexes : {true, false}) {
    RawPalette palette = oldPalette;
    std::array<bool, kLogoColours> taken{};
    std::vector<uint8_t> indexes(stored.size(), 0);
    std::vector<Rgb> fresh;
    for (size_t p = 0; p < stored.size(); ++p) {
      if (keepIndexes && oldPalette[oldIndexes[p]] == stored[p]) {
        indexes[p] = oldIndexes[p];
        taken[oldIndexes[p]] = true;
        continue;
      }
      const auto entry = std::find(oldPalette.begin(), oldPalette.end(), stored[p]);
      if (entry != oldPalette.end()) {
        indexes[p] = uint8_t(entry - oldPalette.begin());
        taken[indexes[p]] = true;
      } else if (std::find(fresh.begin(), fresh.end(), stored[p]) == fresh.end()) {
        fresh.push_back(stored[p]);
      }
    }
    const size_t free = size_t(std::count(taken.begin(), taken.end(), false));
    if (fresh.size() > free) continue;
    size_t next = 0;
    for (const Rgb& colour : fresh) {
      while (taken[next]) ++next;
      palette[next] = colour;
      taken[next] = true;
    }
    for (size_t p = 0; p < stored.size(); ++p) {
      const bool kept = keepIndexes && oldPalette[oldIndexes[p]] == stored[p];
      if (kept || std::find(oldPalette.begin(), oldPalette.end(), stored[p]) != oldPalette.end()) continue;
      indexes[p] = uint8_t(std::find(palette.begin(), palette.end(), stored[p]) - palette.begin());
    }
    LogoImport r;
    r.content.assign(c.data(), c.data() + c.size());
    const size_t planeBytes = s.width / 8;
    for (uint32_t y = 0; y < s.height; ++y) {
      uint8_t* row = r.content.data() + kBitmapHeaderSize + bitmapRowBytes(s.width) * y;
      std::fill(row, row + bitmapRowBytes(s.width), 0);
      for (uint32_t x = 0; x < s.width; ++x)
        for (size_t plane = 0; plane < 4; ++plane)
          if (indexes[size_t(y) * s.width + x] & (1 << plane)) row[plane * planeBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    uint8_t* entries = r.content.data() + bitmapPaletteOffset(s) + kPaletteMark.size();
    for (size_t i = 0; i < kLogoColours; ++i) {
      entries[3 * i] = palette[i].r;
      entries[3 * i + 1] = palette[i].g;
      entries[3 * i + 2] = palette[i].b;
    }
    return r;
  }
  // Not reached: with one entry per colour there is room for 16.
  LogoImport r = refused(LogoRefusal::TooManyColours);
  r.colours = distinct.size();
  return r;
}

// The cells with the picture's colours.  A cell that looks as before keeps
// its bytes (a cell of one colour shows nothing of its pixel bits); one
// that changes keeps the foreground or background it still shows.
LogoImport importCells(ByteView c, const LogoShape& s, const Picture& picture) {
  LogoImport r;
  r.content.assign(c.data(), c.data() + c.size());
  const std::vector<uint8_t> oldIndexes = cellIndexes(c, s);
  for (size_t cell = 0; cell < cellCount(s); ++cell) {
    const uint32_t cellX = uint32_t(cell % s.cellsWide), cellY = uint32_t(cell / s.cellsWide);
    const uint32_t left = cellX * kLogoCellWidth, top = cellY * kLogoCellHeight;
    std::vector<uint8_t> colours;  // VGA indexes in the order met
    std::array<uint8_t, kLogoCellWidth * kLogoCellHeight> pixels{};
    bool same = true;
    for (uint32_t y = 0; y < kLogoCellHeight; ++y)
      for (uint32_t x = 0; x < kLogoCellWidth; ++x) {
        const Rgb& colour = picture.at(left + x, top + y);
        const auto index = vgaIndex(colour);
        if (!index) {
          LogoImport bad = refused(LogoRefusal::NotVgaColour);
          bad.cellX = cellX, bad.cellY = cellY, bad.colour = colour;
          return bad;
        }
        pixels[y * kLogoCellWidth + x] = *index;
        if (std::find(colours.begin(), colours.end(), *index) == colours.end()) colours.push_back(*index);
        same = same && *index == oldIndexes[size_t(top + y) * s.width + left + x];
      }
    if (colours.size() > 2) {
      LogoImport bad = refused(LogoRefusal::CellColours);
      bad.cellX = cellX, bad.cellY = cellY, bad.colours = colours.size();
      return bad;
    }
    if (same) continue;
    const uint8_t attribute = c.u8or(kCellHeaderSize + cell, 0);
    uint8_t fg = foreground(attribute), bg = background(attribute);
    const auto has = [&](uint8_t colour) { return std::find(colours.begin(), colours.end(), colour) != colours.end(); };
    if (colours.size() == 1) {
      if (!has(fg) && !has(bg)) bg = colours[0];
    } else if (!(has(fg) && has(bg) && fg != bg)) {
      // Keep the one the cell still shows; the other colour takes the other role.
      if (has(fg) && fg != bg) bg = colours[0] == fg ? colours[1] : colours[0];
      else if (has(bg)) fg = colours[0] == bg ? colours[1] : colours[0];
      else bg = colours[0], fg = colours[1];
    }
    r.content[kCellHeaderSize + cell] = uint8_t(bg << 4 | fg);
    for (uint32_t y = 0; y < kLogoCellHeight; ++y) {
      uint8_t bits = 0;
      for (uint32_t x = 0; x < kLogoCellWidth; ++x)
        if (pixels[y * kLogoCellWidth + x] == fg && fg != bg) bits |= uint8_t(0x80 >> x);
      r.content[cellGlyphOffset(s, cell) + y] = bits;
    }
  }
  return r;
}

}  // namespace

LogoShape logoShape(ByteView content) {
  if (const auto s = bitmapShape(content)) return *s;
  if (const auto s = cellShape(content)) return *s;
  return {};
}

uint8_t paletteLevel(uint8_t sixBits) {
  const unsigned v = sixBits & 0x3F;
  return uint8_t((v * 255 + 31) / 63);
}

uint8_t sixBitLevel(uint8_t eightBits) { return uint8_t((eightBits * 63 + 127) / 255); }

IndexedPicture logoPicture(ByteView content) {
  const LogoShape s = logoShape(content);
  IndexedPicture p;
  if (s.form == LogoForm::None) return p;
  p.width = s.width;
  p.height = s.height;
  if (s.form == LogoForm::Bitmap) {
    p.indexes = bitmapIndexes(content, s);
    for (const Rgb& raw : rawPalette(content, s)) p.palette.push_back(shownColour(raw));
  } else {
    p.indexes = cellIndexes(content, s);
    p.palette.assign(std::begin(kVgaTextColours), std::end(kVgaTextColours));
  }
  return p;
}

std::vector<std::string> describeLogo(ByteView content) {
  const LogoShape s = logoShape(content);
  if (s.form == LogoForm::None)
    return {"no logo of either form (bitmap or cells) in " + std::to_string(content.size()) + " bytes"};
  const Picture shown = toPicture(logoPicture(content));
  std::vector<Rgb> colours;
  for (const Rgb& c : shown.pixels)
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  const std::string size = std::to_string(s.width) + " x " + std::to_string(s.height) + " pixels";
  const std::string used = std::to_string(colours.size()) + " shown";
  if (s.form == LogoForm::Bitmap) return {"bitmap logo, " + size, "colours: 16-colour palette, " + used};
  std::vector<std::string> lines{"cell logo, " + std::to_string(s.cellsWide) + " x " + std::to_string(s.cellsHigh) +
                                     " cells of 8 x 14 (" + size + ")",
                                 "colours: VGA text colours, two a cell, " + used};
  if (s.trailing) lines.push_back(std::to_string(s.trailing) + " bytes behind the cells");
  return lines;
}

LogoImport importLogo(ByteView content, const Picture& picture) {
  const LogoShape s = logoShape(content);
  if (s.form == LogoForm::None) return refused(LogoRefusal::NotALogo);
  if (picture.width != s.width || picture.height != s.height ||
      picture.pixels.size() != size_t(s.width) * s.height)
    return refused(LogoRefusal::WrongSize);
  return s.form == LogoForm::Bitmap ? importBitmap(content, s, picture) : importCells(content, s, picture);
}
