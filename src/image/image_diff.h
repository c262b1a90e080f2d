// Two images compared by what they hold rather than by offset: the settings
// that differ (by their stable keys, so a renamed item is one change), the
// modules added, removed, moved or changed (matched by type and name,
// compared by content), and the bytes outside every module (the boot area and
// what lies between and behind the chain) as byte ranges.
#pragma once

#include <string>
#include <vector>

#include "base/file_io.h"
#include "image/report.h"

struct ImageDifference {
  std::string line;    // "key: old -> new", "module ...", "bytes 0x...-0x... ..."
  std::string script;  // the script line that makes OLD as NEW here; "#..." where none can
};

struct ImageDiff {
  bool ok = false;
  std::string trouble;  // with !ok: which image can't be compared and why
  std::vector<ImageDifference> differences;  // settings in key order, then modules, then bytes
};
// words: the text of a load refusal, for the trouble line.
ImageDiff diffImages(const HeldBytes& oldImage, const HeldBytes& newImage, LoadRefusalWords words);
// The report models of both images, for a caller that has them.
ImageDiff diffReports(const ImageReport& oldReport, ByteView oldBytes, const ImageReport& newReport,
                      ByteView newBytes);
