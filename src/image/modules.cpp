#include "image/modules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <span>

#include "base/printable_text.h"
#include "image/check.h"
#include "image/layout.h"
#include "image/module_check.h"
#include "image/module_types.h"
#include "image/pe_reloc.h"
#include "image/save.h"
#include "image/validate.h"
#include "lzh/lzh.h"

namespace {

// Erased flash reads as all ones.
constexpr uint8_t kErased = 0xFF;
constexpr uint32_t kTrialBase = 0xFFF00000;  // any base: the check only asks whether relocation works

std::string hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", unsigned(v));
  return text;
}

// The name bytes of the header at `at`, as stored.
std::string storedName(ByteView image, size_t at) {
  const uint8_t n = image.u8or(at + layout::kHdrNameLength, 0);
  const ByteView name = image.sub(at + layout::kHdrName, n);
  return std::string(reinterpret_cast<const char*>(name.data()), name.size());
}

ModuleEdit refused(ModuleReason reason) {
  ModuleEdit e;
  e.refusal = std::move(reason);
  return e;
}
ModuleEdit refused(ModuleRefusal code) { return refused(ModuleReason{code}); }

// A refusal that names a module or a load segment.
ModuleReason about(ModuleRefusal code, const ImageModule& m) { return {code, m.name, m.type}; }
ModuleReason aboutSegment(ModuleRefusal code, uint16_t segment) { return {code, {}, segment}; }

// The modules behind the system module laid one after another: their bytes
// and the header of each.
struct NewChain {
  std::vector<uint8_t> bytes;
  std::vector<ChainedModule> modules;
  void append(ByteView module) {
    // The module is read at offset 0 of its own bytes, so the offsets in `modules` are no image
    // positions; savedChainLength adds up the lengths itself. The bytes go in even when no header
    // can be read.
    if (const auto m = readChainModule(module, 0)) modules.push_back(*m);
    bytes.insert(bytes.end(), module.data(), module.data() + module.size());
  }
};

// How long the chain will be once the save has rebuilt it from `from` on:
// the executable modules are stored there, their code on a 16-byte boundary
// behind 1 to 16 filler bytes, and followed by the end byte.
uint64_t savedChainLength(const ImageState& s, const NewChain& chain, size_t from) {
  return std::max<uint64_t>(savedModulesLength(chain.modules, s.sizeClass, from), chain.bytes.size());
}

}  // namespace

uint64_t savedModulesLength(std::span<const ChainedModule> modules, int8_t sizeClass, size_t from) {
  constexpr uint64_t kAlignment = 16;
  uint64_t length = 0;
  for (const ChainedModule& m : modules) {
    uint64_t rebuilt = m.entry.length;
    if (sizeClass != 1 && isExecutableModuleType(m.type()) && m.entry.loadOffset == 0) {
      const uint64_t dataStart = kLzhHeaderFixedBytes + m.name.size();
      const uint64_t filler = kAlignment - (from + length + dataStart) % kAlignment;
      rebuilt = dataStart + filler + m.entry.originalSize + 1;
    }
    length += rebuilt;
  }
  return length;
}

