// The synthetic image builder: its modules unpack with an independent LZH
// tool (lhasa) to the content it meant, its layout follows the chain rules,
// its facts point at what is really there, and each knob changes what it
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <set>
#include <cstring>
#include <sstream>

#include "base/byte_view.h"
#include "image/layout.h"
#include "image_builder.h"
#include "oracles.h"
#include "pe_writer.h"
#include "test_support.h"

namespace {

std::string hex(uint64_t v) {
  std::ostringstream o;
  o << "0x" << std::hex << v;
  return o.str();
}

// "*BBSS*", exact case, from 11 bytes behind the end of the walked chain.
int64_t bbssBehind(ByteView v, const WalkedChain& w) {
  // Without a chain start there is no chain end to search from, so the answer is the same -1 as
  // for a marker that is not found.
  if (!w.chainStart) return -1;
  // The walked lengths count from the chain start, so all three add up to a file offset. A chain
  // at 0x20000 with lengths 0x12000 and 0x5000 ends at 0x37000, and the search begins at 0x3700B.
  const size_t from = size_t(*w.chainStart) + w.systemModuleLength + w.otherModulesLength + 11;
  // The search runs on a sub-view, so its result is relative to from; the return adds from back to
  // give a file offset comparable with the reported one.
  const size_t found = ByteView(v.sub(from)).find(layout::kBbssMarker);
  return found == ByteView::npos ? -1 : int64_t(from + found);
}

// Scans from the end towards the front and so returns the last match in the view, or -1. That
// direction matters when the text occurs more than once.
int64_t findNoCase(ByteView v, std::string_view text) {
  // The start value is one too high because the condition decrements i before the body runs: 10
  // bytes and a 5-byte text start at 6, test 5 first and 0 last. A view shorter than the text
  // starts at 0 and skips the body, which avoids an unsigned underflow.
  for (size_t i = v.size() >= text.size() ? v.size() - text.size() + 1 : 0; i-- > 0;) {
    bool eq = true;
    for (size_t k = 0; k < text.size() && eq; ++k)
      eq = std::toupper(v.data()[i + k]) == std::toupper(uint8_t(text[k]));
    if (eq) return int64_t(i);
  }
  return -1;
}

// Adds the bytes of the half-open range [from, to) and keeps the low 8 bits, so a checksum byte
// sitting at to is left out of its own sum.
uint8_t sumOf(ByteView v, size_t from, size_t to) {
  uint32_t s = 0;
  for (size_t i = from; i < to; ++i) s += v.data()[i];
  return uint8_t(s);
}

// Every fact of the chain and the boot area against the bytes.
void expectFactsHold(const std::vector<uint8_t>& image, const ImageFacts& f) {
  const ByteView v(image);
  const size_t S = image.size();
  // A failed ASSERT leaves only this helper, not the test that called it. The caller goes on with
  // its next size or case.
  ASSERT_TRUE(f.ok) << f.error;
  // The second byte from the end must be 0x60. The recipe with 0x5F there is therefore marked as
  // not holding the chain rules and never gets here.
  EXPECT_EQ(v.u8or(S - 2, 0), 0x60);
  // A size without a class reports 0, as the 640 KB recipe does; the walk then uses class 4 so
  // that the rest of the layout can still be compared.
  const WalkedChain w = walkImage(v, f.sizeClass ? f.sizeClass : int8_t(4));
  ASSERT_TRUE(w.chainStart.has_value());
  EXPECT_TRUE(w.endsErased) << "the chain ends in erased flash";
  EXPECT_EQ(*w.chainStart, f.chainStart);
  EXPECT_EQ(w.systemModuleLength, f.systemModuleLength);
  EXPECT_EQ(w.otherModulesLength, f.otherModulesLength);
  // chainEnd is a length from the chain start, not a file offset. Add chainStart before indexing
  // the image with it.
  EXPECT_EQ(f.chainEnd, f.systemModuleLength + f.otherModulesLength);
  ASSERT_EQ(w.modules.size(), f.modules.size());
  for (size_t i = 0; i < w.modules.size(); ++i) EXPECT_EQ(w.modules[i].offset, f.modules[i].offset);
  for (const ModuleFacts& m : f.modules) {
    // The module's type is the word at offset 17 of its header.
    EXPECT_EQ(v.u16or(m.offset + 17, 0), m.type);
    // headerSize leaves out the first two header bytes, hence the + 2: with a header size of 30
    // and 1000 packed bytes the end byte is at offset 1032. The fallback 0xEE makes a read outside
    // the image fail instead of passing as 0x00.
    EXPECT_EQ(v.u8or(m.offset + m.headerSize + 2 + m.packedSize, 0xEE), 0x00) << "end byte of " << m.name;
    // The search by type has to land on this very module, so two modules of the chain can't share
    // a type here.
    EXPECT_EQ(searchModuleByType(v, f.chainStart, m.type), std::optional<uint32_t>(m.offset)) << m.name;
  }
  // The byte behind the system module area is the sum of the area.
  EXPECT_EQ(f.systemSumOffset, f.chainStart + std::max<uint32_t>(f.modules[0].length - 1, 0xFFFF));
  // The last byte counted in the first module's length is the sum byte itself. A length of 0x12345
  // puts it at 0x12344 behind the chain start; a length of 0x9000 is raised to the last byte of
  // the 64 KB area, 0xFFFF, and the filler before it is summed too.
  EXPECT_EQ(v.u8or(f.systemSumOffset, 0), sumOf(v, f.chainStart, f.systemSumOffset));
  // Boot block record.
  EXPECT_EQ(bbssBehind(v, w), f.bbssOffset);
  // An offset of -1 stands for no record; cast to size_t it would become a huge offset, so the
  // field checks are skipped.
  if (f.bbssOffset >= 0) {
    const size_t b = size_t(f.bbssOffset);
    EXPECT_GE(b, S - 0x20000);
    // The expected words are wrapped in optional because the read yields none outside the image,
    // and none never equals a value. A truncated record can't pass by way of a default.
    EXPECT_EQ(v.u16le(b + 6), std::optional<uint16_t>(f.bbssBootExtensionWord));
    EXPECT_EQ(v.u16le(b + 10), std::optional<uint16_t>(f.bbssBootBlockWord));
    // The limit is stored high byte first, unlike the two words before it.
    EXPECT_EQ(v.u16be(b + 12), std::optional<uint16_t>(f.bbssLimit));
    EXPECT_EQ(v.u8or(b + 26, 0) == 0x99, f.bbssFlag);
    // The boot block word counts from the start of the last 64 KB, and the block runs to the end
    // of the file. In a 0x80000 image the word 0x8000 gives offset 0x78000 and length 0x8000.
    EXPECT_EQ(f.bootBlockOffset, S - 0x10000 + f.bbssBootBlockWord);
    EXPECT_EQ(f.bootBlockLength, S - f.bootBlockOffset);
  }
  // Both sides are -1 when the recipe leaves the marker out, so that case passes too. Ignoring
  // case lets the lower-case recipe go through the same check.
  EXPECT_EQ(findNoCase(v, "*MRB*"), f.mrbOffset);
  // Markers where reported.
  auto at = [&](int64_t off, std::string_view text) {
    // The sign is tested first, since a negative offset must not reach the cast to size_t.
    EXPECT_TRUE(off >= 0 && v.matches(size_t(off), text)) << text << " at " << hex(uint64_t(off));
  };
  if (f.bs1Offset >= 0) {
    at(f.bs1Offset, layout::kBs1Marker);
    EXPECT_EQ(v.u8or(size_t(f.bs1Offset) + 5, 0), f.bs1Kind);
    // Only the bytes before the reported offset are searched, which shows that no earlier copy
    // exists; later copies are not ruled out.
    EXPECT_EQ(v.sub(0, size_t(f.bs1Offset)).find(layout::kBs1Marker), ByteView::npos) << "first *BS1";
  }
  if (f.arenaMarkerOffset >= 0) {
    at(f.arenaMarkerOffset, layout::kArenaMarker);
    // The marker sits on a 16-byte boundary counted from the start of the last 128 KB.
    EXPECT_EQ((f.arenaMarkerOffset - int64_t(S - 0x20000)) % 16, 0);
    EXPECT_EQ(f.arenaEnd - f.arenaStart, v.u16or(size_t(f.arenaMarkerOffset) + 12, 0));
    // Arena modules must lie back to back: p is where the next one has to begin. The step is the
    // header size, its two uncounted bytes, the packed data and the end byte, so 30 and 1000
    // advance p by 1033.
    int64_t p = f.arenaStart;
    for (const ModuleFacts& m : f.arenaModules) {
      EXPECT_EQ(p, int64_t(m.offset));
      EXPECT_EQ(v.u16or(m.offset + 17, 0), m.type);
      p += m.headerSize + m.packedSize + 3;
    }
    // More than 64 bytes must stay free between the last arena module and the arena's end.
    EXPECT_LT(p, f.arenaEnd - 64);
  }
  for (int64_t o : f.memInitOffsets) at(o, layout::kMemInitMarker);
  for (int64_t o : f.htInitOffsets) at(o, layout::kHtInitMarker);
  for (int64_t o : f.bootGdtOffsets) at(o, layout::kBootGdtMarker);
  for (int64_t o : f.fixupTableOffsets) {
    at(o, layout::kFixupMarker);
    uint32_t count = 0;
    // The six bytes from offset 18 count the table's entries by group. The byte in front of them,
    // at 17, is the low byte of their total, so changing a count means changing it as well.
    for (int k = 0; k < 6; ++k) count += v.u8or(size_t(o) + 18 + k, 0);
    EXPECT_EQ(v.u8or(size_t(o) + 17, 0), uint8_t(count));
  }
  for (const FixupEntryFacts& e : f.fixupEntries) {
    // An entry's x is relative to the area its table belongs to: the boot extension, or the last
    // 64 KB of the file.
    const int64_t base = e.bootExtension ? f.bootExtensionOffset : int64_t(S - 0x10000);
    EXPECT_EQ(e.target, base + e.x);
    // The table's own position decides the area. In a 0x80000 image a table at 0x6A000 is 0xA000
    // into the last 128 KB and belongs to the boot extension; one at 0x7F000 is 0x1F000 in and
    // does not.
    EXPECT_EQ(e.bootExtension, e.table - int64_t(S - 0x20000) < 0x10000);
  }
  // The boot extension: its length word, and its checksum byte makes it sum to 0.
  if (f.bootExtensionOffset >= 0) {
    const size_t x = size_t(f.bootExtensionOffset);
    // The low four bits of the word are not part of the address: 0x8003 places the extension
    // 0x8000 bytes into the last 128 KB.
    EXPECT_EQ(x, S - 0x20000 + (f.bbssBootExtensionWord & 0xFFF0));
    EXPECT_EQ(v.u16or(x + 10, 0), f.bootExtensionLength);
    EXPECT_EQ(f.bootExtensionChecksumOffset, int64_t(x + f.bootExtensionLength - 1));
    // Here the range includes the checksum byte, the last one of the extension, so the total is 0
    // modulo 256 rather than equal to a stored sum.
    EXPECT_EQ(sumOf(v, x, x + f.bootExtensionLength), 0);
  }
  if (f.imageChecksumOffset >= 0) {
    const size_t e = size_t(f.imageChecksumOffset);
    // The image checksum covers everything from the chain start up to, but not including, its own
    // byte. Bytes in front of the chain don't count, and any later change inside the range makes
    // it stale.
    EXPECT_EQ(v.u8or(e, 0), sumOf(v, f.chainStart, e));
  }
  // The system segment is the upper half of the system module.
  ASSERT_EQ(f.systemModule.size(), 0x20000u);
  EXPECT_TRUE(std::equal(f.systemSegment.begin(), f.systemSegment.end(), f.systemModule.begin() + 0x10000));
}

}  // namespace

