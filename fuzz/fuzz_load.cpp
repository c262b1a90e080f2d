// Image bytes from outside through validation, the chain walk, the module
// search, the range table and the setup model build.  The first input byte
// picks the form: raw bytes laid into an image of an accepted size, a
// mutated builder image, or a mutated setup structure (system segment, item
// store and string store of a builder image).  No files are touched.
//
// The buffers an input is laid into live for the whole run: the raw images
// and the builder image are put back after each input (only the bytes it
// changed), the segment and the stores are filled again for each input into
// the room they already have.  So no input pays for a fresh image or
// segment: with the sanitizers each fresh 64 to 256 KB buffer costs a new
// mapping and page faults.  The image state and the setup model are still
// new for every input; the buffers are lent to the state and taken back.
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

// The offset the (offset, value) pair at data names in a buffer of n bytes:
// a 16-bit offset scaled to the buffer.
size_t pairOffset(const uint8_t* data, size_t n) {
  return (size_t(data[0]) | size_t(data[1]) << 8) * (n / 0x10000 + 1) % n;
}

// Applies the input as (offset, value) pairs of three bytes.
void mutate(std::vector<uint8_t>& buf, const uint8_t* data, size_t size) {
  if (buf.empty()) return;
  for (size_t i = 0; i + 3 <= size; i += 3) buf[pairOffset(data + i, buf.size())] = data[i + 2];
}

// Puts back the bytes mutate changed, from the buffer it started from.
void unmutate(std::vector<uint8_t>& buf, const std::vector<uint8_t>& from, const uint8_t* data, size_t size) {
  if (buf.empty()) return;
  for (size_t i = 0; i + 3 <= size; i += 3) {
    const size_t off = pairOffset(data + i, buf.size());
    buf[off] = from[off];
  }
}

// Well above the 359 entries the model holds and the records the builder's
// directories list.
constexpr int kRecordBudget = 1024;
constexpr long kDepthVisitBudget = 20000;

// Buffers kept for the whole run.
struct Scratch {
  std::vector<uint8_t> raw128 = std::vector<uint8_t>(0x20000, 0xFF);
  std::vector<uint8_t> raw256 = std::vector<uint8_t>(0x40000, 0xFF);
  std::vector<uint8_t> image;  // the builder image, mutated in place and put back
  std::vector<uint8_t> segment, items, strings;
};

Scratch& scratch() {
  static Scratch s;
  if (s.image.empty()) s.image = base().image;
  return s;
}

void validateAndWalk(const std::vector<uint8_t>& image) {
  const ByteView view(image.data(), image.size());
  const int8_t sizeClass = layout::sizeClassOf(image.size());
  (void)featureLevelAccepted(view);
  const ChainFacts f = measureModuleChain(view, sizeClass);
  if (f.status == ChainStatus::NotCompressed) return;
  for (uint16_t type : {layout::kTypeStrings, layout::kTypeItems, layout::kTypeGroups, layout::kTypeSystem}) {
    const ModuleLocation m = findModule(f, type);
    if (m.found && (m.offset > image.size() || m.length > image.size() - m.offset)) __builtin_trap();
  }
}

// The scratch segment, item store and string store as the buffers of a
// fresh image state and setup model; they go back to the scratch afterwards.
void buildModel(Scratch& buffers, const std::vector<uint8_t>& group, bool wide) {
  ImageState state;
  SetupModel model{state};
  // Smaller walk budgets than a load's: a directory whose pages overlap
  // without end costs 64 Ki record visits under the load's, and the
  // refusal it ends in is reached the same way with these.
  model.maxRecordsVisited = kRecordBudget;
  model.maxDepthVisits = kDepthVisitBudget;
  buffers.segment.resize(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  state.systemSegment.swap(buffers.segment);
  state.itemStoreShared = buffers.items.empty();
  state.itemStore.swap(buffers.items);
  state.hasStringStore = !buffers.strings.empty();
  state.stringStore.swap(buffers.strings);
  struct GiveBack {
    ImageState& state;
    Scratch& buffers;
    ~GiveBack() {
      state.systemSegment.swap(buffers.segment);
      state.itemStore.swap(buffers.items);
      state.stringStore.swap(buffers.strings);
    }
  } giveBack{state, buffers};
  state.wideGroups = wide;
  state.groupLimit = wide ? 64 : 32;
  const ByteView seg(state.systemSegment.data(), state.systemSegment.size());
  state.setupLevel = findSetupLevel(seg);
  state.multiLanguageRanges = readMultiLanguageRanges(ByteView(group.data(), group.size()), ByteView(), seg);
  model.resetSetupModel();
  if (model.buildSetupModel() == SetupFit::Fits) model.buildTree();
  // Every accessor over every entry.
  for (int s = 1; s < state.entryCount; ++s) {
    (void)model.entryName(s);
    (void)model.entryNameChar(s, 3);
    // A 0 is "no value list" for every byte of the table: the rest would
    // only repeat the tests that gave it.
    for (int k = 0; k < 8 && model.valueNameByte(s, k) != 0; ++k) {
    }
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
  Scratch& buffers = scratch();
  switch (mode) {
    case 0: {
      // Raw bytes: the first half at the start of a 128 or 256 KB image, the
      // rest against its end (where the markers and the boot block live).
      std::vector<uint8_t>& image = (size & 1) ? buffers.raw256 : buffers.raw128;
      const size_t imageSize = image.size();
      const size_t half = std::min(size / 2, imageSize / 2);
      std::memcpy(image.data(), data, half);
      const size_t rest = std::min(size - half, imageSize / 2);
      std::memcpy(image.data() + imageSize - rest, data + half, rest);
      validateAndWalk(image);
      std::memset(image.data(), 0xFF, half);
      std::memset(image.data() + imageSize - rest, 0xFF, rest);
      break;
    }
    case 1: {
      mutate(buffers.image, data, size);
      validateAndWalk(buffers.image);
      unmutate(buffers.image, base().image, data, size);
      break;
    }
    case 2: {
      const ImageFacts& f = base().facts;
      buffers.segment.assign(f.systemSegment.begin(), f.systemSegment.end());
      buffers.items.assign(f.itemStore.begin(), f.itemStore.end());
      buffers.strings.assign(f.stringStore.begin(), f.stringStore.end());
      const size_t third = size / 3;
      mutate(buffers.segment, data, third);
      mutate(buffers.items, data + third, third);
      mutate(buffers.strings, data + 2 * third, size - 2 * third);
      buildModel(buffers, f.groupModule, size & 1);
      break;
    }
    default: {
      // A hand-laid directory: the first two bytes are the page directory
      // word, the rest is laid down from there; the item store is shared.
      if (size < 2) break;
      buffers.segment.assign(layout::kSystemSegmentSize, 0);
      buffers.items.clear();
      buffers.strings.clear();
      std::vector<uint8_t>& segment = buffers.segment;
      const uint16_t d = uint16_t(data[0] | data[1] << 8);
      segment[layout::kSetupPageDirectoryPtr] = data[0];
      segment[layout::kSetupPageDirectoryPtr + 1] = data[1];
      for (size_t i = 2; i < size && d + (i - 2) < segment.size(); ++i) segment[d + (i - 2)] = data[i];
      buildModel(buffers, {}, size & 1);
      break;
    }
  }
  return 0;
}
