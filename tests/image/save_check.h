// Independent checks of saved images for the save tests: the image checksum
// recomputed and bytes compared; the chain walk, lhasa and pefile come from
// the shared oracles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_view.h"
#include "image_builder.h"
#include "oracles.h"
#include "test_support.h"

namespace savecheck {

// Equal bytes, or where they first differ.
inline ::testing::AssertionResult sameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  size_t n = 0, first = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && n++ == 0) first = i;
  if (n == 0) return ::testing::AssertionSuccess();
  char where[32];
  std::snprintf(where, sizeof where, "0x%zx", first);
  return ::testing::AssertionFailure() << n << " bytes differ, the first at " << where;
}

inline uint8_t sum8(const std::vector<uint8_t>& b, size_t from, size_t to) {
  unsigned s = 0;
  for (size_t i = from; i < to; ++i) s += b[i];
  return uint8_t(s);
}

// The checksum rule: s = the 8-bit sum of chainStart .. E - 1 is at E, and
// the byte at E + 1 moved by as much as the byte at E did.
inline void expectImageChecksum(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                size_t chainStart, size_t e) {
  ASSERT_LT(e + 1, after.size());
  EXPECT_EQ(after[e], sum8(after, chainStart, e)) << "checksum at " << e;
  EXPECT_EQ(uint8_t(after[e + 1] - after[e]), uint8_t(before[e + 1] - before[e]));
}

}  // namespace savecheck

// A 128 KB image whose boot block starts a few bytes behind the module
// chain: any growth of the system module overflows.
inline ImageSpec tightSpec() {
  ImageSpec recipe = imageSpecForSize(0x20000);
  std::vector<uint8_t> bytes;
  const ImageFacts loose = buildImage(recipe, bytes);
  for (uint32_t word = ((loose.chainEnd - 0x10000 + 0x10) & ~0xFu) + 0x10; word < 0x3000; word += 0x10) {
    recipe.bootBlockWord = uint16_t(word);
    if (buildImage(recipe, bytes).ok) break;
  }
  return recipe;
}
