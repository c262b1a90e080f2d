#include "image/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "base/command_line.h"
#include "base/file_checks.h"
#include "base/file_io.h"
#include "image/bios_options.h"
#include "image/contents/acpi.h"
#include "image/contents/microcode.h"
#include "image/layout.h"
#include "image/module_types.h"
#include "image/modules.h"
#include "image/segment_tables.h"
#include "image/setup_edits.h"

namespace {

using Writer = std::function<SettingOutcome(std::string_view value)>;

struct Entry {
  Setting setting;
  Writer write;  // empty: read only
};

SettingOutcome problem(SettingProblem p, std::string detail = {}) {
  SettingOutcome o;
  o.problem = p;
  o.detail = std::move(detail);
  return o;
}
SettingOutcome done(bool changed) {
  SettingOutcome o;
  o.changed = changed;
  return o;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return std::string(s);
}
std::string rightTrimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A whole decimal number within [low, high].
std::optional<unsigned long> decimal(std::string_view text, unsigned long low, unsigned long high) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + unsigned(c - '0');
  }
  if (v < low || v > high) return std::nullopt;
  return v;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexText(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The value as a text: quoted, or bare when it was written without quotes.
bool textValue(std::string_view value, std::string& out) {
  if (!value.empty() && value.front() == '"') return unquotedSettingText(value, out);
  out = std::string(value);
  return true;
}

// ---- The system segment ---------------------------------------------------------------------

void addMessageAndDate(std::vector<Entry>& out, ImageState& state) {
  out.push_back({{"message", quotedSettingText(state.messageText), false, {}, {}}, [&state](std::string_view value) {
                   std::string text;
                   if (!textValue(value, text)) return problem(SettingProblem::BadValue, "a text in double quotes");
                   if (text.size() > size_t(layout::kMessageMaxLength))
                     return problem(SettingProblem::TooLong, std::to_string(layout::kMessageMaxLength));
                   if (text.find('\0') != std::string::npos)
                     return problem(SettingProblem::BadValue, "a text without zero bytes");
                   if (text == state.messageText) return done(false);
                   state.messageText = text;
                   state.modified = true;
                   return done(true);
                 }});
  out.push_back({{"date", quotedSettingText(state.updateString), false, {}, {}}, [&state](std::string_view value) {
                   std::string text;
                   if (!textValue(value, text)) return problem(SettingProblem::BadValue, "a text in double quotes");
                   if (text.size() > size_t(layout::kDateTextLength))
                     return problem(SettingProblem::TooLong, std::to_string(layout::kDateTextLength));
                   if (text == state.updateString) return done(false);
                   state.updateString = text;
                   state.modified = true;
                   return done(true);
                 }});
}

// The options form: each field as the form shows it, written by the form's
// own writer with only that field changed.
void addOptions(std::vector<Entry>& out, ImageState& state) {
  const ByteView segment = systemSegmentView(state);
  if (segment.size() < layout::kSystemSegmentSize) return;
  for (int f = 0; f < kOptionCount; ++f) {
    const BiosOptionField& field = kBiosOptionFields[size_t(f)];
    if (field.dateOption) continue;  // the date text is its own key
    const std::string key = "option[\"" + std::string(biosOptionName(field)) + "\"]";
    std::string shown;
    switch (field.show) {
      case OptionShow::Password: shown = biosOptionValue(field, segment) ? "set" : "not set"; break;
      case OptionShow::Flag: shown = rightTrimmed(biosOptionText(field, segment)); break;
      case OptionShow::Revision:
      case OptionShow::Text: {
        const size_t at = biosOptionPlace(field, segment);
        std::string raw;
        for (size_t i = 0; i < field.width; ++i) raw += char(segment.u8or(at + i, 0));
        shown = quotedSettingText(raw);
        break;
      }
      default: shown = std::to_string(biosOptionValue(field, segment)); break;
    }
    out.push_back({{key, shown, false, {}, {}}, [&state, f, shown](std::string_view value) {
                     const BiosOptionField& field = kBiosOptionFields[size_t(f)];
                     if (value == shown) return done(false);
                     std::span<uint8_t> seg = systemSegmentBytes(state);
                     const ByteView view(seg.data(), seg.size());
                     BiosOptionEdits edits;
                     for (int g = 0; g < kOptionCount; ++g)
                       if (!kBiosOptionFields[size_t(g)].dateOption && g != kOptionRevision)
                         edits.value[size_t(g)] = edits.loaded[size_t(g)] =
                             biosOptionValue(kBiosOptionFields[size_t(g)], view);
                     const size_t revisionAt = biosOptionPlace(kBiosOptionFields[kOptionRevision], view);
                     edits.revision = edits.loadedRevision = {char(view.u8or(revisionAt, 0)),
                                                              char(view.u8or(revisionAt + 1, 0))};
                     unsigned& v = edits.value[size_t(f)];
                     std::string text;
                     switch (field.show) {
                       case OptionShow::Password:
                         if (value == "not set") {
                           edits.password = std::array<uint8_t, layout::kPasswordLength>{};
                           break;
                         }
                         if (value.empty() || value.front() != '"' || !unquotedSettingText(value, text))
                           return problem(SettingProblem::BadValue, "\"not set\" or a new password in double quotes");
                         if (text.empty() || text.size() > size_t(layout::kPasswordLength))
                           return problem(SettingProblem::TooLong, std::to_string(layout::kPasswordLength));
                         {
                           std::array<uint8_t, layout::kPasswordLength> encoded{};
                           for (size_t i = 0; i < text.size(); ++i) {
                             if (uint8_t(text[i]) < 0x20 || uint8_t(text[i]) > 0x7E)
                               return problem(SettingProblem::BadValue, "a password of printable characters");
                             encoded[i] = encodePasswordByte(uint8_t(text[i]));
                           }
                           edits.password = encoded;
                         }
                         break;
                       case OptionShow::Flag: {
                         const std::string want = lowered(trimmed(value));
                         if (want == lowered(trimmed(field.clearText))) v = 0;
                         else if (want == lowered(trimmed(field.setText))) v = 1;
                         else
                           return problem(SettingProblem::NotInList,
                                          trimmed(field.clearText) + "|" + trimmed(field.setText));
                         break;
                       }
                       case OptionShow::Revision: {
                         if (!textValue(value, text) || text.size() != 2 ||
                             !std::isalnum(static_cast<unsigned char>(text[0])) ||
                             !std::isalnum(static_cast<unsigned char>(text[1])))
                           return problem(SettingProblem::BadValue, "two letters or digits, 00 to ZZ");
                         edits.revision = {char(std::toupper(static_cast<unsigned char>(text[0]))),
                                           char(std::toupper(static_cast<unsigned char>(text[1])))};
                         break;
                       }
                       case OptionShow::Text: {
                         if (!textValue(value, text)) return problem(SettingProblem::BadValue, "a text in double quotes");
                         if (text.size() > field.width) return problem(SettingProblem::TooLong, std::to_string(field.width));
                         const std::vector<uint8_t> before(seg.begin(), seg.end());
                         writeCustomerString(seg, text);
                         const bool changed = !std::equal(before.begin(), before.end(), seg.begin());
                         if (changed) state.modified = true;
                         return done(changed);
                       }
                       default: {
                         const unsigned long high = field.show == OptionShow::Decimal
                                                        ? (f == kOptionRetry ? 99ul : field.width == 2 ? 65535ul : 255ul)
                                                        : 15ul;
                         const auto n = decimal(trimmed(value), 0, high);
                         if (!n) return problem(SettingProblem::BadValue, "a number from 0 to " + std::to_string(high));
                         v = unsigned(*n);
                         break;
                       }
                     }
                     const std::vector<uint8_t> before(seg.begin(), seg.end());
                     writeBiosOptions(seg, state.updateString, edits);
                     const bool changed = !std::equal(before.begin(), before.end(), seg.begin());
                     if (changed) state.modified = true;
                     return done(changed);
                   }});
  }
}

void addTimeouts(std::vector<Entry>& out, ImageState& state) {
  const auto table = readTimingTable(systemSegmentView(state));
  if (!table) return;
  size_t at = 0;
  for (const TimingRow& row : kTimingRows) {
    std::string shown;
    for (int b = row.bytes - 1; b >= 0; --b) shown += hexText((*table)[at + size_t(b)], 2);
    const std::string key = "timeout[\"" + std::string(timingRowName(row)) + "\"]";
    out.push_back({{key, shown, false, {}, {}}, [&state, at, bytes = row.bytes](std::string_view value) {
                     const std::string digits = trimmed(value);
                     if (digits.size() != size_t(2 * bytes) ||
                         !std::all_of(digits.begin(), digits.end(), [](char c) { return hexDigit(c) >= 0; }))
                       return problem(SettingProblem::BadValue, std::to_string(2 * bytes) + " hex digits");
                     auto t = *readTimingTable(systemSegmentView(state));
                     const auto was = t;
                     for (int b = 0; b < bytes; ++b) {
                       const size_t d = size_t(2 * (bytes - 1 - b));
                       t[at + size_t(b)] = uint8_t(hexDigit(digits[d]) << 4 | hexDigit(digits[d + 1]));
                     }
                     if (t == was) return done(false);
                     storeTimingTable(systemSegmentBytes(state), t);
                     state.modified = true;
                     return done(true);
                   }});
    at += size_t(row.bytes);
  }
}

// The bits of a register entry as its grid shows them, from bit 15 (or 7)
// down: 0 or 1 where the mask lets it be changed, X where it does not.
uint16_t editableBits(const RegisterBitsEntry& e) { return (e.flags & 1) ? e.mask : uint16_t(e.mask & 0xFF); }
std::string registerBitsText(const RegisterBitsEntry& e) {
  std::string out;
  const uint16_t editable = editableBits(e);
  for (int bit = (e.flags & 1) ? 15 : 7; bit >= 0; --bit)
    out += ((editable >> bit) & 1) ? (((e.value >> bit) & 1) ? '1' : '0') : 'X';
  return out;
}

void addRegisterTable(std::vector<Entry>& out, ImageState& state, const std::string& prefix, RegisterTableSpan span) {
  const std::vector<RegisterBitsEntry> entries = readRegisterEntries(systemSegmentView(state), span.start, span.end);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string shown = registerBitsText(entries[i]);
    out.push_back({{prefix + "[" + std::to_string(i) + "]", shown, false, {}, {}}, [&state, span, i, shown](std::string_view value) {
                     const std::string bits = trimmed(value);
                     if (bits == shown) return done(false);
                     const RegisterBitsEntry e = readRegisterEntries(systemSegmentView(state), span.start, span.end)[i];
                     const uint16_t editable = editableBits(e);
                     if (bits.size() != shown.size())
                       return problem(SettingProblem::BadValue, std::to_string(shown.size()) + " places of 0, 1 or X");
                     uint16_t v = 0;
                     for (size_t k = 0; k < bits.size(); ++k) {
                       const int bit = int(bits.size() - 1 - k);
                       const bool canChange = (editable >> bit) & 1;
                       if (canChange ? (bits[k] != '0' && bits[k] != '1') : bits[k] != 'X')
                         return problem(SettingProblem::BadValue, "0 or 1 where the bit can change, X where not: " + shown);
                       if (bits[k] == '1') v = uint16_t(v | 1u << bit);
                     }
                     // As the bit grid writes an entry: its editable bits as set, the
                     // other bits of the value word as stored.
                     storeRegisterValue(systemSegmentBytes(state), span.start, i, uint16_t((e.value & ~editable) | v));
                     state.modified = true;
                     return done(true);
                   }});
  }
}

