#include "image/setup_model.h"

#include <algorithm>
#include <bit>
#include <span>
#include <utility>
#include <vector>

#include "base/byte_view.h"
#include "image/layout.h"

constexpr std::string_view kDummyName = "DUMMY";
// Shown for an item without a name. addItemEntry takes the length from kEmptyNameLength but
// entryName copies this text, so the two have to change together.
constexpr std::string_view kEmptyName = "XXXXX";

ByteView SetupModel::systemView() { return ByteView(st().systemSegment.data(), st().systemSegment.size()); }
ByteView SetupModel::itemView() {
  auto& v = st().items();
  return ByteView(v.data(), v.size());
}
// Without a string store the view is empty, so lookups through it fail and names come out empty.
ByteView SetupModel::stringView() {
  if (!st().hasStringStore) return {};
  return ByteView(st().stringStore.data(), st().stringStore.size());
}
std::span<uint8_t> SetupModel::itemSpan() { return std::span<uint8_t>(st().items()); }

// Slot 0 means "no entry", as in parentEntry. The upper bound is the table size, not entryCount,
// so free slots behind the last entry pass too.
static bool validSlot(int slot) { return slot > 0 && slot < kSetupSlots; }

ByteView SetupModel::viewOf(Buffer b) {
  switch (b) {
    case Buffer::System: return systemView();
    case Buffer::Strings: return stringView();
    case Buffer::None: break;
  }
  return {};
}
// The writable twin of viewOf. Callers compare their offset with the span's size, so an empty span
// turns every write away.
std::span<uint8_t> SetupModel::spanOf(Buffer b) {
  switch (b) {
    case Buffer::System: return std::span<uint8_t>(st().systemSegment);
    case Buffer::Strings:
      if (st().hasStringStore) return std::span<uint8_t>(st().stringStore);
      break;
    case Buffer::None: break;
  }
  return {};
}

// Offset of the string of an id in the string store.
std::optional<uint16_t> SetupModel::stringOffset(uint16_t id) {
  // The high byte of the id picks a page, the low byte a word in it behind a 2-byte head. Id
  // 0x0312 reads the page offset at kStringPageTable + 6 and then the string offset at page + 2 +
  // 36.
  const ByteView ss = stringView();
  const auto table = ss.u16le(kStringPageTable + 2u * (id >> 8));
  if (!table) return std::nullopt;
  return ss.u16le(size_t(*table) + 2 + 2u * (id & 0xFF));
}

// Takes an optional so that a failed read of the id passes straight through as "no place".
SetupModel::TextPlace SetupModel::stringPlace(std::optional<uint16_t> id) {
  if (!id) return {};
  const auto off = stringOffset(*id);
  if (!off) return {};
  return {Buffer::Strings, *off};
}

// Length of the name at place: up to a byte 0x00-0x1F, or a ':' followed by
// such a byte (for main-menu text also by a byte 0x80-0xFF); at most 80.
int SetupModel::scanName(TextPlace place, bool menuText) {
  const ByteView v = viewOf(place.buffer);
  int n = 0;
  while (n < kMaxNameLength) {
    const auto b = v.u8(place.offset + size_t(n));
    if (!b || *b < 0x20) break;
    // A colon inside a name stays. "AB:C:" followed by a zero byte gives length 4, as the first
    // colon precedes a letter and the second a control byte. A colon in the last byte of the
    // buffer ends the name too, because the missing next byte reads as 0.
    if (*b == ':') {
      const uint8_t next = v.u8or(place.offset + size_t(n) + 1, 0);
      if (next < 0x20 || (menuText && next >= 0x80)) break;
    }
    ++n;
  }
  return n;
}

// A field beyond the buffer reads as 0, which for the group word means no parent, no order and no
// owned group.
uint16_t SetupModel::itemWord(uint16_t r, uint16_t field) { return itemView().u16or(size_t(r) + field, 0); }

// The text place of a main-menu record: its text, or the string store string
// when the text is a reference.
SetupModel::TextPlace SetupModel::menuTextPlace(uint16_t menuRecord) {
  const ByteView sys = systemView();
  const auto t = sys.u16le(size_t(menuRecord) + 1);
  if (!t) return {};
  // The marker sits in the second byte of the text; the word after it is the string id, so such a
  // text has no characters of its own.
  if (sys.u8or(size_t(*t) + 1, 0) == kTextReference) return stringPlace(sys.u16le(size_t(*t) + 2));
  return {Buffer::System, *t};
}

// The text place of an item's name as the build and the readers see it.
SetupModel::TextPlace SetupModel::itemNamePlace(uint16_t r, bool multiLanguage) {
  // The name field has two meanings: a string id for a multi-language item, an offset in the
  // system segment for the others.
  if (multiLanguage) return stringPlace(itemView().u16le(size_t(r) + SetupItemRecord::kName));
  const auto off = systemView().u16le(size_t(r) + SetupItemRecord::kName);
  if (!off) return {};
  return {Buffer::System, *off};
}

SetupModel::TextPlace SetupModel::entryTextPlace(int slot) {
  const SetupEntry& e = this->entries[size_t(slot)];
  // Record offset 0 in the entry marks a main-menu line; its real record offset is in menuEntries.
  // The slot is not checked here.
  if (e.recordOffset == 0) return menuTextPlace(this->menuEntries[size_t(slot)].recordOffset);
  return itemNamePlace(e.recordOffset, e.kindFlags & kKindMultiLanguage);
}

