#include "image/chain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "base/marker_search.h"
#include "image/boot_block.h"
#include "image/layout.h"
#include "image/module_check.h"
#include "image/module_types.h"
#include "image/validate.h"

namespace {

constexpr uint32_t kBbssSearchGap = 11;  // the boot block record is looked for this far behind the chain

// Bytes past the end of the file read as erased flash.
uint8_t flashByte(ByteView v, uint64_t offset) { return offset < v.size() ? v.data()[offset] : 0xFF; }

bool erasedAt(ByteView v, uint64_t at) {
  for (int i = 0; i < layout::kChainEndFFCount; ++i)
    if (flashByte(v, at + uint64_t(i)) != 0xFF) return false;
  return true;
}

// "-lh?-" at bytes 2..6.
bool headerAt(ByteView v, size_t at) {
  const auto e = readChainEntry(v, at);
  return e && e->lhMethod && e->methodEnd == '-';
}

bool headerSumHolds(ByteView v, size_t at) {
  const auto h = v.u8(at + layout::kHdrSize);
  const auto sum = v.u8(at + layout::kHdrSum);
  if (!h || !sum || !v.has(at + layout::kHdrPrefix, *h)) return false;
  return headerSumOf(std::span(v.data() + at + layout::kHdrPrefix, *h)) == *sum;
}

// The bytes the system module at the chain start takes in the image, from
// its entry length h + c + 3: one byte more, and at least 64 KB, as a short
// one is padded with 0xFF up to 0xFFFF bytes and followed by its sum byte.
uint64_t systemModuleSpan(uint64_t entryLength) {
  return std::max<uint64_t>(entryLength + layout::kSystemModuleExtra, layout::kMinSystemModuleLength);
}

// Where the module behind `at` begins when a walk has computed `at` (the one
// before + h + c + 3) behind an executable module that may lack its end
// byte: there, or at at - 1 when no header stands at `at` but one does one
// byte before.
size_t nextChainEntry(ByteView v, size_t at) {
  if (at == 0 || headerAt(v, at) || !headerAt(v, at - 1)) return at;
  return at - 1;
}

// The first place at or behind `from` where six bytes of erased flash begin
// (the end of the file counts as erased).
uint64_t erasedFrom(ByteView v, uint64_t from) {
  uint64_t run = 0;
  for (uint64_t at = from; at < v.size(); ++at) {
    run = v.data()[at] == 0xFF ? run + 1 : 0;
    if (run == uint64_t(layout::kChainEndFFCount)) return at + 1 - run;
  }
  return v.size() - std::min<uint64_t>(run, v.size());
}

// The first byte at or behind `from` (below `limit`) that is not erased flash.
uint64_t erasedUntil(ByteView v, uint64_t from, uint64_t limit) {
  uint64_t at = std::min(from, limit);
  const uint8_t* d = v.data();
  // Word by word; the byte loop finds the first other byte in the last word.
  for (uint64_t word; limit - at >= 8; at += 8) {
    std::memcpy(&word, d + at, 8);
    if (word != ~uint64_t(0)) break;
  }
  while (at < limit && d[at] == 0xFF) ++at;
  return at;
}

// A module header with a right header sum somewhere in [from, until).
bool holdsModuleHeader(ByteView v, uint64_t from, uint64_t until) {
  for (uint64_t at = from; at < until; ++at)
    if (headerAt(v, size_t(at)) && headerSumHolds(v, size_t(at))) return true;
  return false;
}

void findBootExtension(ByteView image, ModuleChain& c) {
  if (image.size() < layout::kSizeUnit) return;
  const BootRecords boot = readBootRecords(std::span(image.data(), image.size()));
  if (!boot.bbssFound) return;
  c.bbssWordFound = true;
  c.bootExtensionOffset = uint32_t(image.size() - layout::kSizeUnit + boot.extensionOffset);
  // An area with no length, or a place inside the system module, is none
  // the boot patches could use either way.
  if (boot.extensionLength == 0 || c.bootExtensionOffset < uint64_t(c.chainStart) + c.systemModuleLength) return;
  c.bootExtension = c.bootExtensionOffset >= c.end();
  c.bootExtensionCovered = !c.bootExtension;
}

void measureRoom(ByteView image, ModuleChain& c) {
  // Only the bytes a rebuilt chain may reach are looked at: up to the boot
  // extension where there is one, else up to the boot block.
  uint64_t limit = std::min<uint64_t>(c.bootBlockOffset, image.size());
  if (c.bootExtension) limit = std::min<uint64_t>(limit, c.bootExtensionOffset);
  c.roomEnd = uint32_t(erasedUntil(image, std::min(c.tailEnd(), limit), limit));
}

}  // namespace

