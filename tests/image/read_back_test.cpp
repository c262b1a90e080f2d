// The read-back of a saved image on memory buffers: a builder image taken as
// the one made and written, its modules placed where they lie, and one
// fault at a time put into the file, the image rebuilt from or the record of
// where the modules went.
#include "image/read_back.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/byte_view.h"
#include "image/chain.h"
#include "image_builder.h"
#include "lzh/lzh.h"

namespace {

struct Saved {
  std::vector<uint8_t> made, written, source;
  std::vector<ImageRebuild::Placed> placed;
  ImageFacts facts;
};

Saved savedImage() {
  Saved s;
  s.facts = buildImage(imageSpecForSize(0x80000), s.made);
  const ModuleChain chain = readModuleChain(ByteView(s.made), s.facts.sizeClass);
  for (const ChainedModule& m : chain.modules) s.placed.push_back({m.offset, m.span, true, m.offset});
  s.written = s.made;
  s.source = s.made;
  return s;
}

const ModuleFacts& moduleNamed(const ImageFacts& f, const std::string& name) {
  for (const ModuleFacts& m : f.modules)
    if (m.name == name) return m;
  return f.modules.front();
}

// LOGO.BIN taken as packed anew, with its byte at `at` flipped in the image
// made and written.
void packedWithByteFlipped(Saved& s, size_t at) {
  const ModuleFacts& m = moduleNamed(s.facts, "LOGO.BIN");
  for (ImageRebuild::Placed& p : s.placed)
    if (p.offset == m.offset) p.kept = false;
  s.made[m.offset + at] ^= 0x01;
  s.written = s.made;
}

TEST(ReadBack, SaysWhatDiffers) {
  struct Case {
    const char* name;
    std::function<void(Saved&)> fault;
    const char* said;  // empty: the image reads back as written
  } cases[] = {
      {"as written", [](Saved&) {}, ""},
      {"a byte of the file",
       [](Saved& s) { s.written[moduleNamed(s.facts, "LOGO.BIN").offset + 40] ^= 0x10; },
       "the file differs from the image written at 0x"},
      {"the file cut short", [](Saved& s) { s.written.pop_back(); }, "bytes, not"},
      {"a kept module that is not the one loaded",
       [](Saved& s) { s.source[moduleNamed(s.facts, "LOGO.BIN").offset + 40] ^= 0x10; },
       "module LOGO.BIN (type 4002) at 0x"},
      {"a packed module whose data does not match its CRC",
       [](Saved& s) { packedWithByteFlipped(s, moduleNamed(s.facts, "LOGO.BIN").headerSize + 2 + 7); },
       "LOGO.BIN (type 4002) at 0x"},
      {"a packed module whose header sum is wrong",
       [](Saved& s) { packedWithByteFlipped(s, 1); },
       "bad header sum"},
      {"a module that lies elsewhere", [](Saved& s) { s.placed[2].offset += 16; }, "should lie at 0x"},
      {"a module more than the chain holds", [](Saved& s) { s.placed.push_back(s.placed.back()); }, "modules, not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Saved s = savedImage();
    ASSERT_TRUE(s.facts.ok);
    c.fault(s);
    const std::string said = verifySavedImage(ByteView(s.written), s.made, s.facts.sizeClass, s.placed, s.source);
    if (std::string(c.said).empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
}

}  // namespace