void addRegisters(std::vector<Entry>& out, ImageState& state) {
  const ByteView segment = systemSegmentView(state);
  if (const auto t = registerDefaultTable(segment)) addRegisterTable(out, state, "register.default", *t);
  if (const auto d = autoTableDirectory(segment))
    for (int i = 0; i <= d->last; ++i)
      if (const auto t = directoryTable(segment, d->at, i))
        addRegisterTable(out, state, "register.auto[" + std::to_string(i) + "]", *t);
  if (const auto t = pmTable(segment, state.pmTableIndex)) addRegisterTable(out, state, "register.pm", *t);
}

void addCyrix(std::vector<Entry>& out, ImageState& state) {
  const auto table = readCyrixTable(systemSegmentView(state));
  if (!table) return;
  for (size_t i = 0; i < table->values.size(); ++i) {
    const std::string shown = hexText(table->values[i], 2);
    out.push_back({{"cyrix[" + std::to_string(i) + "]", shown, false, {}, {}}, [&state, i](std::string_view value) {
                     const std::string digits = trimmed(value);
                     if (digits.size() != 2 || hexDigit(digits[0]) < 0 || hexDigit(digits[1]) < 0)
                       return problem(SettingProblem::BadValue, "two hex digits");
                     auto t = *readCyrixTable(systemSegmentView(state));
                     t.values[i] = uint8_t(hexDigit(digits[0]) << 4 | hexDigit(digits[1]));
                     const bool changed = storeCyrixValues(systemSegmentBytes(state), t);
                     if (changed) state.modified = true;
                     return done(changed);
                   }});
  }
}