const ChainedModule* ModuleChain::find(uint16_t type) const {
  for (const ChainedModule& m : modules)
    if (m.type() == type) return &m;
  for (const ChainedModule& m : lowRun)
    if (m.type() == type) return &m;
  return nullptr;
}

std::vector<ChainedModule> ModuleChain::inImageOrder() const {
  std::vector<ChainedModule> all = lowRun;
  all.insert(all.end(), modules.begin(), modules.end());
  return all;
}

void readLowRun(ByteView image, ModuleChain& c) {
  c.lowRun.clear();
  c.lowRunEnd = c.lowRoomEnd = 0;
  if (image.size() != layout::kSplitImageSize || c.bbssFlag || c.chainStart != layout::kSplitChainStart) return;
  const uint64_t limit = c.chainStart;
  if (!headerAt(image, 0) || !headerSumHolds(image, 0)) return;
  uint64_t at = 0;
  while (at < limit && !erasedAt(image, at) && headerAt(image, size_t(at))) {
    auto m = readChainModule(image, size_t(at));
    if (!m || m->entry.length == 0 || m->entry.length > limit - at) break;
    m->run = ModuleRun::Low;
    c.lowRun.push_back(*m);
    at += m->entry.length;
  }
  c.lowRunEnd = uint32_t(at);
  c.lowRoomEnd = uint32_t(erasedUntil(image, at, limit));
}

std::optional<ChainedModule> readChainModule(ByteView image, size_t at) {
  const auto e = readChainEntry(image, at);
  if (!e || !e->lhMethod) return std::nullopt;
  ChainedModule m;
  m.offset = uint32_t(at);
  m.entry = *e;
  m.span = m.moduleLength = uint32_t(std::min<uint64_t>(e->length, UINT32_MAX));
  const ByteView method = image.sub(at + layout::kHdrMethod, 5);
  m.method.assign(reinterpret_cast<const char*>(method.data()), method.size());
  const ByteView name = image.sub(at + layout::kHdrName, image.u8or(at + layout::kHdrNameLength, 0));
  m.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
  m.headerSumOk = headerSumHolds(image, at);
  return m;
}

std::vector<ChainedModule> readModuleRun(ByteView image, size_t first, uint64_t until) {
  std::vector<ChainedModule> run;
  for (uint64_t q = first; q < until && q < image.size();) {
    const auto m = readChainModule(image, size_t(q));
    if (!m) break;
    run.push_back(*m);
    q += m->entry.length;
  }
  return run;
}

