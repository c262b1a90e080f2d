// The module chain of a synthetic image: every module packed with the
// project's own module writer, the system module's packed length tuned to
// the wanted side of 64 KB, and the chain laid down from its start.
#include <algorithm>

#include "builder_internal.h"
#include "file_bytes.h"
#include "base/byte_view.h"
#include "image/layout.h"
#include "image/module_types.h"
#include "lzh/lzh.h"
#include "pe_writer.h"

namespace imagebuild {

bool pack(const std::vector<uint8_t>& content, uint16_t type, uint16_t loadOffset, const std::string& name,
          bool storeOnly, std::vector<uint8_t>& archive, std::string& error) {
  PackOptions o;
  o.name = name;
  // The header's type and load offset are handed over as text: type 0x4029 with offset 0 becomes
  // "4029:0000".
  o.loadAddressText = hex4(type) + ":" + hex4(loadOffset);
  o.storeOnly = storeOnly;
  std::string err;
  if (!packModule(content, o, archive, &err)) {
    error = "packing " + name + ": " + err;
    return false;
  }
  return true;
}

// Reads the numbers back from the packed header instead of taking them from the caller, so the
// facts describe the bytes that go into the image. A field beyond the archive's end reads as 0,
// the method digit as '5'.
ModuleFacts moduleFacts(const std::vector<uint8_t>& archive, uint32_t offset, const std::vector<uint8_t>& content,
                        const std::string& name) {
  ModuleFacts m;
  const ByteView v(archive);
  m.offset = offset;
  m.headerSize = v.u8or(layout::kHdrSize, 0);
  m.packedSize = v.u32le(layout::kHdrPacked).value_or(0);
  m.originalSize = v.u32le(layout::kHdrOriginal).value_or(0);
  m.loadOffset = v.u16or(layout::kHdrLoadOffset, 0);
  m.type = v.u16or(layout::kHdrType, 0);
  m.method = char(v.u8or(layout::kHdrMethodDigit, '5'));
  m.length = uint32_t(archive.size());  // h + c + 3
  m.name = name;
  m.content = content;
  return m;
}

namespace {

// The system module, its packed length tuned to the wanted side of 64 KB.
bool packSystemModule(const ImageSpec& recipe, const std::vector<uint8_t>& seg, const std::string& sysName,
                      Content& c, std::vector<uint8_t>& sysArchive, ImageFacts& f) {
  uint32_t randomBytes = recipe.smallSystemModule ? 0x6000 : 0xE000;
  for (int round = 0;; ++round) {
    c.systemModule = systemModuleContent(seg, randomBytes, recipe.seed, recipe.fieldLikeSystemModule);
    if (!pack(c.systemModule, layout::kTypeSystem, 0, sysName, recipe.storeOnly, sysArchive, f.error)) return false;
    const uint32_t len = uint32_t(sysArchive.size()) + 1;  // h + c + 4
    if (recipe.storeOnly || round == 8) break;
    if (!recipe.smallSystemModule && len < 0x10000)
      randomBytes += 0x10000 - len + 0x40;
    else if (recipe.smallSystemModule && len >= 0xF000)
      randomBytes -= std::min<uint32_t>(randomBytes, len - 0xE000);
    else
      break;
  }
  f.systemModule = c.systemModule;
  return true;
}

struct Planned {
  std::vector<uint8_t> content;
  uint16_t type, loadOffset;
  std::string name;
};

// A carried module of the recipe; without content of its own some
// pseudo-random bytes and its name.
Planned plannedOf(const ExtraModuleSpec& e, Rng& rng) {
  std::vector<uint8_t> content = e.content;
  if (content.empty()) {
    content.assign(0x800, 0);
    Writer w{content};
    w.random(0, 0x400, rng);
    w.text(0x400, e.name);
  }
  return {content, e.type, e.loadOffset, e.name};
}

// The modules behind the system module, in chain order.
bool planOtherModules(const ImageSpec& recipe, Rng& rng, const Content& c, std::vector<Planned>& planned,
                      ImageFacts& f) {
  const auto [others, withStrings, withItems, withGroups, withPe] = moduleSwitches(recipe);
  if (withStrings) planned.push_back({c.stringStore, layout::kTypeStrings, 0, "MLSTR.BIN"});
  if (withItems) planned.push_back({c.itemStore, layout::kTypeItems, 0, "SETUPITM.BIN"});
  if (withGroups) planned.push_back({c.groupModule, layout::kTypeGroups, 0, "XGRP.BIN"});
  if (others)
    for (const ExtraModuleSpec& e : recipe.extraModules) planned.push_back(plannedOf(e, rng));
  if (withPe) {
    static const char* peNames[4] = {"MEMINIT.EXE", "HTINIT.EXE", "FIXUP1.EXE", "FIXUP2.EXE"};
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> pe;
      if (!recipe.peFiles[size_t(i)].empty()) {
        pe = readFileBytes(recipe.peFiles[size_t(i)]);
        if (pe.empty()) return fail(f, "cannot read PE file " + recipe.peFiles[size_t(i)]);
      } else {
        PeFileSpec ps;
        ps.seed = recipe.seed + uint32_t(i);
        ps.tag = peNames[i];
        pe = writePeFile(ps).bytes;
      }
      f.peImages[size_t(i)] = pe;
      planned.push_back({pe, layout::kTypesPe[size_t(i)], 0, peNames[i]});
    }
  }
  return true;
}

// Where the chain starts: the recipe's place, else the default of the size class.
int64_t chainStartOf(const ImageSpec& recipe, int cls) {
  const uint32_t S = recipe.fileSize;
  int64_t chainStart = recipe.chainStart;
  // Any negative value selects the default, not just -1.
  if (chainStart < 0) {
    if (cls == 1)
      chainStart = 0;
    else if (cls == 2)
      chainStart = recipe.bbssFlag ? 0 : 0x20000;
    else if (S >= 0x100000)
      chainStart = S - 0x80000;
    else
      chainStart = 0;
  }
  return chainStart;
}

}  // namespace