// The slot is not checked here. valueNameByte and setValueNameByte ask hasValueList first, which
// turns away invalid slots and main-menu entries.
SetupModel::TextPlace SetupModel::valueTablePlace(int slot) {
  const SetupEntry& e = this->entries[size_t(slot)];
  const uint16_t r = e.recordOffset;
  if (e.kindFlags & kKindMultiLanguage)
    return stringPlace(itemView().u16le(size_t(r) + SetupItemRecord::kValueNames));
  const auto off = systemView().u16le(size_t(r) + SetupItemRecord::kValueNames);
  if (!off) return {};
  return {Buffer::System, *off};
}

GroupWord SetupModel::groupWordOf(int slot) {
  return GroupWord{itemWord(this->entries[size_t(slot)].recordOffset, SetupItemRecord::kGroupWord),
                   st().wideGroups};
}

// Leaves st().modified alone; a setter that counts as an edit sets it itself.
void SetupModel::storeItemWord(int slot, uint16_t field, uint16_t value) {
  const uint16_t r = this->entries[size_t(slot)].recordOffset;
  storeU16le(itemSpan(), size_t(r) + field, value);
}

static int lowestSetBit(uint16_t mask) {
  for (int s = 0; s < 16; ++s)
    if (mask & (1u << s)) return s;
  return -1;
}

// Readers use 0 for "no such byte", so a stored 0x00 needs another code; setValueNameByte maps the
// codes back.
static uint8_t toCoded(uint8_t stored) {
  if (stored == 0x00) return 1;
  if (stored == 0x01) return 2;
  return stored;
}

bool SetupModel::hasValueList(int slot) {
  if (isMainMenuEntry(slot)) return false;
  const uint16_t flags = entryFlags(slot);
  if (itemLevel(slot) > st().setupLevel) return false;
  if (flags & (kItemValueFixed | kItemNumeric)) return false;
  const uint16_t lo = valueMin(slot), hi = valueMax(slot);
  // Both tests are needed: a minimum of 0xFFFF with maximum 0 has a 16-bit difference of 1 and is
  // caught by the second one alone, while 0 to 0xFFFF is caught by the first.
  if (uint16_t(hi - lo) > 0x7FFF || hi < lo) return false;
  // A head opens a group instead of taking a value. The test for no parent group also rejects
  // invalid slots, whose fields all read as 0.
  if (ownedGroup(slot) != 0 || parentGroup(slot) == 0) return false;
  return true;
}

// Pages: true when the 4 bytes before the string table of list entry k are "$ml$".
bool SetupModel::stringTableIsMultiLanguage(std::optional<uint16_t> list, uint32_t k) {
  if (!list) return false;
  const ByteView sys = systemView();
  const auto table = sys.u16le(size_t(*list) + size_t(kStringListEntrySize) * k);
  // A table below offset 4 has no room for the marker, and the subtraction would wrap.
  return table && *table >= 4 && sys.matches(size_t(*table) - 4, layout::kMultiLanguageMarker);
}

// Counts records rather than entries: many records never become entries, so the size of the slot
// table alone would not bound the work on a damaged page table.
bool SetupModel::countRecord(SpinnerHook spinner) {
  spinner.step();
  if (++this->recordsVisited > this->maxRecordsVisited) {
    this->fit = SetupFit::TooManyEntries;
    return false;
  }
  return true;
}

// Stores a finished entry in slot entryCount; false when the table is full.
bool SetupModel::commitEntry(const SetupEntry& e) {
  // entryCount starts at 1, so the table is full with kSetupSlots - 1 entries.
  if (st().entryCount >= kSetupSlots) {
    this->fit = SetupFit::TooManyEntries;
    return false;
  }
  this->entries[size_t(st().entryCount)] = e;
  ++st().entryCount;
  return true;
}

// True when some head is, through its groups, its own member: the relation
// "group p holds a head of group g" has a cycle.
bool SetupModel::groupRelationLoops() {
  static_assert(kMaxGroupNumbers == 64, "one bit per group number");
  // edge[p] bit g: an entry of group p heads group g.
  std::array<uint64_t, kMaxGroupNumbers> edge{};
  for (int j = 1; j < st().entryCount; ++j) {
    const unsigned p = parentGroup(j), g = ownedGroup(j);
    // Edges of different heads of one group are pooled, so a loop is found whichever of them
    // closes it. Group 0 means "none" and gets no edge.
    if (p != 0 && g != 0 && p < kMaxGroupNumbers && g < kMaxGroupNumbers) edge[p] |= uint64_t(1) << g;
  }
  // Iterative depth-first search over at most 64 groups: each group on the
  // path keeps the edges it has still to follow.
  uint64_t onPath = 0, done = 0;
  std::array<std::pair<int, uint64_t>, kMaxGroupNumbers> stack{};
  for (int root = 1; root < kMaxGroupNumbers; ++root) {
    const uint64_t rootBit = uint64_t(1) << root;
    if ((onPath | done) & rootBit) continue;
    size_t depth = 0;
    stack[depth++] = {root, edge[size_t(root)]};
    onPath |= rootBit;
    while (depth > 0) {
      // References into the stack: clearing a bit of left is remembered when the search returns to
      // this group after following the edge.
      auto& [g, left] = stack[depth - 1];
      if (left == 0) {
        onPath &= ~(uint64_t(1) << g);
        done |= uint64_t(1) << g;
        --depth;
        continue;
      }
      const int h = std::countr_zero(left);
      left &= left - 1;
      const uint64_t bit = uint64_t(1) << h;
      // If group 3 holds a head of group 5 and group 5 a head of group 3, the search goes from 3
      // to 5 and finds 3 still on the path. A head inside its own group is found at once.
      if (onPath & bit) return true;
      // A finished group led to no loop and need not be walked again. Each group is therefore
      // pushed at most once and the stack cannot overflow.
      if (!(done & bit)) {
        onPath |= bit;
        stack[depth++] = {h, edge[size_t(h)]};
      }
    }
  }
  return false;
}