ModuleChain readModuleChain(ByteView image, int8_t sizeClass, SpinnerHook spinner) {
  ModuleChain c;
  const BbssRecord bbss = findBbssRecord(image, sizeClass, spinner);
  c.bbssFlag = bbss.flag;
  c.bbssLimit = bbss.limit;
  spinner.step();

  const long start = findChainStart(image, sizeClass, c.bbssFlag, spinner);
  if (start < 0) return c;
  c.chainStart = uint32_t(start);
  const size_t p = size_t(start);
  auto system = readChainModule(image, p);
  if (!system) return c;
  auto stopped = [&](ChainStatus status, uint64_t at) {
    c.status = status;
    c.badModuleOffset = uint32_t(at);
    return c;
  };
  // The system module (with its extra end byte) must lie inside the file.
  if (system->entry.length + layout::kSystemModuleExtra > image.size() - p) return stopped(ChainStatus::ModulePastEnd, p);
  c.systemModuleLength = uint32_t(systemModuleSpan(system->entry.length));
  system->span = c.systemModuleLength;
  system->moduleLength = uint32_t(system->entry.length + layout::kSystemModuleExtra);
  c.modules.push_back(*system);

  // From header to header up to six 0xFF bytes.
  uint64_t chainEnd = c.systemModuleLength;
  uint64_t other = 0;
  for (;;) {
    spinner.step();
    uint64_t at = p + chainEnd;
    if (erasedAt(image, at)) break;
    ChainedModule& previous = c.modules.back();
    if (c.modules.size() > 1 && isExecutableModuleType(previous.type()) && at < image.size() &&
        nextChainEntry(image, size_t(at)) != at) {
      --at;
      --chainEnd;
      --other;
      --previous.span;
      previous.endByteMissing = true;
    }
    if (at >= image.size()) return stopped(ChainStatus::ModulePastEnd, previous.offset);
    if (!headerAt(image, size_t(at))) {
      // Bytes that are no module before the erased flash: free space behind
      // the chain, unless a module header (with a right header sum) stands
      // among them: then the chain is broken there, and the modules behind
      // could not be kept.
      // A header inside the last module's own bytes counts too: its sizes
      // then run over the module behind it.
      const uint64_t erased = erasedFrom(image, at);
      if (erased >= image.size() || holdsModuleHeader(image, uint64_t(previous.offset) + 1, erased))
        return stopped(ChainStatus::NextModuleNotFound, previous.offset);
      c.unusedOffset = uint32_t(at);
      c.unusedLength = uint32_t(erased - at);
      break;
    }
    auto m = readChainModule(image, size_t(at));
    if (m->entry.length > image.size() - at) return stopped(ChainStatus::ModulePastEnd, at);
    chainEnd += m->entry.length;
    other += m->entry.length;
    c.modules.push_back(*m);
  }
  c.chainEnd = uint32_t(chainEnd);
  c.otherModulesLength = uint32_t(other);

  // "*BBSS*" (exact case) from 11 bytes behind the place the walk stopped.
  const uint64_t size = image.size();
  uint64_t pos = p + chainEnd + kBbssSearchGap;
  for (;;) {
    const long hit = pos < size ? findMarkerIn(image, layout::kBbssMarker, MarkerSearch{size_t(pos)}, spinner) : -1;
    if (hit < 0) return stopped(ChainStatus::BootBlockNotFound, 0);
    const size_t q = size_t(hit);
    const auto w = image.u16le(q + layout::kBbssBootBlockStart);
    if (w && size >= layout::kTop64K) {
      c.bootBlockOffset = uint32_t(size - layout::kTop64K + *w);
      c.bootBlockLength = uint32_t(size - c.bootBlockOffset);
      break;
    }
    pos = q + 1;
  }
  // Unused bytes that reach into the boot area are no free space: the
  // chain does not end where the next one begins.
  if (c.tailEnd() > c.bootBlockOffset) {
    c.bootBlockOffset = c.bootBlockLength = 0;
    return stopped(ChainStatus::NextModuleNotFound, c.modules.back().offset);
  }
  findBootExtension(image, c);
  // Nor are unused bytes that reach into the boot extension.
  if (c.bootExtension && c.tailEnd() > c.bootExtensionOffset) {
    c.bootBlockOffset = c.bootBlockLength = 0;
    return stopped(ChainStatus::NextModuleNotFound, c.modules.back().offset);
  }
  c.status = ChainStatus::Measured;
  measureRoom(image, c);
  readLowRun(image, c);
  return c;
}

void keepBootExtensionOf(const ModuleChain& asLoaded, ByteView image, ModuleChain& chain) {
  if (chain.status != ChainStatus::Measured || asLoaded.status != ChainStatus::Measured) return;
  // The same decision as the reader made: the room it measured stands.
  if (chain.bootExtension == asLoaded.bootExtension && chain.bootExtensionOffset == asLoaded.bootExtensionOffset &&
      chain.bbssWordFound == asLoaded.bbssWordFound && chain.bootExtensionCovered == asLoaded.bootExtensionCovered)
    return;
  chain.bbssWordFound = asLoaded.bbssWordFound;
  chain.bootExtensionOffset = asLoaded.bootExtensionOffset;
  chain.bootExtension = asLoaded.bootExtension;
  chain.bootExtensionCovered = asLoaded.bootExtensionCovered;
  measureRoom(image, chain);
}

std::string unusedBytesText(const ModuleChain& chain) {
  if (chain.unusedLength == 0) return {};
  char text[80];
  std::snprintf(text, sizeof text, "%u unused bytes behind the chain at 0x%X", unsigned(chain.unusedLength),
                unsigned(chain.unusedOffset));
  return text;
}

void checkModuleCrcs(ByteView image, ModuleChain& chain) {
  for (std::vector<ChainedModule>* run : {&chain.lowRun, &chain.modules})
  for (ChainedModule& m : *run) {
    if (m.crcChecked) continue;
    m.crcChecked = true;
    if (m.entry.length > image.size() - std::min<size_t>(m.offset, image.size())) {
      m.crc = ModuleCrc::NotUnpacked;
      m.crcError = "the module lies outside the image";
      continue;
    }
    const UnpackResult r = unpackModule(std::span(image.data() + m.offset, size_t(m.entry.length)));
    m.crc = r.ok || crcMismatchExpected(r) ? ModuleCrc::Ok : r.crcError ? ModuleCrc::Bad : ModuleCrc::NotUnpacked;
    if (m.crc != ModuleCrc::Ok) m.crcError = r.error;
  }
}