// ---- The setup structure --------------------------------------------------------------------

// An item's status by its flags: the tree shows a disabled item as disabled
// whether or not its show-only flag is set; the value tells the two apart,
// so setting a status and setting it back keeps the flags as they were.
constexpr uint16_t kStatusFlags = kItemShowOnly | kItemDisabled;
struct StatusName {
  const char* text;
  uint16_t flags;
  uint8_t cell;
};
constexpr StatusName kStatuses[] = {{"normal", 0, kCellNormal},
                                    {"show only", kItemShowOnly, kCellShowOnly},
                                    {"disabled", kItemDisabled, kCellDisabled},
                                    {"disabled, show only", kStatusFlags, kCellDisabled}};
const char* statusText(uint16_t flags) {
  for (const StatusName& s : kStatuses)
    if ((flags & kStatusFlags) == s.flags) return s.text;
  return "normal";
}

struct ItemValues {
  std::vector<std::string> names;  // trimmed, by value
  bool numeric = false;
  unsigned low = 0, high = 0;
};
ItemValues itemValues(SetupModel& model, int slot) {
  ItemValues v;
  v.numeric = model.entryFlags(slot) & kItemNumeric;
  v.low = model.valueMin(slot);
  v.high = model.valueMax(slot);
  if (v.numeric) return v;
  for (int k = 0; k <= int(v.high) && k < 256; ++k) {
    std::string text;
    if (valueNameStatus(model, slot, k) == 0 || !valueNameText(model, slot, k, text)) break;
    v.names.push_back(trimmed(text));
  }
  return v;
}

