#include "image/check.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "base/printable_text.h"
#include "image/boot_block.h"
#include "image/layout.h"
#include "image/module_check.h"
#include "image/modules.h"
#include "image/rebuild.h"
#include "image/validate.h"
#include "image/work_files.h"
#include "lzh/lzh.h"

namespace {

template <typename... Args>
std::string format(const char* text, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, text, args...);
  return buffer;
}

std::string hex(uint64_t v) { return format("0x%06llX", static_cast<unsigned long long>(v)); }

struct Checks {
  ImageCheck out;
  void add(CheckState state, std::string name, std::string details) {
    out.checks.push_back({state, std::move(name), printableText(details)});
  }
};

const char* ruleText(ChecksumRule rule) {
  switch (rule) {
    case ChecksumRule::Bs1Kind6: return "*BS1 kind 6: the end of its 64 KB";
    case ChecksumRule::Bs1Kind7: return "*BS1 kind 7: the end of its 4 KB";
    default: return "the 4 KB of *BBSS*";
  }
}

void checkModules(Checks& c, ByteView image, const ModuleChain& chain, const std::vector<ModuleHealth>& health) {
  // Numbered in image order, as the list numbers them: a split image's low
  // run first.
  const std::vector<ChainedModule> ordered = chain.inImageOrder();
  for (size_t i = 0; i < ordered.size(); ++i) {
    const ChainedModule& m = ordered[i];
    const ModuleHealth& h = health[i];
    std::string details = chainModuleWhere(m) + ": ";
    if (h.damaged())
      details += h.text;
    else
      details += "header sum ok, CRC ok";
    details += format(", %s, %u bytes packed, %u unpacked", printableText(m.method).c_str(),
                      unsigned(m.entry.packedSize), unsigned(m.entry.originalSize));
    c.add(h.damaged() ? CheckState::Damaged : CheckState::Ok, "module " + std::to_string(i), details);
  }
  // The module the walk stopped at.
  if (chain.status != ChainStatus::ModulePastEnd && chain.status != ChainStatus::NextModuleNotFound) return;
  const auto bad = readChainModule(image, chain.badModuleOffset);
  const std::string where = bad ? chainModuleWhere(*bad) : "the module at " + hex(chain.badModuleOffset);
  if (chain.status == ChainStatus::ModulePastEnd) {
    const bool listed = !chain.modules.empty() && chain.modules.back().offset == chain.badModuleOffset;
    c.add(CheckState::Damaged, "module " + std::to_string(ordered.size() - (listed ? 1 : 0)),
          where + ": does not decode (it runs past the end of the file)");
  } else {
    c.add(CheckState::Damaged, "chain", where + " does not end where the next module begins");
  }
}

void checkChecksum(Checks& c, ByteView image, int8_t sizeClass, const ModuleChain& chain) {
  const std::span<const uint8_t> bytes(image.data(), image.size());
  const ChecksumPlace place = imageChecksumPlaceOf(bytes, sizeClass, chain.chainStart);
  if (place.at < 0) {
    c.add(CheckState::Damaged, "checksum", "no place for it: the records that give it are missing");
    return;
  }
  const uint8_t sum = imageChecksumOf(bytes, chain.chainStart, place.at);
  const uint8_t stored = image.data()[place.at], next = image.data()[place.at + 1];
  std::string details = format("stored pair %02X %02X at %s, the rule gives %02X (the 8-bit sum from %s, placed by %s)",
                               unsigned(stored), unsigned(next), hex(uint64_t(place.at)).c_str(), unsigned(sum),
                               hex(chain.chainStart).c_str(), ruleText(place.rule));
  // Boards in the field store other values there and boot: no damage.
  if (stored != sum) details += "; a save writes the rule's value";
  c.add(stored == sum ? CheckState::Ok : CheckState::Warning, "checksum", details);
}