// Depth walk: the members of group g get code - 1, heads among them are walked in turn.
bool SetupModel::walkDepths(uint8_t group, int code, long& visits, SpinnerHook spinner, const GroupMembers& members) {
  spinner.step();
  for (const GroupMember& member : members[group]) {
    // Loops are ruled out before this walk, but a group with several heads is walked once for each
    // of them, and over several levels these walks multiply. The limit covers the sum over all
    // top-level heads.
    if (++visits > this->maxDepthVisits) {
      this->fit = SetupFit::TooManyEntries;
      return false;
    }
    // Codes fall from 7 at the top to 1 in the deepest column, so a member below code 1 has no
    // column. This also bounds the recursion.
    if (code - 1 < 1) {
      this->fit = SetupFit::TooDeep;
      return false;
    }
    this->entries[member.slot].depthCode = uint8_t(code - 1);
    if (member.owned != 0 && !walkDepths(member.owned, code - 1, visits, spinner, members)) return false;
  }
  return true;
}

void SetupModel::placeEntry(int slot, bool first) {
  // A first child shares the row of its parent, one column to the right. A head placed in row 0
  // leaves the counter at 1; its first member steps back to row 0, and its second goes to row 1.
  // For the very first entry the counter is 0 and stays.
  if (first && this->rowCounter > 0) --this->rowCounter;
  const int code = this->entries[size_t(slot)].depthCode;
  const int column = 7 - code;
  // An entry the depth walk did not reach has code 0, which gives column 7, outside the grid.
  // Entries beyond the last row are left out without an error.
  if (column < 0 || column >= kTreeColumns || this->rowCounter >= kTreeRows) return;
  const uint16_t flags = entryFlags(slot);
  GridCell& cell = this->grid.at(this->rowCounter, column);
  cell.entry = uint16_t(slot);
  // Disabled wins when both flags are set.
  cell.status = (flags & kItemDisabled) ? kCellDisabled : (flags & kItemShowOnly) ? kCellShowOnly : kCellNormal;
  cell.mark = 0;
  ++this->rowCounter;
  st().rowCount = this->rowCounter;
}

void SetupModel::layoutTreeAt(int parentSlot, int nesting) {
  if (nesting > kMaxGroupNumbers) return;  // parent links without loops never nest deeper
  bool first = true;
  // Children come in slot order, each followed by its whole subtree. That shows the group order
  // because sortGroupMembers has moved the members into slots by rank.
  for (int i = 1; i < st().entryCount; ++i) {
    if (this->entries[size_t(i)].parentEntry != parentSlot || i == parentSlot) continue;
    placeEntry(i, first);
    first = false;
    layoutTreeAt(i, nesting + 1);
  }
}


// From the low bits up, the word holds parent group, order and owned group: 6, 4 and 6 bits when
// wide, else 5, 6 and 5. A value too large for its field is cut instead of spilling into the next
// one: parent group 33 in the narrow layout becomes 1.
GroupWord GroupWord::withParentGroup(unsigned v) const {
  const uint16_t mask = wide ? 0x003F : 0x001F;
  return {uint16_t((word & ~mask) | (v & mask)), wide};
}
// The wide layout has room for orders 0 to 15, the narrow one for 0 to 63. A wide order of 17 is
// stored as 1.
GroupWord GroupWord::withOrder(unsigned v) const {
  const int shift = wide ? 6 : 5;
  const uint16_t mask = uint16_t((wide ? 0x0F : 0x3F) << shift);
  return {uint16_t((word & ~mask) | ((v << shift) & mask)), wide};
}
GroupWord GroupWord::withOwnedGroup(unsigned v) const {
  const int shift = wide ? 10 : 11;
  const uint16_t mask = uint16_t(0xFFFF << shift);
  return {uint16_t((word & ~mask) | ((v << shift) & mask)), wide};
}

// While the object lives, the items carry the order numbers they were loaded with in place of the
// ranks from sortGroupMembers; the destructor puts the model's words back. Parent and owned groups
// keep their current values throughout.
LoadedGroupOrders::LoadedGroupOrders(ImageState& image) : state(image) {
  std::vector<uint8_t>& items = state.items();
  for (const auto& [record, order] : state.loadedOrders) {
    const size_t at = size_t(record) + SetupItemRecord::kGroupWord;
    const std::optional<uint16_t> word = ByteView(items).u16le(at);
    if (!word) continue;
    const GroupWord now{*word, state.wideGroups};
    // A group marked as renumbered keeps its present orders, as loaded numbers mixed with new ones
    // would no longer describe one sequence. The group asked about is the one the item is in now.
    if (state.groupsRenumbered[now.parentGroup()] || now.order() == order) continue;
    modelWords.emplace_back(record, *word);
    storeU16le(items, at, now.withOrder(order).word);
  }
}