TEST(ImageBuilder, EverySizeFollowsTheLayoutRules) {
  for (uint32_t size : imageSizes()) {
    SCOPED_TRACE("size " + hex(size));
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(imageSpecForSize(size), image);
    ASSERT_EQ(image.size(), size);
    EXPECT_EQ(f.sizeClass, layout::sizeClassOf(size));
    expectFactsHold(image, f);
    // This keeps the default recipe apart from the smallSystemModule one, whose module must stay
    // under 64 KB and be padded.
    EXPECT_GE(f.modules[0].length, 0x10000u) << "default system module reaches 64 KB";
    // Erased flash between the chain and the boot area.
    EXPECT_EQ(image[f.chainStart + f.chainEnd], 0xFF);
    // The same recipe gives the same bytes (seeds and benchmarks rely on it).
    std::vector<uint8_t> again;
    buildImage(imageSpecForSize(size), again);
    EXPECT_TRUE(again == image);
  }
}

// Checks the packed data with a decoder that shares no code with the builder. Each size is written
// to disk, read back, and its chain and arena modules are unpacked one at a time and compared with
// the content the facts report.
TEST(ImageBuilder, ModulesUnpackWithLhasaToTheirContent) {
  NEED_TOOL(Tool::Lhasa);
  TempDir dir;
  for (uint32_t size : imageSizes()) {
    SCOPED_TRACE("size " + hex(size));
    ImageSpec recipe = imageSpecForSize(size);
    if (size == 0x100000) recipe.storeOnly = true;  // "-lh0-" modules as well
    const std::string path = dir.file("IMAGE.BIN");
    ImageFacts f;
    ASSERT_TRUE(writeImageFile(path, recipe, &f)) << f.error;
    const std::vector<uint8_t> image = readFileBytes(path);
    std::vector<ModuleFacts> all = f.modules;
    // Arena modules lie outside the chain, so they are appended here to be unpacked as well.
    all.insert(all.end(), f.arenaModules.begin(), f.arenaModules.end());
    EXPECT_EQ(f.modules[0].name, "IMAGE.BIN");
    for (const ModuleFacts& m : all) {
      SCOPED_TRACE(m.name);
      // The method character is the digit of "-lh0-" (stored) or "-lh5-" (compressed), and one
      // recipe uses a single method for all its modules.
      EXPECT_EQ(m.method, recipe.storeOnly ? '0' : '5');
      std::vector<uint8_t> content;
      ASSERT_TRUE(lhasaUnpack(image, m.offset, dir.path(), content)) << "lhasa refused the module";
      // The size is compared on its own so that a wrong length shows as two numbers; the content
      // check after it only says equal or not.
      EXPECT_EQ(content.size(), m.content.size());
      EXPECT_TRUE(content == m.content);
    }
  }
}

