// Image bytes from outside through validation, the chain walk, the module
// search, the range table and the setup model build.  The first input byte
// picks the form: raw bytes laid into an image of an accepted size, a
// mutated builder image, or a mutated setup structure (system segment, item
// store and string store of a builder image).  No files are touched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/layout.h"
#include "image/load.h"
#include "image/validate.h"
#include "image/setup_model.h"
#include "image_builder.h"

namespace {

struct Base {
  std::vector<uint8_t> image;
  ImageFacts facts;
  Base() {
    ImageSpec recipe = imageSpecForSize(0x40000);
    facts = buildImage(recipe, image);
    if (!facts.ok) image.assign(0x40000, 0xFF);
  }
};

const Base& base() {
  static const Base b;
  return b;
}

// Applies the input as (offset, value) pairs of three bytes: a 16-bit
// offset scaled to the buffer and a byte to store there.
void mutate(std::vector<uint8_t>& buf, const uint8_t* data, size_t size) {
  if (buf.empty()) return;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const size_t off = (size_t(data[i]) | size_t(data[i + 1]) << 8) * (buf.size() / 0x10000 + 1) % buf.size();
    buf[off] = data[i + 2];
  }
}

void validateAndWalk(const std::vector<uint8_t>& image) {
  const ByteView view(image.data(), image.size());
  const int8_t sizeClass = layout::sizeClassOf(image.size());
  (void)featureLevelAccepted(view);
  const ChainFacts f = measureModuleChain(view, sizeClass);
  if (f.status == ChainStatus::NotCompressed) return;
  for (uint16_t type : {layout::kTypeStrings, layout::kTypeItems, layout::kTypeGroups, layout::kTypeSystem}) {
    const ModuleLocation m = findModule(view, f.chainStart, type);
    if (m.found && (m.offset > image.size() || m.length > image.size() - m.offset)) __builtin_trap();
  }
}

void buildModel(std::vector<uint8_t> segment, std::vector<uint8_t> items, std::vector<uint8_t> strings,
                const std::vector<uint8_t>& group, bool wide) {
  // A fresh image state and setup model of their own for every input.
  ImageState state;
  SetupModel model{state};
  segment.resize(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  state.systemSegment = std::move(segment);
  state.itemStoreShared = items.empty();
  state.itemStore = std::move(items);
  state.hasStringStore = !strings.empty();
  state.stringStore = std::move(strings);
  state.wideGroups = wide;
  state.groupLimit = wide ? 64 : 32;
  state.reloadFlag = 2;
  const ByteView seg(state.systemSegment.data(), state.systemSegment.size());
  state.setupLevel = findSetupLevel(seg);
  state.multiLanguageRanges = readMultiLanguageRanges(ByteView(group.data(), group.size()), ByteView(), seg);
  model.resetSetupModel();
  if (model.buildSetupModel() == SetupFit::Fits) model.buildTree();
  // Every accessor over every entry.
  for (int s = 1; s < state.entryCount; ++s) {
    (void)model.entryName(s);
    (void)model.entryNameChar(s, 3);
    for (int k = 0; k < 8; ++k) (void)model.valueNameByte(s, k);
    (void)model.biosDefaultValue(s);
    (void)model.setupDefaultValue(s);
    model.setValueNameByte(s, 1, 'x');
    model.setEntryName(s, "Fz");
  }
  for (int r = 0; r < state.rowCount; ++r)
    for (int c = 0; c < kTreeColumns; ++c)
      if (model.grid.at(r, c).entry >= state.entryCount) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 4;
  ++data;
  --size;
  switch (mode) {
    case 0: {
      // Raw bytes: the first half at the start of a 128 or 256 KB image, the
      // rest against its end (where the markers and the boot block live).
      const size_t imageSize = (size & 1) ? 0x40000 : 0x20000;
      std::vector<uint8_t> image(imageSize, 0xFF);
      const size_t half = std::min(size / 2, imageSize / 2);
      std::memcpy(image.data(), data, half);
      const size_t rest = std::min(size - half, imageSize / 2);
      std::memcpy(image.data() + imageSize - rest, data + half, rest);
      validateAndWalk(image);
      break;
    }
    case 1: {
      std::vector<uint8_t> image = base().image;
      mutate(image, data, size);
      validateAndWalk(image);
      break;
    }
    case 2: {
      const ImageFacts& f = base().facts;
      std::vector<uint8_t> segment = f.systemSegment, items = f.itemStore, strings = f.stringStore;
      const size_t third = size / 3;
      mutate(segment, data, third);
      mutate(items, data + third, third);
      mutate(strings, data + 2 * third, size - 2 * third);
      buildModel(std::move(segment), std::move(items), std::move(strings), f.groupModule, size & 1);
      break;
    }
    default: {
      // A hand-laid directory: the first two bytes are the page directory
      // word, the rest is laid down from there; the item store is shared.
      if (size < 2) break;
      std::vector<uint8_t> segment(layout::kSystemSegmentSize, 0);
      const uint16_t d = uint16_t(data[0] | data[1] << 8);
      segment[layout::kSetupPageDirectoryPtr] = data[0];
      segment[layout::kSetupPageDirectoryPtr + 1] = data[1];
      for (size_t i = 2; i < size && d + (i - 2) < segment.size(); ++i) segment[d + (i - 2)] = data[i];
      buildModel(std::move(segment), {}, {}, {}, size & 1);
      break;
    }
  }
  return 0;
}