void checkBootArea(Checks& c, ByteView image, int8_t sizeClass, const ModuleChain& chain) {
  const std::span<const uint8_t> bytes(image.data(), image.size());
  const BbssRecord record = findBbssRecord(image, sizeClass);
  std::string bbss = record.offset >= 0 ? "record at " + hex(uint64_t(record.offset)) : "record found behind the chain";
  bbss += format(", boot block at %s, 0x%X bytes inside the image", hex(chain.bootBlockOffset).c_str(),
                 unsigned(chain.bootBlockLength));
  c.add(CheckState::Ok, "*BBSS*", bbss);

  const BootRecords boot = readBootRecords(bytes);
  if (chain.bootExtension) {
    const uint64_t end = uint64_t(chain.bootExtensionOffset) + boot.extensionLength;
    c.add(end <= image.size() ? CheckState::Ok : CheckState::Damaged, "boot extension",
          format("at %s, 0x%X bytes", hex(chain.bootExtensionOffset).c_str(), unsigned(boot.extensionLength)) +
              (end <= image.size() ? ", inside the image" : ", running past the end of the image"));
  } else if (chain.bootExtensionCovered) {
    c.add(CheckState::Ok, "boot extension",
          "none: the *BBSS* word names " + hex(chain.bootExtensionOffset) + ", inside the chain");
  } else {
    c.add(CheckState::Ok, "boot extension", "none");
  }
  for (const BootEntryRecord& r : readBootEntryRecords(bytes))
    c.add(r.fieldInside ? CheckState::Ok : CheckState::Damaged, std::string(r.marker),
          "at " + hex(r.at) + (r.fieldInside ? ", inside the image" : ", its field runs past the end of the image"));
  for (const FixupTable& t : readFixupTables(bytes)) {
    std::string details = "at " + hex(t.at) + (t.extension ? " (boot extension)" : " (boot block)");
    CheckState state = CheckState::Ok;
    if (!t.countsHold) {
      state = CheckState::Damaged;
      details += ": its check byte does not match its counts, or its entries run past the end of the image";
    } else if (!t.supported) {
      state = CheckState::Warning;
      details += format(": version %u format %u, which a save cannot patch", unsigned(t.version), unsigned(t.format));
    } else {
      details += format(", %zu entries inside the image", t.entries());
    }
    c.add(state, "FixupDescriptor", details);
  }
}

void checkRoom(Checks& c, ByteView image, int8_t sizeClass, const ModuleChain& chain) {
  const char* before = chain.bootExtension && chain.roomEnd == chain.bootExtensionOffset ? "the boot extension"
                       : chain.roomEnd == std::min<uint64_t>(chain.bootBlockOffset, image.size()) ? "the boot block"
                                                                                                   : "bytes that are not erased";
  c.add(CheckState::Ok, "chain end",
        "at " + hex(chain.end()) + ", " + bytesFreeText(chain, sizeClass) + " (room up to " + hex(chain.roomEnd) + ", " + before + ")");
  if (chain.split())
    c.add(CheckState::Ok, "low run end", "at " + hex(chain.lowRunEnd) + ", room up to " + hex(chain.lowRoomEnd));
  const std::string unused = unusedBytesText(chain);
  c.add(CheckState::Ok, "unused bytes", unused.empty() ? "none behind the chain" : unused);
}

}  // namespace

// ---- One module's state -------------------------------------------------

ModuleHealth moduleHealthOf(ByteView image, const ChainedModule& m) {
  ModuleHealth h;
  auto set = [&](ModuleCondition condition, std::string text) {
    h.condition = condition;
    h.text = std::move(text);
    return h;
  };
  if (!m.headerSumOk) return set(ModuleCondition::BadHeaderSum, "bad header sum");
  const size_t at = std::min<size_t>(m.offset, image.size());
  if (m.entry.length > image.size() - at)
    return set(ModuleCondition::DoesNotDecode, "does not decode (it runs past the end of the file)");
  const UnpackResult r = unpackModule(std::span(image.data() + at, size_t(m.entry.length)));
  if (r.ok || crcMismatchExpected(r)) return h;
  if (r.unknownMethod) return set(ModuleCondition::UnknownMethod, "unknown method " + printableText(m.method));
  if (r.crcError) return set(ModuleCondition::BadCrc, "bad CRC");
  return set(ModuleCondition::DoesNotDecode, "does not decode (" + printableText(r.error) + ")");
}

std::vector<ModuleHealth> moduleHealthOf(ByteView image, const ModuleChain& chain) {
  std::vector<ModuleHealth> all;
  for (const ChainedModule& m : chain.inImageOrder()) all.push_back(moduleHealthOf(image, m));
  return all;
}

