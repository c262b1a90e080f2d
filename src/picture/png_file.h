// PNG files of pictures, through libpng, and the reduction of a picture to
// fewer colours, through libimagequant where the build has it.  Pictures in
// and out as plain records (base/picture.h); the file itself is read and
// written by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "base/picture.h"

// The largest picture decodePng unpacks: four times a 640 x 480 screen's
// pixels and more, without letting a small file ask for gigabytes.
inline constexpr uint64_t kMaxPicturePixels = 1u << 22;

// The picture a PNG file shows, in 8-bit sRGB.  False with *error when the
// bytes are no PNG libpng can read, the picture is larger than
// kMaxPicturePixels, or a pixel is not fully opaque (a picture a BIOS draws
// has no transparency).
bool decodePng(ByteView bytes, Picture& picture, std::string* error);

// A PNG file of the picture with its palette (8-bit colour type 3).  False
// with *error when libpng refuses it.
bool encodePng(const IndexedPicture& picture, std::vector<uint8_t>& bytes, std::string* error);

// The number of different colours of the picture.
size_t colourCount(const Picture& picture);

// Whether quantisePicture can be used (the build found libimagequant).
bool quantiseAvailable();
// The picture reduced to at most maxColours colours by libimagequant
// (dithered as it does by default).  False with *error when it fails or the
// build has no libimagequant.
bool quantisePicture(Picture& picture, unsigned maxColours, std::string* error);
