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
#include <vector>

#include "base/byte_view.h"
#include "base/file_io.h"
#include "image/load.h"
#include "image/settings.h"

// A section of the report: its title and its lines (without their indent).
struct ReportSection {
  std::string title;
  std::vector<std::string> lines;
};

// The one report model: the text report and the JSON document are written
// from it.
struct ImageReport {
  bool ok = false;
  LoadReason refusal;   // why the editor would refuse the image (when !ok)
  std::string text;     // the report, lines ending in '\n'
  bool damaged = false; // a module is damaged, or a check found damage
  uint64_t size = 0;
  std::vector<ReportSection> sections;
  std::vector<ModuleFact> modules;  // with their states in moduleStates
  std::vector<std::string> moduleStates;
  // Every setting under its key (none of the system segment and the setup
  // tree where the system module can't be read).
  std::vector<Setting> settings;
  // Where the image checksum lies (the sum byte and the one the save corrects
  // with it), or -1: bytes that follow from every other.
  int64_t checksumPlace = -1;
};
// The words of a load refusal the report shows.
using LoadRefusalWords = std::string (*)(const LoadReason& reason);
ImageReport reportImage(ByteView image, LoadRefusalWords words);
ImageReport reportImage(const HeldBytes& image, LoadRefusalWords words);

// The report as one JSON document: the image's size, "ok" and "damaged",
// each section's lines under its title, the modules and the settings by key.
std::string reportJson(const ImageReport& report, LoadRefusalWords words);
