// Parts of the synthetic image builder shared by its regions: the seeded
// filler, the bounds-checked writer, the content handed from one region to
// the next, and each region's entry.  Not for use outside src/builder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_facts.h"
#include "image_spec.h"

namespace imagebuild {

// ---- Small tools -----------------------------------------------------------

struct Rng {
  uint32_t state;
  explicit Rng(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint8_t byte() { return uint8_t(next() >> 11); }
};

// Writes into a buffer; a write outside it marks the writer failed instead
// of touching memory outside.
struct Writer {
  std::vector<uint8_t>& b;
  bool ok = true;
  void u8(size_t at, uint8_t v) {
    if (at < b.size())
      b[at] = v;
    else
      ok = false;
  }
  void u16(size_t at, uint16_t v) {
    u8(at, uint8_t(v));
    u8(at + 1, uint8_t(v >> 8));
  }
  void u16be(size_t at, uint16_t v) {
    u8(at, uint8_t(v >> 8));
    u8(at + 1, uint8_t(v));
  }
  void u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(at + i, uint8_t(v >> (8 * i)));
  }
  void bytes(size_t at, const std::vector<uint8_t>& v) {
    if (at > b.size() || v.size() > b.size() - at) {
      ok = false;
      return;
    }
    std::copy(v.begin(), v.end(), b.begin() + long(at));
  }
  // The text, and a zero byte when zero is set.
  void text(size_t at, std::string_view t, bool zero = true) {
    for (size_t i = 0; i < t.size(); ++i) u8(at + i, uint8_t(t[i]));
    if (zero) u8(at + t.size(), 0);
  }
  void fill(size_t at, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i) u8(at + i, v);
  }
  void random(size_t at, size_t n, Rng& rng) {
    for (size_t i = 0; i < n; ++i) u8(at + i, rng.byte());
  }
};

inline uint8_t sum8(const std::vector<uint8_t>& b, size_t from, size_t to) {
  uint32_t s = 0;
  for (size_t i = from; i < to && i < b.size(); ++i) s += b[i];
  return uint8_t(s);
}

inline std::string hex4(uint16_t v) {
  static const char* d = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 0; i < 4; ++i) s[3 - i] = d[(v >> (4 * i)) & 0xF];
  return s;
}

// Marks the build failed with the reason; false for a plain `return`.
inline bool fail(ImageFacts& f, std::string why) {
  f.ok = false;
  f.error = std::move(why);
  return false;
}

// ---- Places shared by the setup structure and the system segment --------------

constexpr uint16_t kRangeTablePosition = 0x1088;  // P = 0x88 | 0x10 << 8
// Places in the E000 half of the decompressed system module named by ranges.
constexpr uint16_t kRangePlaceWithMarker = 0x9010;
constexpr uint16_t kRangePlaceWithout = 0x8000;

// The content of the modules, built before the chain is laid down.
struct Content {
  std::vector<uint8_t> systemModule;  // 128 KB
  std::vector<uint8_t> stringStore, itemStore, groupModule;
};

// Which modules the recipe asks for.
struct ModuleSwitches {
  bool others, withStrings, withItems, withGroups, withPe;
};
inline ModuleSwitches moduleSwitches(const ImageSpec& recipe) {
  const bool others = !recipe.onlySystemModule;
  return {others, others && recipe.stringModule, others && recipe.itemModule, others && recipe.groupModule,
          others && recipe.peModules};
}

// ---- Setup structure (setup_structure.cpp) ---------------------------------------

// Fills the F000 segment (seg, 64 KB), the stores and the setup facts.
// withStrings: multi-language content (names in the string module); the
// string module itself is built in any case.
bool buildSetupContent(const ImageSpec& recipe, bool withStrings, bool withItems, bool withGroups,
                       std::vector<uint8_t>& seg, Content& c, ImageFacts& f);

// ---- System segment and system module (system_segment.cpp) ------------------------

// Register tables, option bytes, texts and the other fixed places.
void buildFixedPlaces(const ImageSpec& recipe, std::vector<uint8_t>& seg, ImageFacts& f);
// System module content of the size class; `randomBytes` incompressible
// bytes in the E000 half set the packed size.
// fieldLike: those bytes are real-looking code (fieldLikeCode) instead.
std::vector<uint8_t> systemModuleContent(const std::vector<uint8_t>& f000, uint32_t randomBytes, uint32_t seed,
                                         bool fieldLike = false);

// ---- Modules and chain (module_chain.cpp) ----------------------------------------

bool pack(const std::vector<uint8_t>& content, uint16_t type, uint16_t loadOffset, const std::string& name,
          bool storeOnly, std::vector<uint8_t>& archive, std::string& error);
ModuleFacts moduleFacts(const std::vector<uint8_t>& archive, uint32_t offset, const std::vector<uint8_t>& content,
                        const std::string& name);
// Packs the system module and the others and lays the chain into img from
// its start on; false (f.error set) when a module cannot be packed or placed.
bool layModuleChain(const ImageSpec& recipe, int cls, Rng& rng, const std::vector<uint8_t>& seg, Content& c,
                    Writer& img, ImageFacts& f);

// ---- Boot area and checksums (boot_area.cpp) ---------------------------------------

// The last 128 KB: boot extension, boot block with arena and records, and
// the top records up to the version byte.
bool layBootArea(const ImageSpec& recipe, Rng& rng, Writer& img, ImageFacts& f);
// The image checksum as the save keeps it.
void writeImageChecksum(const ImageSpec& recipe, int cls, Writer& img, ImageFacts& f);

}  // namespace imagebuild