namespace {

ModuleEdit overflowed(uint64_t missingBytes) {
  ModuleReason reason{ModuleRefusal::Overflow};
  reason.missingBytes = missingBytes;
  return refused(reason);
}

// The changed image and its chain as read again take the place of the old.
ModuleEdit takeChain(ImageState& s, std::vector<uint8_t>& next, ModuleChain&& f) {
  keepBootExtensionOf(s.moduleChain, ByteView(next), f);
  s.editedImage.swap(next);
  s.moduleChain = std::move(f);
  s.modified = true;
  ModuleEdit ok;
  ok.ok = true;
  return ok;
}

// Lays the modules behind the system module down anew from `chain`, erases
// what the old chain held behind them (its unused bytes too) and reads the
// chain again.  The new chain may take the room the old one has (the erased
// flash behind it, up to the boot extension or the boot block).  Nothing
// changes on a refusal.
ModuleEdit layDownChain(ImageState& s, const NewChain& chain) {
  std::vector<uint8_t>& image = s.editedImage;
  const ModuleChain& old = s.moduleChain;
  const size_t size = image.size();
  const size_t from = size_t(old.chainStart) + old.systemModuleLength;
  const size_t limit = std::min<size_t>(old.roomEnd, size);
  const size_t oldEnd = std::min<size_t>(old.tailEnd(), limit);
  if (old.status != ChainStatus::Measured || from > oldEnd)
    return refused(ModuleRefusal::ChainOutsideImage);
  // The chain ends where six erased bytes follow it.
  const uint64_t needed = uint64_t(from) + savedChainLength(s, chain, from) + layout::kChainEndFFCount;
  if (needed > limit) return overflowed(needed - limit);
  std::vector<uint8_t> next = image;
  std::copy(chain.bytes.begin(), chain.bytes.end(), next.begin() + long(from));
  const size_t end = from + chain.bytes.size();
  if (end < oldEnd) std::fill(next.begin() + long(end), next.begin() + long(oldEnd), kErased);
  ModuleChain f = readModuleChain(ByteView(next), s.sizeClass);
  if (f.status != ChainStatus::Measured || f.chainStart != old.chainStart ||
      f.systemModuleLength != old.systemModuleLength || f.chainEnd != end - old.chainStart)
    return refused(ModuleRefusal::ChangedChainUnwalkable);
  return takeChain(s, next, std::move(f));
}

// Lays the low run of a split image down anew from offset 0 from `run`,
// erases what the old run held behind it and reads the chain again.  The
// run may grow over the erased flash up to the chain start; nothing changes
// on a refusal.
ModuleEdit layDownLowRun(ImageState& s, const NewChain& run) {
  std::vector<uint8_t>& image = s.editedImage;
  const ModuleChain& old = s.moduleChain;
  const size_t room = old.lowRoomEnd;
  if (old.status != ChainStatus::Measured || !old.split() || room > image.size() || old.lowRunEnd > room)
    return refused(ModuleRefusal::ChainOutsideImage);
  if (run.bytes.size() > room) return overflowed(run.bytes.size() - room);
  std::vector<uint8_t> next = image;
  std::copy(run.bytes.begin(), run.bytes.end(), next.begin());
  if (run.bytes.size() < old.lowRunEnd)
    std::fill(next.begin() + long(run.bytes.size()), next.begin() + long(old.lowRunEnd), kErased);
  ModuleChain f = readModuleChain(ByteView(next), s.sizeClass);
  if (f.status != ChainStatus::Measured || f.chainStart != old.chainStart || f.chainEnd != old.chainEnd ||
      f.lowRun.size() != run.modules.size() || f.lowRunEnd != run.bytes.size())
    return refused(ModuleRefusal::ChangedChainUnwalkable);
  return takeChain(s, next, std::move(f));
}

// A run laid down anew where it lies.
ModuleEdit layDownRun(ImageState& s, ModuleRun run, const NewChain& chain) {
  return run == ModuleRun::Low ? layDownLowRun(s, chain) : layDownChain(s, chain);
}

bool parseHexWord(std::string_view text, uint16_t& value) {
  // At most four digits, so the value fits 16 bits: "4A" gives 4 * 16 + 10 = 0x4A. `value` is
  // written only on success. The uint8_t casts are needed because the ctype functions do not
  // accept negative char values.
  if (text.empty() || text.size() > 4) return false;
  unsigned v = 0;
  for (char c : text) {
    if (!std::isxdigit(uint8_t(c))) return false;
    v = v * 16 + unsigned(std::isdigit(uint8_t(c)) ? c - '0' : std::toupper(uint8_t(c)) - 'A' + 10);
  }
  value = uint16_t(v);
  return true;
}

// "SEGMENT:OFFSET", each 1 to 4 hex digits and nothing else.
bool parseLoadAddressStrict(std::string_view text, uint16_t& segment, uint16_t& offset) {
  // Splits at the first colon; a second one lands in the offset part and fails there as no hex
  // digit. "5:1A" gives 0005 and 001A. On failure `segment` may already be overwritten, so callers
  // must drop both values.
  const auto colon = text.find(':');
  return colon != std::string_view::npos && parseHexWord(text.substr(0, colon), segment) &&
         parseHexWord(text.substr(colon + 1), offset);
}

bool relocatablePe(const std::vector<uint8_t>& content) {
  // A trial run: the relocated copy, the entry point and the error text are thrown away, and only
  // the success counts.
  std::vector<uint8_t> copy = content;
  uint32_t entry = 0;
  std::string why;
  return relocateImage(content, copy, kTrialBase, &entry, &why);
}

// The checks of a new module's content, name and load address.  `replacing`
// is the index of the module it takes the place of (-1 for an add).  Only a
// name the user gives is checked: a replace without one keeps the old
// module's name bytes as they are stored, whatever they hold.
ModuleReason checkNewModule(const ImageState& s, const std::vector<ImageModule>& modules, const NewModule& m,
                            uint16_t segment, uint16_t offset, int replacing) {
  if (m.content.empty()) return {ModuleRefusal::FileEmpty};
  if (m.content.size() > s.editedImage.size()) return {ModuleRefusal::FileLargerThanImage};
  const bool nameGiven = replacing < 0 || !m.name.empty();
  if (nameGiven && (m.name.empty() || m.name.size() > kModuleNameMaxLength)) return {ModuleRefusal::NameLength};
  for (char c : nameGiven ? m.name : std::string())
    if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F) return {ModuleRefusal::NameCharacter};
  if (segment == layout::kTypeSystem) return aboutSegment(ModuleRefusal::SystemSegment, segment);
  if (isSetupDataModuleType(segment)) return aboutSegment(ModuleRefusal::SetupDataSegment, segment);
  if (isExecutableModuleType(segment)) {
    if (s.sizeClass == 1) return {ModuleRefusal::ExecutableIn128K};
    if (offset != 0) return aboutSegment(ModuleRefusal::ExecutableOffset, segment);
    if (!relocatablePe(m.content)) return aboutSegment(ModuleRefusal::ExecutableNotPe, segment);
    for (const ImageModule& other : modules)
      if (!other.system && other.index != replacing && other.type == segment && other.loadOffset == 0)
        return aboutSegment(ModuleRefusal::ExecutableTwice, segment);
  }
  return {};
}