// A default as shown: the value's name where it names one value alone, else
// its number.
std::string defaultText(const ItemValues& values, unsigned v) {
  if (values.numeric || v >= values.names.size()) return std::to_string(v);
  if (std::count(values.names.begin(), values.names.end(), values.names[v]) != 1) return std::to_string(v);
  return quotedSettingText(values.names[v]);
}

std::optional<unsigned> defaultFrom(const ItemValues& values, std::string_view value) {
  const std::string text = trimmed(value);
  if (values.numeric) {
    const auto n = decimal(text, values.low, values.high);
    return n ? std::optional<unsigned>(unsigned(*n)) : std::nullopt;
  }
  if (const auto n = decimal(text, 0, values.names.empty() ? 0 : values.names.size() - 1); n && !values.names.empty())
    return unsigned(*n);
  std::string name;
  if (!textValue(text, name)) return std::nullopt;
  name = lowered(trimmed(name));
  for (size_t k = 0; k < values.names.size(); ++k)
    if (lowered(values.names[k]) == name) return unsigned(k);
  return std::nullopt;
}

std::string valueListText(const ItemValues& values) {
  if (values.numeric) return std::to_string(values.low) + ".." + std::to_string(values.high);
  std::string out;
  for (const std::string& n : values.names) out += (out.empty() ? "" : "|") + n;
  return out;
}

Writer nameWriter(SetupModel& model, int slot) {
  return [&model, slot](std::string_view value) {
    std::string text;
    if (!textValue(value, text)) return problem(SettingProblem::BadValue, "a text in double quotes");
    const int room = model.entries[size_t(slot)].nameLength;
    if (int(text.size()) > room) return problem(SettingProblem::TooLong, std::to_string(room));
    if (text == rightTrimmed(model.entryNameText(slot))) return done(false);
    model.setEntryName(slot, text);
    return done(true);
  };
}

