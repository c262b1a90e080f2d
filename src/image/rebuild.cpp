#include "image/rebuild.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "image/boot_block.h"
#include "image/chain.h"
#include "base/byte_view.h"
#include "base/printable_text.h"
#include "image/layout.h"
#include "image/module_check.h"
#include "image/module_types.h"
#include "lzh/lzh.h"

namespace {

constexpr uint32_t kCodeAlignment = 16;
constexpr uint32_t kChainTailFill = 7;  // 0xFF bytes behind the rebuilt chain of 384 KB and larger images
constexpr uint8_t kErased = 0xFF;
constexpr uint8_t kArchiveEndByte = 0x00;

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }
std::string typeText(uint16_t t) {
  return {hexDigit(t >> 12), hexDigit(t >> 8), hexDigit(t >> 4), hexDigit(t)};
}

void warn(ModuleRebuild& r, const std::string& name, uint16_t type, const std::string& why) {
  const std::string line = "Warning: module " + printableText(name) + " (" + typeText(type) +
                           ") is carried over unchanged: " + why + "\n";
  std::fputs(line.c_str(), stderr);
  r.warnings += line;
}

// Whether the store holds what the stored module unpacks to; *damaged: the
// module does not match its CRC (the store then holds what the load made of
// it, with the zero bytes behind a short one).
bool storeMatches(std::span<const uint8_t> stored, std::span<const uint8_t> store, bool* damaged) {
  const UnpackResult old = unpackModule(stored);
  if (damaged) *damaged = unpackShowsDamage(old);
  if (!old.ok && !old.crcError) return false;
  const size_t size = old.header.originalSize;
  if (old.data.size() > size || store.size() < size) return false;
  return std::equal(old.data.begin(), old.data.end(), store.begin()) &&
         std::all_of(store.begin() + long(old.data.size()), store.begin() + long(size), [](uint8_t b) { return b == 0; });
}

std::span<const uint8_t> moduleBytes(const ModuleRebuild& r, const ChainedModule& m, uint64_t length) {
  return std::span<const uint8_t>(r.image.data() + m.offset, size_t(length));
}

RebuildStatus rebuildSetupData(ModuleRebuild& r, const ChainedModule& m, const std::vector<uint8_t>& store,
                               std::string* error) {
  if (m.entry.originalSize > store.size()) {
    warn(r, m.name, m.type(), "its size differs from the loaded one");
    return RebuildStatus::NotRebuilt;
  }
  const std::span<const uint8_t> stored = moduleBytes(r, m, m.entry.length);
  // Unchanged content keeps the module as stored.  Packing what the decoder
  // made of a damaged module would give the damage a fresh, valid CRC; unless
  // the user edited it, it stays as it was too.
  bool damaged = false;
  if (storeMatches(stored, std::span(store.data(), m.entry.originalSize), &damaged)) {
    if (damaged && mayBeDamaged(r.stores.damaged, m.offset))
      warn(r, m.name, m.type(), "it does not match its CRC and was not edited");
    r.lastSetupArchive.assign(stored.begin(), stored.end());
    return RebuildStatus::Kept;
  }
  std::vector<uint8_t> archive;
  std::string why;
  if (!repackModule(stored, std::span(store.data(), m.entry.originalSize), archive, &why)) {
    if (error) *error = "Module " + printableText(m.name) + " can't be rebuilt: " + why;
    return RebuildStatus::Failed;
  }
  r.output->insert(r.output->end(), archive.begin(), archive.end());
  r.lastSetupArchive = std::move(archive);
  return RebuildStatus::Rebuilt;
}