// The module archive of the new content: header, data and the end byte,
// h + c + 3 bytes like every module of the chain.
bool packNewModule(const NewModule& m, const std::string& name, uint16_t segment, uint16_t offset,
                   std::vector<uint8_t>& archive, ModuleReason* refusal) {
  PackOptions options;
  options.name = name;
  options.loadAddressText = hex4(segment) + ":" + hex4(offset);
  options.storeOnly = m.storeOnly;
  std::string why;
  if (!packModule(m.content, options, archive, &why)) {
    refusal->code = ModuleRefusal::CannotPack;
    refusal->why = why;
    return false;
  }
  return true;
}

// The modules of a run (the chain behind the system module, or the low
// run), with module `skip` left out and `insert` put in its place (or at the
// end for skip = -1).
NewChain chainWith(const std::vector<uint8_t>& image, const std::vector<ImageModule>& modules, ModuleRun run,
                   int skip, const std::vector<uint8_t>& insert) {
  NewChain chain;
  const ByteView v(image);
  for (const ImageModule& m : modules) {
    if (m.system || m.run != run) continue;
    if (m.index == skip) {
      if (!insert.empty()) chain.append(ByteView(insert));
      continue;
    }
    chain.append(v.sub(m.offset, m.length));
  }
  if (skip < 0) chain.append(ByteView(insert));
  return chain;
}

// The modules of the edited image, or a refusal when there is no chain to change.
bool editableChain(const ImageState& s, std::vector<ImageModule>& modules, ModuleReason* refusal) {
  if (s.editedImage.empty()) {
    refusal->code = ModuleRefusal::NoImage;
    return false;
  }
  modules = listImageModules(ByteView(s.editedImage), s, false);
  if (modules.empty() || s.moduleChain.status != ChainStatus::Measured) {
    refusal->code = ModuleRefusal::NoChain;
    return false;
  }
  return true;
}

ModuleReason ownedRefusal(const ImageModule& m) {
  if (m.system) return about(ModuleRefusal::SystemModuleOwned, m);
  if (isSetupDataModuleType(m.type)) return about(ModuleRefusal::SetupDataOwned, m);
  return {};
}

// The executables the boot block points at can't leave the chain: not by a
// remove, nor by a replace under another load address.
ModuleReason bootBlockRefusal(const ImageModule& m) { return about(ModuleRefusal::BootBlockModule, m); }

ModuleEdit noModuleNumber(int index) {
  ModuleReason reason{ModuleRefusal::NoModuleNumber};
  reason.number = index;
  return refused(reason);
}

}  // namespace

