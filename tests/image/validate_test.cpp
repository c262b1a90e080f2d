// Feature level, boot block record, chain start and the chain walk, on
// builder images and on a few hand-made buffers.
#include "image/validate.h"
#include "shell/load_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/marker_search.h"
#include "image/layout.h"
#include "built_image.h"
#include "image_builder.h"
#include "shell/static_windows.h"

namespace {

ByteView view(const std::vector<uint8_t>& b) { return ByteView(b.data(), b.size()); }

void put(std::vector<uint8_t>& b, size_t at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }

TEST(FeatureLevel, MarkerCaseAndLevel) {
  struct Case {
    MrbMarker marker;
    uint8_t level;
    bool accepted;
    FeatureLevel status;
  } cases[] = {
      {MrbMarker::Upper, 0, true, FeatureLevel::Accepted},  {MrbMarker::Upper, 2, true, FeatureLevel::Accepted},
      {MrbMarker::Upper, 3, false, FeatureLevel::Newer},    {MrbMarker::Lower, 1, true, FeatureLevel::Accepted},
      {MrbMarker::Missing, 0, false, FeatureLevel::RecordMissing},
  };
  for (const Case& c : cases) {
    ImageSpec recipe;
    recipe.mrb = c.marker;
    recipe.featureLevel = c.level;
    ImageFacts facts;
    const std::vector<uint8_t> image = build(recipe, &facts);
    EXPECT_EQ(featureLevelAccepted(view(image)), c.accepted) << int(c.marker) << " level " << int(c.level);
    EXPECT_EQ(checkFeatureLevelOf(view(image)), c.status) << int(c.marker) << " level " << int(c.level);
    if (c.marker != MrbMarker::Missing) {
      EXPECT_EQ(findFeatureMarker(view(image)), facts.mrbOffset);
    }
  }
}

TEST(FeatureLevel, HandMadeWindows) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    long found;
    bool accepted;
  };
  auto with = [](size_t size, size_t at, const char* text) {
    std::vector<uint8_t> b(size, 'x');
    put(b, at, text);
    return b;
  };
  const std::vector<Case> cases = {
      {"file ends right after the marker", with(64, 59, "*MRB*"), 59, true},
      {"last of two markers wins", with(64, 40, "*MRB*\x03.........*MRB*\x01"), 55, true},
      {"marker bytes around it", with(64, 30, "**M*MRB*\x02"), 33, true},
      {"marker at offset 0 is not reached", with(64, 0, "*MRB*\x01"), -1, false},
      {"marker at offset 1", with(64, 1, "*MRB*\x01"), 1, true},
      {"shorter than the marker", std::vector<uint8_t>(4, '*'), -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findFeatureMarker(view(c.bytes)), c.found) << c.what;
    EXPECT_EQ(featureLevelAccepted(view(c.bytes)), c.accepted) << c.what;
  }
}

TEST(FindMarker, WindowsAndEnd) {
  std::vector<uint8_t> b(200, 0);
  put(b, 50, "*bbss*");
  put(b, 120, "**BBSS*");
  struct Case {
    size_t first, end;
    long found;
  } cases[] = {
      {0, 199, 50},    // lower case is found
      {50, 199, 50},   // right at the first offset
      {51, 199, 121},  // the '*' in front of it shifts the window by one
      {0, 56, -1},     // the window reaching end gives up
      {0, 57, 50},
      {130, 500, -1},  // end beyond the buffer: the buffer's end stops it
  };
  for (const Case& c : cases)
    EXPECT_EQ(findMarker(view(b), "*BBSS*", c.first, c.end), c.found) << c.first << ".." << c.end;
}