RebuildStatus rebuildPe(ModuleRebuild& r, const ChainedModule& m, std::string* error) {
  const ByteView image(r.image);
  const uint64_t e = r.outputStart + r.output->size();
  // Header and data where they lay in the image as loaded: the code is based
  // for this place and the boot block points at it; the module stays as it is.
  const uint64_t stored = m.entry.length - 1;
  const ByteView loaded(r.loaded.empty() ? std::span<const uint8_t>(r.image) : r.loaded);
  if (loaded.has(size_t(e), size_t(stored))) {
    const std::span<const uint8_t> mine = moduleBytes(r, m, stored);
    if (std::equal(mine.begin(), mine.end(), loaded.data() + e)) {
      r.lastPeModule.assign(mine.begin(), mine.end());
      return RebuildStatus::Kept;
    }
  }
  // A damaged module is carried as it is (re-basing its garbage would give it
  // a fresh, valid CRC); a stored one that keeps the CRC of its code from
  // before an earlier re-basing is no damage and is re-based as usual.
  const UnpackResult unpacked = unpackModule(std::span(r.image.data() + m.offset, size_t(m.entry.length)));
  if (!unpacked.ok && !crcMismatchExpected(unpacked)) {
    warn(r, m.name, m.type(),
         unpacked.crcError ? "it does not match its CRC" : "it can't be unpacked (" + unpacked.error + ")");
    return RebuildStatus::NotRebuilt;
  }

  PackOptions options;
  options.name = m.name;
  options.loadAddressText = typeText(m.type()) + ":0";
  options.storeOnly = true;
  std::vector<uint8_t> archive;
  std::string why;
  if (!packModule(unpacked.data, options, archive, &why)) {
    warn(r, m.name, m.type(), why);
    return RebuildStatus::NotRebuilt;
  }
  const uint32_t headerSize = archive[0];  // H
  const uint32_t dataStart = headerSize + layout::kHdrPrefix;
  const auto originalSize = ByteView(archive).u32le(layout::kHdrOriginal);
  if (!originalSize || !ByteView(archive).has(dataStart, *originalSize)) {
    warn(r, m.name, m.type(), "its stored module is malformed");
    return RebuildStatus::NotRebuilt;
  }
  const uint32_t size = *originalSize;  // u'
  const uint32_t filler = kCodeAlignment - uint32_t((e + dataStart) % kCodeAlignment);  // E, 1 to 16

  RelocatedModule relocated;
  relocated.relocatedBase = uint32_t(e + dataStart + filler - image.size());
  const std::span<const uint8_t> source(archive.data() + dataStart, size);
  std::vector<uint8_t> code(source.begin(), source.end());
  if (!relocateImage(source, code, relocated.relocatedBase, &relocated.relocatedEntry, &why)) {
    warn(r, m.name, m.type(), why);
    return RebuildStatus::NotRebuilt;
  }
  // Only now is the module known to be added: the "Adding NAME" line the
  // packer would have printed for it.
  printAddingLine(printableText(m.name));
  printPackRatio(ByteView(archive).u32le(layout::kHdrPacked).value_or(size), size);

  // The header announces an extension area of E bytes in front of the data,
  // and its check value is that of the relocated code it now holds.
  std::vector<uint8_t> module(archive.begin(), archive.begin() + dataStart);
  module[headerSize] = uint8_t(filler);
  storeU32le(module, layout::kHdrPacked, size + filler);
  storeU16le(module, headerSize - 3, crc16(code));
  module[layout::kHdrSum] = headerSumOf(std::span(module).subspan(layout::kHdrPrefix));
  module.insert(module.end(), filler, 0x00);
  module.insert(module.end(), code.begin(), code.end());

  const ModuleTypeInfo type = moduleTypeInfo(m.type());
  switch (type.bootPatch) {
    case BootPatch::HtEntry:
      patchHtEntry(r.image, relocated);
      break;
    case BootPatch::FixupTables:
      if (!patchFixupTables(r.image, relocated, type.fixupSelector, error)) return RebuildStatus::Failed;
      break;
    case BootPatch::MemInit:
    case BootPatch::None:
      patchMemInit(r.image, relocated);
      break;
  }
  r.output->insert(r.output->end(), module.begin(), module.end());
  // The end byte keeps the chain walkable: the next module starts behind it.
  r.output->push_back(kArchiveEndByte);
  r.lastPeModule = std::move(module);
  r.relocated = relocated;
  return RebuildStatus::Rebuilt;
}

