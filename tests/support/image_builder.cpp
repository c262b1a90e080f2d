// Synthetic image builder (see image_builder.h).
//
// The builder works in three steps: the content (the 128 KB system module
// with its F000 segment, the string, item and group modules, the PE files),
// the module chain (packed with the project's own module writer), and the
// boot area of the last 128 KB.  It finishes with the two checksums that the
// save keeps up to date, so an image saved without changes keeps them.
#include "image_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>

#include "image/byte_view.h"
#include "image/layout.h"
#include "lzh/lzh.h"
#include "pe_writer.h"
#include "test_support.h"

namespace {

// ---- Small tools -----------------------------------------------------------

struct Rng {
  uint32_t state;
  explicit Rng(uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {}
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint8_t byte() { return uint8_t(next() >> 11); }
};

// Writes into a buffer; a write outside it marks the writer failed instead
// of touching memory outside.
struct Writer {
  std::vector<uint8_t>& b;
  bool ok = true;
  void u8(size_t at, uint8_t v) {
    if (at < b.size())
      b[at] = v;
    else
      ok = false;
  }
  void u16(size_t at, uint16_t v) {
    u8(at, uint8_t(v));
    u8(at + 1, uint8_t(v >> 8));
  }
  void u16be(size_t at, uint16_t v) {
    u8(at, uint8_t(v >> 8));
    u8(at + 1, uint8_t(v));
  }
  void u32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(at + i, uint8_t(v >> (8 * i)));
  }
  void bytes(size_t at, const std::vector<uint8_t>& v) {
    if (at > b.size() || v.size() > b.size() - at) {
      ok = false;
      return;
    }
    std::copy(v.begin(), v.end(), b.begin() + long(at));
  }
  // The text, and a zero byte when zero is set.
  void text(size_t at, std::string_view t, bool zero = true) {
    for (size_t i = 0; i < t.size(); ++i) u8(at + i, uint8_t(t[i]));
    if (zero) u8(at + t.size(), 0);
  }
  void fill(size_t at, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i) u8(at + i, v);
  }
  void random(size_t at, size_t n, Rng& rng) {
    for (size_t i = 0; i < n; ++i) u8(at + i, rng.byte());
  }
};

uint8_t sum8(const std::vector<uint8_t>& b, size_t from, size_t to) {
  uint32_t s = 0;
  for (size_t i = from; i < to && i < b.size(); ++i) s += b[i];
  return uint8_t(s);
}

std::string hex4(uint16_t v) {
  static const char* d = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 0; i < 4; ++i) s[3 - i] = d[(v >> (4 * i)) & 0xF];
  return s;
}

// ---- F000 segment places used by the content -------------------------------

constexpr uint16_t kNamePool = 0x8000;     // texts of names, menu lines, value names
constexpr uint16_t kPageRecords[3] = {0x9000, 0x9400, 0x9800};
constexpr uint16_t kPageDirectory = 0x9F00;  // D
constexpr uint16_t kStringTableList = 0x9F40;  // S
constexpr uint16_t kPageStringTables[4] = {0x9F80, 0x9FA4, 0x9FC4, 0x9FE4};  // pages 0..2, main menu
constexpr uint16_t kMainMenuList = 0xA000;
constexpr uint16_t kItemStoreSize = 0xA000;
constexpr uint16_t kRegisterDefaults = 0xF000;
constexpr uint16_t kAutoDirectory = 0xF100;
constexpr uint16_t kCyrixTable = 0xF200;
constexpr uint16_t kPmDirectory = 0xF300;
constexpr uint16_t kAutoNames = 0xF3A0;
constexpr uint16_t kCyrixHeading = 0xF410;  // low byte 0x10 is the high byte of P
constexpr uint8_t kCyrixHeadingControl = 0x88;  // CPU kind bit and 8 characters
constexpr uint16_t kRangeTablePosition = 0x1088;  // P = 0x88 | 0x10 << 8
constexpr uint16_t kPciSlotList = 0xF450;
constexpr uint16_t kPciPinTable = 0xF460;
constexpr uint16_t kGroupModuleSize = 0x1200;
// Places in the E000 half of the decompressed system module named by ranges.
constexpr uint16_t kRangePlaceWithMarker = 0x9010;
constexpr uint16_t kRangePlaceWithout = 0x8000;

// ---- Setup content ----------------------------------------------------------

struct ValueName {
  std::string text;
  bool selectable = true;
};
struct ItemDef {
  int page = 0;
  std::string storedName;  // bytes as stored (may carry ':' and a control byte)
  std::string name;        // effective name
  uint16_t flags = 0;
  uint8_t level = 0;
  std::vector<ValueName> values;
  uint16_t min = 0, max = 0;
  uint8_t parent = 0, order = 0, owned = 0;
  uint16_t biosMask = 0x0003, setupMask = 0x0003;
  uint8_t biosValue = 0, setupValue = 0;
};

std::vector<ValueName> vals(std::initializer_list<const char*> names) {
  std::vector<ValueName> v;
  for (const char* n : names) v.push_back({n, true});
  return v;
}

