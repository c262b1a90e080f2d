#include "image/load.h"


#include <algorithm>
#include <span>
#include <utility>

#include "base/file_io.h"
#include "base/marker_search.h"
#include "image/layout.h"
#include "image/module_types.h"
#include "image/validate.h"
#include "image/work_files.h"
#include "lzh/lzh.h"

namespace {

constexpr uint32_t kSystemExtractLength = 0x20000;  // bytes of the image from chainStart

// "Module NAME (type TTTT) at 0xOFFSET: what is wrong", for a module that
// does not unpack.
std::string unpackFailureLine(const UnpackResult& r, uint32_t offset, ByteView module) {
  return "Module " + damagedModuleText(damagedModuleOf(r, offset, module));
}

// Finds the first module of the type and unpacks it, sorting the outcome three ways: usable data,
// an unknown method (noted, and the load may go on), or a failure that is stored in out.fatal. The
// image must be the one the chain was read from, since offset and length are used on it directly.
ExtractedModule extractByType(ByteView image, const ModuleChain& chain, uint16_t type, ImageModules& out) {
  ExtractedModule m;
  m.where = findModule(chain, type);
  // Once one module has failed fatally, later ones are located but not unpacked, so the first
  // failure text is the one that is kept.
  if (!m.where.found || !out.fatal.empty()) return m;
  UnpackResult r = unpackModule(std::span<const uint8_t>(image.data() + m.where.offset, m.where.length));
  // A CRC mismatch still delivers data, so the module is used and at most listed as damaged; it
  // does not refuse the image.
  if (r.ok || r.crcError) {
    if (unpackShowsDamage(r)) out.damaged.push_back(damagedModuleOf(r, m.where.offset));
    m.data = std::move(r.data);
  } else if (r.unknownMethod) {
    m.unknownMethod = true;
    // Copies the five method characters for the refusal text. Unprintable bytes become '?', and so
    // do bytes past the end of the view, through the 0x3F default.
    for (size_t i = 0; i < sizeof "-lh5-" - 1; ++i) {
      const uint8_t c = image.u8or(size_t(m.where.offset) + layout::kHdrMethod + i, uint8_t(0x3F));
      m.method += c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    // One line is added for each such module. readImageFrom refuses the image when it is the
    // string or item module, but a group module of unknown method lets the load continue.
    out.unknownMethods += unpackFailureLine(r, m.where.offset, image.sub(m.where.offset, m.where.length)) + "\n";
  } else {
    out.fatal = unpackFailureLine(r, m.where.offset, image.sub(m.where.offset, m.where.length));
  }
  return m;
}

// The store is the module's size plus 16 spare bytes; a module that did not
// decode leaves it zero.  A size no module can have is memory the store
// cannot get: false.
bool storeOf(const std::vector<uint8_t>& data, uint32_t uncompressedSize, std::vector<uint8_t>& store) {
  // Tested before the allocation, so a nonsense size in a header cannot ask for a huge buffer.
  if (uncompressedSize > kLzhMaxMemoryUnpack) return false;
  store.assign(size_t(uncompressedSize) + layout::kSystemSegmentSlack, 0);
  // The header's size governs, not the decoder's: longer data is cut, shorter data leaves zeros
  // behind it. A size of 0x8000 gives a store of 0x8010 bytes.
  std::copy_n(data.begin(), std::min(data.size(), size_t(uncompressedSize)), store.begin());
  return true;
}


}  // namespace

// Flattens the chain entry into a location. The length is that of the module proper, without
// whatever the chain puts between it and the next header; an absent type gives a result whose
// found is false.
ModuleLocation findModule(const ModuleChain& chain, uint16_t type) {
  const ChainedModule* m = chain.find(type);
  if (!m) return {};
  return {true, m->offset, m->moduleLength, m->entry.originalSize};
}

ImageModules extractImageModules(ByteView image, const ModuleChain& chain, int8_t sizeClass) {
  ImageModules m;
  const uint32_t chainStart = chain.chainStart;
  // The setup-data modules the image's size class carries.
  const auto take = [&](uint16_t type) {
    return sizeClass >= moduleTypeInfo(type).loadedFromSizeClass ? extractByType(image, chain, type, m) : ExtractedModule{};
  };
  m.strings = take(layout::kTypeStrings);
  m.items = take(layout::kTypeItems);
  m.groups = take(layout::kTypeGroups);
  if (!m.fatal.empty()) return m;
  const ByteView source = sizeClass >= 2 ? image.sub(chainStart, kSystemExtractLength) : image;
  UnpackResult r = unpackModule(std::span<const uint8_t>(source.data(), source.size()));
  if (r.ok || r.crcError) {
    if (unpackShowsDamage(r)) m.damaged.push_back(damagedModuleOf(r, sizeClass >= 2 ? chainStart : 0));
    m.systemModule = std::move(r.data);
  } else if (r.unknownMethod) {
    m.unknownMethods += unpackFailureLine(r, sizeClass >= 2 ? chainStart : 0, source) + "\n";
  } else {
    m.fatal = unpackFailureLine(r, sizeClass >= 2 ? chainStart : 0, source);
  }
  m.systemUsable = m.systemModule.size() >= layout::kSystemModuleSize;
  return m;
}

// Joins the damage noted while unpacking with that of the remaining modules, in image order. The
// offsets in checked are those the load has dealt with already, including modules whose method was
// unknown.
std::vector<DamagedModule> findImageDamage(ByteView image, const ModuleChain& chain, const ImageModules& modules) {
  std::vector<uint32_t> checked{chain.chainStart};  // the system module: decoded by the load
  for (const ExtractedModule* e : {&modules.strings, &modules.items, &modules.groups})
    if (e->where.found) checked.push_back(e->where.offset);
  std::vector<DamagedModule> damaged = modules.damaged;
  const std::vector<DamagedModule> others = findDamagedModules(image, chain, checked);
  damaged.insert(damaged.end(), others.begin(), others.end());
  std::stable_sort(damaged.begin(), damaged.end(),
                   [](const DamagedModule& a, const DamagedModule& b) { return a.offset < b.offset; });
  return damaged;
}

// Reads the setup level from the byte two places before the marker. A byte with low nibble F is
// taken as it stands, such as 0x3F; another one, such as 0x31, gives 0x7F; without a marker the
// level is 0.
uint8_t findSetupLevel(ByteView segment) {
  // The last marker starting from kSetupLevelSearchStart up to 0xFFFF.
  const long at = findMarkerIn(segment, layout::kSetupLevelMarker,
                               MarkerSearch{layout::kSetupLevelSearchStart, 0xFFFF + layout::kSetupLevelMarker.size(),
                                            MarkerCase::Exact, true});
  // From here on the position is at least 0xE000, so stepping back two bytes cannot wrap.
  if (at < 0) return 0;
  const uint8_t b = segment.u8or(size_t(at) - 2, 0);
  return (b & 0x0F) == 0x0F ? b : 0x7F;
}

// Reads up to ten 8-byte entries from the group module. Their position comes from the system
// segment, but it is an offset into the group module's data. Entries not reached keep 0xFFFF and
// no table.
std::array<MultiLanguageRange, kMultiLanguageRangeCount> readMultiLanguageRanges(ByteView group,
                                                                                 ByteView systemModule,
                                                                                 ByteView segment) {
  std::array<MultiLanguageRange, kMultiLanguageRangeCount> ranges{};
  const auto autoStart = segment.u16le(layout::kAutoTableStart);
  // The word's own place depends on the auto table: 0xF865 when its start word is 0xFFFF,
  // otherwise 0xF869.
  const auto pos = segment.u16le(autoStart == 0xFFFF ? layout::kRangeTablePosNoAuto : layout::kRangeTablePosWithAuto);
  // The marker stands in the four bytes before the first entry; a position below 4 would make the
  // subtraction wrap, so it is ruled out first.
  if (!autoStart || !pos || *pos < 4 || !group.matches(size_t(*pos) - 4, layout::kMultiLanguageMarker)) return ranges;
  for (int i = 0; i < kMultiLanguageRangeCount; ++i) {
    // With the list at 0x100, entry 2 begins at 0x110.
    const size_t at = size_t(*pos) + 8u * size_t(i);
    const auto start = group.u16le(at);
    // A start of 0xFFFF ends the list, as does the end of the module.
    if (!start || *start == 0xFFFF) break;
    const auto end = group.u16le(at + 2), s = group.u16le(at + 4), t = group.u16le(at + 6);
    if (!end || !s || !t) break;  // an entry cut off by the end of the module
    const uint32_t place = *s == 0xF000 ? 0x10000 : *t;
    ranges[size_t(i)].start = *start;
    ranges[size_t(i)].end = *end;
    ranges[size_t(i)].hasTable = place >= 4 && systemModule.matches(place - 4, layout::kMultiLanguageMarker);
  }
  return ranges;
}

void resetImageFields(ImageState& image) {
  image.entryCount = 1;
  image.levelCount = 0;
  image.rowCount = 0;
  image.menuOrderCounter = 0;
  image.sizeClass = 0;
  image.moduleChain = ModuleChain{};
  image.newSystemModuleLength = 0;
  for (auto& r : image.multiLanguageRanges) r = MultiLanguageRange{};
  image.groupUsed.fill(0);
  image.wideGroups = false;
  image.groupLimit = 32;
  image.setupLevel = 0;
}

bool takeImageModules(ImageState& image, ImageModules& m) {
  // Stores: none, and the items in the system segment, unless the modules are there.
  image.stringStore.clear();
  image.hasStringStore = false;
  image.itemStore.clear();
  image.itemStoreShared = true;
  if (m.strings.where.found) {
    if (!storeOf(m.strings.data, m.strings.where.uncompressedSize, image.stringStore)) return false;
    image.hasStringStore = true;
  }
  if (m.items.where.found) {
    if (!storeOf(m.items.data, m.items.where.uncompressedSize, image.itemStore)) return false;
    image.itemStoreShared = false;
  }
  // The group layout is decided for each image: an image refused after this
  // point must not hand its layout on to the next one.
  image.wideGroups = false;
  image.groupLimit = 32;
  if (m.groups.where.found && ByteView(m.groups.data).matches(0, layout::kWideGroupMarker)) {
    image.wideGroups = true;
    image.groupLimit = 64;
  }

  image.systemModule = m.systemModule;
  // The F000 segment and its 16 spare bytes.
  image.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  const ByteView upper = ByteView(m.systemModule).sub(layout::kSystemSegmentStart, layout::kSystemSegmentSize);
  std::copy_n(upper.data(), upper.size(), image.systemSegment.begin());

  const ByteView segment(image.systemSegment);
  image.setupLevel = findSetupLevel(segment);
  for (auto& r : image.multiLanguageRanges) r = MultiLanguageRange{};
  if (m.groups.where.found)
    image.multiLanguageRanges = readMultiLanguageRanges(ByteView(m.groups.data), ByteView(m.systemModule), segment);
  return true;
}

// Takes the editable values out of the system segment, so it belongs after takeImageModules. Call
// it once for each load: a table index that is not zero is lowered by one on every call.
void takeSystemSegmentValues(ImageState& image, bool dateOption) {
  const ByteView segment(image.systemSegment);
  image.messageText = std::string(segment.cstr(layout::kMessageText, layout::kMessageMaxLength));
  if (dateOption)
    image.updateString = std::string(segment.cstr(layout::kDateText, layout::kDateTextLength));
  // A non-zero index counts from 1 and is turned into one counting from 0. Zero means no choice
  // was made, and the index is then worked out from the table's start and end words.
  auto tableIndex = [&](uint8_t& index, uint16_t startAt, uint16_t endAt) {
    if (index != 0) {
      --index;
      return;
    }
    const int s = segment.u16or(startAt, 0), e = segment.u16or(endAt, 0);
    // A table from 0x1000 to 0x100B gives (11 - 3) / 2 = 4.
    index = uint8_t((e - s - 3) / 2);
  };
  tableIndex(image.pmTableIndex, layout::kPmTableStart, layout::kPmTableEnd);
  tableIndex(image.autoTableIndex, layout::kAutoTableStart, layout::kAutoTableEnd);
  image.cpuWord = segment.u16or(layout::kCpuWord, 0);
}


bool loadCannotGoOn(LoadRefusal refusal) {
  switch (refusal) {
    case LoadRefusal::CannotOpen:
    case LoadRefusal::BootBlockNotFound:
    case LoadRefusal::ModuleDecodeFailed:
    case LoadRefusal::MemoryNotEnough:
    case LoadRefusal::SetupWorkFileNotWritten:
    case LoadRefusal::GroupWorkFileNotWritten:
    case LoadRefusal::SystemWorkFileNotWritten:
      return true;
    default:
      return false;
  }
}

namespace {

// held: the bytes of view kept as they are, or null for a copy of them.
LoadOutcome readImageFrom(ByteView view, const HeldBytes* held, ImageState& image, SetupModel& model,
                          SpinnerHook spinner) {
  LoadOutcome out;
  image.editedImage.clear();  // module edits belong to the image they were made on
  auto refused = [&](LoadRefusal r, std::string detail = {}) {
    out.refusal = r;
    out.detail = std::move(detail);
    return std::move(out);
  };
  auto refusedAt = [&](LoadRefusal r, uint32_t offset) {
    out.offset = offset;
    return refused(r);
  };
  if (view.size() < layout::kVersionByteFromEnd ||
      view.data()[view.size() - layout::kVersionByteFromEnd] != layout::kVersionByte)
    return refused(LoadRefusal::VersionNot60);
  switch (checkFeatureLevelOf(view)) {
    case FeatureLevel::Accepted:
      break;
    case FeatureLevel::RecordMissing:
      return refused(LoadRefusal::FeatureRecordMissing);
    case FeatureLevel::Newer:
      return refused(LoadRefusal::NewerFeatureLevel);
  }

  image.newSystemModuleLength = 0;
  image.moduleChain = readModuleChain(view, image.sizeClass, spinner);
  const ModuleChain& f = image.moduleChain;
  if (f.status == ChainStatus::NotCompressed) return refused(LoadRefusal::NotCompressed);
  out.chainMeasured = true;
  if (f.status == ChainStatus::ModulePastEnd || f.status == ChainStatus::NextModuleNotFound)
    return refusedAt(f.status == ChainStatus::ModulePastEnd ? LoadRefusal::ModulePastEnd
                                                            : LoadRefusal::NextModuleNotFound,
                     f.badModuleOffset);
  if (f.status == ChainStatus::BootBlockNotFound) return refused(LoadRefusal::BootBlockNotFound);

  out.modules = extractImageModules(view, f, image.sizeClass);
  if (!out.modules.fatal.empty()) return refused(LoadRefusal::ModuleDecodeFailed, out.modules.fatal);
  // The save rebuilds the string and item modules from their stores: one the
  // decoder cannot read would be written back as zeros, so it is not taken.
  for (const auto& [module, type] : {std::pair{&out.modules.strings, layout::kTypeStrings},
                                     std::pair{&out.modules.items, layout::kTypeItems}})
    if (module->unknownMethod) {
      out.moduleType = type;
      return refused(LoadRefusal::UnknownModuleMethod, module->method);
    }
  if (!out.modules.systemUsable) return refused(LoadRefusal::SystemModuleUnusable);
  out.damaged = findImageDamage(view, f, out.modules);
  if (!takeImageModules(image, out.modules)) return refused(LoadRefusal::MemoryNotEnough);
  image.imageBytes = held ? *held : HeldBytes(std::vector<uint8_t>(view.data(), view.data() + view.size()));
  image.loadedDamage.emplace();
  for (const DamagedModule& d : out.damaged) image.loadedDamage->push_back(d.offset);

  model.resetSetupModel();
  SetupFit fit = model.buildSetupModel(spinner);
  if (fit == SetupFit::Fits) fit = model.buildTree(spinner);
  if (fit != SetupFit::Fits) {
    out.fit = fit;
    return refused(LoadRefusal::SetupDoesNotFit);
  }
  return out;
}

}  // namespace

LoadOutcome readImage(ByteView image, ImageState& state, SetupModel& model, SpinnerHook spinner) {
  return readImageFrom(image, nullptr, state, model, spinner);
}

LoadOutcome readImage(const HeldBytes& image, ImageState& state, SetupModel& model, SpinnerHook spinner) {
  return readImageFrom(ByteView(image.bytes()), &image, state, model, spinner);
}

// Writes string and item modules still packed, as they stand in the image, but the group and
// system modules unpacked. Size class 1 writes the system module alone. The first failure ends the
// work, with its text in detail, and files written before it remain.
LoadOutcome writeLoadWorkFiles(ByteView image, const ImageModules& m, int8_t sizeClass,
                               const std::string& workDirectory) {
  LoadOutcome out;
  if (sizeClass >= 2) {
    auto stored = [&](const ExtractedModule& e, const char* name) {
      if (!e.where.found || out.refusal != LoadRefusal::None) return;
      // Directory and name are simply joined, so workDirectory must bring its own closing
      // separator.
      const std::string path = workDirectory + name;
      if (!writeWorkFile(path, std::span<const uint8_t>(image.data() + e.where.offset, e.where.length), &out.detail))
        out.refusal = LoadRefusal::SetupWorkFileNotWritten;
    };
    stored(m.strings, workfile::kStrings);
    stored(m.items, workfile::kItems);
    if (out.refusal != LoadRefusal::None) return out;
    if (m.groups.where.found && !writeWorkFile(workDirectory + workfile::kGroups, m.groups.data, &out.detail)) {
      out.refusal = LoadRefusal::GroupWorkFileNotWritten;
      return out;
    }
  }
  if (!writeWorkFile(workDirectory + workfile::kSystem, m.systemModule, &out.detail))
    out.refusal = LoadRefusal::SystemWorkFileNotWritten;
  return out;
}