// Whole words are written back, so a change made to one of these group words during the object's
// life is lost.
LoadedGroupOrders::~LoadedGroupOrders() {
  for (const auto& [record, word] : modelWords)
    storeU16le(state.items(), size_t(record) + SetupItemRecord::kGroupWord, word);
}

// Has to run before a rebuild: buildSetupModel appends at entryCount and does not clear old
// entries itself.
void SetupModel::resetSetupModel() {
  this->entries = {};
  this->menuEntries = {};
  this->grid.clear();
  this->nameBuffer[0] = '\0';
  this->rowCounter = 0;
  this->fit = SetupFit::Fits;
  this->recordsVisited = 0;
  st().entryCount = 1;
  st().menuOrderCounter = 0;
  st().levelCount = 0;
  st().rowCount = 0;
  for (int g = 0; g < kMaxGroupNumbers; ++g) st().groupUsed[size_t(g)] = 0;
  st().loadedOrders.clear();
  st().groupsRenumbered.fill(false);
}

bool SetupModel::inSingleLanguageRange(uint32_t r) {
  for (const MultiLanguageRange& range : st().multiLanguageRanges) {
    // A start of 0xFFFF ends the list early. Both ends of a range belong to it, and ranges with a
    // table do not count here.
    if (range.start == 0xFFFF) break;
    if (range.start <= r && r <= range.end && !range.hasTable) return true;
  }
  return false;
}

bool SetupModel::addItemEntry(uint16_t r, bool multiLanguage) {
  SetupEntry e;
  e.kindFlags = multiLanguage ? kKindMultiLanguage : 0;
  e.recordOffset = r;
  const int n = scanName(itemNamePlace(r, multiLanguage), false);
  bool becomes;
  // A name that reaches the length limit makes the record an entry whatever its group word says; a
  // shorter one needs a group word other than 0.
  if (n >= kMaxNameLength) {
    e.nameLength = kMaxNameLength;
    becomes = true;
  } else {
    if (n == 0) {
      e.kindFlags = kKindEmpty;
      e.nameLength = uint8_t(kEmptyNameLength);
    } else {
      e.nameLength = uint8_t(n);
    }
    // In both layouts the three group fields fill the whole word.
    becomes = itemWord(r, SetupItemRecord::kGroupWord) != 0;
  }
  if (!becomes) {
    // Kept in the slot behind the last entry but not counted, so the next record overwrites it.
    if (st().entryCount < kSetupSlots) this->entries[size_t(st().entryCount)] = e;
    return false;
  }
  return commitEntry(e);
}

// Returns false both for a line that is skipped and for a failure; the caller tells them apart by
// fit.
bool SetupModel::addMenuEntry(uint16_t r) {
  const ByteView sys = systemView();
  uint8_t g = sys.u8or(r, 0);
  // 0xFF stands for a line without a group. It becomes 0, and the line is then shown as DUMMY if
  // its text is not empty.
  if (g == 0xFF) g = 0;
  if (g >= kMaxGroupNumbers) {
    this->fit = SetupFit::MenuGroupInvalid;
    return false;
  }
  MenuEntryRecord m{r, 1, kMainMenuParentGroup, st().menuOrderCounter, g};
  // Set before the name is examined, so the group of a line that is skipped for want of a name is
  // reserved as well.
  st().groupUsed[g] = 1;
  const int n = scanName(menuTextPlace(r), true);
  // Written before commitEntry raises entryCount, so that both tables use the same slot for this
  // line.
  if (st().entryCount < kSetupSlots) this->menuEntries[size_t(st().entryCount)] = m;
  if (n == 0) return false;
  SetupEntry e;
  e.nameLength = uint8_t(n);
  if (g == 0) {
    e.kindFlags = kKindDummy;
    e.nameLength = uint8_t(kDummyName.size());
  }
  if (!commitEntry(e)) return false;
  ++st().menuOrderCounter;
  return true;
}

SetupFit SetupModel::buildSetupModel(SpinnerHook spinner) {
  this->fit = SetupFit::Fits;
  this->recordsVisited = 0;
  const ByteView sys = systemView();
  const size_t a = st().setupDirectoryOffset;
  const auto d = sys.u16le(a + 1);
  // An image without a readable page table leaves the model empty but still counts as fitting.
  if (!d) return this->fit;

  // The terminating page entry; a table that runs off the segment is no table.
  size_t term = *d;
  uint32_t pages = 0;
  for (;;) {
    spinner.step();
    const auto first = sys.u16le(term);
    if (!first) return this->fit;
    if (*first == kPageTableEnd) break;
    term += kPageEntrySize;
    ++pages;
  }
  const auto stringList = sys.u16le(term + kStringListOffset);

  for (uint32_t k = 0; k < pages; ++k) {
    const size_t entry = size_t(*d) + size_t(kPageEntrySize) * k;
    const uint32_t first = sys.u16or(entry, 0), end = sys.u16or(entry + 2, 0);
    const bool ml = stringTableIsMultiLanguage(stringList, k);
    // The counter is 32 bits wide, so stepping past an end near 0xFFFF cannot wrap to 0 and repeat
    // the page.
    for (uint32_t r = first; r < end; r += SetupItemRecord::kSize) {
      if (!countRecord(spinner)) return this->fit;
      addItemEntry(uint16_t(r), ml && !inSingleLanguageRange(r));
      // The result of addItemEntry is ignored because false may just mean that the record is no
      // entry; fit reports a real stop.
      if (this->fit != SetupFit::Fits) return this->fit;
    }
  }

  // The main menu's string table follows those of the pages in the list, so its index is the page
  // count. Its records are bounded by the two words behind the end mark.
  const bool menuMl = stringTableIsMultiLanguage(stringList, pages);
  const uint32_t start = sys.u16or(term + 2, 0), end = sys.u16or(term + 4, 0);
  for (uint32_t r = start; r < end; r += kMainMenuRecordSize) {
    if (!countRecord(spinner)) return this->fit;
    const bool made = addMenuEntry(uint16_t(r));
    if (this->fit != SetupFit::Fits) return this->fit;
    // The flag is added after the commit, with |= so that a DUMMY line keeps its kind.
    if (made && menuMl && !inSingleLanguageRange(r))
      this->entries[size_t(st().entryCount - 1)].kindFlags |= kKindMultiLanguage;
  }
  return this->fit;
}