TEST(MarkerSearch, CaseRangeAndDirection) {
  std::vector<uint8_t> b(100, 'x');
  put(b, 10, "*bbss*");
  put(b, 40, "*BBSS*");
  put(b, 70, "*BBSS*");
  constexpr auto kExact = MarkerCase::Exact;
  constexpr auto kIgnore = MarkerCase::Ignore;
  struct Case {
    MarkerSearch search;
    long found;
  } cases[] = {
      {{0, ByteView::npos, kExact, false}, 40},
      {{0, ByteView::npos, kIgnore, false}, 10},
      {{41, 76, kExact, false}, 70},  // the marker ends right at end
      {{41, 75, kExact, false}, -1},
      {{0, ByteView::npos, kExact, true}, 70},
      {{0, 75, kIgnore, true}, 40},
      {{41, 75, kIgnore, true}, -1},
      {{10, 16, kIgnore, true}, 10},  // right at the first offset
      {{0, 5, kIgnore, true}, -1},    // a range shorter than the marker
  };
  for (const Case& c : cases) {
    const MarkerSearch& s = c.search;
    EXPECT_EQ(findMarkerIn(view(b), "*BBSS*", s), c.found)
        << s.first << ".." << s.end << (s.markerCase == kIgnore ? " any case" : "") << (s.lastOne ? " last" : "");
  }
}

// The backward search by its stepping rule, one window at a time: the
// result every backward search must give.
long lastByWindowSteps(const std::vector<uint8_t>& b, std::string_view marker, const MarkerSearch& s) {
  auto up = [](uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; };
  const size_t n = marker.size();
  const size_t end = std::min(s.end, b.size());
  if (end < n || end - n < s.first) return -1;
  for (size_t pos = end - n;;) {
    bool match = true, shared = false;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t m = uint8_t(marker[i]), c = b[pos + i];
      match = match && (s.markerCase == MarkerCase::Exact ? c == m : up(c) == up(m));
      shared = shared || marker.find(char(c)) != std::string_view::npos;
    }
    if (match) return long(pos);
    const size_t back = shared ? 1 : n;
    if (pos < s.first + back) return -1;
    pos -= back;
  }
}

TEST(MarkerSearch, BackwardSearchFollowsTheWindowSteps) {
  // Buffers dense in marker bytes of both cases, parts of markers and whole
  // ones, against every marker case and a spread of ranges.
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  const std::string_view markers[] = {"*MRB*", "KcMoS", "*BBSS*", "ab"};
  for (std::string_view marker : markers)
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> b(64 + next() % 200);
      const std::string alphabet = std::string(marker) + "mrbkcmosx*\xFF";
      for (auto& c : b) c = uint8_t(alphabet[next() % alphabet.size()]);
      if (next() % 2) put(b, next() % (b.size() - marker.size()), std::string(marker).c_str());
      for (MarkerCase markerCase : {MarkerCase::Exact, MarkerCase::Ignore}) {
        const MarkerSearch s{next() % 40, next() % 3 ? ByteView::npos : b.size() - next() % 40, markerCase, true};
        ASSERT_EQ(findMarkerIn(view(b), marker, s), lastByWindowSteps(b, marker, s))
            << marker << " round " << round << " " << s.first << ".." << s.end;
      }
    }
}

TEST(BbssRecord, FlagAndLimitFromTheLast128K) {
  for (bool flag : {false, true}) {
    ImageSpec recipe = imageSpecForSize(0x40000);
    recipe.bbssFlag = flag;
    recipe.bbssLimit = 0x1234;
    ImageFacts facts;
    const std::vector<uint8_t> image = build(recipe, &facts);
    const BbssRecord r = findBbssRecord(view(image), 2);
    EXPECT_EQ(r.offset, facts.bbssOffset);
    EXPECT_EQ(r.flag, flag);
    EXPECT_EQ(r.limit, 0x1234);
  }
  ImageSpec recipe;
  recipe.bbss = false;
  const BbssRecord none = findBbssRecord(view(build(recipe)), 4);
  EXPECT_EQ(none.offset, -1);
  EXPECT_FALSE(none.flag);
  EXPECT_EQ(none.limit, 0);
}