// Each knob of a refusal or edge case, and what it must have changed.
TEST(ImageBuilder, KnobsChangeWhatTheyName) {
  // One row of the table: set alters the default recipe for size, check looks at the one thing
  // that must differ, and chainRulesHold decides whether the general checks run as well.
  struct Case {
    const char* name;
    uint32_t size;
    std::function<void(ImageSpec&)> set;
    bool chainRulesHold;  // the image is still a well-formed chain
    std::function<void(ByteView, const ImageFacts&)> check;
  };
  const Case cases[] = {
      {"wrong version byte", 0x20000, [](ImageSpec& s) { s.versionByte = 0x5F; }, false,
       [](ByteView v, const ImageFacts&) { EXPECT_EQ(v.u8or(v.size() - 2, 0), 0x5F); }},
      {"*MRB* missing", 0x80000, [](ImageSpec& s) { s.mrb = MrbMarker::Missing; }, true,
       [](ByteView v, const ImageFacts&) { EXPECT_EQ(findNoCase(v, "*MRB*"), -1); }},
      {"*mrb* in lower case", 0x80000, [](ImageSpec& s) { s.mrb = MrbMarker::Lower; }, true,
       [](ByteView v, const ImageFacts& f) {
         // The exact-case search must fail while the reported offset still points at the
         // lower-case text, so the marker is present and only its case differs.
         EXPECT_EQ(v.find("*MRB*"), ByteView::npos);
         EXPECT_TRUE(v.matches(size_t(f.mrbOffset), "*mrb*"));
       }},
      {"feature level 3", 0x80000, [](ImageSpec& s) { s.featureLevel = 3; }, true,
       [](ByteView v, const ImageFacts& f) { EXPECT_EQ(v.u8or(size_t(f.mrbOffset) + 5, 0), 3); }},
      {"system header at 0x30000", 0x100000, [](ImageSpec& s) { s.chainStart = 0x30000; }, true,
       [](ByteView, const ImageFacts& f) { EXPECT_EQ(f.chainStart, 0x30000u); }},
      {"system header at 0x50000", 0x80000, [](ImageSpec& s) { s.chainStart = 0x50000; }, true,
       [](ByteView, const ImageFacts& f) { EXPECT_EQ(f.chainStart, 0x50000u); }},
      {"no system header on a 64 KB boundary", 0x80000, [](ImageSpec& s) { s.chainStart = 0x10010; }, false,
       [](ByteView v, const ImageFacts&) { EXPECT_FALSE(walkImage(v, 4).chainStart.has_value()); }},
      {"*BBSS* missing", 0x80000, [](ImageSpec& s) { s.bbss = false; }, false,
       [](ByteView v, const ImageFacts& f) {
         EXPECT_EQ(v.find("*BBSS*"), ByteView::npos);
         EXPECT_EQ(f.bbssOffset, -1);
       }},
      {"256 KB with the 0x99 flag", 0x40000, [](ImageSpec& s) { s.bbssFlag = true; }, true,
       [](ByteView v, const ImageFacts& f) {
         EXPECT_EQ(f.chainStart, 0u);
         EXPECT_EQ(v.u8or(size_t(f.bbssOffset) + 26, 0), 0x99);
         EXPECT_GE(f.bootExtensionOffset, 0) << "a chain at 0 leaves room for the boot extension";
       }},
      {"256 KB without the flag", 0x40000, [](ImageSpec&) {}, true,
       [](ByteView v, const ImageFacts& f) {
         EXPECT_EQ(f.chainStart, 0x20000u);
         EXPECT_NE(v.u8or(size_t(f.bbssOffset) + 26, 0), 0x99);
       }},
      {"chain followed at once by 0xFF", 0x80000, [](ImageSpec& s) { s.onlySystemModule = true; }, true,
       [](ByteView v, const ImageFacts& f) {
         EXPECT_EQ(f.modules.size(), 1u);
         EXPECT_EQ(f.otherModulesLength, 0u);
         // With no further module, the bytes right behind the system module area must already be
         // erased flash.
         for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v.u8or(f.chainStart + f.systemModuleLength + i, 0), 0xFF);
       }},
      {"no string and no item module", 0x80000,
       [](ImageSpec& s) {
         s.stringModule = false;
         s.itemModule = false;
       },
       true,
       [](ByteView v, const ImageFacts& f) {
         EXPECT_FALSE(searchModuleByType(v, f.chainStart, layout::kTypeStrings));
         EXPECT_FALSE(searchModuleByType(v, f.chainStart, layout::kTypeItems));
         EXPECT_TRUE(searchModuleByType(v, f.chainStart, layout::kTypeGroups));
         // Without the string module no item can refer to a string by number, so each one must
         // carry its text in the segment.
         for (const SetupItemFacts& i : f.items) EXPECT_FALSE(i.multiLanguage) << i.name;
       }},
      {"unsupported size 640 KB", 0xA0000, [](ImageSpec&) {}, true,
       [](ByteView v, const ImageFacts& f) {
         EXPECT_EQ(v.size(), 0xA0000u);
         // The builder still makes an image of a size that has no class; 0 is how it reports that,
         // and the general checks replace it with 4.
         EXPECT_EQ(f.sizeClass, 0);
       }},
      {"system module shorter than 64 KB", 0x80000, [](ImageSpec& s) { s.smallSystemModule = true; }, true,
       [](ByteView v, const ImageFacts& f) {
         const ModuleFacts& m = f.modules[0];
         ASSERT_LT(m.length, 0x10000u);
         EXPECT_EQ(f.systemModuleLength, 0x10000u);
         // The last byte of the module's length is not used for the sum here. From that byte on
         // the area is filled with 0xFF, and the sum moves to the end of the 64 KB.
         for (size_t i = m.offset + m.length - 1; i < f.systemSumOffset; ++i) ASSERT_EQ(v.u8or(i, 0), 0xFF) << i;
       }},
      {"wide groups", 0x80000, [](ImageSpec& s) { s.groups = GroupLayout::Wide; }, true,
       [](ByteView, const ImageFacts& f) {
         EXPECT_TRUE(ByteView(f.groupModule).matches(0, "*GMAX6*"));
         // A parent group above 31 doesn't fit the 5-bit field of the narrow layout, so such an
         // item shows that the 6-bit field is really in use.
         EXPECT_TRUE(std::any_of(f.items.begin(), f.items.end(), [](const SetupItemFacts& i) { return i.parentGroup > 31; }));
       }},
      {"no range table", 0x80000, [](ImageSpec& s) { s.rangeTable = false; }, true,
       [](ByteView, const ImageFacts& f) {
         EXPECT_EQ(ByteView(f.groupModule).find("$ml$"), ByteView::npos);
         EXPECT_FALSE(f.pages[2].multiLanguage);
       }},
      {"checksum by the *BS1 kind 6", 0x80000, [](ImageSpec& s) { s.bs1Kind = 6; }, true,
       [](ByteView, const ImageFacts& f) {
         EXPECT_EQ(f.checksumMode, 1);
         // For this size the checksum byte is at 0x6FFFE, two bytes before the last 64 KB begin.
         EXPECT_EQ(f.imageChecksumOffset, int64_t(0x80000 - 0x10000 - 2));
         EXPECT_LT(f.bbssOffset - f.bs1Offset, 0x6000);
       }},
      {"checksum by the *BS1 kind 7", 0x80000, [](ImageSpec& s) { s.bs1Kind = 7; }, true,
       [](ByteView, const ImageFacts& f) {
         EXPECT_EQ(f.checksumMode, 2);
         // Kind 7 ties the checksum to the marker's own 4 KB block: a marker at 0x7A123 gives
         // 0x7A000 + 0xFFE = 0x7AFFE.
         EXPECT_EQ(f.imageChecksumOffset, (f.bs1Offset & ~int64_t(0xFFF)) + 0xFFE);
       }},
      {"no arena, no boot GDT", 0x100000,
       [](ImageSpec& s) {
         s.arena = false;
         s.bootGdt = false;
       },
       true,
       [](ByteView v, const ImageFacts& f) {
         EXPECT_EQ(v.find(layout::kArenaMarker), ByteView::npos);
         EXPECT_EQ(v.find(layout::kBootGdtMarker), ByteView::npos);
         EXPECT_EQ(f.memInitOffsets.size(), 2u);
       }},
      {"fixup table with a wrong check byte", 0x80000, [](ImageSpec& s) { s.fixupCheckError = 1; }, false,
       [](ByteView v, const ImageFacts& f) {
         const size_t t = size_t(f.fixupTableOffsets.at(0));
         // The right check byte is the number of entries in this table, and the knob adds 1 to it.
         // A table with 5 entries must show 6, which is why the general checks are left out for
         // this row.
         EXPECT_EQ(v.u8or(t + 17, 0), uint8_t(std::count_if(f.fixupEntries.begin(), f.fixupEntries.end(),
                                                           [&](const FixupEntryFacts& e) { return e.table == int64_t(t); }) +
                                             1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageSpec recipe = imageSpecForSize(c.size);
    c.set(recipe);
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipe, image);
    // Even the recipes that break a chain rule must build without an error; refusals are tested
    // separately. A failure here ends the whole test, so later rows don't run.
    ASSERT_TRUE(f.ok) << f.error;
    c.check(ByteView(image), f);
    if (c.chainRulesHold) expectFactsHold(image, f);
  }
}

TEST(ImageBuilder, RefusesLayoutsThatDoNotFit) {
  const std::pair<const char*, std::function<void(ImageSpec&)>> cases[] = {
      {"size not a multiple of 64 KB", [](ImageSpec& s) { s.fileSize = 0x20001; }},
      {"store-only system module in 128 KB", [](ImageSpec& s) { s.fileSize = 0x20000; s.storeOnly = true; }},
      {"chain start beyond the file", [](ImageSpec& s) { s.chainStart = 0x80000; }},
      {"chain into the boot area", [](ImageSpec& s) { s.chainStart = 0x68000; }},
      {"boot block word too high", [](ImageSpec& s) { s.bootBlockWord = 0xC000; }},
      // The load reads a 128 KB image's records narrow: it takes no group
      // module from it, so "*GMAX6*" is never seen there.
      {"wide groups in 128 KB", [](ImageSpec& s) { s = imageSpecForSize(0x20000); s.groups = GroupLayout::Wide; }},
      {"wide groups in 128 KB with a group module",
       [](ImageSpec& s) {
         // Only the file size changes here and the other defaults stay, whereas the row before
         // starts from the complete recipe for 128 KB. Both ways to reach the combination must be
         // refused.
         s.fileSize = 0x20000;
         s.groups = GroupLayout::Wide;
       }},
      {"wide groups without a group module",
       [](ImageSpec& s) {
         s.groups = GroupLayout::Wide;
         s.groupModule = false;
       }},
      {"wide groups with the system module alone",
       [](ImageSpec& s) {
         s.groups = GroupLayout::Wide;
         s.onlySystemModule = true;
       }},
  };
  for (const auto& [name, set] : cases) {
    SCOPED_TRACE(name);
    // Starts from a plain ImageSpec, not from the recipe for a size, so a row that needs matching
    // defaults has to assign the whole recipe itself.
    ImageSpec recipe;
    set(recipe);
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipe, image);
    EXPECT_FALSE(f.ok);
    // A refusal must come with a message, not just a cleared ok flag.
    EXPECT_FALSE(f.error.empty());
  }
}

namespace {

// A name as the setup records store it: up to a control byte, or a ':'
// followed by one.
std::string storedName(ByteView text, size_t at) {
  std::string s;
  // The limit of 80 characters ends the loop on damaged text, and a read past the end gives 0,
  // which stops it as a control byte would.
  for (size_t i = at; s.size() < 80; ++i) {
    const uint8_t c = text.u8or(i, 0);
    if (c < 0x20) break;
    // A colon is dropped only when it closes the name: "Boot: A:" followed by 0 reads as "Boot:
    // A", since the first colon is followed by a space.
    if (c == ':' && text.u8or(i + 1, 0) < 0x20) break;
    s += char(c);
  }
  return s;
}

// Resolves a string number in two steps: the high byte picks a table from the words at 18, the low
// byte picks an entry behind that table's first word. For 0x0203 the table's offset is read at 22
// and the string's at table + 8. The result is an offset into the store.
size_t stringAt(ByteView store, uint16_t id) {
  const uint16_t table = store.u16or(18 + 2 * size_t(id >> 8), 0);
  return store.u16or(size_t(table) + 2 + 2 * size_t(id & 0xFF), 0);
}

// Reads up to count names stored one after another. The byte that ends a name also carries its
// flag: 0 for selectable, 1 for not. "On" 0 "Off" 1 gives {On, true} and {Off, false}. A name cut
// off by the end of the view is dropped, so the result can be shorter than count.
std::vector<std::pair<std::string, bool>> valueNames(ByteView text, size_t at, size_t count) {
  std::vector<std::pair<std::string, bool>> v;
  std::string cur;
  for (size_t i = at; v.size() < count && text.has(i, 1); ++i) {
    const uint8_t c = text.u8or(i, 0);
    if (c <= 1) {
      v.push_back({cur, c == 0});
      cur.clear();
    } else {
      cur += char(c);
    }
  }
  return v;
}

}  // namespace

// Reads the setup data back from the raw bytes by following the stored pointers, once per group
// layout, and compares each result with the facts. Later offsets depend on earlier ones: the
// directory's end leads to the menu and the string table list.
TEST(ImageBuilder, SetupRecordsReadBackAsReported) {
  for (GroupLayout groups : {GroupLayout::Narrow, GroupLayout::Wide}) {
    const bool wide = groups == GroupLayout::Wide;
    SCOPED_TRACE(wide ? "wide" : "narrow");
    ImageSpec recipe;
    recipe.groups = groups;
    std::vector<uint8_t> image;
    const ImageFacts f = buildImage(recipe, image);
    ASSERT_TRUE(f.ok) << f.error;
    const ByteView seg(f.systemSegment), items(f.itemStore), strings(f.stringStore);
    // Page directory and the lists behind its terminating entry.
    const uint16_t D = seg.u16or(layout::kSetupPageDirectoryPtr, 0);
    EXPECT_EQ(D, f.setupPageDirectory);
    // Directory entries are 6 bytes long, with the first and end item offsets in the first two
    // words. After the loop e must stand on the terminator.
    size_t e = D;
    for (const SetupPageFacts& p : f.pages) {
      EXPECT_EQ(seg.u16or(e, 0), p.first);
      EXPECT_EQ(seg.u16or(e + 2, 0), p.end);
      e += 6;
    }
    // The menu bounds and the string table list are read relative to this terminator, so a wrong
    // position makes the reads below meaningless and the test stops.
    ASSERT_EQ(seg.u16or(e, 0), 0xFFFF);
    EXPECT_EQ(seg.u16or(e + 2, 0), f.mainMenuStart);
    EXPECT_EQ(seg.u16or(e + 4, 0), f.mainMenuEnd);
    const uint16_t S = seg.u16or(e + 12, 0);
    EXPECT_EQ(S, f.stringTableList);
    for (size_t k = 0; k < f.pages.size(); ++k) {
      const uint16_t table = seg.u16or(S + 4 * k, 0);
      EXPECT_EQ(table, f.pages[k].stringTable);
      // List entries are 4 bytes apart and begin with a table offset. The four bytes in front of
      // that table tell whether the page is multi-language.
      EXPECT_EQ(seg.matches(table - 4, "$ml$"), f.pages[k].multiLanguage) << "page " << k;
    }
    // Records.
    for (const SetupItemFacts& it : f.items) {
      SCOPED_TRACE(it.name);
      const size_t R = it.offset;
      EXPECT_EQ(items.u16or(R, 0), it.flags);
      // One word packs parent group, order and owned group, split 6/4/6 bits when wide and 5/6/5
      // when narrow. The same word 0x1C85 reads as 5, 2, 7 in the wide layout and as 5, 36, 3 in
      // the narrow one.
      const uint16_t gw = items.u16or(R + 17, 0);
      if (wide) {
        EXPECT_EQ(gw & 0x3F, it.parentGroup);
        EXPECT_EQ(gw >> 6 & 0x0F, it.order);
        EXPECT_EQ(gw >> 10, it.ownedGroup);
      } else {
        EXPECT_EQ(gw & 0x1F, it.parentGroup);
        EXPECT_EQ(gw >> 5 & 0x3F, it.order);
        EXPECT_EQ(gw >> 11, it.ownedGroup);
      }
      // A multi-language item holds string numbers to be resolved in the string store; any other
      // item holds direct offsets into the segment. Name and value words follow the same choice.
      const ByteView text = it.multiLanguage ? strings : seg;
      const uint16_t nameWord = (it.multiLanguage ? items : seg).u16or(R + 2, 0);
      EXPECT_EQ(storedName(text, it.multiLanguage ? stringAt(strings, nameWord) : nameWord), it.name);
      if (!it.valueNames.empty()) {
        const uint16_t vw = (it.multiLanguage ? items : seg).u16or(R + 11, 0);
        const auto names = valueNames(text, it.multiLanguage ? stringAt(strings, vw) : vw, it.valueNames.size());
        // The loop indexes both lists by the same i, so a short read must stop here.
        ASSERT_EQ(names.size(), it.valueNames.size());
        for (size_t i = 0; i < names.size(); ++i) {
          EXPECT_EQ(names[i].first, it.valueNames[i]);
          EXPECT_EQ(names[i].second, bool(it.valueSelectable[i]));
        }
        // The words at 13 and 15 are the lowest and highest value, both included: 0 to 3 needs 4
        // names.
        EXPECT_EQ(items.u16or(R + 15, 0) - items.u16or(R + 13, 0) + 1, int(it.valueNames.size()));
      }
      // Without an item module the F000 segment carries the same record.
      for (size_t i = 0; i < 25; ++i) ASSERT_EQ(seg.u8or(R + i, 0), items.u8or(R + i, 1)) << i;
    }
    // Main menu lines.
    ASSERT_EQ(size_t(f.mainMenuEnd - f.mainMenuStart), 3 * f.mainMenu.size());
    // A menu line takes 3 bytes: the group, then the offset of its text.
    for (const MainMenuFacts& m : f.mainMenu) {
      EXPECT_EQ(seg.u8or(m.offset, 0), m.group);
      const uint16_t T = seg.u16or(m.offset + 1, 0);
      EXPECT_EQ(T, m.textOffset);
      // A 0x15 as the text's second byte marks a reference: the word after it is a string number,
      // looked up in the string store. Otherwise the text itself begins at T.
      EXPECT_EQ(seg.u8or(T + 1, 0) == 0x15, m.reference);
      EXPECT_EQ(storedName(m.reference ? strings : seg, m.reference ? stringAt(strings, seg.u16or(T + 2, 0)) : T), m.text);
    }
    // Range table at P in the group module, P from the table directory.
    const uint16_t P = seg.u16or(seg.u16or(layout::kAutoTableStart, 0) != 0xFFFF ? layout::kRangeTablePosWithAuto
                                                                                  : layout::kRangeTablePosNoAuto,
                                 0);
    EXPECT_EQ(int64_t(P), f.rangeTableOffset);
    const ByteView g(f.groupModule);
    EXPECT_TRUE(g.matches(P - 4, "$ml$"));
    for (size_t i = 0; i < f.ranges.size(); ++i) {
      const RangeFacts& r = f.ranges[i];
      EXPECT_EQ(g.u16or(P + 8 * i, 0), r.start);
      EXPECT_EQ(g.u16or(P + 8 * i + 2, 0), r.end);
      // For segment 0xF000 the place is the start of the upper half, so the marker is looked for
      // in the last four bytes of the lower half; other ranges use t as the offset directly.
      const size_t place = r.s == 0xF000 ? 0x10000 : r.t;
      EXPECT_EQ(ByteView(f.systemModule).matches(place - 4, "$ml$"), r.hasTable);
    }
    // Range entries are 8 bytes each, and a start of 0xFFFF must follow the last one.
    EXPECT_EQ(g.u16or(P + 8 * f.ranges.size(), 0), 0xFFFF);
    // Setup level record.
    EXPECT_TRUE(seg.matches(size_t(f.setupLevelMarkerOffset), "KcMoS"));
    // The level is stored in front of its marker, two bytes before the first letter.
    EXPECT_EQ(seg.u8or(size_t(f.setupLevelMarkerOffset) - 2, 0), f.setupLevel);
  }
}

namespace {

// Lists "type rva" of every base relocation entry of a PE file, as pefile
// reads it, then "base entry".
constexpr const char* kListRelocations = R"(
import sys, pefile
pe = pefile.PE(sys.argv[1])
for block in pe.DIRECTORY_ENTRY_BASERELOC:
    for e in block.entries:
        print(e.type, e.rva)
print("base", pe.OPTIONAL_HEADER.ImageBase, pe.OPTIONAL_HEADER.AddressOfEntryPoint)
)";

}  // namespace