SetupFit SetupModel::buildTree(SpinnerHook spinner) {
  const int n = st().entryCount;
  auto& entries = this->entries;
  if (this->fit != SetupFit::Fits) return this->fit;
  // Comes first because the parent links and the recursive layout below rely on a group relation
  // without loops.
  if (groupRelationLoops()) return this->fit = SetupFit::GroupLoop;

  // 1. Heads start at depth code 1.
  for (int j = 1; j < n; ++j) {
    entries[size_t(j)].depthCode = ownedGroup(j) != 0 ? 1 : 0;
    entries[size_t(j)].parentEntry = 0;
    entries[size_t(j)].memberCount = 0;
  }
  // The first slot heading each group.
  std::array<int, 256> firstHead{};
  // Runs downwards so that the lowest slot is written last and stays.
  for (int k = n - 1; k >= 1; --k)
    if (const uint8_t g = ownedGroup(k); g != 0) firstHead[g] = k;

  // 2. Heights, one pass per level.
  int lastHeight = -1;
  // Each pass lifts the parents of entries at height h to h + 1. With A heading B and B heading
  // leaf C, the codes start as 1, 1, 0; pass 0 leaves B at 1, pass 1 lifts A to 2, pass 2 finds
  // nothing. lastHeight is then 1 and levelCount 3.
  for (int h = 0;; ++h) {
    bool set = false;
    spinner.step();
    for (int j = 1; j < n; ++j) {
      if (entries[size_t(j)].depthCode != h) continue;
      const uint8_t pg = parentGroup(j);
      if (pg == 0 || firstHead[pg] == 0) continue;
      const int k = firstHead[pg];
      entries[size_t(j)].parentEntry = uint16_t(k);
      entries[size_t(k)].depthCode = uint8_t(h + 1);
      set = true;
    }
    if (!set) break;
    lastHeight = h;
    // Height h with a parent above it means h + 2 levels, and each level needs its own column.
    if (2 + h > kTreeColumns) return this->fit = SetupFit::TooDeep;
  }
  st().levelCount = uint8_t(lastHeight >= 0 ? 2 + lastHeight : 1);

  // 3. Member counts.
  std::array<int, 256> members{};
  for (int j = 1; j < n; ++j)
    if (const uint8_t pg = parentGroup(j); pg != 0) ++members[pg];
  for (int i = 1; i < n; ++i)
    if (const uint8_t g = ownedGroup(i); g != 0) entries[size_t(i)].memberCount = uint8_t(members[g]);

  // 4. Top-level entries get code 7.
  for (int j = 1; j < n; ++j) entries[size_t(j)].depthCode = entries[size_t(j)].parentEntry == 0 ? 7 : 0;

  // 5. Members in order.  The groups are taken from the heads first: the
  // sorts move heads between slots, and a head moved below the current slot
  // would otherwise never have its own group sorted.
  std::vector<uint8_t> groups;
  for (int j = 1; j < n; ++j)
    if (const uint8_t g = ownedGroup(j); g != 0) groups.push_back(g);
  for (uint8_t g : groups) sortGroupMembers(g, members[g]);

  // The members of each group in slot order, as the sorts left them: the
  // parent links and the depth walk below visit them over and over.
  GroupMembers groupMembers;
  for (int j = 1; j < n; ++j)
    if (const uint8_t pg = parentGroup(j); pg != 0) groupMembers[pg].push_back({size_t(j), ownedGroup(j)});

  // 6. Parent links; when two heads own a group the later slot wins.
  for (int k = 1; k < n; ++k) {
    const uint8_t g = ownedGroup(k);
    if (g == 0) continue;
    spinner.step();
    // The links from step 2 hold slot numbers from before the sorts, which moved entries about, so
    // they are all set again here.
    for (const GroupMember& member : groupMembers[g]) entries[member.slot].parentEntry = uint16_t(k);
  }

  // 7. Depths from the top-level heads down.
  long visits = 0;
  for (int j = 1; j < n; ++j) {
    if (entries[size_t(j)].depthCode != 7) continue;
    const uint8_t g = ownedGroup(j);
    if (g != 0 && !walkDepths(g, 7, visits, spinner, groupMembers)) return this->fit;
  }

  // 8. Layout from row 0.
  this->rowCounter = 0;
  st().rowCount = 0;
  layoutTree(0);
  return this->fit;
}