void appendPadded(std::vector<uint8_t>& out, std::span<const uint8_t> from, size_t offset, size_t count) {
  const size_t present = offset < from.size() ? std::min(count, from.size() - offset) : 0;
  out.insert(out.end(), from.begin() + long(offset), from.begin() + long(offset + present));
  out.insert(out.end(), count - present, kErased);
}

uint8_t sum8(std::span<const uint8_t> bytes) {
  unsigned s = 0;
  for (uint8_t b : bytes) s += b;
  return uint8_t(s);
}

uint8_t asciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

// Case-blind search of text starting in [from, until).
int64_t findNoCase(std::span<const uint8_t> image, std::string_view text, size_t from, size_t until) {
  if (text.empty() || text.size() > image.size()) return -1;
  const size_t last = std::min(until, image.size() - text.size() + 1);
  const uint8_t first = asciiUpper(uint8_t(text[0]));
  const uint8_t firstLower = first >= 'A' && first <= 'Z' ? uint8_t(first + 32) : first;
  // From one byte that can start the text to the next (memchr for each case:
  // no candidate is stepped over, so the result is that of a byte-wise scan).
  const auto candidate = [&](size_t p) {
    const uint8_t* at = static_cast<const uint8_t*>(std::memchr(image.data() + p, first, last - p));
    size_t next = at ? size_t(at - image.data()) : last;
    if (firstLower != first && next > p)
      if (const void* low = std::memchr(image.data() + p, firstLower, next - p))
        next = size_t(static_cast<const uint8_t*>(low) - image.data());
    return next;
  };
  for (size_t p = from < last ? candidate(from) : last; p < last; p = p + 1 < last ? candidate(p + 1) : last) {
    size_t i = 1;
    while (i < text.size() && asciiUpper(image[p + i]) == asciiUpper(uint8_t(text[i]))) ++i;
    if (i == text.size()) return int64_t(p);
  }
  return -1;
}

}  // namespace

bool storeHoldsModuleContent(std::span<const uint8_t> stored, std::span<const uint8_t> store) {
  return storeMatches(stored, store, nullptr);
}

bool repackModule(std::span<const uint8_t> stored, std::span<const uint8_t> content, std::vector<uint8_t>& archive,
                  std::string* error) {
  LzhModuleHeader header;
  if (!readModuleHeader(stored, header, false, error)) return false;
  const char method = header.method[3];
  if (std::string_view(header.method, 3) != "-lh" || (method != '0' && method != '5') || header.method[4] != '-') {
    if (error) *error = "its method " + printableText(std::string(header.method, 5)) + " can't be written";
    return false;
  }
  PackOptions options;
  options.storeOnly = method == '0';
  std::vector<uint8_t> packed;
  LzhModuleHeader made;
  if (!packModuleData(content, options, packed, &made, error)) return false;
  const size_t headerEnd = layout::kHdrPrefix + header.headerSize;
  archive.assign(stored.begin(), stored.begin() + long(header.dataOffset));
  archive.insert(archive.end(), packed.begin() + long(made.dataOffset), packed.end());
  archive.push_back(kArchiveEndByte);
  const size_t data = packed.size() - made.dataOffset;
  storeU32le(archive, layout::kHdrPacked, uint32_t(data + (header.level == 1 ? header.extensionBytes : 0)));
  storeU32le(archive, layout::kHdrOriginal, uint32_t(content.size()));
  storeU16le(archive, headerEnd - 5, crc16(content));
  archive[layout::kHdrSum] = headerSumOf(std::span(archive).subspan(layout::kHdrPrefix, header.headerSize));
  return true;
}

bool mayBeDamaged(const std::vector<uint32_t>* damaged, size_t offset) {
  return !damaged || std::find(damaged->begin(), damaged->end(), offset) != damaged->end();
}

