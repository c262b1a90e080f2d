// Damage done to a module of a builder image in place, for the tests of the
// CRC check in the load and the save.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_view.h"
#include "image_builder.h"
#include "lzh/lzh.h"

namespace damagetest {

inline const ModuleFacts& moduleOfType(const ImageFacts& f, uint16_t type) {
  for (const ModuleFacts& m : f.modules)
    if (m.type == type) return m;
  ADD_FAILURE() << "no module of type " << type;
  return f.modules[0];
}

inline void fixSum(std::vector<uint8_t>& image, const ModuleFacts& m) {
  image[m.offset + 1] = headerSumOf(std::span(image).subspan(m.offset + 2, m.headerSize));
}

// The ways a module is damaged in place.
enum class Damage { WrongCrc, FlippedBit, SizeBeyondTheData, ChangedStoredByte, HeaderSum, BrokenTables, UnknownMethod };

inline void damage(std::vector<uint8_t>& image, const ModuleFacts& m, Damage how) {
  const size_t crcAt = m.offset + 22 + m.name.size();
  const size_t data = size_t(m.offset) + m.headerSize + 2;
  switch (how) {
    case Damage::WrongCrc:
      image[crcAt] ^= 0x5A;
      fixSum(image, m);
      break;
    case Damage::FlippedBit:
      image[data + m.packedSize - 16] ^= 0x04;
      break;
    case Damage::SizeBeyondTheData:  // the stream ends before the size is reached
      storeU32le(image, m.offset + 11, m.originalSize + 5000);
      fixSum(image, m);
      break;
    case Damage::ChangedStoredByte:
      image[data + m.packedSize / 2] ^= 0xFF;
      break;
    case Damage::HeaderSum:
      image[m.offset + 1] ^= 0x01;
      break;
    case Damage::BrokenTables:  // the code-length tables at the start of the block
      for (size_t i = 2; i < 10; ++i) image[data + i] = 0xFF;
      break;
    case Damage::UnknownMethod:  // "-lh7-", with a header sum to match
      image[m.offset + 5] = '7';
      fixSum(image, m);
      break;
  }
}

inline ImageSpec recipeNamed(const std::string& name) {
  ImageSpec r;
  r.systemModuleName = name;
  return r;
}

}  // namespace damagetest