std::string chainModuleWhere(const ChainedModule& m) {
  return printableText(m.name) + format(" (type %04X) at ", unsigned(m.type())) + hex(m.offset);
}

uint64_t bytesFreeForModules(const ModuleChain& chain, int8_t sizeClass) {
  if (chain.modules.empty()) return 0;
  const uint64_t from = uint64_t(chain.chainStart) + chain.systemModuleLength;
  const std::span<const ChainedModule> others(chain.modules.data() + 1, chain.modules.size() - 1);
  const uint64_t saved = std::max<uint64_t>(savedModulesLength(others, sizeClass, size_t(from)), chain.end() - from);
  const uint64_t used = from + saved + layout::kChainEndFFCount;
  return chain.roomEnd > used ? chain.roomEnd - used : 0;
}

std::string bytesFreeText(const ModuleChain& chain, int8_t sizeClass) {
  std::string text = std::to_string(bytesFreeForModules(chain, sizeClass)) + " bytes free for modules";
  // A split image has room in both runs: the erased flash behind the low run
  // up to the main chain is its own.
  if (chain.split() && chain.lowRoomEnd > chain.lowRunEnd)
    text += " in the main chain, " + std::to_string(chain.lowRoomEnd - chain.lowRunEnd) + " in the low run";
  else if (chain.split())
    text += " in the main chain, 0 in the low run";
  return text;
}

// ---- The check ----------------------------------------------------------

const char* checkStateText(CheckState state) {
  switch (state) {
    case CheckState::Warning: return "warning";
    case CheckState::Damaged: return "DAMAGED";
    default: return "ok";
  }
}

bool ImageCheck::damaged() const {
  return std::any_of(checks.begin(), checks.end(), [](const CheckLine& l) { return l.state == CheckState::Damaged; });
}

int ImageCheck::warnings() const {
  return int(std::count_if(checks.begin(), checks.end(), [](const CheckLine& l) { return l.state == CheckState::Warning; }));
}

ImageCheck checkImage(ByteView image) {
  int8_t sizeClass = layout::sizeClassOf(image.size());
  if (sizeClass == 0)
    for (const auto& s : layout::kSizes)
      if (s.fileSize > image.size()) {
        sizeClass = s.sizeClass;
        break;
      }
  return checkImage(image, sizeClass);
}

namespace {

// The size and, for a whole image, the version byte and the feature level;
// false when the bytes are of no image size at all.
bool checkSize(Checks& c, ByteView image, int8_t sizeClass) {
  const uint64_t classSize = uint64_t(uint8_t(sizeClass)) * layout::kSizeUnit;
  const bool whole = sizeClass > 0 && classSize == image.size();
  if (whole) {
    c.add(CheckState::Ok, "size", format("%zu bytes, ", image.size()) + std::string(layout::sizeTextOf(sizeClass)));
  } else if (sizeClass > 0 && classSize > image.size()) {
    c.add(CheckState::Damaged, "size",
          format("%zu bytes: cut short, read as the start of a %llu KB image (%llu bytes missing)", image.size(),
                 static_cast<unsigned long long>(classSize / 1024),
                 static_cast<unsigned long long>(classSize - image.size())));
  } else {
    c.add(CheckState::Damaged, "size", format("%zu bytes: not the size of an image (128 KB to 4 MB)", image.size()));
    return false;
  }

  if (whole) {
    const size_t at = image.size() - layout::kVersionByteFromEnd;
    const uint8_t version = image.data()[at];
    c.add(version == layout::kVersionByte ? CheckState::Ok : CheckState::Damaged, "version",
          format("0x%02X at ", unsigned(version)) + hex(at) + (version == layout::kVersionByte ? "" : ": not a 6.0 image"));
    switch (checkFeatureLevelOf(image)) {
      case FeatureLevel::Accepted:
        c.add(CheckState::Ok, "feature level", "*MRB* at " + hex(uint64_t(findFeatureMarker(image))));
        break;
      case FeatureLevel::RecordMissing:
        c.add(CheckState::Damaged, "feature level", "no *MRB* record");
        break;
      case FeatureLevel::Newer:
        c.add(CheckState::Warning, "feature level", "*MRB* at " + hex(uint64_t(findFeatureMarker(image))) +
                                                        ": a newer level than the editor takes");
        break;
    }
  }

  return true;
}

// The layout, the modules and, where the chain was followed, the checksum,
// the boot area and the room.
void checkChain(Checks& c, ByteView image, int8_t sizeClass, const ModuleChain& chain,
                const std::vector<ModuleHealth>& health) {
  const bool whole = sizeClass > 0 && uint64_t(uint8_t(sizeClass)) * layout::kSizeUnit == image.size();
  if (chain.modules.empty()) {
    c.add(CheckState::Damaged, "layout", "no system module header on a 64 KB boundary");
    return;
  }
  std::string layoutText = "chain at " + hex(chain.chainStart) + format(", system module 0x%X bytes, %zu modules",
                                                                          unsigned(chain.systemModuleLength),
                                                                          chain.modules.size());
  if (chain.status == ChainStatus::Measured)
    layoutText += ", boot block at " + hex(chain.bootBlockOffset);
  c.add(CheckState::Ok, "layout", layoutText);
  checkModules(c, image, chain, health);
  if (chain.status == ChainStatus::ModulePastEnd || chain.status == ChainStatus::NextModuleNotFound) return;
  if (!whole || chain.status == ChainStatus::BootBlockNotFound) {
    c.add(CheckState::Damaged, "*BBSS*", whole ? "no boot block record behind the chain" : "the boot area is cut off");
    return;
  }
  checkChecksum(c, image, sizeClass, chain);
  checkBootArea(c, image, sizeClass, chain);
  checkRoom(c, image, sizeClass, chain);
}

}  // namespace