RebuildStatus rebuildModule(ModuleRebuild& r, size_t moduleStart, std::string* error) {
  const auto found = readChainModule(ByteView(r.image), moduleStart);
  if (!found || !ByteView(r.image).has(moduleStart, found->entry.length)) return RebuildStatus::NotRebuilt;
  const ChainedModule& m = *found;
  if (m.entry.loadOffset != 0) return RebuildStatus::NotRebuilt;
  switch (moduleTypeInfo(m.type()).rebuild) {
    case ModuleRebuildRule::FromStringStore:
      if (!r.stores.stringStore || r.stringsDone) break;
      r.stringsDone = true;
      return rebuildSetupData(r, m, *r.stores.stringStore, error);
    case ModuleRebuildRule::FromItemStore:
      if (!r.stores.itemStore || r.itemsDone) break;
      r.itemsDone = true;
      return rebuildSetupData(r, m, *r.stores.itemStore, error);
    case ModuleRebuildRule::Rebase:
      if (!r.setupDataOnly) return rebuildPe(r, m, error);
      break;
    case ModuleRebuildRule::Copy:
      break;
  }
  return RebuildStatus::NotRebuilt;
}

uint32_t newSystemModuleLengthOf(size_t biosRomSize) {
  if (biosRomSize + 1 < layout::kMinSystemModuleLength) return layout::kMinSystemModuleLength - 1;
  return uint32_t(biosRomSize);
}

bool systemModuleOverflows(const RebuildLayout& l, uint16_t bbssLimit) {
  if (l.sizeClass == 1) {
    const int64_t total = int64_t(l.newSystemModuleLength) - l.systemModuleLength + 1 + l.chainEnd + l.bootBlockLength;
    return total > int64_t(layout::kSizeUnit);
  }
  if (l.sizeClass == 2) {
    const int64_t room = int64_t(2 * layout::kSizeUnit) - l.otherModulesLength - l.newSystemModuleLength;
    return room < int64_t(bbssLimit);
  }
  return false;
}

namespace {

// The executable modules whose boot patches write into the boot extension
// area (the memory-init entry and its checksum byte, the fixup tables).
bool patchesBootExtension(const ChainedModule& m) {
  const BootPatch patch = moduleTypeInfo(m.type()).bootPatch;
  return m.entry.loadOffset == 0 && (patch == BootPatch::MemInit || patch == BootPatch::FixupTables);
}

// Appends the modules behind the system module to `out`, each rebuilt by
// rebuildModule or copied as it is (an executable module stored without its
// end byte gets it back).  false when the save cannot go on.
bool rebuildChain(ModuleRebuild& walk, const ModuleChain& chain, std::span<const uint8_t> image,
                  std::vector<uint8_t>& out, std::vector<ImageRebuild::Placed>& placed, std::string* error) {
  walk.output = &out;
  for (size_t i = 1; i < chain.modules.size(); ++i) {
    const ChainedModule& m = chain.modules[i];
    const size_t at = out.size();
    const RebuildStatus status = rebuildModule(walk, m.offset, error);
    if (status == RebuildStatus::Failed) return false;
    const bool copied = status != RebuildStatus::Rebuilt;
    if (copied) out.insert(out.end(), image.begin() + long(m.offset), image.begin() + long(m.offset + m.span));
    // Carried over in another place, an executable module stored without its
    // end byte gets it back.
    if (status == RebuildStatus::NotRebuilt && m.endByteMissing) out.push_back(kArchiveEndByte);
    placed.push_back({uint32_t(walk.outputStart + at), uint32_t(out.size() - at), copied, m.offset});
  }
  return true;
}

// The system module area: as stored, or the new archive padded with 0xFF up
// to newSystemModuleLength and its sum byte.
void appendSystemModuleArea(std::vector<uint8_t>& out, std::span<const uint8_t> source, std::span<const uint8_t> biosRom,
                            const RebuildLayout& l) {
  if (l.systemModuleAsStored) {
    out.insert(out.end(), source.begin() + long(l.chainStart),
               source.begin() + long(l.chainStart + l.systemModuleLength));
    return;
  }
  const size_t start = out.size();
  appendPadded(out, biosRom, 0, l.newSystemModuleLength);
  out.push_back(sum8(std::span(out).subspan(start)));
}

}  // namespace