std::vector<ItemDef> setupItems(bool wide) {
  const uint8_t deep = wide ? 40 : 8;  // a group number only the wide layout can hold
  std::vector<ItemDef> items;
  auto add = [&](int page, std::string name, uint8_t parent, uint8_t order, std::vector<ValueName> values,
                 uint16_t flags = 0, uint8_t owned = 0) -> ItemDef& {
    ItemDef d;
    d.page = page;
    d.storedName = d.name = std::move(name);
    d.parent = parent;
    d.order = order;
    d.owned = owned;
    d.flags = flags;
    d.values = std::move(values);
    d.max = d.values.empty() ? 0 : uint16_t(d.values.size() - 1);
    d.level = uint8_t(0x10 + items.size() % 0x20);
    // Masks with a shift: the default values sit above the lowest mask bit.
    const int shift = int(items.size() % 3);
    d.biosMask = d.setupMask = uint16_t(0x000F << shift);
    d.biosValue = uint8_t(d.max > 0 ? 1 % (d.max + 1) : 0);
    d.setupValue = uint8_t(d.max);
    items.push_back(std::move(d));
    return items.back();
  };
  const auto floppy = vals({"None", "360K, 5.25 in.", "1.2M, 5.25 in.", "720K, 3.5 in.", "1.44M, 3.5 in."});
  const auto offOn = vals({"Disabled", "Enabled"});
  const auto boot = vals({"Floppy", "HDD-0", "CDROM", "LAN", "Disabled"});
  const auto removable = vals({"Floppy", "LS120", "ZIP100"});
  // Page 0: names in the F000 segment.  Orders are not in slot order, so the
  // build has to sort them.
  add(0, "Drive A", 1, 2, floppy);
  add(0, "Drive B", 1, 3, floppy);
  add(0, "Video", 1, 1, vals({"EGA/VGA", "CGA 40", "CGA 80", "MONO"}));
  auto& halt = add(0, "Halt On", 1, 4, vals({"All Errors", "No Errors", "All, But Keyboard", "All, But Diskette"}));
  halt.values[3].selectable = false;
  add(0, "Base Memory", 1, 5, {}, 0x0044);  // show only, value fixed
  add(0, "", 1, 6, {}, 0x0010);             // gap with an empty name
  add(0, "Date (mm:dd:yy)", 1, 0, {}, 0x0040);
  add(0, "Virus Warning", 2, 0, offOn);
  add(0, "Boot Sequence", 2, 1, {}, 0x0040, 6);
  add(0, "First Boot Device", 6, 0, boot);
  add(0, "Second Boot Device", 6, 1, boot);
  add(0, "Boot Device Details", 6, 2, {}, 0x0040, 7);
  add(0, "Removable Order", 7, 0, {}, 0x0040, deep);
  add(0, "Removable Device 1", deep, 1, removable);
  add(0, "Removable Device 2", deep, 0, removable);
  auto& rate = add(0, "Typematic Rate (Chars/Sec)", 2, 3, {}, 0x0200);
  rate.min = 6;
  rate.max = 30;
  rate.biosMask = rate.setupMask = 0x00FF;
  rate.biosValue = 6;
  rate.setupValue = 30;
  add(0, "Typematic Delay (Msec)", 2, 2, vals({"250", "500", "750", "1000"}));
  add(0, "Security Option", 2, 4, vals({"Setup", "System"}), 0x0008);
  add(0, "Hidden Option", 0, 0, offOn);  // no group: not part of the tree
  auto& mode = add(0, "Mode", 2, 5, vals({"Normal", "Large", "LBA"}));
  mode.storedName = std::string("Mode:\r");
  auto& expert = add(0, "Expert Timing", 2, 6, offOn);
  expert.level = 0x50;  // above the setup level: no value list
  // Page 1: multi-language, names and value names in the string module.
  add(1, "DRAM Timing By SPD", 3, 0, offOn);
  add(1, "Memory Hole At 15M-16M", 3, 1, offOn);
  add(1, "Video BIOS Cacheable", 3, 2, offOn);
  add(1, "ACPI Function", 4, 0, offOn);
  add(1, "Suspend Mode", 4, 1, {}, 0x0040, 9);
  add(1, "HDD Power Down", 9, 0, vals({"Disabled", "1 Min", "5 Min", "15 Min"}));
  add(1, "Soft-Off by PWR-BTTN", 9, 1, vals({"Instant-Off", "Delay 4 Sec"}));
  // Page 2: marked multi-language, but its records lie in a single-language
  // range, so the names are read from the F000 segment.
  add(2, "Onboard FDC Controller", 5, 0, offOn);
  add(2, "Onboard Serial Port 1", 5, 1, vals({"Disabled", "3F8/IRQ4", "2F8/IRQ3", "3E8/IRQ4", "2E8/IRQ3", "Auto"}));
  add(2, "Onboard Parallel Port", 5, 2, vals({"Disabled", "378/IRQ7", "278/IRQ5", "3BC/IRQ7"}));
  add(2, "USB Controller", 5, 3, offOn);
  return items;
}

struct MenuDef {
  uint8_t group;
  std::string text;
  bool reference;
};
std::vector<MenuDef> menuLines() {
  return {
      {1, "Main Settings", false},
      {2, "Advanced Settings", false},
      {3, "Chipset Settings", false},
      {4, "Power Management Setup", true},  // a 0x15 reference into the string module
      {5, "Integrated Peripherals", false},
      {0, "Load Safe Defaults", false},  // DUMMY
      {0xFF, "Save & Exit Setup", false},  // DUMMY
      {0, "", false},  // an empty line: no entry
  };
}

uint16_t groupWord(const ItemDef& d, bool wide) {
  if (wide) return uint16_t((d.parent & 0x3F) | (d.order & 0x0F) << 6 | (d.owned & 0x3F) << 10);
  return uint16_t((d.parent & 0x1F) | (d.order & 0x3F) << 5 | (d.owned & 0x1F) << 11);
}

std::vector<uint8_t> valueTableBytes(const std::vector<ValueName>& values) {
  std::vector<uint8_t> out;
  for (const ValueName& v : values) {
    out.insert(out.end(), v.text.begin(), v.text.end());
    out.push_back(v.selectable ? 0x00 : 0x01);
  }
  return out;
}

int lowestBit(uint16_t mask) {
  for (int i = 0; i < 16; ++i)
    if (mask & (1u << i)) return i;
  return 0;
}

// A string module under construction: pages of strings, looked up by id
// (page = high byte, index = low byte).
struct StringPages {
  std::vector<std::vector<std::vector<uint8_t>>> pages;
  uint16_t add(size_t page, std::vector<uint8_t> s) {
    if (pages.size() <= page) pages.resize(page + 1);
    pages[page].push_back(std::move(s));
    return uint16_t(page << 8 | (pages[page].size() - 1));
  }
  std::vector<uint8_t> build() const {
    // Header: language name, page count; page table words from offset 18.
    const size_t tables = 18 + 2 * pages.size();
    size_t at = tables;
    std::vector<size_t> tableAt;
    for (const auto& p : pages) {
      tableAt.push_back(at);
      at += 2 + 2 * p.size();
    }
    std::vector<uint8_t> out(at, 0);
    Writer w{out};
    w.text(0, "ENGLISH");
    w.u16(8, uint16_t(pages.size()));
    w.text(10, "TVX6ML");
    for (size_t p = 0; p < pages.size(); ++p) {
      w.u16(18 + 2 * p, uint16_t(tableAt[p]));
      w.u16(tableAt[p], uint16_t(pages[p].size()));
      for (size_t i = 0; i < pages[p].size(); ++i) {
        w.u16(tableAt[p] + 2 + 2 * i, uint16_t(out.size()));
        out.insert(out.end(), pages[p][i].begin(), pages[p][i].end());
        out.push_back(0);
      }
    }
    out.resize((out.size() + 0x20) & ~size_t(0xF), 0);
    return out;
  }
};

std::vector<uint8_t> textBytes(std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); }

struct Content {
  std::vector<uint8_t> systemModule;  // 128 KB
  std::vector<uint8_t> stringStore, itemStore, groupModule;
};

