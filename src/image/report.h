// The plain-text report of an image, for scripts and for diffing two images:
// its size and version, the BIOS information, every module of the chain with
// its state (and the room and unused bytes behind it), the check of the image
// (image/check.h), the setup tree as the tree screen's grid holds it, and the
// BIOS option values.  It runs the load's tests and decoding in memory and
// writes nothing; the same image always gives the same text.  An image with a
// damaged module is reported all the same: what depends on the module (the
// setup tree on the string, item or group module, the BIOS information and
// options on the system module) says so instead, in the words of a load
// refusal that `words` (texts/reasons.h: loadRefusalText) gives.
#pragma once

#include <string>

#include "base/byte_view.h"
#include "base/file_io.h"
#include "image/load.h"

struct ImageReport {
  bool ok = false;
  LoadReason refusal;    // why the editor would refuse the image (when !ok)
  std::string text;      // the report, lines ending in '\n'
  bool damaged = false;  // a module is damaged, or a check found damage
};
// The words of a load refusal the report shows.
using LoadRefusalWords = std::string (*)(const LoadReason& reason);
ImageReport reportImage(ByteView image, LoadRefusalWords words);
ImageReport reportImage(const HeldBytes& image, LoadRefusalWords words);