bool layModuleChain(const ImageSpec& recipe, int cls, Rng& rng, const std::vector<uint8_t>& seg, Content& c,
                    Writer& img, ImageFacts& f) {
  std::vector<uint8_t>& image = img.b;
  const uint32_t S = recipe.fileSize;
  const std::string sysName = recipe.systemModuleName.empty() ? "TEST.BIN" : recipe.systemModuleName;
  std::vector<uint8_t> sysArchive;
  if (!packSystemModule(recipe, seg, sysName, c, sysArchive, f)) return false;
  std::vector<Planned> planned;
  if (!planOtherModules(recipe, rng, c, planned, f)) return false;
  // The split layout's run at offset 0: the setup modules named for it, then
  // its own modules.
  std::vector<Planned> low;
  for (uint16_t t : recipe.setupModulesInLowRun) {
    const auto it = std::find_if(planned.begin(), planned.end(), [&](const Planned& p) { return p.type == t; });
    if (it == planned.end()) return fail(f, "no setup module " + hex4(t) + " for the low run");
    low.push_back(*it);
    planned.erase(it);
  }
  for (const ExtraModuleSpec& e : recipe.lowRunModules) low.push_back(plannedOf(e, rng));
  const int64_t chainStart = chainStartOf(recipe, cls);
  if (uint64_t(chainStart) >= S) return fail(f, "chain start beyond the file");
  f.chainStart = uint32_t(chainStart);
  for (const Planned& p : low) {
    std::vector<uint8_t> a;
    if (!pack(p.content, p.type, p.loadOffset, p.name, recipe.storeOnly, a, f.error)) return false;
    if (a.size() + layout::kChainEndFFCount > f.chainStart - f.lowRunEnd) return fail(f, "low run does not fit");
    img.bytes(f.lowRunEnd, a);
    f.lowRunModules.push_back(moduleFacts(a, f.lowRunEnd, p.content, p.name));
    f.lowRunEnd += uint32_t(a.size());
  }

  // ---- System module area: the archive, 0xFF up to 0xFFFF bytes when it is
  // shorter, then the 8-bit sum of those bytes.
  uint32_t pos = f.chainStart;
  const uint32_t sysBytes = std::max<uint32_t>(uint32_t(sysArchive.size()), 0xFFFF);
  if (sysBytes + 1 > S - pos) return fail(f, "system module does not fit");
  img.bytes(pos, sysArchive);
  f.systemSumOffset = pos + sysBytes;
  img.u8(f.systemSumOffset, sum8(image, pos, pos + sysBytes));
  {
    ModuleFacts m = moduleFacts(sysArchive, pos, c.systemModule, sysName);
    m.length = m.headerSize + m.packedSize + 4;
    f.modules.push_back(m);
    f.systemModuleLength = std::max<uint32_t>(m.length, layout::kMinSystemModuleLength);
  }
  pos = f.chainStart + f.systemModuleLength;
  bool lastWithoutEndByte = false;
  for (const Planned& p : planned) {
    std::vector<uint8_t> a;
    if (!pack(p.content, p.type, p.loadOffset, p.name, recipe.storeOnly, a, f.error)) return false;
    lastWithoutEndByte = recipe.peModulesWithoutEndByte && isExecutableModuleType(p.type);
    if (lastWithoutEndByte) a.pop_back();
    if (a.size() > S - pos) return fail(f, "modules do not fit");
    img.bytes(pos, a);
    f.modules.push_back(moduleFacts(a, pos, p.content, p.name));
    pos += uint32_t(a.size());
    f.otherModulesLength += uint32_t(a.size());
  }
  // The length walk counts h + c + 3 for the last module, end byte or not.
  if (lastWithoutEndByte) ++f.otherModulesLength;
  f.chainEnd = f.systemModuleLength + f.otherModulesLength;
  f.unusedTailOffset = f.chainStart + f.chainEnd;
  if (recipe.unusedTail.size() > S - f.unusedTailOffset) return fail(f, "unused tail does not fit");
  img.bytes(f.unusedTailOffset, recipe.unusedTail);
  return true;
}

}  // namespace imagebuild