// Fills the F000 segment (seg, 64 KB), the stores and the setup facts.
// withStrings: multi-language content (names in the string module); the
// string module itself is built in any case.
bool buildSetupContent(const ImageSpec& recipe, bool withStrings, bool withItems, bool withGroups,
                       std::vector<uint8_t>& seg, Content& c, ImageFacts& f) {
  // Page 2 is marked multi-language only where a range table makes it
  // single-language again.
  const bool rangesRead = withStrings && withGroups && recipe.rangeTable;
  const bool wide = recipe.groups == GroupLayout::Wide;
  Writer s{seg};
  std::vector<ItemDef> items = setupItems(wide);
  StringPages strings;
  strings.pages.resize(3);  // 0: main menu texts, 1: item names, 2: value names

  // Texts in the name pool, one copy of each distinct text.
  size_t pool = kNamePool;
  std::map<std::vector<uint8_t>, uint16_t> pooled;
  auto poolBytes = [&](const std::vector<uint8_t>& bytes, bool zero) -> uint16_t {
    auto key = bytes;
    if (zero) key.push_back(0);
    auto it = pooled.find(key);
    if (it != pooled.end()) return it->second;
    const uint16_t at = uint16_t(pool);
    s.bytes(pool, key);
    pool += key.size();
    pooled[key] = at;
    return at;
  };
  std::map<std::vector<uint8_t>, uint16_t> mlValueIds;

  // Page records.
  std::array<uint16_t, 3> recordAt{kPageRecords[0], kPageRecords[1], kPageRecords[2]};
  std::array<uint16_t, 3> pageEnd = recordAt;
  std::vector<uint8_t> records(kItemStoreSize, 0);
  Writer r{records};
  for (const ItemDef& d : items) {
    const bool ml = withStrings && d.page == 1;
    const uint16_t R = pageEnd[d.page];
    pageEnd[d.page] = uint16_t(R + 25);
    uint16_t nameWord, valueWord = 0;
    const auto vt = valueTableBytes(d.values);
    if (ml) {
      nameWord = strings.add(1, textBytes(d.storedName));
      if (!d.values.empty()) {
        auto it = mlValueIds.find(vt);
        if (it == mlValueIds.end()) it = mlValueIds.emplace(vt, strings.add(2, vt)).first;
        valueWord = it->second;
      }
    } else {
      nameWord = poolBytes(textBytes(d.storedName), true);
      // A value-name table ends with its last name; the following zero keeps
      // readers that run on from wandering into the next table.
      if (!d.values.empty()) valueWord = poolBytes(vt, true);
    }
    const uint8_t bs = uint8_t(lowestBit(d.biosMask)), ss = uint8_t(lowestBit(d.setupMask));
    r.u16(R + 0, d.flags);
    r.u16(R + 2, nameWord);
    r.u16(R + 4, 0x0000);
    r.u16(R + 6, d.biosMask);
    r.u8(R + 8, d.level);
    r.u16(R + 9, d.setupMask);
    r.u16(R + 11, valueWord);
    r.u16(R + 13, d.min);
    r.u16(R + 15, d.max);
    r.u16(R + 17, groupWord(d, wide));
    r.u16(R + 19, uint16_t(d.biosValue << bs));
    r.u16(R + 21, uint16_t(d.setupValue << ss));
    r.u16(R + 23, 0x0000);
    SetupItemFacts fi;
    fi.offset = R;
    fi.name = d.name;
    fi.flags = d.flags;
    fi.parentGroup = d.parent;
    fi.order = d.order;
    fi.ownedGroup = d.owned;
    fi.multiLanguage = ml;
    for (const ValueName& v : d.values) {
      fi.valueNames.push_back(v.text);
      fi.valueSelectable.push_back(v.selectable);
    }
    f.items.push_back(fi);
  }
  // The records in the F000 segment too: without an item module they are
  // read from there, with one the name and value-name words are.
  for (int p = 0; p < 3; ++p)
    for (size_t i = recordAt[p]; i < pageEnd[p]; ++i) s.u8(i, records[i]);

  // Main menu: records of 3 bytes, texts in the pool.
  const auto menus = menuLines();
  uint16_t menuAt = kMainMenuList;
  for (const MenuDef& m : menus) {
    MainMenuFacts mf;
    mf.offset = menuAt;
    mf.group = m.group;
    mf.text = m.text;
    uint16_t T;
    if (m.reference && withStrings) {
      const uint16_t id = strings.add(0, textBytes(m.text));
      T = uint16_t(pool);
      s.u8(pool, '@');
      s.u8(pool + 1, 0x15);
      s.u16(pool + 2, id);
      s.u8(pool + 4, 0);
      pool += 5;
      mf.reference = true;
    } else {
      T = poolBytes(textBytes(m.text), true);
    }
    mf.textOffset = T;
    s.u8(menuAt, m.group);
    s.u16(menuAt + 1, T);
    menuAt = uint16_t(menuAt + 3);
    f.mainMenu.push_back(mf);
  }
  if (pool > kPageRecords[0]) return false;

  // Page directory, string-table list and page string tables.
  for (int p = 0; p < 3; ++p) {
    const size_t e = kPageDirectory + 6 * p;
    s.u16(e, recordAt[p]);
    s.u16(e + 2, pageEnd[p]);
    s.u16(e + 4, uint16_t(p));
    SetupPageFacts pf;
    pf.first = recordAt[p];
    pf.end = pageEnd[p];
    pf.stringTable = kPageStringTables[p];
    pf.multiLanguage = (p == 1 && withStrings) || (p == 2 && rangesRead);
    f.pages.push_back(pf);
  }
  const size_t term = kPageDirectory + 18;
  s.u16(term, 0xFFFF);
  s.u16(term + 2, kMainMenuList);
  s.u16(term + 4, menuAt);
  s.u16(term + 6, 0x0000);
  s.u16(term + 12, kStringTableList);
  for (int k = 0; k < 4; ++k) {
    s.u16(kStringTableList + 4 * k, kPageStringTables[k]);
    s.u16(kStringTableList + 4 * k + 2, 0);
    const uint16_t t = kPageStringTables[k];
    const bool ml = (k == 1 && withStrings) || (k == 2 && rangesRead);
    if (ml) s.text(t - 4, "$ml$", false);
    // The table itself: a count and the name offsets of the page.
    s.u16(t, 2);
    s.u16(t + 2, kNamePool);
    s.u16(t + 4, kNamePool);
  }
  f.setupPageDirectory = kPageDirectory;
  f.stringTableList = kStringTableList;
  f.mainMenuStart = kMainMenuList;
  f.mainMenuEnd = menuAt;
  f.mainMenuMultiLanguage = false;
  s.u16(layout::kSetupPageDirectoryPtr, kPageDirectory);

  c.stringStore = strings.build();
  if (withItems) c.itemStore = records;

  // Group module: layout marker, one small record per group, then the
  // multi-language range table at P.
  if (withGroups) {
    c.groupModule.assign(kGroupModuleSize, 0);
    Writer g{c.groupModule};
    g.text(0, wide ? layout::kWideGroupMarker : std::string_view("*GMAX5*"), false);
    g.u8(7, wide ? 64 : 32);
    for (const ItemDef& d : items) {
      if (d.parent == 0) continue;
      const size_t at = 16 + 4 * size_t(d.parent);
      g.u8(at, d.parent);
      g.u8(at + 1, uint8_t(c.groupModule[at + 1] + 1));
    }
    if (recipe.rangeTable) {
      const uint16_t P = kRangeTablePosition;
      g.text(P - 4, layout::kMultiLanguageMarker, false);
      struct R {
        int page;
        uint16_t s, t;
        bool has;
      };
      const R rs[] = {{0, 0xF000, 0x0000, true},
                      {2, 0x0000, kRangePlaceWithout, false},
                      {1, 0x0000, kRangePlaceWithMarker, true}};
      size_t at = P;
      for (const R& x : rs) {
        RangeFacts rf{recordAt[x.page], uint16_t(pageEnd[x.page] - 1), x.s, x.t, x.has};
        g.u16(at, rf.start);
        g.u16(at + 2, rf.end);
        g.u16(at + 4, rf.s);
        g.u16(at + 6, rf.t);
        at += 8;
        f.ranges.push_back(rf);
      }
      g.u16(at, 0xFFFF);
      f.rangeTableOffset = P;
      // The items of a single-language range read their names from the F000
      // segment (they were laid down that way above).
    }
    if (!g.ok) return false;
  }
  return s.ok && r.ok;
}