std::vector<ImageModule> listImageModules(ByteView image, const ModuleChain& chain, bool checkCrc) {
  std::vector<ImageModule> list;
  for (const ChainedModule& cm : chain.inImageOrder()) {
    ImageModule m;
    m.index = int(list.size());
    m.run = cm.run;
    m.system = cm.run == ModuleRun::Main && cm.offset == chain.chainStart;
    m.offset = cm.offset;
    m.length = cm.span;
    m.method = printableText(cm.method, Blank::Marked);
    m.packedSize = cm.entry.packedSize;
    m.originalSize = cm.entry.originalSize;
    m.loadOffset = cm.entry.loadOffset;
    m.type = cm.type();
    m.name = printableName(cm.name);
    if (checkCrc) {
      const ModuleHealth health = moduleHealthOf(image, cm);
      m.crc = health.condition == ModuleCondition::Ok       ? ModuleCrc::Ok
              : health.condition == ModuleCondition::BadCrc ? ModuleCrc::Bad
                                                            : ModuleCrc::NotUnpacked;
      m.state = health.text;
    }
    list.push_back(std::move(m));
  }
  return list;
}

std::vector<ImageModule> listImageModules(ByteView image, const ImageState& state, bool checkCrc) {
  return listImageModules(image, state.moduleChain, checkCrc);
}

std::string loadAddressText(uint16_t segment, uint16_t offset) { return hex4(segment) + ":" + hex4(offset); }

const char* moduleCrcText(ModuleCrc crc) {
  // Whatever is neither Ok nor Bad prints as a failed unpack, so the text means something only for
  // a list made with checkCrc.
  switch (crc) {
    case ModuleCrc::Ok: return "ok";
    case ModuleCrc::Bad: return "bad";
    default: return "unpack-failed";
  }
}

const char* moduleRunText(ModuleRun run) { return run == ModuleRun::Low ? "low" : "main"; }

bool listIsSplit(const std::vector<ImageModule>& modules) {
  return std::any_of(modules.begin(), modules.end(), [](const ImageModule& m) { return m.run == ModuleRun::Low; });
}

std::string moduleListLine(const ImageModule& m, bool split) {
  char line[160];
  std::snprintf(line, sizeof line, "%-3d 0x%06X %-5s %8u %8u %s %-12s %s", m.index, unsigned(m.offset),
                m.method.c_str(), unsigned(m.packedSize), unsigned(m.originalSize),
                loadAddressText(m.type, m.loadOffset).c_str(), m.name.c_str(),
                m.state.empty() ? moduleCrcText(m.crc) : m.state.c_str());
  std::string text = line;
  if (split) text += std::string(" ") + moduleRunText(m.run);
  return text;
}

std::string moduleWhereText(const ImageModule& m) {
  char where[48];
  std::snprintf(where, sizeof where, " (type %04X) at 0x%X", unsigned(m.type), unsigned(m.offset));
  return m.name + where;
}

int findImageModule(const std::vector<ImageModule>& modules, const std::string& key, ModuleReason* refusal) {
  const bool digits = !key.empty() && key.size() <= 6 &&
                      std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(uint8_t(c)); });
  if (digits) {
    const int index = std::stoi(key);
    if (index < int(modules.size())) return index;
  }
  int found = -1;
  for (const ImageModule& m : modules) {
    if (m.name.size() != key.size() ||
        !std::equal(m.name.begin(), m.name.end(), key.begin(),
                    [](char a, char b) { return std::toupper(uint8_t(a)) == std::toupper(uint8_t(b)); }))
      continue;
    if (found >= 0) {
      if (refusal) *refusal = {ModuleRefusal::NameNotUnique, key};
      return -1;
    }
    found = m.index;
  }
  if (found < 0 && refusal) *refusal = {ModuleRefusal::NoModuleNamed, key};
  return found;
}

ModuleContent imageModuleContent(ByteView image, const ImageModule& m) {
  ModuleContent c;
  // The length comes from the header in this image, not from `m`, and is checked against the room
  // behind the offset before any byte is unpacked.
  const auto e = readChainEntry(image, m.offset);
  if (!e || e->length > image.size() - std::min<size_t>(m.offset, image.size())) {
    c.error = "the module lies outside the image";
    return c;
  }
  UnpackResult r = unpackModule(std::span<const uint8_t>(image.data() + m.offset, size_t(e->length)));
  // An executable whose CRC mismatch is expected is still handed out; other failures return the
  // reason and no data.
  if (!r.ok && !crcMismatchExpected(r)) {
    c.error = moduleFaultText(r, image.sub(m.offset, size_t(e->length)));
    return c;
  }
  c.ok = true;
  c.data = std::move(r.data);
  return c;
}