void addSetup(std::vector<Entry>& out, SetupModel& model) {
  ImageState& state = model.st();
  // Where each slot stands on the grid, for its status.
  std::map<int, std::pair<int, int>> cellOf;
  for (int row = 0; row < state.rowCount && row < kTreeRows; ++row)
    for (int column = 0; column < kTreeColumns; ++column) {
      const int slot = model.grid.at(row, column).entry;
      if (slot != 0 && !cellOf.count(slot)) cellOf[slot] = {row, column};
    }
  std::map<std::string, int> itemNames, menuNames;
  for (int slot = 1; slot < state.entryCount && slot < kSetupSlots; ++slot)
    ++(model.isMainMenuEntry(slot) ? menuNames : itemNames)[rightTrimmed(model.entryNameText(slot))];
  for (int slot = 1; slot < state.entryCount && slot < kSetupSlots; ++slot) {
    const std::string name = rightTrimmed(model.entryNameText(slot));
    const bool menu = model.isMainMenuEntry(slot);
    const uint16_t record = menu ? model.menuEntries[size_t(slot)].recordOffset : model.entries[size_t(slot)].recordOffset;
    const bool unique = (menu ? menuNames : itemNames)[name] == 1 && !name.empty() &&
                        name.find_first_of("\"\\") == std::string::npos && name.front() != '@';
    const std::string byRecord = std::string(menu ? "menu[" : "setup[") + "@" + hexText(record, 4) + "]";
    const std::string id = unique ? std::string(menu ? "menu[" : "setup[") + "\"" + name + "\"]" : byRecord;
    // Each setting of the entry: its key by name and by record.
    auto add = [&](const std::string& field, std::string value, Writer write, std::string stableValue = {}) {
      out.push_back({{id + field, std::move(value), false, byRecord + field, std::move(stableValue)}, std::move(write)});
    };
    if (model.nameShareCount(slot) > 0) add(".name", quotedSettingText(name), nameWriter(model, slot));
    if (menu) continue;
    if (const auto at = cellOf.find(slot); at != cellOf.end()) {
      const auto row = at->second.first, column = at->second.second;
      add(".status", statusText(model.entryFlags(slot)), [&model, row, column](std::string_view value) {
                       std::string text;
                       if (!textValue(value, text)) text = std::string(value);
                       const std::string want = lowered(trimmed(text));
                       const auto wanted = std::find_if(std::begin(kStatuses), std::end(kStatuses),
                                                        [&](const StatusName& s) { return want == s.text; });
                       if (wanted == std::end(kStatuses))
                         return problem(SettingProblem::NotInList, "normal|show only|disabled|disabled, show only");
                       const int slot = model.grid.at(row, column).entry;
                       const uint16_t flags = model.entryFlags(slot);
                       if ((flags & kStatusFlags) == wanted->flags) return done(false);
                       // The tree's status change of the one entry; a disabled entry
                       // keeps or loses its show-only flag as the value says.
                       setEntryStatus(model, row, column, wanted->cell);
                       const uint16_t now = model.entryFlags(slot);
                       if ((now & kStatusFlags) != wanted->flags)
                         model.setEntryFlags(slot, uint16_t((now & ~kStatusFlags) | wanted->flags));
                       model.st().modified = true;
                       return done(true);
                     });
    }
    const ItemValues values = itemValues(model, slot);
    const bool hasValues = values.numeric || !values.names.empty();
    auto addDefault = [&](const char* field, bool bios) {
      if ((bios ? model.biosDefaultMask(slot) : model.setupDefaultMask(slot)) == 0 || !hasValues) return;
      const unsigned v = bios ? model.biosDefaultValue(slot) : model.setupDefaultValue(slot);
      add(std::string(".") + field, defaultText(values, v), [&model, slot, bios](std::string_view value) {
                       const ItemValues values = itemValues(model, slot);
                       const auto v = defaultFrom(values, value);
                       if (!v) return problem(SettingProblem::NotInList, valueListText(values));
                       const unsigned was = bios ? model.biosDefaultValue(slot) : model.setupDefaultValue(slot);
                       if (*v == was) return done(false);
                       if (bios) model.setBiosDefaultValue(slot, uint16_t(*v));
                       else model.setSetupDefaultValue(slot, uint16_t(*v));
                       model.st().modified = true;
                       return done(true);
                     }, std::to_string(v));
    };
    addDefault("bios_default", true);
    addDefault("setup_default", false);
    for (size_t k = 0; k < values.names.size(); ++k) {
      if (valueNameLength(model, slot, int(k)) == 0) continue;  // nothing to write
      const std::string valueKey = ".value[" + std::to_string(k) + "]";
      const int v = int(k);
      add(valueKey, quotedSettingText(values.names[k]), [&model, slot, v](std::string_view value) {
                       std::string text;
                       if (!textValue(value, text)) return problem(SettingProblem::BadValue, "a text in double quotes");
                       const int room = valueNameLength(model, slot, v);
                       if (int(text.size()) > room) return problem(SettingProblem::TooLong, std::to_string(room));
                       std::string was;
                       valueNameText(model, slot, v, was);
                       if (text == trimmed(was)) return done(false);
                       setValueNameText(model, slot, v, text);
                       model.st().modified = true;
                       return done(true);
                     });
      const bool selectable = valueNameStatus(model, slot, v) == 1;
      add(valueKey + ".selectable", selectable ? "yes" : "no", [&model, slot, v](std::string_view value) {
                       const std::string want = lowered(trimmed(value));
                       if (want != "yes" && want != "no") return problem(SettingProblem::NotInList, "yes|no");
                       const uint8_t code = want == "yes" ? 1 : 2;
                       if (valueNameStatus(model, slot, v) == code) return done(false);
                       setValueNameStatus(model, slot, v, code);
                       model.st().modified = true;
                       return done(true);
                     });
    }
  }
}

// ---- Modules --------------------------------------------------------------------------------

