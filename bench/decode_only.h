// The decoding a load cannot avoid: every module of the chain unpacked once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lzh/lzh.h"

// The modules named by "OFFSET:LENGTH" words; words outside the image are left out.
inline std::vector<std::span<const uint8_t>> moduleSpans(std::span<const uint8_t> image,
                                                         const std::vector<std::string>& words) {
  std::vector<std::span<const uint8_t>> spans;
  for (const std::string& w : words) {
    const size_t colon = w.find(':');
    if (colon == std::string::npos) continue;
    const size_t offset = std::stoul(w.substr(0, colon)), length = std::stoul(w.substr(colon + 1));
    if (offset > image.size() || length > image.size() - offset) continue;
    spans.push_back(image.subspan(offset, length));
  }
  return spans;
}

// Unpacks each module; the sum of the output sizes keeps the work from being dropped.
inline size_t decodeAll(const std::vector<std::span<const uint8_t>>& modules) {
  size_t total = 0;
  for (const auto& m : modules) total += unpackModule(m).data.size();
  return total;
}
