// The plain-text report of an image, for scripts and for diffing two images:
// its size and version, the BIOS information, every module of the chain (and
// the unused bytes behind it), the setup tree as the tree screen's grid holds
// it, and the BIOS option values.  It runs the load's tests and decoding in
// memory and writes nothing; the same image always gives the same text.
#pragma once

#include <string>

#include "base/byte_view.h"
#include "base/file_io.h"

inline constexpr const char* kUnsupportedImageSize = "!! Not a supported BIOS image !!";

struct ImageReport {
  bool ok = false;
  std::string refusal;  // why the editor would refuse the image (when !ok)
  std::string text;     // the report, lines ending in '\n'
};
ImageReport reportImage(ByteView image);
ImageReport reportImage(const HeldBytes& image);