// Works in two sorts: the first finds the rank of each member by its order number, the second
// moves the entries so that slot order equals rank. Slots of other groups are not touched.
void SetupModel::sortGroupMembers(uint8_t group, int memberCount) {
  std::vector<int> slots;
  std::vector<uint8_t> orders;
  for (int j = 1; j < st().entryCount && int(slots.size()) < memberCount; ++j) {
    if (parentGroup(j) != group) continue;
    slots.push_back(j);
    orders.push_back(groupOrder(j));
  }
  const size_t count = slots.size();
  // Stable bubble sort of the pairs by order.
  for (size_t pass = 0; pass + 1 < count; ++pass) {
    for (size_t i = 0; i + 1 < count - pass; ++i) {
      // Strictly greater, so members with equal orders keep their slot order.
      if (orders[i] > orders[i + 1]) {
        std::swap(orders[i], orders[i + 1]);
        std::swap(slots[i], slots[i + 1]);
      }
    }
  }
  // Ranks are written back in the narrow layout. The 4-bit order field of the wide one could not
  // number more than 16 members.
  if (!st().wideGroups)
    for (size_t i = 0; i < count; ++i) {
      const uint16_t r = this->entries[size_t(slots[i])].recordOffset;
      // Remembers the number found in the image before it is overwritten, for LoadedGroupOrders to
      // restore. Main-menu lines are left out, as their order is not stored in an item record.
      if (orders[i] != i && r != 0) st().loadedOrders.emplace_back(r, orders[i]);
      setGroupOrder(slots[i], unsigned(i));
    }
  // Slots ascending; every exchange moves the entries with them, so the
  // member of rank i ends in the i-th lowest slot.
  for (size_t pass = 0; pass + 1 < count; ++pass) {
    for (size_t i = 0; i + 1 < count - pass; ++i) {
      if (slots[i] > slots[i + 1]) {
        // Members of rank 0, 1, 2 in slots 7, 9, 4 arrive as that list. Exchanging 9 with 4 and
        // then 7 with 4 leaves them in slots 4, 7, 9 in rank order.
        swapEntries(slots[i], slots[i + 1]);
        std::swap(slots[i], slots[i + 1]);
      }
    }
  }
}

void SetupModel::layoutTree(int parentSlot) { layoutTreeAt(parentSlot, 0); }

// ---- Accessors ------------------------------------------------------------

bool SetupModel::isMainMenuEntry(int slot) { return validSlot(slot) && this->entries[size_t(slot)].recordOffset == 0; }

uint8_t SetupModel::entryKind(int slot) {
  return validSlot(slot) ? this->entries[size_t(slot)].kindFlags & kKindMask : 0;
}

// The text goes to the shared nameBuffer and lasts until the next call; entryNameText returns a
// copy to keep.
int SetupModel::entryName(int slot) {
  char* out = this->nameBuffer;
  out[0] = '\0';
  if (!validSlot(slot)) return 0;
  const SetupEntry& e = this->entries[size_t(slot)];
  const uint8_t kind = e.kindFlags & kKindMask;
  std::string_view fixed;
  if (kind == kKindEmpty && e.recordOffset != 0) fixed = kEmptyName;
  if (kind == kKindDummy && e.recordOffset == 0) fixed = kDummyName;
  if (!fixed.empty()) {
    fixed.copy(out, fixed.size());
    out[fixed.size()] = '\0';
    return int(fixed.size());
  }
  const TextPlace place = entryTextPlace(slot);
  const ByteView v = viewOf(place.buffer);
  int n = 0;
  // The length was measured at build time and is not scanned again, so blanks written by a rename
  // still belong to the name. The text may come out shorter if the buffer ends first.
  for (; n < e.nameLength && n < kMaxNameLength; ++n) {
    const auto b = v.u8(place.offset + size_t(n));
    if (!b) break;
    out[n] = char(*b);
  }
  out[n] = '\0';
  return n;
}

std::string SetupModel::entryNameText(int slot) {
  const int n = entryName(slot);
  return std::string(this->nameBuffer, size_t(n));
}

// Not limited by the name's length: for a stored name, a k beyond the end gives the bytes that
// follow it, while the fixed names give 0.
uint8_t SetupModel::entryNameChar(int slot, int k) {
  if (!validSlot(slot) || k < 0) return 0;
  const SetupEntry& e = this->entries[size_t(slot)];
  const uint8_t kind = e.kindFlags & kKindMask;
  if (kind == kKindEmpty && e.recordOffset != 0) return size_t(k) < kEmptyName.size() ? kEmptyName[size_t(k)] : 0;
  if (kind == kKindDummy && e.recordOffset == 0) return size_t(k) < kDummyName.size() ? kDummyName[size_t(k)] : 0;
  const TextPlace place = entryTextPlace(slot);
  return viewOf(place.buffer).u8or(place.offset + size_t(k), 0);
}

