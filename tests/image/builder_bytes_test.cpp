// The image builder's output pinned byte for byte: one hash per recipe, taken
// from the builder as it stood before it was split into its own library.  A
// change of any byte of any of these images (of the builder, the module
// writer or the PE writer) shows here; fuzz seeds, benchmarks and the sample
// image rely on the same recipe giving the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "image_builder.h"

namespace {

// 64-bit FNV-1a.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

struct Pinned {
  const char* name;
  uint32_t size;
  std::function<void(ImageSpec&)> set;
  uint64_t hash;
};

}  // namespace

TEST(ImageBuilderBytes, EveryRecipeGivesThePinnedBytes) {
  const Pinned cases[] = {
      {"128 KB", 0x20000, [](ImageSpec&) {}, 0xfe593c04039644e7ull},
      {"256 KB", 0x40000, [](ImageSpec&) {}, 0xf216ee89bb66393dull},
      {"384 KB", 0x60000, [](ImageSpec&) {}, 0x95d9db6536cc2b08ull},
      {"512 KB", 0x80000, [](ImageSpec&) {}, 0x1eb3307401c03aa0ull},
      {"1 MB", 0x100000, [](ImageSpec&) {}, 0x60340b5524a83aa0ull},
      {"2 MB", 0x200000, [](ImageSpec&) {}, 0x569c98176a783aa0ull},
      {"4 MB", 0x400000, [](ImageSpec&) {}, 0x91090d9bf6183aa0ull},
      {"1 MB store only", 0x100000, [](ImageSpec& s) { s.storeOnly = true; }, 0xf97747c0cfebdd56ull},
      {"256 KB with the 0x99 flag", 0x40000, [](ImageSpec& s) { s.bbssFlag = true; }, 0x3f2c1a61fb4dc3b7ull},
      {"512 KB wide groups, no range table", 0x80000,
       [](ImageSpec& s) {
         s.groups = GroupLayout::Wide;
         s.rangeTable = false;
       },
       0x52fd327b235f4f88ull},
      {"512 KB small system module", 0x80000, [](ImageSpec& s) { s.smallSystemModule = true; }, 0x8521d391effba8b7ull},
      {"1 MB *BS1 kind 6", 0x100000, [](ImageSpec& s) { s.bs1Kind = 6; }, 0x5b5f256ac6e5648cull},
      {"2 MB *BS1 kind 7, seed 7", 0x200000,
       [](ImageSpec& s) {
         s.bs1Kind = 7;
         s.seed = 7;
       },
       0x112a7a531a21a663ull},
      {"512 KB no auto table, old PCI layout, no Cyrix table", 0x80000,
       [](ImageSpec& s) {
         s.autoTable = false;
         s.pciNewLayout = false;
         s.cyrixTable = false;
       },
       0x5571a2ec20d81ebfull},
      {"512 KB only the system module", 0x80000, [](ImageSpec& s) { s.onlySystemModule = true; }, 0x14c31e27849a0530ull},
      {"256 KB field-like modules", 0x40000, [](ImageSpec& s) { s = fieldLikeImageSpec(s.fileSize); },
       0x95837cf264d20d43ull},
      {"512 KB field-like modules", 0x80000, [](ImageSpec& s) { s = fieldLikeImageSpec(s.fileSize); },
       0x6fa3277fe76f7533ull},
  };
  for (const Pinned& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSpec recipe = imageSpecForSize(c.size);
    c.set(recipe);
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipe, image);
    ASSERT_TRUE(f.ok) << f.error;
    ASSERT_EQ(image.size(), c.size);
    char got[24];
    std::snprintf(got, sizeof got, "0x%016llxull", static_cast<unsigned long long>(fnv1a(image)));
    EXPECT_EQ(fnv1a(image), c.hash) << "hash " << got;
  }
}