std::string moduleId(const std::vector<ImageModule>& modules, const ImageModule& m) {
  const std::string name = lowered(m.name);
  const bool unique = !m.name.empty() && m.name.find_first_of("\"\\") == std::string::npos &&
                      std::count_if(modules.begin(), modules.end(),
                                    [&](const ImageModule& o) { return lowered(o.name) == name; }) == 1 &&
                      !std::all_of(m.name.begin(), m.name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  return "module[" + (unique ? "\"" + m.name + "\"" : std::to_string(m.index)) + "]";
}

void addModules(std::vector<Entry>& out, ImageState& state) {
  for (Setting& m : moduleSettings(moduleFacts(state))) out.push_back({std::move(m), {}});
}

std::vector<Entry> settingEntries(SettingsImage image, bool withModules) {
  std::vector<Entry> out;
  addMessageAndDate(out, image.state);
  addOptions(out, image.state);
  addTimeouts(out, image.state);
  addRegisters(out, image.state);
  addCyrix(out, image.state);
  addSetup(out, image.model);
  if (withModules) addModules(out, image.state);
  return out;
}

// "setup[@0508].status" for an item whose key names it by its text: the
// canonical key of the same field.
std::optional<std::string> keyByRecord(SetupModel& model, std::string_view key) {
  const bool menu = key.rfind("menu[@", 0) == 0;
  if (!menu && key.rfind("setup[@", 0) != 0) return std::nullopt;
  const size_t open = key.find('@'), close = key.find(']');
  if (close == std::string_view::npos || close - open != 5) return std::nullopt;
  unsigned record = 0;
  for (size_t i = open + 1; i < close; ++i) {
    if (hexDigit(key[i]) < 0) return std::nullopt;
    record = record * 16 + unsigned(hexDigit(key[i]));
  }
  for (int slot = 1; slot < model.st().entryCount && slot < kSetupSlots; ++slot) {
    if (model.isMainMenuEntry(slot) != menu) continue;
    const uint16_t r = menu ? model.menuEntries[size_t(slot)].recordOffset : model.entries[size_t(slot)].recordOffset;
    if (r != record) continue;
    const std::string name = rightTrimmed(model.entryNameText(slot));
    return std::string(menu ? "menu[\"" : "setup[\"") + name + "\"]" + std::string(key.substr(close + 1));
  }
  return std::nullopt;
}

// A script's words: blanks part them, double quotes hold a word with blanks.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string word;
    if (text[i] == '"') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      unquotedSettingText(text.substr(i, std::min(j + 1, text.size()) - i), word);
      i = j + 1;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
    }
    out.push_back(word);
  }
  return out;
}

SettingOutcome refusedBy(ModuleReason reason) {
  SettingOutcome o = problem(SettingProblem::JobRefused);
  o.moduleReason = std::move(reason);
  return o;
}
SettingOutcome refusedBy(ContentReason reason) {
  SettingOutcome o = problem(SettingProblem::JobRefused);
  o.contentReason = std::move(reason);
  return o;
}

SettingOutcome moduleEditOutcome(const ModuleEdit& edit) {
  if (!edit.ok) return refusedBy(edit.refusal);
  return done(true);
}

}  // namespace

ByteView settingsImageBytes(const ImageState& state) {
  if (!state.editedImage.empty()) return ByteView(state.editedImage);
  return ByteView(state.imageBytes.data(), state.imageBytes.size());
}

std::vector<Setting> readSettings(SettingsImage image, bool withModules) {
  std::vector<Setting> out;
  for (Entry& e : settingEntries(image, withModules)) {
    if (e.setting.stableKey.empty()) e.setting.stableKey = e.setting.key;
    out.push_back(std::move(e.setting));
  }
  return out;
}

std::vector<ModuleFact> moduleFacts(const ImageState& state) {
  const ByteView image = settingsImageBytes(state);
  const std::vector<ImageModule> modules = listImageModules(image, state, false);
  std::vector<ModuleFact> out;
  for (const ImageModule& m : modules) {
    ModuleFact f;
    f.index = m.index;
    f.run = m.run;
    f.offset = m.offset;
    f.length = m.length;
    f.type = m.type;
    f.loadOffset = m.loadOffset;
    f.name = m.name;
    f.method = m.method;
    const ModuleContent content = imageModuleContent(image, m);
    f.unpacked = content.ok;
    if (content.ok) f.hash = contentHash(content.data);
    f.id = moduleId(modules, m);
    out.push_back(std::move(f));
  }
  return out;
}

std::string moduleHashText(const ModuleFact& m) {
  if (!m.unpacked) return "unreadable";
  char hash[32];
  std::snprintf(hash, sizeof hash, "xxh3:%016llx", static_cast<unsigned long long>(m.hash));
  return hash;
}