// Where a rename writes the entry's name; none for an entry without stored
// characters of its own.
SetupModel::TextPlace SetupModel::storedNamePlace(int slot) {
  if (!validSlot(slot)) return {};
  const SetupEntry& e = this->entries[size_t(slot)];
  const uint8_t kind = e.kindFlags & kKindMask;
  // A DUMMY line has no text of its own, and an empty name has no stored
  // characters to overwrite: its shown length is not room in the buffer.
  if (kind == kKindDummy || kind == kKindEmpty) return {};
  if (e.recordOffset == 0) return menuTextPlace(this->menuEntries[size_t(slot)].recordOffset);
  if (e.kindFlags & kKindMultiLanguage) return itemNamePlace(e.recordOffset, true);
  const TextPlace place = itemNamePlace(e.recordOffset, false);
  const ByteView sys = systemView();
  // Such a text holds a string id instead of characters. Writing over it would destroy the id, so
  // the rename goes to the string in the store.
  if (place.buffer == Buffer::System && sys.u8or(place.offset + 1, 0) == kTextReference)
    return stringPlace(sys.u16le(place.offset + 2));
  return place;
}

// The entry itself is counted: 1 means a rename affects no other entry, and 0 that there is no
// stored name to change.
int SetupModel::nameShareCount(int slot) {
  const TextPlace mine = storedNamePlace(slot);
  if (mine.buffer == Buffer::None) return 0;
  int n = 0;
  for (int s = 1; s < st().entryCount && s < kSetupSlots; ++s) {
    const TextPlace p = storedNamePlace(s);
    if (p.buffer == mine.buffer && p.offset == mine.offset) ++n;
  }
  return n;
}

void SetupModel::setEntryName(int slot, std::string_view text) {
  const TextPlace place = storedNamePlace(slot);
  if (place.buffer == Buffer::None) return;
  const SetupEntry& e = this->entries[size_t(slot)];
  st().modified = true;
  std::span<uint8_t> buf = spanOf(place.buffer);
  // The room is the old length: "XY" over "ABCDE" gives "XY" and three blanks, and a longer text
  // is cut after five characters. nameLength does not change, and entries sharing the string
  // change with it.
  for (size_t i = 0; i < e.nameLength; ++i) {
    const size_t at = place.offset + i;
    if (at >= buf.size()) break;
    // A text shorter than the name leaves a tail to blank out; control bytes found there are kept.
    if (i < text.size()) {
      buf[at] = uint8_t(text[i]);
    } else {
      // Every character of the old name goes, code page 437 ones (0x80 and
      // above, which a name may hold) too.
      if (buf[at] >= 0x20) buf[at] = ' ';
    }
  }
}

uint16_t SetupModel::entryFlags(int slot) {
  if (!validSlot(slot)) return 0;
  if (isMainMenuEntry(slot)) return this->menuEntries[size_t(slot)].flags;
  return itemWord(this->entries[size_t(slot)].recordOffset, SetupItemRecord::kFlags);
}

void SetupModel::setEntryFlags(int slot, uint16_t flags) {
  if (!validSlot(slot)) return;
  if (isMainMenuEntry(slot)) {
    // Held in the model alone. No image byte changes, so modified is not set; the group setters
    // treat main-menu lines the same way.
    this->menuEntries[size_t(slot)].flags = flags;
    return;
  }
  storeItemWord(slot, SetupItemRecord::kFlags, flags);
  st().modified = true;
}

uint8_t SetupModel::parentGroup(int slot) {
  if (!validSlot(slot)) return 0;
  if (isMainMenuEntry(slot)) return this->menuEntries[size_t(slot)].parentGroup;
  return groupWordOf(slot).parentGroup();
}
uint8_t SetupModel::groupOrder(int slot) {
  if (!validSlot(slot)) return 0;
  if (isMainMenuEntry(slot)) return this->menuEntries[size_t(slot)].order;
  return groupWordOf(slot).order();
}
uint8_t SetupModel::ownedGroup(int slot) {
  if (!validSlot(slot)) return 0;
  if (isMainMenuEntry(slot)) return this->menuEntries[size_t(slot)].ownedGroup;
  return groupWordOf(slot).ownedGroup();
}

void SetupModel::setParentGroup(int slot, unsigned value) {
  if (!validSlot(slot)) return;
  if (isMainMenuEntry(slot)) {
    this->menuEntries[size_t(slot)].parentGroup = uint8_t(value);
    return;
  }
  storeItemWord(slot, SetupItemRecord::kGroupWord, groupWordOf(slot).withParentGroup(value).word);
  st().modified = true;
}
// Unlike the other two group setters this does not set modified, since the sorts use it while the
// tree is being built. A caller that reorders entries as an edit has to set the flag itself.
void SetupModel::setGroupOrder(int slot, unsigned value) {
  if (!validSlot(slot)) return;
  if (isMainMenuEntry(slot)) {
    this->menuEntries[size_t(slot)].order = uint8_t(value);
    return;
  }
  storeItemWord(slot, SetupItemRecord::kGroupWord, groupWordOf(slot).withOrder(value).word);
}
void SetupModel::setOwnedGroup(int slot, unsigned value) {
  if (!validSlot(slot)) return;
  if (isMainMenuEntry(slot)) {
    this->menuEntries[size_t(slot)].ownedGroup = uint8_t(value);
    return;
  }
  storeItemWord(slot, SetupItemRecord::kGroupWord, groupWordOf(slot).withOwnedGroup(value).word);
  st().modified = true;
}

// Main-menu lines have no item record, so their fields read as 0. Without this test they would be
// read from offset 0 of the item buffer.
uint16_t SetupModel::itemField(int slot, uint16_t field) {
  if (!validSlot(slot) || isMainMenuEntry(slot)) return 0;
  return itemWord(this->entries[size_t(slot)].recordOffset, field);
}

