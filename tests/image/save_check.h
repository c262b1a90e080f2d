// Independent checks of saved images for the save tests: the image checksum
// recomputed and bytes compared; the chain walk, lhasa and pefile come from
// the shared oracles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_view.h"
#include "image/layout.h"
#include "image/module_types.h"
#include "image/rebuild.h"
#include "image_builder.h"
#include "oracles.h"
#include "pe_writer.h"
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

// The layout of a builder image, as the session would hold it after a load.
inline RebuildLayout layoutOf(const ImageFacts& f) {
  RebuildLayout l;
  l.sizeClass = f.sizeClass;
  l.chainStart = f.chainStart;
  l.systemModuleLength = f.systemModuleLength;
  l.otherModulesLength = f.otherModulesLength;
  l.chainEnd = f.chainEnd;
  l.bootBlockOffset = f.bootBlockOffset;
  l.bootBlockLength = f.bootBlockLength;
  return l;
}

// Every file of a directory (hidden ones included) with its bytes: a
// refusal must leave it as it was, byte for byte.
using DirectoryContent = std::map<std::string, std::vector<uint8_t>>;
inline DirectoryContent directoryContent(const std::string& dir) {
  DirectoryContent content;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    content[e.path().filename().string()] = e.is_regular_file() ? readFileBytes(e.path().string()) : std::vector<uint8_t>{};
  return content;
}
inline ::testing::AssertionResult sameDirectory(const DirectoryContent& before, const DirectoryContent& after) {
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) return ::testing::AssertionFailure() << name << " was written";
  for (const auto& [name, bytes] : before) {
    const auto now = after.find(name);
    if (now == after.end()) return ::testing::AssertionFailure() << name << " is gone";
    if (!sameBytes(bytes, now->second)) return ::testing::AssertionFailure() << name << " was changed";
  }
  return ::testing::AssertionSuccess();
}

// "tarvex6 IMAGE -m MESSAGE" in dir, without _LAST; prefix goes in front of
// the program (an environment assignment, a user switch).
inline CommandResult batchSave(const std::string& dir, const std::string& image, const std::string& message,
                               const std::string& prefix = "") {
  return runCommand("cd " + shellQuote(dir) + " && env -u _LAST " + prefix + shellQuote(builtProgram("tarvex6")) +
                    " " + shellQuote(image) + " -m " + shellQuote(message));
}

// A PE module the save rebuilt: stored ("-lh0-" behind an extension area
// that lhasa does not take), its code the PE file as the reference relocator
// puts it at the code's address.
inline ::testing::AssertionResult peModuleRelocated(const std::vector<uint8_t>& image, const ChainModule& m,
                                                    const std::vector<uint8_t>& peFile) {
  if (m.method != '0' || m.offset + m.headerSize >= image.size())
    return ::testing::AssertionFailure() << "not a stored module";
  const size_t code = m.offset + m.headerSize + 2 + image[m.offset + m.headerSize];
  if (code + m.original > image.size()) return ::testing::AssertionFailure() << "code past the image";
  std::vector<uint8_t> expected;
  if (!applyPeRelocations(peFile, uint32_t(code - image.size()), expected))
    return ::testing::AssertionFailure() << "the PE file does not relocate";
  if (m.original != expected.size()) return ::testing::AssertionFailure() << "size " << m.original;
  if (!std::equal(expected.begin(), expected.end(), image.begin() + long(code)))
    return ::testing::AssertionFailure() << "code differs from the relocated PE file";
  return ::testing::AssertionSuccess();
}

// Every module of the builder's image is still in the chain of `image`, in
// its order.  lhasa unpacks each compressed one; the modules the save carries
// or rebuilds from unchanged stores hold their old content.  A rebuilt PE
// module is stored ("-lh0-" behind an extension area that lhasa does not
// take): its code is the builder's PE file as the reference relocator puts
// it at the code's address.
inline void expectEveryModuleKept(const std::vector<uint8_t>& image, const ImageFacts& facts, const std::string& dir) {
  const std::vector<ChainModule> chain = walkChain(image, facts.chainStart).modules;
  ASSERT_EQ(chain.size(), facts.modules.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    const ChainModule& m = chain[i];
    SCOPED_TRACE(facts.modules[i].name);
    EXPECT_EQ(m.type, facts.modules[i].type);
    if (isExecutableModuleType(m.type) && m.method == '0') {
      EXPECT_TRUE(peModuleRelocated(image, m, facts.modules[i].content));
      continue;
    }
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(image, m.offset, dir, content));
    if (i > 0 && !isExecutableModuleType(m.type)) {
      EXPECT_TRUE(content == facts.modules[i].content);
    }
  }  // The run at offset 0 of a split image, where the builder laid it.
  for (const ModuleFacts& m : facts.lowRunModules) {
    SCOPED_TRACE(m.name);
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(image, m.offset, dir, content));
    EXPECT_TRUE(content == m.content);
  }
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