ImageRebuild rebuildImage(std::span<const uint8_t> oldImage, std::span<const uint8_t> biosRom,
                          const RebuildLayout& l, const RebuildStores& stores) {
  ImageRebuild result;
  result.image.assign(oldImage.begin(), oldImage.end());
  std::vector<uint8_t>& image = result.image;
  const size_t size = image.size();
  auto overflow = [&](uint64_t needed, uint64_t room) {
    result.overflow = true;
    result.missingBytes = needed > room ? needed - room : 0;
    return result;
  };
  if (l.chainStart > size || l.systemModuleLength > size - l.chainStart) {
    result.error = "The module chain lies outside the image";
    return result;
  }
  // Behind the rebuilt chain the old chain's span is erased, so it must end
  // in front of the boot block (a module size reaching there would take boot
  // code with it).
  if (uint64_t(l.chainStart) + l.chainEnd > l.bootBlockOffset) {
    result.error = "The module chain runs into the boot block";
    return result;
  }
  // The image state's chain describes the image it rebuilds from (as loaded
  // or as the module edits left it); without one the chain is read here.
  ModuleChain chain = l.asLoaded ? *l.asLoaded : readModuleChain(ByteView(oldImage), l.sizeClass);
  if (chain.status != ChainStatus::Measured || chain.chainStart != l.chainStart ||
      chain.systemModuleLength != l.systemModuleLength) {
    result.error = "The module chain can't be followed";
    return result;
  }
  // What a rebuilt chain that ends at `end` erases behind it: the rest of the
  // old chain and, behind a shorter one, the unused bytes of the old tail too.
  auto erasedTo = [&](size_t end) {
    return size_t(std::min<uint64_t>(end < chain.end() ? chain.tailEnd() : chain.end(), size));
  };
  // The chain may grow over erased flash only, never into the boot
  // extension, the boot block or the records behind them.
  const size_t limit = std::min<size_t>(chain.roomEnd, size);
  ModuleRebuild walk;
  walk.image = image;
  walk.loaded = l.loadedImage;
  walk.stores = stores;

  if (l.sizeClass == 1) {
    // The system module area as the larger layouts have it (the module, 0xFF
    // up to newSystemModuleLength, its sum byte), so the modules behind it
    // stay where the next load's walk looks for them: 64 KB on at least.
    // Only the string module is rebuilt; the executable modules stay as
    // they are (this layout has no boot patches).
    std::vector<uint8_t> rom;
    appendSystemModuleArea(rom, oldImage, biosRom, l);
    result.placed.push_back({0, uint32_t(rom.size()), l.systemModuleAsStored, 0});
    walk.setupDataOnly = true;
    if (!rebuildChain(walk, chain, oldImage, rom, result.placed, &result.error)) return result;
    if (rom.size() > limit || size_t(layout::kChainEndFFCount) > limit - rom.size())
      return overflow(uint64_t(rom.size()) + layout::kChainEndFFCount, limit);
    std::copy(rom.begin(), rom.end(), image.begin());
    // Only the old chain's own span is erased behind a shorter one.
    const size_t oldEnd = erasedTo(rom.size());
    if (rom.size() < oldEnd) std::fill(image.begin() + long(rom.size()), image.begin() + long(oldEnd), kErased);
    result.lastSetupArchive = std::move(walk.lastSetupArchive);
    result.ok = true;
    return result;
  }
  if (l.sizeClass != 2 && l.sizeClass != 3 && l.sizeClass != 4 && l.sizeClass != 8 && l.sizeClass != 16 &&
      l.sizeClass != 32) {
    result.ok = true;  // no layout: nothing is written
    return result;
  }
  // Where the chain as loaded covers the boot extension's place there is no
  // boot extension to patch: the executable modules that need one can't be
  // re-based.
  if (chain.bootExtensionCovered &&
      std::any_of(chain.modules.begin() + 1, chain.modules.end(), patchesBootExtension)) {
    result.error = "The module chain covers the boot extension area the executable modules are patched into";
    return result;
  }

  // The chain layouts: the front part up to the end of the chain is built
  // anew and written over the image from offset 0.  Its first chainStart
  // bytes are the old image's as they stand; only the chain behind them is
  // built, in a buffer of about the old chain's size.
  std::vector<uint8_t>& built = result.chain;
  built.reserve(size_t(l.chainEnd) + kCodeAlignment);
  appendSystemModuleArea(built, oldImage, biosRom, l);
  result.placed.push_back({l.chainStart, uint32_t(built.size()), l.systemModuleAsStored, l.chainStart});
  walk.outputStart = l.chainStart;
  if (!rebuildChain(walk, chain, image, built, result.placed, &result.error)) return result;

  // The chain ends where six erased bytes follow it; the 0xFF bytes written
  // behind it never go past the erased space.
  const size_t tail = 1 + (l.sizeClass >= 3 ? kChainTailFill : 0);
  const size_t frontEnd = size_t(l.chainStart) + built.size();
  if (frontEnd > limit || size_t(layout::kChainEndFFCount) > limit - frontEnd)
    return overflow(uint64_t(frontEnd) + layout::kChainEndFFCount, limit);
  std::copy(built.begin(), built.end(), image.begin() + long(l.chainStart));
  size_t pos = frontEnd;
  // A chain that got shorter leaves no piece of the old one (nor the unused
  // bytes behind that) behind it: the next load would take that for a module.
  // One of the same length keeps the bytes behind it as they are.
  const size_t fillEnd =
      pos == chain.end() ? pos
                         : std::min(limit, std::max(erasedTo(pos), pos + tail +
                                                                      (l.newSystemModuleLength < l.systemModuleLength
                                                                           ? size_t(l.systemModuleLength -
                                                                                    l.newSystemModuleLength)
                                                                           : 0)));
  std::fill(image.begin() + long(pos), image.begin() + long(fillEnd), kErased);
  result.lastSetupArchive = std::move(walk.lastSetupArchive);
  result.lastPeModule = std::move(walk.lastPeModule);
  result.ok = true;
  return result;
}