void beginModuleEdits(ImageState& state, ByteView loadedImage) {
  // Copies the loaded image only the first time; a later call must not wipe out edits already
  // made.
  if (state.editedImage.empty()) state.editedImage.assign(loadedImage.data(), loadedImage.data() + loadedImage.size());
}

ModuleEdit addImageModule(ImageState& s, const NewModule& m) {
  std::vector<ImageModule> modules;
  ModuleReason refusal;
  if (!editableChain(s, modules, &refusal)) return refused(refusal);
  uint16_t segment = 0, offset = 0;
  if (!parseLoadAddressStrict(m.loadAddress, segment, offset)) return refused(ModuleRefusal::LoadAddressForm);
  refusal = checkNewModule(s, modules, m, segment, offset, -1);
  if (refusal.code != ModuleRefusal::None) return refused(refusal);
  const bool split = s.moduleChain.split();
  if (m.run == ModuleRun::Low && !split) return refused(ModuleRefusal::NoLowRun);
  if (m.run == ModuleRun::Low && isExecutableModuleType(segment))
    return refused(ModuleRefusal::ExecutableInLowRun);
  std::vector<uint8_t> archive;
  if (!packNewModule(m, m.name, segment, offset, archive, &refusal)) return refused(refusal);
  if (m.run == ModuleRun::Low) return layDownLowRun(s, chainWith(s.editedImage, modules, ModuleRun::Low, -1, archive));
  // Without a run asked for, the low run takes what the chain has no room for.
  const ModuleEdit inMain = layDownChain(s, chainWith(s.editedImage, modules, ModuleRun::Main, -1, archive));
  if (inMain.ok || inMain.refusal.missingBytes == 0 || m.run == ModuleRun::Main || !split ||
      isExecutableModuleType(segment))
    return inMain;
  const ModuleEdit inLow = layDownLowRun(s, chainWith(s.editedImage, modules, ModuleRun::Low, -1, archive));
  return inLow.ok ? inLow : inMain;
}

ModuleEdit replaceImageModule(ImageState& s, int index, const NewModule& m) {
  std::vector<ImageModule> modules;
  ModuleReason refusal;
  if (!editableChain(s, modules, &refusal)) return refused(refusal);
  if (index < 0 || index >= int(modules.size())) return noModuleNumber(index);
  const ImageModule& old = modules[size_t(index)];
  refusal = ownedRefusal(old);
  if (refusal.code != ModuleRefusal::None) return refused(refusal);
  uint16_t segment = old.type, offset = old.loadOffset;
  if (!m.loadAddress.empty() && !parseLoadAddressStrict(m.loadAddress, segment, offset))
    return refused(ModuleRefusal::LoadAddressForm);
  if (isExecutableModuleType(old.type) && (segment != old.type || offset != old.loadOffset))
    return refused(bootBlockRefusal(old));
  const std::string name = m.name.empty() ? storedName(ByteView(s.editedImage), old.offset) : m.name;
  refusal = checkNewModule(s, modules, m, segment, offset, index);
  if (refusal.code != ModuleRefusal::None) return refused(refusal);
  std::vector<uint8_t> archive;
  if (!packNewModule(m, name, segment, offset, archive, &refusal)) return refused(refusal);
  return layDownRun(s, old.run, chainWith(s.editedImage, modules, old.run, index, archive));
}

ModuleEdit removeImageModule(ImageState& s, int index) {
  std::vector<ImageModule> modules;
  ModuleReason refusal;
  if (!editableChain(s, modules, &refusal)) return refused(refusal);
  if (index < 0 || index >= int(modules.size())) return noModuleNumber(index);
  const ImageModule& old = modules[size_t(index)];
  refusal = ownedRefusal(old);
  if (refusal.code == ModuleRefusal::None && isExecutableModuleType(old.type)) refusal = bootBlockRefusal(old);
  if (refusal.code != ModuleRefusal::None) return refused(refusal);
  return layDownRun(s, old.run, chainWith(s.editedImage, modules, old.run, index, {}));
}

ModuleRefusal loadAddressProblem(std::string_view text) {
  uint16_t segment = 0, offset = 0;
  return parseLoadAddressStrict(text, segment, offset) ? ModuleRefusal::None : ModuleRefusal::LoadAddressForm;
}
