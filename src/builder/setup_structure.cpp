// The setup structure of a synthetic image: the setup items of three pages
// (or the recipe's own structure),
// the main menu, the page directory and string tables in the F000 segment,
// the string module, the item store and the group module with its range
// table.
#include <algorithm>
#include <array>
#include <map>

#include "builder_internal.h"
#include "image/layout.h"

namespace imagebuild {

namespace {

// ---- F000 segment places of the setup structure -------------------------------

constexpr uint16_t kNamePool = 0x8000;     // texts of names, menu lines, value names
constexpr uint16_t kPageRecords[3] = {0x9000, 0x9400, 0x9800};
constexpr uint16_t kPageDirectory = 0x9F00;  // D
constexpr uint16_t kStringTableList = 0x9F40;  // S
constexpr uint16_t kPageStringTables[4] = {0x9F80, 0x9FA4, 0x9FC4, 0x9FE4};  // pages 0..2, main menu
constexpr uint16_t kMainMenuList = 0xA000;
constexpr uint16_t kItemStoreSize = 0xA000;
constexpr uint16_t kGroupModuleSize = 0x1200;

// ---- Setup content ----------------------------------------------------------

using ValueName = SetupValueSpec;
using ItemDef = SetupItemSpec;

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

using MenuDef = SetupMenuSpec;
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

}  // namespace

bool buildSetupContent(const ImageSpec& recipe, bool withStrings, bool withItems, bool withGroups,
                       std::vector<uint8_t>& seg, Content& c, ImageFacts& f) {
  // Page 2 is marked multi-language only where a range table makes it
  // single-language again.
  const bool rangesRead = withStrings && withGroups && recipe.rangeTable;
  const bool wide = recipe.groups == GroupLayout::Wide;
  Writer s{seg};
  std::vector<ItemDef> items = recipe.setupItems.empty() ? setupItems(wide) : recipe.setupItems;
  // Pages of the structure: at least the three the range table names.
  size_t pageCount = 3;
  for (const ItemDef& d : items) pageCount = std::max(pageCount, size_t(d.page) + 1);
  if (pageCount > kMaxSetupPages) return false;
  // The default structure keeps its fixed record places; a structure of the
  // recipe has its pages one after another from the first place.
  const bool packed = !recipe.setupItems.empty();
  auto stringTableAt = [&](size_t k) { return packed ? uint16_t(0x9F70 + 0x10 * k) : kPageStringTables[k]; };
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
  std::vector<uint16_t> recordAt(pageCount, kPageRecords[0]);
  if (packed) {
    for (const ItemDef& d : items)
      for (size_t p = size_t(d.page) + 1; p < pageCount; ++p) recordAt[p] = uint16_t(recordAt[p] + 25);
  } else {
    for (size_t p = 0; p < 3; ++p) recordAt[p] = kPageRecords[p];
  }
  std::vector<uint16_t> pageEnd = recordAt;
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
    r.u16(R + 19, d.biosWord.value_or(uint16_t(d.biosValue << bs)));
    r.u16(R + 21, d.setupWord.value_or(uint16_t(d.setupValue << ss)));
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
  if (pageEnd.back() > kPageDirectory) return false;
  for (size_t p = 0; p < pageCount; ++p)
    for (size_t i = recordAt[p]; i < pageEnd[p]; ++i) s.u8(i, records[i]);

  // Main menu: records of 3 bytes, texts in the pool.
  const auto menus = recipe.mainMenuLines.empty() ? menuLines() : recipe.mainMenuLines;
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
  for (size_t p = 0; p < pageCount; ++p) {
    const size_t e = kPageDirectory + 6 * p;
    s.u16(e, recordAt[p]);
    s.u16(e + 2, pageEnd[p]);
    s.u16(e + 4, uint16_t(p));
    SetupPageFacts pf;
    pf.first = recordAt[p];
    pf.end = pageEnd[p];
    pf.stringTable = stringTableAt(p);
    pf.multiLanguage = (p == 1 && withStrings) || (p == 2 && rangesRead);
    f.pages.push_back(pf);
  }
  const size_t term = kPageDirectory + 6 * pageCount;
  s.u16(term, 0xFFFF);
  s.u16(term + 2, kMainMenuList);
  s.u16(term + 4, menuAt);
  s.u16(term + 6, 0x0000);
  s.u16(term + 12, kStringTableList);
  for (size_t k = 0; k <= pageCount; ++k) {
    s.u16(kStringTableList + 4 * k, stringTableAt(k));
    s.u16(kStringTableList + 4 * k + 2, 0);
    const uint16_t t = stringTableAt(k);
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

}  // namespace imagebuild
