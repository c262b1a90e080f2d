#include "image/segment_tables.h"

#include <algorithm>

#include "image/layout.h"

ByteView systemSegmentView(const ImageState& image) {
  const auto& s = image.systemSegment;
  return ByteView(s.data(), std::min<size_t>(s.size(), layout::kSystemSegmentSize));
}

// The span points into image.systemSegment, so resizing that vector invalidates it.
std::span<uint8_t> systemSegmentBytes(ImageState& image) {
  auto& s = image.systemSegment;
  return std::span<uint8_t>(s.data(), std::min<size_t>(s.size(), layout::kSystemSegmentSize));
}

namespace {

constexpr uint8_t kSlotListEnd = 0xFF;
constexpr uint8_t kPinTablePresent = 0xAA;

// Register tables are present when bit 0 of the chipset flags is set.
bool chipsetTablesFlagged(ByteView segment) { return segment.u8or(layout::kChipsetFlags, 0) & 1; }

}  // namespace

std::vector<RegisterBitsEntry> readRegisterEntries(ByteView segment, int start, int end) {
  std::vector<RegisterBitsEntry> entries;
  if (start < 0 || end < start || size_t(start) > segment.size()) return entries;
  // A directory table's end may lie past the segment, so it is cut here before the entries are
  // counted. The division drops a partial last entry: 100 up to 120 holds 20 bytes, which gives 2
  // entries and leaves 6 bytes unread.
  const size_t limit = std::min(size_t(end), segment.size());
  const size_t count = (limit - size_t(start)) / kRegisterEntrySize;
  for (size_t e = 0; e < count; ++e) {
    const size_t at = size_t(start) + kRegisterEntrySize * e;
    RegisterBitsEntry entry;
    entry.flags = segment.u8or(at, 0);
    entry.index = segment.u16or(at + 1, 0);
    entry.mask = segment.u16or(at + 3, 0);
    entry.value = segment.u16or(at + 5, 0);
    entries.push_back(entry);
  }
  return entries;
}

void storeRegisterValue(std::span<uint8_t> segment, int start, size_t entry, uint16_t value) {
  // The 5 skips the flags byte, the index word and the mask word: entry 2 of a table at 100 has
  // its value at 100 + 14 + 5 = 119.
  storeU16le(segment, size_t(start) + kRegisterEntrySize * entry + 5, value);
}

std::optional<RegisterTableSpan> registerDefaultTable(ByteView segment) {
  if (segment.u8or(layout::kTableDirectory, 0) != layout::kTableDirectoryPresent) return std::nullopt;
  const auto start = segment.u16le(layout::kRegisterDefaultTable);
  const auto end = segment.u16le(layout::kRegisterDefaultTable2);
  // Equal start and end pass, giving a table that is present but has no entries.
  if (!start || !end || *end < *start) return std::nullopt;
  return RegisterTableSpan{*start, *end};
}

std::optional<RegisterTableSpan> directoryTable(ByteView segment, int d, int index) {
  const auto count = segment.u8(size_t(d));
  // index is not compared with the number of tables; the caller keeps it in range, for the Auto
  // Table up to AutoTableDirectory::last.
  const auto at = segment.u16le(size_t(d) + 1 + 2 * size_t(index));
  if (!count || !at) return std::nullopt;
  return RegisterTableSpan{*at, *at + kRegisterEntrySize * *count};
}

std::optional<AutoTableDirectory> autoTableDirectory(ByteView segment) {
  const auto d = segment.u16le(layout::kAutoTableStart);
  const auto directoryEnd = segment.u16le(layout::kAutoTableEnd);
  if (!chipsetTablesFlagged(segment) || !d || !directoryEnd || *directoryEnd < *d + 3) return std::nullopt;
  // The 3 covers the count byte and the first pointer word, so the smallest directory gives 0.
  // With d = 0x100 and an end of 0x107, (7 - 3) / 2 = 2: tables 0 to 2, their words at 0x101,
  // 0x103 and 0x105.
  return AutoTableDirectory{*d, uint8_t((*directoryEnd - *d - 3) / 2)};
}

std::string autoTableName(ByteView segment, int index) {
  const auto names = segment.u16le(layout::kAutoTableNames);
  if (!names) return {};
  const size_t length = segment.cstr(*names).size();
  // The first name's length sets the stride for all: with 8 characters, name 2 starts 18 bytes in.
  // A shorter result is padded below to the same width.
  std::string name(segment.cstr(*names + (length + 1) * size_t(index), length));
  name.resize(length, ' ');
  return name;
}

std::optional<RegisterTableSpan> pmTable(ByteView segment, int index) {
  const auto d = segment.u16le(layout::kPmTableStart);
  if (!chipsetTablesFlagged(segment) || !d) return std::nullopt;
  return directoryTable(segment, *d, index);
}

