#include "image/report.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/printable_text.h"
#include "base/version.h"
#include "image/bios_options.h"
#include "image/chain.h"
#include "image/check.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_check.h"
#include "image/module_types.h"
#include "image/modules.h"
#include "image/opened_image.h"
#include "image/rebuild.h"
#include "image/setup_model.h"
#include "image/validate.h"
#include "lzh/lzh.h"

#include <nlohmann/json.hpp>

namespace {

// The longest text taken from a fixed place; the message holds at most 79.
constexpr size_t kMaxFixedText = 255;
// Value names read per item, and bytes of its table.
constexpr int kMaxValueNames = 256;
// Bounds the scan in valueNames for a table in which neither a zero byte nor enough name ends turn
// up.
constexpr int kMaxValueTableBytes = 4096;

struct Report {
  std::string text;
  std::vector<ReportSection> sections;

  // A section's title line; the lines up to the next title are its own.
  void title(std::string_view s) {
    sections.push_back({std::string(s), {}});
    text += s;
    text += '\n';
  }
  void line(std::string_view s = {}) {
    text += s;
    text += '\n';
    if (sections.empty() || s.empty()) return;
    while (!s.empty() && s.front() == ' ' && s.size() > 1 && s[1] == ' ') s.remove_prefix(2);
    sections.back().lines.emplace_back(s);
  }
  template <typename... Args>
  void linef(const char* format, Args... args) {
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return line();
    std::string buffer(size_t(n) + 1, '\0');
    std::snprintf(buffer.data(), buffer.size(), format, args...);
    buffer.resize(size_t(n));
    line(buffer);
  }
};

// Bytes of an image text as plain ASCII: a printable byte as it is, a
// backslash doubled, any other byte as \xNN.
std::string plain(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    // Where char is signed, a byte such as 0xB0 would be negative and print as FFFFFFB0, so it is
    // made unsigned before the tests and the formatting.
    const uint8_t c = uint8_t(ch);
    // Doubling the backslash keeps the output unambiguous: a newline byte gives \x0A, while the
    // four characters \x0A standing in the image give \\x0A.
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c <= 0x7E) {
      out += ch;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      out += hex;
    }
  }
  return out;
}

std::string rightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void reportImageFacts(Report& r, ByteView image, const ImageState& state) {
  r.title("Image");
  r.linef("  Size: %zu bytes (%s)", image.size(), std::string(layout::sizeTextOf(state.sizeClass)).c_str());
  r.linef("  Version byte: 0x%02X", unsigned(image.data()[image.size() - layout::kVersionByteFromEnd]));
  const long mrb = findFeatureMarker(image);  // there: the load accepted the image
  const auto level = mrb < 0 ? std::nullopt : image.u8(size_t(mrb) + layout::kMrbMarker.size());
  if (level) r.linef("  Feature level: %u", unsigned(*level));
  else r.line("  Feature level: none (the file ends behind the marker)");
  r.linef("  Chain start: 0x%06X", unsigned(state.moduleChain.chainStart));
  r.linef("  System module length: 0x%X", unsigned(state.moduleChain.systemModuleLength));
  r.linef("  Other modules length: 0x%X", unsigned(state.moduleChain.otherModulesLength));
  r.linef("  Boot block: 0x%06X, 0x%X bytes", unsigned(state.moduleChain.bootBlockOffset), unsigned(state.moduleChain.bootBlockLength));
}

void reportInformation(Report& r, ImageState& state, SetupModel& model) {
  const ByteView segment(state.systemSegment);
  auto text = [&](uint16_t at) { return plain(segment.cstr(at, kMaxFixedText)); };
  r.linef("  BIOS Version: %s", text(layout::kBiosVersionText).c_str());
  r.linef("  BIOS Info: %s", text(layout::kDateText).c_str());
  r.linef("  BIOS Message: %s", text(layout::kMessageText).c_str());
  r.linef("  BIOS ID: %s", text(layout::kBiosIdText).c_str());
  r.linef("  Item Amount: %d", state.entryCount);
  model.markGroupsUsed();
  std::string used;
  for (int g = 1; g <= state.groupLimit && g < kMaxGroupNumbers; ++g) {
    if (state.groupUsed[size_t(g)] != 1) continue;
    char number[8];
    std::snprintf(number, sizeof number, used.empty() ? "%02d" : " %02d", g);
    used += number;
  }
  r.linef("  Group Used: %s", used.empty() ? "none" : used.c_str());
  r.linef("  Group numbers: 1 to %u (%s groups)", unsigned(state.groupLimit), state.wideGroups ? "wide" : "narrow");
  r.linef("  Setup level: 0x%02X", unsigned(state.setupLevel));
}

