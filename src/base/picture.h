// Pictures as plain records, shared by the logo contents of the image
// library and the PNG files of the picture library: pixels in rows from the
// top, left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The 16 colours of the VGA text mode (0 black .. 7 light grey, 8 dark
// grey .. 15 white), as the DOS console and a BIOS's text screen show them.
inline constexpr Rgb kVgaTextColours[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// One colour per pixel.
struct Picture {
  uint32_t width = 0, height = 0;
  std::vector<Rgb> pixels;  // width * height
  const Rgb& at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// A palette index per pixel.
struct IndexedPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> indexes;  // width * height, each below palette.size()
  std::vector<Rgb> palette;
};

inline Picture toPicture(const IndexedPicture& p) {
  Picture out{p.width, p.height, {}};
  out.pixels.reserve(p.indexes.size());
  for (uint8_t i : p.indexes) out.pixels.push_back(i < p.palette.size() ? p.palette[i] : Rgb{});
  return out;
}