std::optional<CyrixTable> readCyrixTable(ByteView segment) {
  if (segment.u8or(layout::kCyrixPresent, 0) != layout::kCyrixPresentValue) return std::nullopt;
  const auto at = segment.u16le(layout::kCyrixTablePtr);
  const auto n = segment.u8(layout::kCyrixCount);
  if (!at || !n) return std::nullopt;
  CyrixTable t;
  t.start = *at;
  // Stops at the first pair not wholly inside the segment, so values can hold fewer items than the
  // count byte says.
  for (size_t i = 0; i < *n && segment.has(*at + 2 * i, 2); ++i) {
    t.indexes.push_back(*segment.u8(*at + 2 * i));
    t.values.push_back(*segment.u8(*at + 2 * i + 1));
  }
  if (t.values.empty()) return std::nullopt;
  return t;
}

bool storeCyrixValues(std::span<uint8_t> segment, const CyrixTable& table) {
  bool changed = false;
  for (size_t i = 0; i < table.values.size(); ++i) {
    // Only the second byte of a pair is written, the register index stays: with start 0x200, pair
    // 1 stores its value at 0x203.
    const size_t at = table.start + 2 * i + 1;
    if (at >= segment.size()) break;
    if (segment[at] != table.values[i]) changed = true;
    segment[at] = table.values[i];
  }
  return changed;
}

std::optional<CyrixHeading> cyrixHeading(ByteView segment, uint16_t cpuWord) {
  if (segment.u8or(layout::kCyrixHeadingShown, 0) == 0) return std::nullopt;
  const uint8_t control = segment.u8or(layout::kCyrixHeadingControl, 0);
  // The low seven bits are the length: 0x8C means 12 characters for cpuWord 8, 0x0C the same
  // length for cpuWord 9.
  const int k = control & 0x7F;
  const bool kindMatches = (control & 0x80) ? cpuWord == 8 : cpuWord == 9;
  const auto list = segment.u16le(layout::kCyrixHeadingList);
  if (k == 0 || !kindMatches || !list) return std::nullopt;
  return CyrixHeading{segment.sub(*list, size_t(k)), k};
}

bool pciNewLayout(ByteView segment) { return segment.u8or(layout::kPciRoutingStart, 0) == layout::kPciNewLayout; }

std::vector<PciSlot> readPciSlots(ByteView segment) {
  std::vector<PciSlot> slots;
  const auto list = segment.u16le(layout::kPciSlotListPtr);
  if (!list) return slots;
  const bool pinTable = segment.u8or(layout::kPciPinTablePresent, 0) == kPinTablePresent &&
                        segment.has(layout::kPciPinTablePtr, 2);
  // The fallback 0 is never followed, since pinTable already requires both pointer bytes to be
  // present.
  const size_t pins = segment.u16or(layout::kPciPinTablePtr, 0);
  for (size_t i = 0; i < kMaxPciSlots; ++i) {
    const auto value = segment.u8(*list + i);
    if (!value || *value == kSlotListEnd) break;
    PciSlot slot;
    slot.value = *value;
    // Row i of the pin table belongs to slot i. A slot whose row is cut off is still listed,
    // without pins.
    if (pinTable && segment.has(pins + 4 * i, 4)) {
      std::array<uint8_t, 4> p{};
      for (size_t k = 0; k < p.size(); ++k) p[k] = *segment.u8(pins + 4 * i + k);
      slot.pins = p;
    }
    slots.push_back(slot);
  }
  return slots;
}

std::array<uint8_t, 8> readPciFields(ByteView segment) {
  std::array<uint8_t, 8> fields{};
  for (size_t i = 0; i < fields.size(); ++i) {
    // These are the bytes readPciSlots takes as its list pointer, so pciNewLayout has to decide
    // which of the two readers applies. A first byte of 0x52 gives field 0 = 2 and field 1 = 5.
    const uint8_t b = segment.u8or(layout::kPciSlotListPtr + i / 2, 0);
    fields[i] = i % 2 == 0 ? b & 0x0F : b >> 4;
  }
  return fields;
}

std::optional<std::array<uint8_t, kTimingTableBytes>> readTimingTable(ByteView segment) {
  if (!segment.has(layout::kTimeoutTableStart, kTimingTableBytes)) return std::nullopt;
  std::array<uint8_t, kTimingTableBytes> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = *segment.u8(layout::kTimeoutTableStart + i);
  return bytes;
}

void storeTimingTable(std::span<uint8_t> segment, const std::array<uint8_t, kTimingTableBytes>& bytes) {
  // The first test keeps the subtraction in the second from wrapping around. A table that does not
  // fit is not written even in part.
  if (layout::kTimeoutTableStart > segment.size() || kTimingTableBytes > segment.size() - layout::kTimeoutTableStart)
    return;
  std::copy(bytes.begin(), bytes.end(), segment.begin() + layout::kTimeoutTableStart);
}

std::string_view timingRowName(const TimingRow& row) {
  std::string_view name = row.label.substr(0, row.label.find(':'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}
