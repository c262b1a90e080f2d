// The image builder's output pinned byte for byte: one hash per recipe.  A
// change of any byte of any of these images (of the builder, the module
// writer, the PE writer or the encoder's choices) shows here; fuzz seeds, benchmarks and the sample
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
      {"128 KB", 0x20000, [](ImageSpec&) {}, 0xa3d4fb2810f60d44ull},
      {"256 KB", 0x40000, [](ImageSpec&) {}, 0x04d4b4a1efe2bbc3ull},
      {"384 KB", 0x60000, [](ImageSpec&) {}, 0xc3651922dcb9e96cull},
      {"512 KB", 0x80000, [](ImageSpec&) {}, 0x286adfdf58cd256cull},
      {"1 MB", 0x100000, [](ImageSpec&) {}, 0x69ebbac07bb5256cull},
      {"2 MB", 0x200000, [](ImageSpec&) {}, 0x60544782c185256cull},
      {"4 MB", 0x400000, [](ImageSpec&) {}, 0x9ac0bd074d25256cull},
      {"1 MB store only", 0x100000, [](ImageSpec& s) { s.storeOnly = true; }, 0xf97747c0cfebdd56ull},
      {"256 KB with the 0x99 flag", 0x40000, [](ImageSpec& s) { s.bbssFlag = true; }, 0xc24f98cc876a8c83ull},
      {"512 KB wide groups, no range table", 0x80000,
       [](ImageSpec& s) {
         s.groups = GroupLayout::Wide;
         s.rangeTable = false;
       },
       0xe3880e4d91e27772ull},
      {"512 KB small system module", 0x80000, [](ImageSpec& s) { s.smallSystemModule = true; }, 0xc02bcf12dae82280ull},
      {"1 MB *BS1 kind 6", 0x100000, [](ImageSpec& s) { s.bs1Kind = 6; }, 0x698596b545511248ull},
      {"2 MB *BS1 kind 7, seed 7", 0x200000,
       [](ImageSpec& s) {
         s.bs1Kind = 7;
         s.seed = 7;
       },
       0xd62103fc131c1048ull},
      {"512 KB no auto table, old PCI layout, no Cyrix table", 0x80000,
       [](ImageSpec& s) {
         s.autoTable = false;
         s.pciNewLayout = false;
         s.cyrixTable = false;
       },
       0x4d00325a54083682ull},
      {"512 KB only the system module", 0x80000, [](ImageSpec& s) { s.onlySystemModule = true; }, 0x04c5341063f12a6bull},
      {"256 KB field-like modules", 0x40000, [](ImageSpec& s) { s = fieldLikeImageSpec(s.fileSize); },
       0x7de3a84e6948118eull},
      {"512 KB field-like modules", 0x80000, [](ImageSpec& s) { s = fieldLikeImageSpec(s.fileSize); },
       0x1347875bf46d298full},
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
