// Logo module contents, laid down byte by byte by the two forms' rules.
#include <algorithm>

#include "builder_internal.h"
#include "image_builder.h"

using imagebuild::Rng;

namespace {

std::vector<uint8_t> bitmapLogo(const LogoSpec& logo, Rng& rng) {
  const size_t w = logo.width, h = logo.height, planeBytes = w / 8;
  std::vector<uint8_t> b(logo.signature.begin(), logo.signature.end());
  b.insert(b.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8)});
  // Bands of every colour, a pixel in eight of another colour.
  for (size_t y = 0; y < h; ++y) {
    std::vector<uint8_t> row(planeBytes * 4, 0);
    for (size_t x = 0; x < w; ++x) {
      uint8_t index = uint8_t((x / 8 + y / 4) % 16);
      if (rng.next() % 8 == 0) index = uint8_t(rng.next() % 16);
      for (size_t plane = 0; plane < 4; ++plane)
        if (index >> plane & 1) row[plane * planeBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  b.insert(b.end(), {'R', 'G', 'B', ' '});
  std::vector<std::array<uint8_t, 3>> palette;
  while (palette.size() < 16) {
    const std::array<uint8_t, 3> entry{uint8_t(rng.next() % 64), uint8_t(rng.next() % 64), uint8_t(rng.next() % 64)};
    if (std::find(palette.begin(), palette.end(), entry) == palette.end()) palette.push_back(entry);
  }
  for (const auto& e : palette) b.insert(b.end(), e.begin(), e.end());
  return b;
}

std::vector<uint8_t> cellLogo(const LogoSpec& logo, Rng& rng) {
  const size_t cells = size_t(uint8_t(logo.width)) * uint8_t(logo.height);
  std::vector<uint8_t> b{uint8_t(logo.width), uint8_t(logo.height)};
  for (size_t i = 0; i < cells; ++i) b.push_back(rng.byte());  // attributes, a few of one colour
  for (size_t i = 0; i < cells * 14 + logo.trailing; ++i) b.push_back(rng.byte());  // pixel rows, then the rest
  return b;
}

}  // namespace

std::vector<uint8_t> logoModuleContent(const LogoSpec& logo, uint32_t seed) {
  Rng rng(seed ^ 0x4C4F474Fu);
  return logo.layout == LogoLayout::Bitmap ? bitmapLogo(logo, rng) : cellLogo(logo, rng);
}

ExtraModuleSpec logoModule(uint16_t type, const std::string& name, const LogoSpec& logo, uint32_t seed) {
  return {type, 0, name, logoModuleContent(logo, seed)};
}