TEST(PeWriter, PefileReadsTheRelocationsItWrote) {
  NEED_TOOL(Tool::Pefile);
  TempDir dir;
  PeFileSpec recipe;
  recipe.imageBase = 0x00400000;
  const PeFile pe = writePeFile(recipe);
  writeFileBytes(dir.file("own.exe"), pe.bytes);
  const CommandResult r = runPefileScript(kListRelocations, {dir.file("own.exe")}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::ostringstream want;
  std::vector<PeRelocation> sorted = pe.relocations;
  // The file groups relocations into blocks by 4 KB page, so the list is ordered by page alone.
  // Stability keeps the order inside a page: 0x1FF0 added before 0x1004 stays first, and both come
  // before 0x2000.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PeRelocation& a, const PeRelocation& b) { return (a.rva & ~0xFFFu) < (b.rva & ~0xFFFu); });
  for (const PeRelocation& e : sorted) want << e.type << " " << e.rva << "\n";
  want << "base " << recipe.imageBase << " " << pe.entryRva << "\n";
  // The whole output is compared as text, so a missing, extra or misplaced entry fails as well as
  // a wrong one.
  EXPECT_EQ(r.output, want.str());
  std::set<int> types;
  for (const PeRelocation& e : pe.relocations) types.insert(e.type);
  // The written file must contain each of the PE types absolute, high, low and highlow, or the
  // comparison above would say nothing about the absent ones.
  EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3}));
}