ImageCheck checkImage(ByteView image, int8_t sizeClass) {
  Checks c;
  if (!checkSize(c, image, sizeClass)) return c.out;
  const ModuleChain chain = readModuleChain(image, sizeClass);
  checkChain(c, image, sizeClass, chain, moduleHealthOf(image, chain));
  return c.out;
}

ImageCheck checkImage(ByteView image, int8_t sizeClass, const ModuleChain& chain,
                      const std::vector<ModuleHealth>& health) {
  Checks c;
  if (checkSize(c, image, sizeClass)) checkChain(c, image, sizeClass, chain, health);
  return c.out;
}

std::string checkLineText(const CheckLine& line) {
  return format("%-8s ", checkStateText(line.state)) + line.name + ": " + line.details;
}

std::string checkVerdictText(const ImageCheck& check) {
  const int damaged = int(std::count_if(check.checks.begin(), check.checks.end(),
                                        [](const CheckLine& l) { return l.state == CheckState::Damaged; }));
  if (damaged > 0) return format("DAMAGED (%d %s)", damaged, damaged == 1 ? "check" : "checks");
  const int warnings = check.warnings();
  if (warnings == 0) return "sound";
  return format("sound, %d %s", warnings, warnings == 1 ? "warning" : "warnings");
}

std::string imageCheckText(const ImageCheck& check, const std::string& imageName) {
  std::string text;
  for (const CheckLine& l : check.checks) text += checkLineText(l) + "\n";
  return text + printableText(imageName) + ": " + checkVerdictText(check) + "\n";
}

std::string savedImageText(ByteView written, const std::string& imageName, const std::string& savedAs) {
  const ImageCheck check = checkImage(written);
  size_t modules = 0;
  std::string checksum = "no checksum";
  for (const CheckLine& l : check.checks) {
    if (l.name.rfind("module ", 0) == 0) ++modules;
    if (l.name == "checksum") checksum = l.state == CheckState::Ok ? "checksum ok" : "checksum off the rule";
  }
  std::string text = printableText(imageName) + " saved";
  if (!savedAs.empty()) text += " as " + printableText(savedAs);
  text += " (" + std::to_string(modules) + (modules == 1 ? " module, " : " modules, ") + checksum;
  if (check.damaged()) text += "; the check finds damage: " + checkVerdictText(check);
  text += ")";
  if (savedAs.empty()) text += "; the image before the save is in " + std::string(workfile::kBackup);
  return text;
}
