#include "picture/png_file.h"

#include <png.h>

#include <algorithm>
#include <unordered_set>

#ifdef TARVEX6_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {

uint32_t key(const Rgb& c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

}  // namespace

bool decodePng(ByteView bytes, Picture& picture, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *error = std::string("not a PNG file libpng can read (") + image.message + ")";
    return false;
  }
  if (image.width == 0 || image.height == 0 || uint64_t(image.width) * image.height > kMaxPicturePixels) {
    png_image_free(&image);
    *error = "a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " pixels is too large";
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    *error = std::string("libpng can't read the picture (") + image.message + ")";
    png_image_free(&image);
    return false;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.pixels.resize(size_t(image.width) * image.height);
  for (size_t p = 0; p < picture.pixels.size(); ++p) {
    if (rgba[4 * p + 3] != 0xFF) {
      const size_t x = p % image.width, y = p / image.width;
      *error = "the pixel at " + std::to_string(x) + ", " + std::to_string(y) +
               " is not fully opaque (a logo has no transparency)";
      return false;
    }
    picture.pixels[p] = Rgb{rgba[4 * p], rgba[4 * p + 1], rgba[4 * p + 2]};
  }
  return true;
}

bool encodePng(const IndexedPicture& picture, std::vector<uint8_t>& bytes, std::string* error) {
  if (picture.palette.empty() || picture.palette.size() > 256 ||
      picture.indexes.size() != size_t(picture.width) * picture.height ||
      std::any_of(picture.indexes.begin(), picture.indexes.end(),
                  [&](uint8_t i) { return i >= picture.palette.size(); })) {
    *error = "no picture to write";
    return false;
  }
  std::vector<uint8_t> colourMap;
  for (const Rgb& c : picture.palette) colourMap.insert(colourMap.end(), {c.r, c.g, c.b});
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = uint32_t(picture.palette.size());
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.indexes.data(), 0, colourMap.data())) {
    *error = std::string("libpng can't write the picture (") + image.message + ")";
    return false;
  }
  bytes.resize(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.indexes.data(), 0, colourMap.data())) {
    *error = std::string("libpng can't write the picture (") + image.message + ")";
    return false;
  }
  bytes.resize(size);
  return true;
}

size_t colourCount(const Picture& picture) {
  std::unordered_set<uint32_t> seen;
  for (const Rgb& c : picture.pixels) seen.insert(key(c));
  return seen.size();
}

#ifdef TARVEX6_HAVE_IMAGEQUANT
bool quantiseAvailable() { return true; }

bool quantisePicture(Picture& picture, unsigned maxColours, std::string* error) {
  std::vector<uint8_t> rgba;
  rgba.reserve(picture.pixels.size() * 4);
  for (const Rgb& c : picture.pixels) rgba.insert(rgba.end(), {c.r, c.g, c.b, 0xFF});
  liq_attr* attr = liq_attr_create();
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  bool ok = attr && liq_set_max_colors(attr, int(maxColours)) == LIQ_OK;
  if (ok) image = liq_image_create_rgba(attr, rgba.data(), int(picture.width), int(picture.height), 0);
  ok = ok && image && liq_image_quantize(image, attr, &result) == LIQ_OK;
  std::vector<uint8_t> indexes(picture.pixels.size());
  ok = ok && liq_write_remapped_image(result, image, indexes.data(), indexes.size()) == LIQ_OK;
  if (ok) {
    const liq_palette* palette = liq_get_palette(result);
    for (size_t p = 0; p < indexes.size(); ++p) {
      const liq_color& c = palette->entries[std::min<unsigned>(indexes[p], palette->count - 1)];
      picture.pixels[p] = Rgb{c.r, c.g, c.b};
    }
  } else {
    *error = "libimagequant could not reduce the picture to " + std::to_string(maxColours) + " colours";
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  return ok;
}
#else
bool quantiseAvailable() { return false; }

bool quantisePicture(Picture&, unsigned, std::string* error) {
  *error = "this build has no libimagequant to reduce the colours";
  return false;
}
#endif