// Every module with its state ("ok", "bad CRC", ...), in image order (on a
// split image the low run first, each run under a line that names it), the
// room left and the unused bytes behind the chain.
void reportModules(Report& r, const ModuleChain& chain, int8_t sizeClass, const std::vector<ModuleHealth>& health) {
  r.title("Modules");
  r.line("  offset    method  packed    original  load       name          state");
  const std::vector<ChainedModule> ordered = chain.inImageOrder();
  std::optional<ModuleRun> run;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const ChainedModule& m = ordered[i];
    if (chain.split() && run != m.run) {
      run = m.run;
      if (m.run == ModuleRun::Low) r.linef("  low run at 0x0, %zu modules", chain.lowRun.size());
      else r.linef("  main chain at 0x%X, %zu modules", unsigned(chain.chainStart), chain.modules.size());
    }
    r.linef("  0x%06X  %s   %-8u  %-8u  %04X:%04X  %-12s  %s", unsigned(m.offset), plain(m.method).c_str(),
            unsigned(m.entry.packedSize), unsigned(m.entry.originalSize), unsigned(m.type()),
            unsigned(m.entry.loadOffset), printableName(m.name).c_str(), health[i].text.c_str());
  }
  r.linef("  %zu modules", ordered.size());
  if (chain.status == ChainStatus::Measured) r.linef("  %s", bytesFreeText(chain, sizeClass).c_str());
  const std::string unused = unusedBytesText(chain);
  if (!unused.empty()) r.linef("  %s", unused.c_str());
}

// The checks beyond the modules' own (which the module list shows).
void reportCheck(Report& r, const ImageCheck& check) {
  r.title("Check");
  for (const CheckLine& l : check.checks)
    if (l.name.rfind("module ", 0) != 0) r.linef("  %s", checkLineText(l).c_str());
  r.linef("  Verdict: %s", checkVerdictText(check).c_str());
}

// Why a section is not shown: the first damaged module of the types it
// depends on, or the load's refusal.
std::string notShownReason(const ModuleChain& chain, const std::vector<ModuleHealth>& health,
                           std::initializer_list<uint16_t> types, const std::string& refusal) {
  const std::vector<ChainedModule> ordered = chain.inImageOrder();
  for (size_t i = 0; i < ordered.size(); ++i)
    if (health[i].damaged() && std::find(types.begin(), types.end(), ordered[i].type()) != types.end())
      return "  not shown: " + plain(chainModuleWhere(ordered[i])) + " is damaged (" + health[i].text + ")";
  if (!refusal.empty()) return "  not shown: " + refusal;
  return {};
}

// What the modules with a content reader hold, in words (microcode updates,
// option ROMs, ACPI tables), each module's lines under its name.
void reportModuleContents(Report& r, ByteView image, const ImageState& state) {
  bool any = false;
  for (const ImageModule& m : listImageModules(image, state, false)) {
    const ModuleContentKind kind = moduleTypeInfo(m.type).kind;
    if (kind != ModuleContentKind::Microcode && kind != ModuleContentKind::OptionRom &&
        kind != ModuleContentKind::Acpi)
      continue;
    if (!any) r.title("Module contents");
    any = true;
    r.linef("  %s (type %04X): %s", plain(m.name).c_str(), unsigned(m.type), moduleTypeText(m.type).c_str());
    const ModuleContent content = imageModuleContent(image, m);
    if (!content.ok) {
      r.linef("    can't be unpacked: %s", plain(content.error).c_str());
      continue;
    }
    for (const std::string& line : describeModuleContent(m.type, ByteView(content.data)))
      r.linef("    %s", plain(line).c_str());
  }
}

