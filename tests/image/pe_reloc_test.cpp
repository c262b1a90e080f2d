// Re-basing of PE32 modules: real mingw-w64 files checked against pefile and
// objdump, the relocation types, and malformed files that must be left alone.
#include "image/pe_reloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/byte_view.h"
#include "pe_writer.h"
#include "oracles.h"
#include "test_support.h"

namespace {

// Each file is moved twice and judged by two outside tools: pefile compares the moved bytes, and
// objdump reads back the base and entry. NEED_TOOL comes first because neither the sample files
// nor the check exist without those tools.
TEST(PeReloc, RealMingwFilesMatchAnIndependentReader) {
  NEED_TOOL(Tool::Mingw);
  NEED_TOOL(Tool::Pefile);
  const std::vector<std::string> files = mingwPeFiles();
  TempDir dir;
  for (const std::string& file : files) {
    const std::vector<uint8_t> original = readFileBytes(file);
    ASSERT_FALSE(original.empty()) << file;
    // A base in the top of the address space (a 512 KB image) and one that
    // only moves the low half, so carries into the high half show.
    for (uint32_t base : {0xFFF92380u, 0x0040FFF0u}) {
      SCOPED_TRACE(file + " base " + std::to_string(base));
      // The target starts as a full copy because relocation patches it in place, while the
      // original stays intact for the comparison.
      std::vector<uint8_t> moved = original;
      uint32_t entry = 0;
      std::string why;
      ASSERT_TRUE(relocateImage(original, moved, base, &entry, &why)) << why;
      // Guards against a call that reports success but patches nothing.
      ASSERT_NE(moved, original);
      // pefileDifference leaves our result in ours.exe for objdump below.
      EXPECT_EQ(pefileDifference(original, moved, base, dir.path()), "");
      const std::string ours = dir.file("ours.exe");

      uint32_t dumpedBase = 0, dumpedEntry = 0;
      ASSERT_TRUE(objdumpBaseAndEntry(ours, dumpedBase, dumpedEntry));
      EXPECT_EQ(dumpedBase, base);
      // objdump's value is relative to the image base, whereas relocateImage hands back an
      // absolute address, hence the added base.
      EXPECT_EQ(entry, base + dumpedEntry);
    }
  }
}

// The writer's files carry all three patching types and padding entries.
TEST(PeReloc, HighHalfLowHalfAndWordFieldsGetTheirPartOfTheDelta) {
  const PeFile pe = writePeFile({0x00010000, 7, "PE32"});
  const uint32_t base = 0xFFF8A5C0;  // delta 0xFFF7A5C0: both halves change, with a carry
  std::vector<uint8_t> moved = pe.bytes;
  uint32_t entry = 0;
  ASSERT_TRUE(relocateImage(pe.bytes, moved, base, &entry, nullptr));
  const uint32_t delta = base - pe.imageBase;
  const ByteView before(pe.bytes), after(moved);
  // Indexed by relocation type, so the writer's list may hold types 0 to 3 only.
  int seen[4] = {};
  for (const PeRelocation& r : pe.relocations) {
    ++seen[r.type];
    if (r.type == 3) {
      // The RVA serves directly as an index into the file bytes, which requires the writer to lay
      // out its sections at file offsets equal to their RVAs.
      EXPECT_EQ(*after.u32le(r.rva), *before.u32le(r.rva) + delta) << r.rva;
    } else if (r.type == 1) {
      // The high half gets 0xFFF7 and wraps at 16 bits: 0x0001 becomes 0xFFF8. No carry from the
      // low half is added.
      EXPECT_EQ(*after.u16le(r.rva), uint16_t(*before.u16le(r.rva) + (delta >> 16))) << r.rva;
    } else if (r.type == 2) {
      // The low half gets 0xA5C0, so 0x8000 would become 0x25C0 with the carry dropped.
      EXPECT_EQ(*after.u16le(r.rva), uint16_t(*before.u16le(r.rva) + delta)) << r.rva;
    }
  }
  // Without these counts the loop would pass even if a type never occurred.
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
  EXPECT_GT(seen[3], 0);
  EXPECT_EQ(entry, pe.entryRva + base);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(applyPeRelocations(pe.bytes, base, expected));
  // Comparing whole buffers also catches bytes changed outside the listed fields.
  EXPECT_EQ(moved, expected);
}

size_t relocSectionHeader(const std::vector<uint8_t>& b) {
  // The explicit length 7 keeps the terminating NUL in the search. The name is the header's first
  // field, so the result is also the header's offset: +8 is the virtual size, +20 the raw data
  // pointer.
  return ByteView(b).find(std::string_view(".reloc\0", 7));
}

TEST(PeReloc, MalformedFilesAreLeftUnchanged) {
  const PeFile pe = writePeFile({});
  const uint32_t size = uint32_t(pe.bytes.size());
  using Mutation = std::function<void(std::vector<uint8_t>&)>;
  // Each case breaks one field of an otherwise valid file. Several values sit just over a limit: a
  // signature offset of size - 2 leaves two bytes for a four-byte signature, and a block size of 6
  // is smaller than the block's own 8-byte header.
  const std::pair<const char*, Mutation> cases[] = {
      {"signature offset past the end", [&](auto& b) { storeU32le(b, 0x3C, size - 2); }},
      {"no PE signature", [](auto& b) { b[ByteView(b).u32le(0x3C).value()] = 'X'; }},
      {"section count past the end", [](auto& b) { storeU16le(b, *ByteView(b).u32le(0x3C) + 6, 0xFFFF); }},
      {"directory count past the end", [](auto& b) { storeU32le(b, *ByteView(b).u32le(0x3C) + 24 + 92, 0x40000000); }},
      {"no .reloc section", [](auto& b) { b[relocSectionHeader(b) + 4] = 'X'; }},
      {".reloc data past the end", [&](auto& b) { storeU32le(b, relocSectionHeader(b) + 20, size - 4); }},
      {".reloc size past the end", [&](auto& b) { storeU32le(b, relocSectionHeader(b) + 8, 0xFFFFFFF0); }},
      {"block size below 8", [&](auto& b) { storeU32le(b, pe.relocSectionOffset + 4, 6); }},
      {"block runs past its section", [&](auto& b) { storeU32le(b, pe.relocSectionOffset + 4, 0x7FFFFFF0); }},
      {"page beyond the data", [&](auto& b) { storeU32le(b, pe.relocSectionOffset, size + 0x1000); }},
      {"field beyond the data", [&](auto& b) { storeU32le(b, pe.relocSectionOffset, size - 1); }},
  };
  for (const auto& [name, mutate] : cases) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bad = pe.bytes;
    mutate(bad);
    std::vector<uint8_t> target = bad;
    // A sentinel, to show that a refused file leaves the entry unwritten too.
    uint32_t entry = 0x12345678;
    std::string why;
    EXPECT_FALSE(relocateImage(bad, target, 0xFFF90000, &entry, &why));
    EXPECT_FALSE(why.empty());
    // A file refused midway must not leave some fields already patched.
    EXPECT_EQ(target, bad);
    EXPECT_EQ(entry, 0x12345678u);
  }
}

TEST(PeReloc, EmptyRelocationSectionRewritesOnlyTheBase) {
  PeFile pe = writePeFile({});
  std::vector<uint8_t> b = pe.bytes;
  storeU32le(b, pe.relocSectionOffset + 4, 0);  // first block size 0 ends the list
  std::vector<uint8_t> target = b;
  uint32_t entry = 0;
  ASSERT_TRUE(relocateImage(b, target, 0xFFFC0000, &entry, nullptr));
  const uint32_t sig = *ByteView(b).u32le(0x3C);
  EXPECT_EQ(*ByteView(target).u32le(sig + 0x34), 0xFFFC0000u);
  // With the old base put back, equality proves that those four header bytes were the only change.
  storeU32le(target, sig + 0x34, pe.imageBase);
  EXPECT_EQ(target, b);
}

}  // namespace