// Register tables, option bytes, texts and the other fixed places.
void buildFixedPlaces(const ImageSpec& recipe, std::vector<uint8_t>& seg, ImageFacts& f) {
  Writer s{seg};
  s.u16(layout::kCpuWord, 8);
  // Setup level record.
  s.u8(0xE01E, recipe.setupLevelByte);
  s.text(0xE020, layout::kSetupLevelMarker, false);
  f.setupLevelMarkerOffset = 0xE020;
  f.setupLevel = (recipe.setupLevelByte & 0x0F) == 0x0F ? recipe.setupLevelByte : 0x7F;
  // Version and sign-on message.
  s.text(layout::kBiosVersionText, "TovakBIOS v6.00, Synthetic Board Edition");
  const std::string msg = recipe.message.substr(0, size_t(layout::kMessageMaxLength));
  s.u8(layout::kMessageLengthCode, uint8_t(2 * (int(msg.size()) - 1)));
  s.text(layout::kMessageText, msg);
  // I/O time-out table, 38 bytes.
  const uint8_t timeouts[38] = {0x00, 0x10, 0x00, 0x00, 0x12, 0x00, 0x0F, 0x00, 0x20, 0x01, 0x00,
                                0x80, 0x84, 0x1E, 0x00, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x80,
                                0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x08, 0x00, 0x00, 0x40, 0x00,
                                0x00, 0x04, 0x00, 0x00, 0x10};
  for (int i = 0; i < 38; ++i) s.u8(layout::kTimeoutTableStart + i, timeouts[i]);
  // Options: a stored password, 3 retries, revision "A1", date and info text.
  for (size_t i = 0; i < 8; ++i) s.u8(layout::kPassword + i, recipe.passwordBytes[i]);
  s.u8(layout::kRetryCount, 3);
  s.text(layout::kRevisionBase, "A1", false);
  s.u8(layout::kRevisionIndex, 0);
  const std::string date = (recipe.dateText + "0000000000").substr(0, 10);
  s.text(layout::kDateText, date + "-SYNTH-TVX6-6A");
  // Cyrix register table.
  if (recipe.cyrixTable) {
    s.u16(layout::kCyrixTablePtr, kCyrixTable);
    s.u8(layout::kCyrixCount, 12);
    s.u8(layout::kCyrixPresent, layout::kCyrixPresentValue);
    for (int i = 0; i < 12; ++i) {
      s.u8(kCyrixTable + 2 * i, uint8_t(0xC0 + i));
      s.u8(kCyrixTable + 2 * i + 1, uint8_t(0x11 * (i % 16)));
    }
    f.cyrixTable = kCyrixTable;
  }
  s.text(layout::kBiosIdText, "TVX6-SYN-0001-00");
  // Register default table: 20 entries of 8- and 16-bit registers.
  auto entry = [&](size_t at, uint8_t flags, uint16_t index, uint16_t mask, uint16_t value) {
    s.u8(at, flags);
    s.u16(at + 1, index);
    s.u16(at + 3, mask);
    s.u16(at + 5, uint16_t(value & mask));
  };
  for (int i = 0; i < 20; ++i)
    entry(kRegisterDefaults + 7 * i, uint8_t(i % 4), uint16_t(i % 4 >= 2 ? 0x8000 + 4 * i : 0x50 + i),
          uint16_t(i % 2 ? 0xF0F0 : 0x00FF), uint16_t(0x5A5A + i));
  f.registerDefaultStart = kRegisterDefaults;
  f.registerDefaultEnd = uint16_t(kRegisterDefaults + 7 * 20);
  s.u8(layout::kTableDirectory, layout::kTableDirectoryPresent);
  s.u16(layout::kRegisterDefaultTable, f.registerDefaultStart);
  s.u16(layout::kRegisterDefaultTable2, f.registerDefaultEnd);
  // Auto tables: a directory of three tables of six entries, with names.
  if (recipe.autoTable) {
    s.u8(kAutoDirectory, 6);
    for (int t = 0; t < 3; ++t) {
      const uint16_t at = uint16_t(kAutoDirectory + 0x10 + 0x30 * t);
      s.u16(kAutoDirectory + 1 + 2 * t, at);
      for (int i = 0; i < 6; ++i) entry(at + 7 * i, uint8_t(i == 5), uint16_t(0x60 + i), 0x0F0F, uint16_t(0x0101 * t));
    }
    f.autoTableStart = kAutoDirectory;
    f.autoTableEnd = uint16_t(kAutoDirectory + 1 + 2 * 3);
    s.u16(layout::kAutoTableStart, f.autoTableStart);
    s.u16(layout::kAutoTableEnd, f.autoTableEnd);
    s.text(kAutoNames, "66MHz SDRAM ");
    s.text(kAutoNames + 13, "100MHz SDRAM");
    s.text(kAutoNames + 26, "133MHz SDRAM");
    s.u16(layout::kAutoTableNames, kAutoNames);
    s.u8(layout::kCyrixHeadingControl, kCyrixHeadingControl);
    s.u16(layout::kCyrixHeadingList, kCyrixHeading);  // the word at 0xF869 is now P
  } else {
    f.autoTableStart = 0xFFFF;
    s.u16(layout::kAutoTableStart, 0xFFFF);
    s.u16(layout::kRangeTablePosNoAuto, kRangeTablePosition);
    s.u16(layout::kAutoTableNames, 0xF300);  // non-zero high byte: a heading may be shown
    s.u8(layout::kCyrixHeadingControl, kCyrixHeadingControl);
    s.u16(layout::kCyrixHeadingList, kCyrixHeading);
  }
  s.text(kCyrixHeading, "6x86 MII");
  // Power-management tables: two tables of five entries.
  s.u8(kPmDirectory, 5);
  for (int t = 0; t < 2; ++t) {
    const uint16_t at = uint16_t(kPmDirectory + 0x10 + 0x30 * t);
    s.u16(kPmDirectory + 1 + 2 * t, at);
    for (int i = 0; i < 5; ++i) entry(at + 7 * i, uint8_t(i % 2), uint16_t(0x40 + i), 0x00F3, uint16_t(0x21 * (t + 1)));
  }
  f.pmTableStart = kPmDirectory;
  f.pmTableEnd = uint16_t(kPmDirectory + 1 + 2 * 2);
  s.u16(layout::kPmTableStart, f.pmTableStart);
  s.u16(layout::kPmTableEnd, f.pmTableEnd);
  s.u8(layout::kChipsetFlags, 0x01);
  // PCI interrupt routing.
  if (recipe.pciNewLayout) {
    s.u8(layout::kPciRoutingStart, layout::kPciNewLayout);
    s.u16(layout::kPciSlotListPtr, kPciSlotList);
    s.u8(layout::kPciPinTablePresent, 0xAA);
    s.u16(layout::kPciPinTablePtr, kPciPinTable);
    const uint8_t slots[] = {0x0A, 0x1B, 0x2C, 0x3D, 0xFF};
    for (size_t i = 0; i < sizeof slots; ++i) s.u8(kPciSlotList + i, slots[i]);
    for (int i = 0; i < 16; ++i) s.u8(kPciPinTable + i, uint8_t(i == 3 ? 0x12 : 0x09 + i % 4));
    f.pciSlotList = kPciSlotList;
    f.pciPinTable = kPciPinTable;
  } else {
    const uint8_t nibbles[] = {0x21, 0x43, 0x00, 0x90};
    s.u8(layout::kPciRoutingStart, 0x00);
    for (int i = 0; i < 4; ++i) s.u8(layout::kPciSlotListPtr + i, nibbles[i]);
  }
  // Further options.
  s.u16(layout::kPowerOnDelay, 0x03E8);
  s.u8(layout::kDefaultColors, 0x71);
  s.u8(layout::kPostColorOption, 0x00);
  s.text(layout::kCustomerString, "SYNTH BOARD REV1", false);
  s.u8(layout::kPciDisplayOption, 0x02);
  s.u8(layout::kKeylockOptions, 0x80);
  // Reset vector and the short date.
  const uint8_t reset[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
  for (int i = 0; i < 5; ++i) s.u8(0xFFF0 + i, reset[i]);
  s.text(layout::kShortDate, date.substr(0, 6) + date.substr(8, 2), false);
  s.u8(0xFFFE, 0xFC);
}

// ---- Modules -----------------------------------------------------------------

bool pack(const std::vector<uint8_t>& content, uint16_t type, uint16_t loadOffset, const std::string& name,
          bool storeOnly, std::vector<uint8_t>& archive, std::string& error) {
  PackOptions o;
  o.name = name;
  o.loadAddressText = hex4(type) + ":" + hex4(loadOffset);
  o.storeOnly = storeOnly;
  std::string err;
  if (!packModule(content, o, archive, &err)) {
    error = "packing " + name + ": " + err;
    return false;
  }
  return true;
}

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

// System module content of the size class; `randomBytes` incompressible
// bytes in the E000 half set the packed size.
std::vector<uint8_t> systemModuleContent(const std::vector<uint8_t>& f000, uint32_t randomBytes, uint32_t seed) {
  std::vector<uint8_t> m(layout::kSystemModuleSize, 0);
  Writer w{m};
  Rng rng(seed);
  w.random(0, std::min<uint32_t>(randomBytes, 0xFF00), rng);
  std::copy(f000.begin(), f000.end(), m.begin() + layout::kSystemSegmentStart);
  // Places named by the multi-language ranges.
  w.text(0xFFFC, layout::kMultiLanguageMarker, false);
  w.text(kRangePlaceWithMarker - 4, layout::kMultiLanguageMarker, false);
  w.fill(kRangePlaceWithout - 4, 4, 0);
  return m;
}

// ---- Boot area -----------------------------------------------------------------

constexpr uint32_t kBootExtensionWord = 0xC000;
constexpr uint16_t kBootExtensionLength = 0x3F00;
constexpr uint32_t kBs1KindSixPlace = 0xFF00;  // from B, in the lower half of the last 128 KB
constexpr uint32_t kBbssKindSixPlace = 0xFF40;

uint16_t rotateRight4(uint16_t w) { return uint16_t(w >> 4 | w << 12); }

struct FixupPlan {
  int kind;
  uint16_t x;
  uint8_t y;
};

// Writes a "FixupDescriptor" table at `at`; targets count from `targetBase`.
void writeFixupTable(Writer& w, const ImageSpec& recipe, size_t at, size_t targetBase, bool bootExtension,
                     const std::vector<FixupPlan>& plan, ImageFacts& f) {
  w.text(at, layout::kFixupMarker, false);
  uint8_t counts[6] = {};
  std::vector<FixupPlan> sorted = plan;
  std::stable_sort(sorted.begin(), sorted.end(), [](const FixupPlan& a, const FixupPlan& b) { return a.kind < b.kind; });
  for (const FixupPlan& p : sorted) ++counts[p.kind];
  uint32_t c = 0;
  for (uint8_t n : counts) c += n;
  w.u8(at + 15, recipe.fixupVersion);
  w.u8(at + 16, recipe.fixupFormat);
  w.u8(at + 17, uint8_t(c + uint8_t(recipe.fixupCheckError)));
  for (int k = 0; k < 6; ++k) w.u8(at + 18 + k, counts[k]);
  size_t e = at + 24;
  for (const FixupPlan& p : sorted) {
    w.u16(e, p.x);
    w.u8(e + 2, p.y);
    e += 3;
    f.fixupEntries.push_back({int64_t(at), bootExtension, p.kind, p.x, p.y, int64_t(targetBase + p.x)});
  }
  f.fixupTableOffsets.push_back(int64_t(at));
}

// A GDT of seven descriptors behind the marker; 3, 4 and 6 have the given base.
void writeGdt(Writer& w, size_t at, uint32_t base, ImageFacts& f) {
  w.text(at, layout::kBootGdtMarker, false);
  const size_t d = at + 12;
  w.fill(d, 8, 0);
  auto desc = [&](int i, uint32_t b, uint8_t access, uint8_t flags) {
    const size_t p = d + 8 * size_t(i);
    w.u16(p, 0xFFFF);
    w.u16(p + 2, uint16_t(b));
    w.u8(p + 4, uint8_t(b >> 16));
    w.u8(p + 5, access);
    w.u8(p + 6, flags);
    w.u8(p + 7, uint8_t(b >> 24));
  };
  desc(1, 0, 0x9B, 0xCF);
  desc(2, 0, 0x93, 0xCF);
  desc(3, base, 0x9B, 0x00);
  desc(4, base, 0x93, 0x00);
  desc(5, 0, 0x93, 0x8F);
  desc(6, base + 0x100, 0x93, 0x00);
  f.bootGdtOffsets.push_back(int64_t(at));
}

}  // namespace