std::vector<Setting> moduleSettings(const std::vector<ModuleFact>& modules) {
  std::vector<Setting> out;
  for (const ModuleFact& m : modules) {
    out.push_back({m.id + ".type", hexText(m.type, 4), true, m.id + ".type", {}});
    out.push_back({m.id + ".name", quotedSettingText(m.name), true, m.id + ".name", {}});
    out.push_back({m.id + ".load", loadAddressText(m.type, m.loadOffset), true, m.id + ".load", {}});
    out.push_back({m.id + ".hash", moduleHashText(m), true, m.id + ".hash", {}});
  }
  return out;
}

SettingOutcome applySetting(SettingsImage image, std::string_view key, std::string_view value) {
  const bool moduleKey = key.rfind("module", 0) == 0;
  std::vector<Entry> entries = settingEntries(image, moduleKey);
  std::string wanted(key);
  if (const auto canonical = keyByRecord(image.model, key)) {
    // The text names the item alone: its key is by text; else by record.
    const auto byText = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
      return e.setting.key == *canonical;
    });
    // The record's own key otherwise, its hex digits as the list writes them.
    if (byText != entries.end()) wanted = *canonical;
    else
      for (const Entry& e : entries)
        if (lowered(e.setting.stableKey) == lowered(wanted)) wanted = e.setting.key;
  }
  for (Entry& e : entries) {
    if (e.setting.key != wanted) continue;
    if (!e.write) return e.setting.value == value ? done(false) : problem(SettingProblem::ReadOnly);
    return e.write(trimmed(value));
  }
  return problem(SettingProblem::UnknownKey, std::string(key));
}

SettingOutcome applySettingJob(SettingsImage image, std::string_view key, std::string_view job,
                               std::string_view argument) {
  ImageState& state = image.state;
  const std::vector<std::string> args = words(argument);
  const ByteView loaded(state.imageBytes.data(), state.imageBytes.size());
  const std::string jobs = "module.add, module.microcode-add, module.microcode-remove, module.acpi-replace, "
                           "module[...].replace, module[...].remove";
  auto readFile = [](const std::string& name, std::vector<uint8_t>& bytes, std::string& why) {
    return readInputFile(name, layout::kMaxImageSize, bytes, &why);
  };
  const std::vector<ImageModule> modules = listImageModules(settingsImageBytes(state), state, false);
  if (key == "module") {
    std::string why;
    if (job == "add") {
      if (args.size() < 2 || args.size() > 3) return problem(SettingProblem::BadValue, "FILE SEGMENT:OFFSET [NAME]");
      if (const ModuleRefusal bad = loadAddressProblem(args[1]); bad != ModuleRefusal::None)
        return refusedBy(ModuleReason{bad});
      NewModule fresh;
      if (!readFile(args[0], fresh.content, why)) return problem(SettingProblem::FileUnreadable, why);
      fresh.loadAddress = args[1];
      fresh.name = args.size() > 2 ? args[2] : baseName(args[0]);
      beginModuleEdits(state, loaded);
      return moduleEditOutcome(addImageModule(state, fresh));
    }
    if (job != "microcode-add" && job != "microcode-remove" && job != "acpi-replace")
      return problem(SettingProblem::UnknownJob, jobs);
    const uint16_t type = job == "acpi-replace" ? moduletype::kAcpi : moduletype::kMicrocode;
    const auto m = std::find_if(modules.begin(), modules.end(), [&](const ImageModule& x) { return x.type == type; });
    if (m == modules.end()) return problem(SettingProblem::JobRefused, "the image has no module of type " + hexText(type, 4));
    const ModuleContent old = imageModuleContent(settingsImageBytes(state), *m);
    if (!old.ok) return problem(SettingProblem::JobRefused, "module " + moduleWhereText(*m) + " can't be unpacked: " + old.error);
    NewModule fresh;
    fresh.storeOnly = m->method == "-lh0-";
    std::vector<std::string> notes;
    if (job == "microcode-remove") {
      uint32_t cpuid = 0, flags = 0;
      if (args.empty() || args.size() > 2 || !parseHexWord(args[0], cpuid) || (args.size() > 1 && !parseHexWord(args[1], flags)))
        return problem(SettingProblem::BadValue, "CPUID [FLAGS], hex words");
      const MicrocodeChange c = removeMicrocodeUpdates(ByteView(old.data), cpuid, args.size() > 1 ? &flags : nullptr);
      if (!c.ok) return refusedBy(c.refusal);
      fresh.content = c.content;
      notes = c.notes;
    } else {
      const size_t wantedArgs = job == "acpi-replace" ? 2 : 1;
      if (args.size() != wantedArgs)
        return problem(SettingProblem::BadValue, job == "acpi-replace" ? "SIGNATURE FILE" : "FILE");
      std::vector<uint8_t> file;
      if (!readFile(args.back(), file, why)) return problem(SettingProblem::FileUnreadable, why);
      if (job == "microcode-add") {
        const MicrocodeChange c = addMicrocodeUpdates(ByteView(old.data), ByteView(file), false);
        if (!c.ok) return refusedBy(c.refusal);
        fresh.content = c.content;
        notes = c.notes;
      } else {
        const AcpiChange c = replaceAcpiTable(ByteView(old.data), args[0], ByteView(file));
        if (!c.ok) return refusedBy(c.refusal);
        fresh.content = c.content;
      }
    }
    beginModuleEdits(state, loaded);
    SettingOutcome o = moduleEditOutcome(replaceImageModule(state, m->index, fresh));
    o.notes = notes;
    return o;
  }
  // module["NAME"] or module[N].
  const std::string k(key);
  int index = -1;
  for (const ImageModule& m : modules)
    if (moduleId(modules, m) == k) index = m.index;
  if (index < 0 && k.rfind("module[", 0) == 0 && k.back() == ']') {
    std::string inner = k.substr(7, k.size() - 8);
    if (!inner.empty() && inner.front() == '"') unquotedSettingText(inner, inner);
    ModuleReason notFound;
    index = findImageModule(modules, inner, &notFound);
  }
  if (index < 0) return problem(SettingProblem::UnknownKey, k);
  if (job == "remove") {
    if (!args.empty()) return problem(SettingProblem::BadValue, "no argument");
    beginModuleEdits(state, loaded);
    return moduleEditOutcome(removeImageModule(state, index));
  }
  if (job != "replace") return problem(SettingProblem::UnknownJob, jobs);
  if (args.size() != 1) return problem(SettingProblem::BadValue, "FILE");
  NewModule fresh;
  std::string why;
  if (!readFile(args[0], fresh.content, why)) return problem(SettingProblem::FileUnreadable, why);
  const ImageModule& m = modules[size_t(index)];
  const ModuleContent old = imageModuleContent(settingsImageBytes(state), m);
  if (old.ok)
    if (ContentReason bad = contentReplaceProblem(m.type, ByteView(old.data), ByteView(fresh.content), false);
        bad.code != ContentRefusal::None)
      return refusedBy(std::move(bad));
  beginModuleEdits(state, loaded);
  return moduleEditOutcome(replaceImageModule(state, index, fresh));
}