TEST(ModuleChain, EverySizeMatchesTheBuilder) {
  for (uint32_t size : imageSizes()) {
    SCOPED_TRACE(size);
    ImageFacts facts;
    const std::vector<uint8_t> image = build(imageSpecForSize(size), &facts);
    const ChainFacts f = measureModuleChain(view(image), layout::sizeClassOf(size));
    ASSERT_EQ(f.status, ChainStatus::Measured);
    EXPECT_EQ(f.chainStart, facts.chainStart);
    EXPECT_EQ(f.systemModuleLength, facts.systemModuleLength);
    EXPECT_EQ(f.otherModulesLength, facts.otherModulesLength);
    EXPECT_EQ(f.chainEnd, facts.chainEnd);
    EXPECT_EQ(f.bootBlockOffset, facts.bootBlockOffset);
    EXPECT_EQ(f.bootBlockLength, facts.bootBlockLength);
    EXPECT_EQ(f.bbssLimit, facts.bbssLimit);
  }
}

TEST(ModuleChain, ChainStarts) {
  struct Case {
    const char* what;
    uint32_t size;
    int64_t chainStart;  // builder knob
    bool bbssFlag;
    long expected;       // -1: not compressed
  } cases[] = {
      {"256 KB with the flag", 0x40000, 0, true, 0},
      {"256 KB without the flag", 0x40000, -1, false, 0x20000},
      {"512 KB at 0x50000", 0x80000, 0x50000, false, 0x50000},
      {"1 MB at 0x30000", 0x100000, 0x30000, false, 0x30000},
      {"1 MB between two boundaries", 0x100000, 0x38000, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageSpec recipe = imageSpecForSize(c.size);
    recipe.chainStart = c.chainStart;
    recipe.bbssFlag = c.bbssFlag;
    const std::vector<uint8_t> image = build(recipe);
    const ChainFacts f = measureModuleChain(view(image), layout::sizeClassOf(c.size));
    if (c.expected < 0) {
      EXPECT_EQ(f.status, ChainStatus::NotCompressed);
      EXPECT_EQ(findChainStart(view(image), layout::sizeClassOf(c.size), false), -1);
    } else {
      EXPECT_EQ(f.status, ChainStatus::Measured);
      EXPECT_EQ(f.chainStart, uint32_t(c.expected));
    }
  }
}

TEST(ModuleChain, ShortSystemModuleAndEmptyChain) {
  ImageSpec small;
  small.smallSystemModule = true;
  ImageFacts facts;
  ChainFacts f = measureModuleChain(view(build(small, &facts)), 4);
  EXPECT_EQ(f.systemModuleLength, 0x10000u);
  EXPECT_EQ(f.chainEnd, facts.chainEnd);

  ImageSpec only;
  only.onlySystemModule = true;
  f = measureModuleChain(view(build(only)), 4);
  EXPECT_EQ(f.status, ChainStatus::Measured);
  EXPECT_EQ(f.otherModulesLength, 0u);
  EXPECT_EQ(f.chainEnd, f.systemModuleLength);

  ImageSpec noBbss;
  noBbss.bbss = false;
  EXPECT_EQ(measureModuleChain(view(build(noBbss)), 4).status, ChainStatus::BootBlockNotFound);
}

// A 512 KB image laid down by hand: system header h = 0x22, c = 0x8000 at 0,
// two modules h = 0x24, c = 0x1000 behind the 64 KB minimum, erased flash,
// and the boot block record with the word 0xE000.
std::vector<uint8_t> handMadeChain() {
  std::vector<uint8_t> b(0x80000, 0xFF);
  auto header = [&](size_t at, uint8_t h, uint32_t c, uint16_t type) {
    b[at] = h;
    put(b, at + 2, "-lh5-");
    storeU32le(b, at + 7, c);
    storeU16le(b, at + 17, type);
    b[at + 1] = headerSumOf(std::span(b).subspan(at + 2, h));
  };
  header(0, 0x22, 0x8000, 0x5000);
  header(0x10000, 0x24, 0x1000, 0x4001);
  header(0x11027, 0x24, 0x1000, 0x4002);
  put(b, 0x7F000, "*BBSS*");
  storeU16le(b, 0x7F000 + 10, 0xE000);
  return b;
}

TEST(ModuleChain, HandMadeLengths) {
  const ChainFacts f = measureModuleChain(view(handMadeChain()), 4);
  ASSERT_EQ(f.status, ChainStatus::Measured);
  EXPECT_EQ(f.systemModuleLength, 0x10000u);
  EXPECT_EQ(f.otherModulesLength, 2u * 0x1027);
  EXPECT_EQ(f.chainEnd, 0x10000u + 2 * 0x1027);
  EXPECT_EQ(f.bootBlockOffset, 0x7E000u);
  EXPECT_EQ(f.bootBlockLength, 0x2000u);
}

// A module whose sizes run past the end of the file, or past the start of
// the next module, stops the walk with that module's offset instead of
// ending the chain in front of it.
TEST(ModuleChain, SizesPastTheEndOrTheNextModuleStopTheWalk) {
  // Module data that is not erased flash, as packed data is.
  auto filled = [] {
    std::vector<uint8_t> b = handMadeChain();
    std::fill(b.begin() + 0x10000 + 0x26, b.begin() + 0x11027, 0x5A);
    std::fill(b.begin() + 0x11027 + 0x26, b.begin() + 0x1204E, 0x5A);
    return b;
  };
  struct Case {
    const char* what;
    size_t field;  // where the compressed size is changed
    uint32_t packed;
    ChainStatus status;
    uint32_t module;
  } cases[] = {
      {"second module past the end", 0x11027 + 7, 0xFFFFFFF0, ChainStatus::ModulePastEnd, 0x11027},
      {"second module to one byte past the end", 0x11027 + 7, 0x80000 - 0x11027 - 0x24 - 3 + 1,
       ChainStatus::ModulePastEnd, 0x11027},
      {"system module past the end", 7, 0x90000, ChainStatus::ModulePastEnd, 0},
      {"first module into the second", 0x10000 + 7, 0x1010, ChainStatus::NextModuleNotFound, 0x10000},
      {"first module short of the second", 0x10000 + 7, 0x0FF0, ChainStatus::NextModuleNotFound, 0x10000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = filled();
    storeU32le(b, c.field, c.packed);
    const ChainFacts f = measureModuleChain(view(b), 4);
    EXPECT_EQ(f.status, c.status) << c.what;
    EXPECT_EQ(f.badModuleOffset, c.module) << c.what;
  }
  // Sizes that end exactly at the end of the file are whole.
  std::vector<uint8_t> exact = filled();
  storeU32le(exact, 0x11027 + 7, 0x80000 - 0x11027 - 0x24 - 3);
  EXPECT_EQ(measureModuleChain(view(exact), 4).status, ChainStatus::BootBlockNotFound);
  EXPECT_EQ(measureModuleChain(view(filled()), 4).status, ChainStatus::Measured);

  // Behind the system module neither a header nor erased flash.
  std::vector<uint8_t> zeros(0x80000, 0);
  put(zeros, 2, "-lh5-");
  storeU16le(zeros, 17, 0x5000);
  const ChainFacts f = measureModuleChain(view(zeros), 4);
  EXPECT_EQ(f.status, ChainStatus::NextModuleNotFound);
  EXPECT_EQ(f.badModuleOffset, 0u);
}

// Batched steps draw the frames that single steps would have drawn.
TEST(LoadingSpinner, BatchesGiveTheSameFrames) {
  for (int steps : {1, 499, 500, 1234, 6000}) {
    const int calls = LoadingBox.calls, frames = LoadingBox.frameNumber;
    const int expectedFrames = (calls + steps) / LoadingBox.stepsPerFrame - calls / LoadingBox.stepsPerFrame;
    const SpinnerHook hook = loadingSpinner();
    for (int i = 0; i < steps; ++i) hook.step();
    flushLoadingSpinner();
    EXPECT_EQ(LoadingBox.calls, calls + steps) << steps;
    EXPECT_EQ(LoadingBox.frameNumber, frames + expectedFrames) << steps;
  }
}

}  // namespace