// The value names of an item with a value list: "name|name|~name", a name
// shown but not selectable marked with "~".
std::string valueNames(SetupModel& model, int slot) {
  // A name's end mark follows it and also tells its kind: the bytes "Off" 1 "On" 2 give "Off|~On".
  // Characters behind the last end mark are dropped.
  std::string out, name;
  int names = 0;
  bool selectable = true;
  auto finish = [&] {
    if (names > 0) out += '|';
    if (!selectable) out += '~';
    out += plain(name);
    name.clear();
    ++names;
  };
  // Values count from 0, so a maximum of 2 asks for three names.
  const int wanted = std::min<int>(model.valueMax(slot) + 1, kMaxValueNames);
  for (int k = 0; k < kMaxValueTableBytes && names < wanted; ++k) {
    const uint8_t code = model.valueNameByte(slot, k);
    if (code == 0) break;  // no list, or its buffer ends
    if (code == 1 || code == 2) {
      selectable = code == 1;
      finish();
      continue;
    }
    name += char(code);
  }
  return out;
}

void reportEntry(Report& r, SetupModel& model, const GridCell& cell, int column) {
  const int slot = cell.entry;
  // Indents by tree depth: column 0 gets two blanks, column 3 gets eight.
  std::string line(size_t(2 + 2 * column), ' ');
  line += plain(model.entryNameText(slot));
  const uint8_t owned = model.ownedGroup(slot);
  // A menu entry ends here, with no record offset, status or defaults.
  if (model.isMainMenuEntry(slot)) {
    line += "  [menu]";
    if (owned != 0) line += "  group " + std::to_string(owned);
    r.line(line);
    return;
  }
  char record[16];
  std::snprintf(record, sizeof record, "  @%04X", unsigned(model.entries[size_t(slot)].recordOffset));
  line += record;
  line += cell.status == kCellDisabled ? "  disabled" : cell.status == kCellShowOnly ? "  show only" : "  normal";
  const uint16_t flags = model.entryFlags(slot);
  if (flags & kItemGap) line += "  gap";
  if (owned != 0) line += "  group " + std::to_string(owned);
  if (flags & kItemNumeric)
    line += "  numeric " + std::to_string(model.valueMin(slot)) + ".." + std::to_string(model.valueMax(slot));
  line += "  bios=" + std::to_string(model.biosDefaultValue(slot));
  line += " setup=" + std::to_string(model.setupDefaultValue(slot));
  const std::string values = valueNames(model, slot);
  if (!values.empty()) line += "  values=" + values;
  // Blanks at the end of the last value name would otherwise end the line; the indent in front
  // stays.
  r.line(rightTrimmed(line));
}

void reportSetupTree(Report& r, ImageState& state, SetupModel& model) {
  r.linef("  %d entries, %d rows, %u levels", state.entryCount - 1, state.rowCount, unsigned(state.levelCount));
  for (int row = 0; row < state.rowCount && row < kTreeRows; ++row)
    for (int column = 0; column < kTreeColumns; ++column) {
      const GridCell& cell = model.grid.at(row, column);
      if (cell.entry != 0 && cell.entry < state.entryCount) reportEntry(r, model, cell, column);
    }
}

void reportOptions(Report& r, const ImageState& state) {
  const ByteView segment(state.systemSegment);
  for (const BiosOptionField& field : kBiosOptionFields) {
    if (field.dateOption) continue;  // the date is part of the BIOS information
    std::string value = field.show == OptionShow::Password
                            ? std::string(biosOptionValue(field, segment) ? "set" : "not set")
                            : rightTrimmed(biosOptionText(field, segment));
    if (field.show == OptionShow::Text || field.show == OptionShow::Revision) value = "\"" + plain(value) + "\"";
    r.linef("  %s: %s", std::string(biosOptionName(field)).c_str(), value.c_str());
  }
}


}  // namespace

ImageReport reportImage(ByteView image, LoadRefusalWords words) {
  return reportImage(HeldBytes(std::vector<uint8_t>(image.data(), image.data() + image.size())), words);
}