std::string quotedSettingText(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    const uint8_t c = uint8_t(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c <= 0x7E) {
      out += ch;
    } else {
      out += "\\x" + hexText(c, 2);
    }
  }
  return out + "\"";
}

bool unquotedSettingText(std::string_view value, std::string& bytes) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  std::string out;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') return false;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 2 >= value.size()) return false;
    const char n = value[++i];
    if (n == '\\' || n == '"') {
      out += n;
    } else if (n == 'x' && i + 3 < value.size() && hexDigit(value[i + 1]) >= 0 && hexDigit(value[i + 2]) >= 0) {
      out += char(hexDigit(value[i + 1]) << 4 | hexDigit(value[i + 2]));
      i += 2;
    } else {
      return false;
    }
  }
  bytes = std::move(out);
  return true;
}

ParsedScript parseEditScript(std::string_view text) {
  ParsedScript out;
  int number = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = trimmed(line);
    if (t.empty() || t.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    ScriptLine l;
    l.number = number;
    // The key ends at the first blank or '=' outside brackets and quotes.
    size_t i = 0;
    int depth = 0;
    bool quoted = false;
    for (; i < t.size(); ++i) {
      const char c = t[i];
      if (quoted) {
        if (c == '\\') ++i;
        else if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (depth == 0 && (c == ' ' || c == '\t' || c == '=')) {
        break;
      }
    }
    std::string key = t.substr(0, i);
    const std::string rest = trimmed(std::string_view(t).substr(i));
    if (!rest.empty() && rest.front() == '=') {
      l.key = key;
      l.value = trimmed(std::string_view(rest).substr(1));
    } else {
      // key.job argument: the job is the last part of the key behind a '.'
      // outside brackets.
      const size_t dot = key.rfind('.');
      if (dot == std::string::npos || dot == 0 || key.find(']', dot) != std::string::npos || quoted || depth != 0) {
        out.badLine = number;
        out.why = "neither \"key = value\" nor \"key.job argument\"";
        return out;
      }
      l.key = key.substr(0, dot);
      l.job = key.substr(dot + 1);
      l.argument = rest;
    }
    if (l.key.empty()) {
      out.badLine = number;
      out.why = "no key";
      return out;
    }
    out.lines.push_back(std::move(l));
    if (end == text.size()) break;
  }
  return out;
}