// ---- Public API -------------------------------------------------------------------

std::vector<uint32_t> imageSizes() {
  std::vector<uint32_t> v;
  for (const auto& s : layout::kSizes) v.push_back(s.fileSize);
  return v;
}

ImageSpec imageSpecForSize(uint32_t fileSize) {
  ImageSpec s;
  s.fileSize = fileSize;
  if (fileSize == 0x20000) {
    // A 1 Mbit image holds the system module and small carried modules; the
    // load reads no other module from it.
    s.stringModule = s.itemModule = s.groupModule = s.peModules = false;
    s.bootExtension = false;
  }
  return s;
}

std::vector<uint8_t> makeModuleArchive(const std::vector<uint8_t>& content, uint16_t type, const std::string& name,
                                       bool storeOnly) {
  std::vector<uint8_t> a;
  std::string err;
  if (!pack(content, type, 0, name, storeOnly, a, err)) a.clear();
  return a;
}

ImageFacts buildImage(const ImageSpec& recipe, std::vector<uint8_t>& image) {
  ImageFacts f;
  const uint32_t S = recipe.fileSize;
  image.assign(S, 0xFF);
  f.fileSize = S;
  f.sizeClass = layout::sizeClassOf(S);
  auto fail = [&](std::string why) {
    f.ok = false;
    f.error = std::move(why);
    return f;
  };
  if (S < 0x20000 || S % 0x10000 != 0) return fail("file size must be a multiple of 64 KB, at least 128 KB");
  const uint32_t B = S - 0x20000, T = S - 0x10000;
  const int cls = f.sizeClass ? f.sizeClass : int(S / 0x20000);
  Rng rng(recipe.seed);

  // ---- Content.
  const bool others = !recipe.onlySystemModule;
  const bool withStrings = others && recipe.stringModule;
  const bool withItems = others && recipe.itemModule;
  const bool withGroups = others && recipe.groupModule;
  const bool withPe = others && recipe.peModules;
  Content c;
  std::vector<uint8_t> seg(layout::kSystemSegmentSize, 0);
  {
    Writer w{seg};
    w.random(0x0020, 0x1FE0, rng);  // code of the F000 segment
  }
  // Multi-language content only where the load reads the string module.
  if (!buildSetupContent(recipe, withStrings && cls != 1, withItems, withGroups, seg, c, f))
    return fail("setup content does not fit");
  buildFixedPlaces(recipe, seg, f);
  f.systemSegment = seg;
  f.stringStore = c.stringStore;
  f.itemStore = c.itemStore;
  f.groupModule = c.groupModule;

  // ---- System module, its packed length tuned to the wanted side of 64 KB.
  const std::string sysName = recipe.systemModuleName.empty() ? "TEST.BIN" : recipe.systemModuleName;
  std::vector<uint8_t> sysArchive;
  uint32_t randomBytes = recipe.smallSystemModule ? 0x6000 : 0xE000;
  for (int round = 0;; ++round) {
    c.systemModule = systemModuleContent(seg, randomBytes, recipe.seed);
    if (!pack(c.systemModule, layout::kTypeSystem, 0, sysName, recipe.storeOnly, sysArchive, f.error)) return f;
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

  // ---- Other modules.
  struct Planned {
    std::vector<uint8_t> content;
    uint16_t type, loadOffset;
    std::string name;
  };
  std::vector<Planned> planned;
  if (withStrings) planned.push_back({c.stringStore, layout::kTypeStrings, 0, "MLSTR.BIN"});
  if (withItems) planned.push_back({c.itemStore, layout::kTypeItems, 0, "SETUPITM.BIN"});
  if (withGroups) planned.push_back({c.groupModule, layout::kTypeGroups, 0, "XGRP.BIN"});
  if (others)
    for (const ExtraModuleSpec& e : recipe.extraModules) {
      std::vector<uint8_t> content = e.content;
      if (content.empty()) {
        content.assign(0x800, 0);
        Writer w{content};
        w.random(0, 0x400, rng);
        w.text(0x400, e.name);
      }
      planned.push_back({content, e.type, e.loadOffset, e.name});
    }
  if (withPe) {
    static const char* peNames[4] = {"MEMINIT.EXE", "HTINIT.EXE", "FIXUP1.EXE", "FIXUP2.EXE"};
    for (int i = 0; i < 4; ++i) {
      std::vector<uint8_t> pe;
      if (!recipe.peFiles[size_t(i)].empty()) {
        pe = readFileBytes(recipe.peFiles[size_t(i)]);
        if (pe.empty()) return fail("cannot read PE file " + recipe.peFiles[size_t(i)]);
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

  // ---- Chain start.
  int64_t chainStart = recipe.chainStart;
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
  if (uint64_t(chainStart) >= S) return fail("chain start beyond the file");
  f.chainStart = uint32_t(chainStart);
  Writer img{image};

  // ---- System module area: the archive, 0xFF up to 0xFFFF bytes when it is
  // shorter, then the 8-bit sum of those bytes.
  uint32_t pos = f.chainStart;
  const uint32_t sysBytes = std::max<uint32_t>(uint32_t(sysArchive.size()), 0xFFFF);
  if (sysBytes + 1 > S - pos) return fail("system module does not fit");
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
    if (!pack(p.content, p.type, p.loadOffset, p.name, recipe.storeOnly, a, f.error)) return f;
    lastWithoutEndByte = recipe.peModulesWithoutEndByte && layout::isPeModuleType(p.type);
    if (lastWithoutEndByte) a.pop_back();
    if (a.size() > S - pos) return fail("modules do not fit");
    img.bytes(pos, a);
    f.modules.push_back(moduleFacts(a, pos, p.content, p.name));
    pos += uint32_t(a.size());
    f.otherModulesLength += uint32_t(a.size());
  }
  // The length walk counts h + c + 3 for the last module, end byte or not.
  if (lastWithoutEndByte) ++f.otherModulesLength;
  f.chainEnd = f.systemModuleLength + f.otherModulesLength;
  const uint64_t chainEndFile = uint64_t(f.chainStart) + f.chainEnd;

  // ---- Boot area.
  const uint32_t W = recipe.bootBlockWord;
  const uint32_t BB = T + W;  // boot block
  if (W > 0x8800 || W % 16) return fail("boot block word must be a multiple of 16 up to 0x8800");
  f.bootBlockOffset = BB;
  f.bootBlockLength = S - BB;
  // Lowest byte the boot area uses; the chain (and the 8 bytes the save
  // writes behind it) must end before.
  uint64_t bootLow = BB;
  const bool kindSix = recipe.bs1 && recipe.bs1Kind == 6 && !recipe.bs1KindSixInTop64K;
  const bool bootExt = recipe.bootExtension && chainEndFile + 8 <= B + kBootExtensionWord;
  if (bootExt) bootLow = std::min<uint64_t>(bootLow, B + kBootExtensionWord);
  if (kindSix) bootLow = std::min<uint64_t>(bootLow, B + kBs1KindSixPlace);
  if (chainEndFile + 8 > bootLow) return fail("module chain runs into the boot area");

  const uint16_t w = bootExt ? uint16_t(kBootExtensionWord) : 0;
  const uint16_t wPrime = uint16_t(w & 0xFFF0);
  const uint16_t h = rotateRight4(w);
  // The addresses the PE modules have now: their data offset in the ROM,
  // counted from the top of the 4 GB space.
  auto peAddress = [&](size_t k) -> uint32_t {
    for (const ModuleFacts& m : f.modules)
      if (m.type == layout::kTypesPe[k]) return uint32_t(m.offset + m.headerSize + 2 - S);
    return 0xFFF00000u + uint32_t(k) * 0x1000;
  };
  auto peEntry = [&](size_t k) -> uint32_t {
    uint32_t entry = 0x200, base = 0;
    if (!f.peImages[k].empty()) peEntryAndBase(f.peImages[k], entry, base);
    return peAddress(k) + entry;
  };

  if (bootExt) {
    const size_t X = B + wPrime;
    img.fill(X, kBootExtensionLength, 0);
    img.u8(X, 0x55);
    img.u8(X + 1, 0xAA);
    img.u8(X + 2, uint8_t(kBootExtensionLength / 512));
    img.u16(X + 10, kBootExtensionLength);
    img.text(X + 0x20, "TVX6 BOOT EXTENSION");
    img.random(X + 0x40, 0xC0, rng);
    if (recipe.memInitEntry) {
      img.text(X + 0x100, layout::kMemInitMarker, false);
      img.u32(X + 0x100 + 17, peEntry(0));
      img.u16(X + 0x100 + 25, h);
      f.memInitOffsets.push_back(int64_t(X + 0x100));
    }
    if (recipe.bootGdt) writeGdt(img, X + 0x200, uint32_t(h) * 16, f);
    if (recipe.fixupInBootExtension) {
      const std::vector<FixupPlan> plan = {{0, 0x800, 0}, {1, 0x808, 1}, {1, 0x810, 2}, {2, 0x818, 0},
                                           {2, 0x81C, 1}, {2, 0x820, 2}, {3, 0x824, 1}, {3, 0x828, 2},
                                           {4, 0x82C, 0}, {5, 0x830, 1}, {5, 0x834, 2}};
      writeFixupTable(img, recipe, X + 0x300, X, true, plan, f);
      // Targets: descriptors and addresses as the modules are placed now.
      for (int d = 0; d < 3; ++d) {
        const size_t p = X + 0x800 + 8 * size_t(d);
        const uint32_t base = d == 0 ? uint32_t(h) * 16 : peAddress(size_t(1 + d));
        img.u16(p, 0xFFFF);
        img.u16(p + 2, uint16_t(base));
        img.u8(p + 4, uint8_t(base >> 16));
        img.u8(p + 5, 0x93);
        img.u8(p + 6, 0xCF);
        img.u8(p + 7, uint8_t(base >> 24));
      }
      img.u32(X + 0x818, 0x00000123);  // bits 16..23 clear: the paragraph is added
      img.u32(X + 0x81C, 0x00000456);
      img.u32(X + 0x820, 0x00AB0789);  // bits 16..23 set: left alone
      img.u32(X + 0x824, peEntry(2));
      img.u32(X + 0x828, peEntry(3));
      img.u16(X + 0x82C, h);
      img.u32(X + 0x830, peAddress(2));
      img.u32(X + 0x834, peAddress(3));
    }
    img.random(X + 0x900, 0x800, rng);
    f.bootExtensionOffset = int64_t(X);
    f.bootExtensionLength = kBootExtensionLength;
  }

  // Boot block: arena, "*BS1", "*BBSS*", the GDT with the entry record
  // behind it, the HT entry, the boot block fixup table, the image
  // checksum place, then code up to the top records.
  img.fill(BB, S - BB, 0);
  img.random(BB + 0x3000, (S - 0x40) - (BB + 0x3000), rng);
  if (recipe.arena) {
    const size_t line = BB;  // BB - B is a multiple of 16
    const uint16_t arenaLength = 0x1FF0;
    img.text(line, layout::kArenaMarker, false);
    img.u16(line + 12, arenaLength);
    f.arenaMarkerOffset = int64_t(line);
    f.arenaStart = int64_t(line + 16);
    f.arenaEnd = f.arenaStart + arenaLength;
    img.fill(line + 16, arenaLength, 0xFF);
    size_t at = line + 16;
    for (uint16_t type : recipe.arenaModuleTypes) {
      std::vector<uint8_t> content(0x300);
      Writer cw{content};
      cw.random(0, 0x180, rng);
      const std::string name = "ARENA" + hex4(type) + ".BIN";
      std::vector<uint8_t> a;
      if (!pack(content, type, 0, name, recipe.storeOnly, a, f.error)) return f;
      if (at + a.size() + 64 > size_t(f.arenaEnd)) return fail("arena modules do not fit");
      img.bytes(at, a);
      f.arenaModules.push_back(moduleFacts(a, uint32_t(at), content, name));
      at += a.size();
    }
  }
  if (recipe.bs1) {
    const size_t at = kindSix ? B + kBs1KindSixPlace : BB + 0x2100;
    img.text(at, layout::kBs1Marker, false);
    img.u8(at + 4, 0x00);
    img.u8(at + 5, recipe.bs1Kind);
    f.bs1Offset = int64_t(at);
    f.bs1Kind = recipe.bs1Kind;
  }
  f.bbssFlag = recipe.bbssFlag;
  f.bbssBootExtensionWord = w;
  f.bbssBootBlockWord = uint16_t(W);
  f.bbssLimit = recipe.bbssLimit ? *recipe.bbssLimit : uint16_t(std::min<uint64_t>(S - bootLow, 0xFFFF));
  if (recipe.bbss) {
    const size_t at = kindSix ? B + kBbssKindSixPlace : BB + 0x2200;
    img.text(at, layout::kBbssMarker, false);
    img.u16(at + layout::kBbssBootExtensionOffset, w);
    img.u16(at + 8, 0x0000);
    img.u16(at + layout::kBbssBootBlockStart, uint16_t(W));
    img.u16be(at + layout::kBbssLimit, f.bbssLimit);
    img.text(at + 14, "TVX6BOOT", false);
    img.u8(at + layout::kBbssFlagOffset, recipe.bbssFlag ? layout::kBbssFlagValue : 0x00);
    f.bbssOffset = int64_t(at);
  }
  if (recipe.bootGdt) {
    writeGdt(img, BB + 0x2300, 0xF0000, f);
    if (recipe.memInitEntry) {
      const size_t m = BB + 0x2300 + 66;  // directly behind descriptor 6's base
      img.text(m, layout::kMemInitMarker, false);
      img.u32(m + 17, peEntry(0));
      img.u16(m + 25, 0xF000);
      f.memInitOffsets.push_back(int64_t(m));
    }
  } else if (recipe.memInitEntry) {
    const size_t m = BB + 0x2300;
    img.text(m, layout::kMemInitMarker, false);
    img.u32(m + 17, peEntry(0));
    img.u16(m + 25, 0xF000);
    f.memInitOffsets.push_back(int64_t(m));
  }
  if (recipe.htInitEntry) {
    img.text(BB + 0x2400, layout::kHtInitMarker, false);
    img.u32(BB + 0x2400 + 16, peEntry(1));
    f.htInitOffsets.push_back(int64_t(BB + 0x2400));
  }
  if (recipe.fixupInBootBlock) {
    const uint16_t x0 = uint16_t(BB - T + 0x2800);
    const std::vector<FixupPlan> plan = {{0, uint16_t(x0 + 0x00), 0}, {1, uint16_t(x0 + 0x08), 1},
                                         {1, uint16_t(x0 + 0x10), 2}, {2, uint16_t(x0 + 0x18), 1},
                                         {3, uint16_t(x0 + 0x1C), 1}, {3, uint16_t(x0 + 0x20), 2},
                                         {4, uint16_t(x0 + 0x24), 0}, {5, uint16_t(x0 + 0x28), 1},
                                         {5, uint16_t(x0 + 0x2C), 2}};
    writeFixupTable(img, recipe, BB + 0x2500, T, false, plan, f);
    for (int d = 0; d < 3; ++d) {
      const size_t p = T + x0 + 8 * size_t(d);
      const uint32_t base = d == 0 ? 0xF0000 : peAddress(size_t(1 + d));
      img.u16(p, 0xFFFF);
      img.u16(p + 2, uint16_t(base));
      img.u8(p + 4, uint8_t(base >> 16));
      img.u8(p + 5, 0x9B);
      img.u8(p + 6, 0xCF);
      img.u8(p + 7, uint8_t(base >> 24));
    }
    img.u32(T + x0 + 0x18, 0x00000321);
    img.u32(T + x0 + 0x1C, peEntry(2));
    img.u32(T + x0 + 0x20, peEntry(3));
    img.u16(T + x0 + 0x24, 0xF000);
    img.u32(T + x0 + 0x28, peAddress(2));
    img.u32(T + x0 + 0x2C, peAddress(3));
  }

  // Top of the image: "*MRB*" and its level, the reset vector, the short
  // date, the version byte.
  if (recipe.mrb != MrbMarker::Missing) {
    img.text(S - 0x30, recipe.mrb == MrbMarker::Upper ? "*MRB*" : "*mrb*", false);
    img.u8(S - 0x30 + 5, recipe.featureLevel);
    f.mrbOffset = int64_t(S - 0x30);
  }
  const uint8_t reset[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
  for (int i = 0; i < 5; ++i) img.u8(S - 16 + i, reset[i]);
  {
    const std::string date = (recipe.dateText + "0000000000").substr(0, 10);
    img.text(S - 11, date.substr(0, 6) + date.substr(8, 2), false);
  }
  img.u8(S - 3, 0x00);
  img.u8(S - layout::kVersionByteFromEnd, recipe.versionByte);
  img.u8(S - 1, 0x00);

  // Boot extension checksum byte: the area sums to 0.
  if (bootExt) {
    const size_t P = B + ((wPrime + kBootExtensionLength - 1) & 0xFFFF);
    img.u8(P, 0);
    img.u8(P, uint8_t(0x100 - sum8(image, B + wPrime, B + wPrime + kBootExtensionLength)));
    f.bootExtensionChecksumOffset = int64_t(P);
  }
  // Image checksum, as the save computes it: s = sum from chainStart up to
  // E - 1 at E, and E + 1 moved by the same amount.
  {
    int mode = 0;
    if (cls >= 3 && f.bs1Offset >= 0) mode = recipe.bs1Kind == 6 ? 1 : recipe.bs1Kind == 7 ? 2 : 0;
    int64_t E = -1;
    if (mode == 1) E = (f.bs1Offset & ~int64_t(0xFFFF)) + 0xFFFE;
    if (mode == 2) E = (f.bs1Offset & ~int64_t(0xFFF)) + 0xFFE;
    if (mode == 0 && f.bbssOffset >= 0) E = (f.bbssOffset & ~int64_t(0xFFF)) + 0xFFE;
    // On the version byte the image would not load at all: leave it.
    if (E == int64_t(S) - int64_t(layout::kVersionByteFromEnd)) E = -1;
    if (E >= int64_t(f.chainStart) && E + 1 < int64_t(S)) {
      img.u8(size_t(E), 0);
      img.u8(size_t(E) + 1, 0);
      const uint8_t s = sum8(image, f.chainStart, size_t(E));
      img.u8(size_t(E), s);
      img.u8(size_t(E) + 1, s);
      f.imageChecksumOffset = E;
      f.checksumMode = mode;
    }
  }
  if (!img.ok) return fail("internal layout error");
  f.ok = true;
  return f;
}

bool writeImageFile(const std::string& path, const ImageSpec& recipe, ImageFacts* facts) {
  ImageSpec s = recipe;
  if (s.systemModuleName.empty()) s.systemModuleName = std::filesystem::path(path).filename().string();
  std::vector<uint8_t> image;
  ImageFacts f = buildImage(s, image);
  const bool ok = f.ok && writeFileBytes(path, image);
  if (facts) *facts = std::move(f);
  return ok;
}