// The held bytes (a mapping, say) are read where they are: the report copies
// nothing of the image.
ImageReport reportImage(const HeldBytes& held, LoadRefusalWords words) {
  const ByteView image(held.data(), held.size());
  ImageReport out;
  // The date text as the image holds it, for the settings.
  OpenOptions options;
  options.dateOption = true;
  OpenedImage opened = openImage(held, std::string(), options);
  ImageState& state = opened.state;
  SetupModel& model = opened.model;
  const LoadOutcome& loaded = opened.outcome;
  if (loaded.refusal == LoadRefusal::UnsupportedSize) {
    out.refusal.refusal = LoadRefusal::UnsupportedSize;
    return out;
  }
  // A module that does not decode is shown with the rest of the chain.
  const bool moduleRefused = loaded.refusal == LoadRefusal::ModuleDecodeFailed ||
                             loaded.refusal == LoadRefusal::UnknownModuleMethod ||
                             loaded.refusal == LoadRefusal::SystemModuleUnusable;
  if (loaded.refusal != LoadRefusal::None && !(moduleRefused && loaded.chainMeasured)) {
    out.refusal = loaded;
    return out;
  }
  const std::string refusal = moduleRefused ? words(loaded) : std::string();
  const ModuleChain& chain = state.moduleChain;
  const std::vector<ModuleHealth> health = moduleHealthOf(image, chain);
  const ImageCheck check = checkImage(image, state.sizeClass, chain, health);

  Report r;
  r.linef("%s image report", kProgramName);
  r.line();
  reportImageFacts(r, image, state);
  r.line();
  r.title("BIOS information");
  const std::string systemGone = notShownReason(chain, health, {layout::kTypeSystem}, refusal);
  if (systemGone.empty()) reportInformation(r, state, model);
  else r.line(systemGone);
  r.line();
  reportModules(r, chain, state.sizeClass, health);
  reportModuleContents(r, image, state);
  r.line();
  reportCheck(r, check);
  r.line();
  r.title("Setup tree");
  const std::string setupGone = notShownReason(
      chain, health, {layout::kTypeSystem, layout::kTypeStrings, layout::kTypeItems, layout::kTypeGroups}, refusal);
  if (setupGone.empty()) reportSetupTree(r, state, model);
  else r.line(setupGone);
  r.line();
  r.title("BIOS options");
  if (systemGone.empty()) reportOptions(r, state);
  else r.line(systemGone);
  out.ok = true;
  out.damaged = check.damaged() || moduleRefused;
  out.text = std::move(r.text);
  out.size = image.size();
  out.checksumPlace = imageChecksumPlace(held.bytes(), state.sizeClass, state.moduleChain.chainStart);
  out.sections = std::move(r.sections);
  out.modules = moduleFacts(state);
  // The list and the states are both in image order.
  for (const ModuleHealth& h : health) out.moduleStates.push_back(h.text);
  if (!moduleRefused) out.settings = readSettings({state, model}, false);
  for (Setting& m : moduleSettings(out.modules)) out.settings.push_back(std::move(m));
  return out;
}

std::string reportJson(const ImageReport& report, LoadRefusalWords words) {
  using nlohmann::ordered_json;
  ordered_json doc;
  doc["program"] = kProgramName;
  doc["ok"] = report.ok;
  if (!report.ok) {
    doc["refusal"] = words(report.refusal);
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
  }
  doc["damaged"] = report.damaged;
  doc["size"] = report.size;
  ordered_json sections = ordered_json::object();
  for (const ReportSection& s : report.sections) sections[s.title] = s.lines;
  doc["sections"] = sections;
  ordered_json modules = ordered_json::array();
  for (size_t i = 0; i < report.modules.size(); ++i) {
    const ModuleFact& m = report.modules[i];
    modules.push_back({{"index", m.index},
                       {"key", m.id},
                       {"run", moduleRunText(m.run)},
                       {"offset", m.offset},
                       {"length", m.length},
                       {"method", m.method},
                       {"type", m.type},
                       {"load", loadAddressText(m.type, m.loadOffset)},
                       {"name", m.name},
                       {"hash", moduleHashText(m)},
                       {"state", i < report.moduleStates.size() ? report.moduleStates[i] : std::string()}});
  }
  doc["modules"] = modules;
  ordered_json settings = ordered_json::object();
  for (const Setting& s : report.settings) settings[s.key] = s.value;
  doc["settings"] = settings;
  // Image texts may hold any byte: one that is not UTF-8 becomes U+FFFD.
  return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