TEST(PeWriter, RelocationMatchesPefileOnRealMingwFiles) {
  NEED_TOOL(Tool::Pefile);
  NEED_TOOL(Tool::Mingw);
  const std::vector<std::string> files = mingwPeFiles();
  TempDir dir;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> bytes = readFileBytes(file);
    ASSERT_FALSE(bytes.empty());
    uint32_t entry = 0, base = 0;
    ASSERT_TRUE(peEntryAndBase(bytes, entry, base));
    // One base is near the top of the address space and not 64 KB aligned, so low halves change
    // and the difference can wrap; the other is low and aligned.
    for (uint32_t newBase : {0xFFF92380u, 0x00010000u}) {
      std::vector<uint8_t> ours;
      ASSERT_TRUE(applyPeRelocations(bytes, newBase, ours));
      const auto theirs = pefileRelocated(bytes, newBase, dir.path());
      ASSERT_TRUE(theirs.has_value());
      EXPECT_TRUE(ours == *theirs) << "base " << hex(newBase);
      // Guards against a match in which neither side changed anything.
      EXPECT_NE(ours, bytes);
    }
  }
  // The builder takes them as the executable modules.
  ImageSpec recipe;
  // Four executable slots are filled from two files, so the same file also has to work in more
  // than one slot.
  recipe.peFiles = {files[0], files[1], files[0], files[1]};
  std::vector<uint8_t> image;
  const ImageFacts f = buildImage(recipe, image);
  ASSERT_TRUE(f.ok) << f.error;
  for (size_t i = 0; i < 4; ++i) {
    // The images are kept as read from disk, with no relocation applied, and the module found by
    // the slot's type must unpack to those same bytes.
    EXPECT_TRUE(f.peImages[i] == readFileBytes(recipe.peFiles[i]));
    const auto m = std::find_if(f.modules.begin(), f.modules.end(),
                                [&](const ModuleFacts& x) { return x.type == layout::kTypesPe[i]; });
    // The search result is dereferenced below, so a missing module has to end the test here.
    ASSERT_NE(m, f.modules.end());
    EXPECT_TRUE(m->content == f.peImages[i]);
  }
}