ChecksumPlace imageChecksumPlaceOf(std::span<const uint8_t> image, int8_t sizeClass, uint32_t chainStart) {
  ChecksumPlace place;
  const size_t s = std::min<size_t>(size_t(uint8_t(sizeClass)) * layout::kSizeUnit, image.size());
  if (s < layout::kSizeUnit) return place;
  const int64_t bbss = findNoCase(image, layout::kBbssMarker, s - layout::kSizeUnit, s - 1);
  const int64_t bs1 = findNoCase(image, layout::kBs1Marker, chainStart, s - 1);
  if (sizeClass >= 3 && bs1 >= 0) {
    const uint8_t kind = ByteView(image).u8or(size_t(bs1) + 5, 0);
    place.rule = kind == 6 ? ChecksumRule::Bs1Kind6 : kind == 7 ? ChecksumRule::Bs1Kind7 : ChecksumRule::BbssBlock;
  }
  int64_t e;
  if (place.rule == ChecksumRule::Bs1Kind6)
    e = (bs1 & ~int64_t(0xFFFF)) + 0xFFFE;
  else if (place.rule == ChecksumRule::Bs1Kind7)
    e = (bs1 & ~int64_t(0xFFF)) + 0xFFE;
  else if (bbss >= 0)
    e = (bbss & ~int64_t(0xFFF)) + 0xFFE;
  else
    return place;
  if (e < int64_t(chainStart) || e + 2 > int64_t(image.size())) return place;
  place.at = e;
  return place;
}

int64_t imageChecksumPlace(std::span<const uint8_t> image, int8_t sizeClass, uint32_t chainStart) {
  return imageChecksumPlaceOf(image, sizeClass, chainStart).at;
}

uint8_t imageChecksumOf(std::span<const uint8_t> image, uint32_t chainStart, int64_t at) {
  return sum8(image.subspan(chainStart, size_t(at) - chainStart));
}

bool fixImageChecksum(std::span<uint8_t> image, int8_t sizeClass, uint32_t chainStart) {
  const int64_t e = imageChecksumPlace(image, sizeClass, chainStart);
  if (e < 0) return false;
  const uint8_t s = imageChecksumOf(image, chainStart, e);
  const uint8_t l = image[size_t(e)];
  const uint8_t m = image[size_t(e) + 1];
  image[size_t(e)] = s;
  image[size_t(e) + 1] = uint8_t(m + s - l);
  return true;
}
