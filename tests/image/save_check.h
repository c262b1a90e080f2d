// Independent checks of saved images for the save tests: the module chain
// walked by the image's own rules, modules unpacked with lhasa, the image
// checksum recomputed, and PE modules compared with python3-pefile.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/byte_view.h"
#include "image/layout.h"
#include "image_builder.h"
#include "test_support.h"

namespace savecheck {

struct Module {
  size_t offset = 0;
  uint8_t headerSize = 0;  // h
  uint32_t packed = 0;     // c
  uint32_t original = 0;   // u
  uint16_t type = 0;
  char method = '?';
  std::string name;
  size_t length = 0;  // in the image: h + c + 3 (h + c + 4 raised to 64 KB for the first)
};

// The chain from chainStart: the system module's length is h + c + 4, at
// least 0x10000; every further module starts at p + h + c + 3, or one byte
// before when the module has no end byte behind it (as images saved by the
// original program have their rebuilt PE modules) and so no header stands
// at p + h + c + 3.
inline std::vector<Module> walkChain(const std::vector<uint8_t>& image, size_t chainStart) {
  std::vector<Module> chain;
  const ByteView v(image);
  auto header = [&](size_t at) { return v.has(at, 22) && v.matches(at + 2, "-lh") && v.u8(at + 6) == '-'; };
  size_t p = chainStart;
  while (true) {
    if (!header(p) && chain.size() > 1 && header(p - 1)) --p;
    if (!header(p)) break;
    Module m;
    m.offset = p;
    m.headerSize = *v.u8(p);
    m.packed = *v.u32le(p + 7);
    m.original = *v.u32le(p + 11);
    m.type = *v.u16le(p + 17);
    m.method = char(*v.u8(p + 5));
    m.name = std::string(v.cstr(p + 22, *v.u8(p + 21)));
    m.length = size_t(m.headerSize) + m.packed + 3;
    if (chain.empty()) m.length = std::max<size_t>(m.length + 1, 0x10000);
    if (!v.has(p, m.length)) break;
    chain.push_back(m);
    p += m.length;
  }
  return chain;
}

inline const Module* findType(const std::vector<Module>& chain, uint16_t type) {
  for (const Module& m : chain)
    if (m.type == type) return &m;
  return nullptr;
}

// Unpacks the module with lhasa (header and data, then the archive end
// byte); false when lhasa refuses it.
inline bool lhasaUnpack(const std::vector<uint8_t>& image, const Module& m, const std::string& dir,
                        std::vector<uint8_t>& content) {
  std::vector<uint8_t> archive(image.begin() + long(m.offset),
                               image.begin() + long(m.offset + m.headerSize + 2 + m.packed));
  archive.push_back(0);
  const std::string in = dir + "/module.lzh", out = dir + "/module.out";
  if (!writeFileBytes(in, archive)) return false;
  const CommandResult r = runCommand("lhasa pq " + shellQuote(in) + " > " + shellQuote(out));
  if (r.status != 0) return false;
  content = readFileBytes(out);
  return content.size() == m.original;
}

// "tarvex6 IMAGE -m MESSAGE" in dir, without _LAST; prefix goes in front of
// the program (an environment assignment, a user switch).
inline CommandResult batchSave(const std::string& dir, const std::string& image, const std::string& message,
                               const std::string& prefix = "") {
  return runCommand("cd " + shellQuote(dir) + " && env -u _LAST " + prefix + shellQuote(builtProgram("tarvex6")) +
                    " " + shellQuote(image) + " -m " + shellQuote(message));
}

inline bool haveLhasa() { return runCommand("command -v lhasa >/dev/null").status == 0; }
inline bool havePefile() { return runCommand("/usr/bin/python3 -c 'import pefile' 2>/dev/null").status == 0; }

// Every module of the builder's image is still in the chain of `image`, in
// its order, and lhasa unpacks each one; the modules the save carries or
// rebuilds from unchanged stores hold their old content.
inline void expectEveryModuleKept(const std::vector<uint8_t>& image, const ImageFacts& facts, const std::string& dir) {
  const std::vector<Module> chain = walkChain(image, facts.chainStart);
  ASSERT_EQ(chain.size(), facts.modules.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    SCOPED_TRACE(facts.modules[i].name);
    EXPECT_EQ(chain[i].type, facts.modules[i].type);
    std::vector<uint8_t> content;
    ASSERT_TRUE(lhasaUnpack(image, chain[i], dir, content));
    if (i == 0) continue;
    EXPECT_EQ(content.size(), facts.modules[i].content.size());
    if (!layout::isPeModuleType(chain[i].type)) {
      EXPECT_TRUE(content == facts.modules[i].content);
    }
  }
}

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

// Whether python3-pefile, relocating `original` to newBase, gives exactly
// `code`; the reason otherwise.
inline std::string pefileDifference(const std::vector<uint8_t>& original, const std::vector<uint8_t>& code,
                                    uint32_t newBase, const std::string& dir) {
  const std::string script =
      "import pefile,sys\n"
      "pe = pefile.PE(sys.argv[1])\n"
      "pe.relocate_image(int(sys.argv[3]))\n"
      "ref = pe.write()\n"
      "ours = open(sys.argv[2], 'rb').read()\n"
      "diff = [i for i in range(max(len(ref), len(ours))) if i >= len(ref) or i >= len(ours) or ref[i] != ours[i]]\n"
      "print('same' if not diff else 'differ at %s' % [hex(i) for i in diff[:8]], end='')\n";
  writeFileBytes(dir + "/check.py", std::vector<uint8_t>(script.begin(), script.end()));
  writeFileBytes(dir + "/original.exe", original);
  writeFileBytes(dir + "/ours.exe", code);
  const CommandResult r = runCommand("/usr/bin/python3 " + shellQuote(dir + "/check.py") + " " +
                                     shellQuote(dir + "/original.exe") + " " + shellQuote(dir + "/ours.exe") + " " +
                                     std::to_string(newBase));
  return r.output == "same" ? "" : r.output;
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