uint8_t SetupModel::itemLevel(int slot) {
  if (!validSlot(slot) || isMainMenuEntry(slot)) return 0;
  return itemView().u8or(size_t(this->entries[size_t(slot)].recordOffset) + SetupItemRecord::kLevel, 0);
}
uint16_t SetupModel::valueMin(int slot) { return itemField(slot, SetupItemRecord::kMinimum); }
uint16_t SetupModel::valueMax(int slot) { return itemField(slot, SetupItemRecord::kMaximum); }
uint16_t SetupModel::biosDefaultMask(int slot) { return itemField(slot, SetupItemRecord::kBiosDefaultMask); }
uint16_t SetupModel::setupDefaultMask(int slot) { return itemField(slot, SetupItemRecord::kSetupDefaultMask); }
uint16_t SetupModel::biosDefaultWord(int slot) { return itemField(slot, SetupItemRecord::kBiosDefault); }
uint16_t SetupModel::setupDefaultWord(int slot) { return itemField(slot, SetupItemRecord::kSetupDefault); }

void SetupModel::setBiosDefaultWord(int slot, uint16_t word) {
  if (!validSlot(slot) || isMainMenuEntry(slot)) return;
  storeItemWord(slot, SetupItemRecord::kBiosDefault, word);
  st().modified = true;
}
void SetupModel::setSetupDefaultWord(int slot, uint16_t word) {
  if (!validSlot(slot) || isMainMenuEntry(slot)) return;
  storeItemWord(slot, SetupItemRecord::kSetupDefault, word);
  st().modified = true;
}

namespace {

// A default is the field under its mask, shifted down to the mask's lowest
// bit; the word's other bits are not part of it.  An empty mask holds no
// field: it reads 0 and takes no value.
uint16_t fieldOfWord(uint16_t word, uint16_t mask) {
  const int s = lowestSetBit(mask);
  return s < 0 ? 0 : uint16_t((word & mask) >> s);
}

uint16_t wordWithField(uint16_t word, uint16_t mask, uint16_t value) {
  const int s = lowestSetBit(mask);
  if (s < 0) return word;
  return uint16_t((word & ~mask) | ((unsigned(value) << s) & mask));
}

}  // namespace

uint16_t SetupModel::biosDefaultValue(int slot) { return fieldOfWord(biosDefaultWord(slot), biosDefaultMask(slot)); }
uint16_t SetupModel::setupDefaultValue(int slot) { return fieldOfWord(setupDefaultWord(slot), setupDefaultMask(slot)); }
void SetupModel::setBiosDefaultValue(int slot, uint16_t value) {
  const uint16_t mask = biosDefaultMask(slot);
  if (mask != 0) setBiosDefaultWord(slot, wordWithField(biosDefaultWord(slot), mask, value));
}
void SetupModel::setSetupDefaultValue(int slot, uint16_t value) {
  const uint16_t mask = setupDefaultMask(slot);
  if (mask != 0) setSetupDefaultWord(slot, wordWithField(setupDefaultWord(slot), mask, value));
}

// 0 means that there is no byte to read, because the item has no value list or the buffer ends.
uint8_t SetupModel::valueNameByte(int slot, int k) {
  if (k < 0 || !hasValueList(slot)) return 0;
  const TextPlace place = valueTablePlace(slot);
  const auto b = viewOf(place.buffer).u8(place.offset + size_t(k));
  return b ? toCoded(*b) : 0;
}

void SetupModel::setValueNameByte(int slot, int k, uint8_t code) {
  if (k < 0 || !hasValueList(slot)) return;
  // A table is written to just when its first byte lies in 0x20-0x7F; otherwise the call does
  // nothing.
  const uint8_t first = valueNameByte(slot, 0);
  if (first < 0x20 || first >= 0x80) return;
  const TextPlace place = valueTablePlace(slot);
  std::span<uint8_t> buf = spanOf(place.buffer);
  const size_t at = place.offset + size_t(k);
  if (at >= buf.size()) return;
  st().modified = true;
  // Reverses toCoded: 1 is stored as 0x00 and 2 as 0x01. Code 0 ends up as 0x00 too.
  buf[at] = code == 1 ? 0x00 : code == 2 ? 0x01 : code;
}

// Both tables move together, since a slot number has to mean the same line in each. Parent links
// and grid cells that name the two slots are not adjusted, which is why buildTree sets them after
// sorting.
void SetupModel::swapEntries(int a, int b) {
  if (a < 0 || b < 0 || a >= kSetupSlots || b >= kSetupSlots) return;
  std::swap(this->entries[size_t(a)], this->entries[size_t(b)]);
  std::swap(this->menuEntries[size_t(a)], this->menuEntries[size_t(b)]);
}

std::string_view SetupModel::stringStoreText(uint16_t id) {
  const auto off = stringOffset(id);
  if (!off) return {};
  return stringView().cstr(*off);
}

// Adds flags and clears none, so a group that has lost its head stays used until resetSetupModel.
// Entries that own nothing set the flag of group 0, which is no real group.
void SetupModel::markGroupsUsed() {
  for (int slot = 1; slot < st().entryCount && slot < kSetupSlots; ++slot) {
    const uint8_t g = ownedGroup(slot);
    if (g < kMaxGroupNumbers) st().groupUsed[g] = 1;
  }
}
