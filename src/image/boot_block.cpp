#include "image/boot_block.h"

#include <array>
#include <vector>

#include "base/byte_view.h"
#include "base/marker_search.h"
#include "image/chain.h"
#include "image/layout.h"
#include "image/module_types.h"
#include "lzh/lzh.h"

namespace {

constexpr uint32_t kBootArea = 0x20000;          // the last 128 KB
constexpr uint32_t kBs1SearchStart = 0x16000;    // from the end of the image
constexpr uint32_t kBs1Groups = 0x6000;          // 4-byte groups read
constexpr uint32_t kBbssPositions = 0x6000;
constexpr uint32_t kExtensionLengthField = 10;   // in the boot extension area
constexpr uint32_t kArenaLineLimit = 0x1E000;
constexpr uint32_t kArenaLine = 16;
constexpr uint32_t kArenaLengthField = 12;       // behind "BTZELVOARENA"
constexpr uint32_t kArenaTail = 64;
constexpr uint32_t kEntrySearchPositions = 0x1B000;
constexpr uint32_t kSecondGdtPositions = 0x10000;
// The entry directly follows the 17 letters of "MEMINITENTRYPOINT"; the segment word comes 4 bytes
// behind the end of that entry.
constexpr uint32_t kMemInitEntryField = 17;
constexpr uint32_t kMemInitSegmentField = 25;
constexpr uint32_t kHtInitEntryField = 16;
constexpr std::array<uint32_t, 3> kGdtFields{38, 46, 62};  // descriptors 3, 4, 6 at +12 + 8i + 2
constexpr uint32_t kGdtEnd = 66;                 // behind the third value
constexpr uint16_t kBootBlockSegment = 0xF000;
constexpr uint32_t kBootBlockBase = 0xF0000;
constexpr uint32_t kFixupPositions = 0x1E000;
constexpr uint32_t kFixupBootBlockStart = 0x10000;
constexpr uint32_t kFixupVersion = 15, kFixupFormat = 16, kFixupCheck = 17, kFixupCounts = 18, kFixupEntries = 24;
constexpr uint8_t kFixupFormatValue = 9;
constexpr int kFixupKinds = 6;

// The image must be at least kBootArea long, or the subtraction wraps; the public functions test
// this before they call it.
size_t bootStart(std::span<const uint8_t> image) { return image.size() - kBootArea; }

// First position in [from, from + positions) where text begins.
size_t slidingFind(ByteView v, std::string_view text, size_t from, size_t positions) {
  if (positions == 0) return ByteView::npos;
  // The window ends text.size() - 1 bytes behind the last allowed start, so a marker that begins
  // at the last position can still match in full.
  const long at = findMarkerIn(v, text, MarkerSearch{from, from + positions - 1 + text.size()});
  return at < 0 ? ByteView::npos : size_t(at);
}

// Bytes are added as plain numbers, 0x12345678 giving 0x12 + 0x34 + 0x56 + 0x78 = 0x114. The
// checksum needs just the low 8 bits of such sums.
unsigned byteSum(uint32_t v) { return (v & 0xFF) + (v >> 8 & 0xFF) + (v >> 16 & 0xFF) + (v >> 24); }
unsigned byteSum16(uint16_t v) { return (v & 0xFFu) + (v >> 8); }

// Writes into the image and sums the bytes that were there and that are now
// there, for the checksum correction.
struct Writer {
  std::span<uint8_t> image;
  unsigned before = 0, after = 0;

  void put32(size_t at, uint32_t v) {
    // A write that does not fit whole is dropped and left out of both sums, so the correction
    // matches what really changed.
    const auto old = ByteView(image).u32le(at);
    if (!old) return;
    before += byteSum(*old);
    after += byteSum(v);
    storeU32le(image, at, v);
  }
  void put16(size_t at, uint16_t v) {
    const auto old = ByteView(image).u16le(at);
    if (!old) return;
    before += byteSum16(*old);
    after += byteSum16(v);
    storeU16le(image, at, v);
  }
  void put8(size_t at, uint8_t v) {
    if (at >= image.size()) return;
    before += image[at];
    after += v;
    image[at] = v;
  }
};

void correctChecksum(std::span<uint8_t> image, const BootRecords& rec, unsigned before, unsigned after) {
  if (!rec.bbssFound) return;  // no boot extension area known
  const size_t at = bootStart(image) + rec.checksumOffset;
  // The byte moves in the same direction as the data, as a stored sum does: with before 0x30 and
  // after 0x50, 0xF0 becomes 0x10. Unsigned arithmetic and the cast keep this right modulo 256
  // even when after is smaller.
  if (at < image.size()) image[at] = uint8_t(image[at] + after - before);
}

}  // namespace

BootRecords readBootRecords(std::span<const uint8_t> image) {
  BootRecords rec;
  // The default records have bbssFound false, which makes correctChecksum do nothing.
  if (image.size() < kBootArea) return rec;
  const ByteView v(image);
  const size_t b = bootStart(image);
  size_t pos = image.size() - kBs1SearchStart;
  // Steps through 4-byte groups counted from the start position, so a marker at another alignment
  // is not seen. The end of the image stops the walk before the group limit does, as 0x6000 groups
  // would need 0x18000 bytes.
  for (uint32_t group = 0; group < kBs1Groups && v.has(pos, 4); ++group) {
    pos += 4;
    if (v.matches(pos - 4, layout::kBs1Marker)) {
      rec.kind = v.u8(pos + 1);  // marker + 5
      break;
    }
  }
  // Starts where the walk above stopped: just behind the "*BS1" group, or at the end of the image
  // when there was none, which leaves no record to find.
  const size_t bbss = slidingFind(v, layout::kBbssMarker, pos, kBbssPositions);
  if (bbss != ByteView::npos) {
    if (const auto w = v.u16le(bbss + layout::kBbssBootExtensionOffset)) {
      rec.bbssFound = true;
      rec.word = *w;
    }
  }
  rec.extensionOffset = uint16_t(rec.word & 0xFFF0);
  // The low four bits of the word count 64 KB steps. For 0xE001 the offset is 0xE000 and the
  // paragraph 0x1E00, whose linear address is 0x1E000.
  rec.paragraph = uint16_t(rec.word >> 4 | rec.word << 12);
  rec.extensionLength = v.u16or(b + rec.extensionOffset + kExtensionLengthField, 0);
  // The checksum is the last byte of the extension area. The 16-bit cast wraps, so offset 0 with
  // length 0 gives 0xFFFF; bbssFound tells whether a record backs these values.
  rec.checksumOffset = uint16_t(rec.extensionOffset + rec.extensionLength - 1);
  return rec;
}

std::vector<FixupTable> readFixupTables(std::span<const uint8_t> image) {
  std::vector<FixupTable> tables;
  if (image.size() < kBootArea) return tables;
  const ByteView v(image);
  const size_t b = bootStart(image);
  for (size_t from = b;;) {
    const size_t m = slidingFind(v, layout::kFixupMarker, from, b + kFixupPositions - from);
    if (m == ByteView::npos) break;
    from = m + 1;
    if (from >= b + kFixupPositions) from = b + kFixupPositions;
    const size_t offset = m - b;
    if (offset == kFixupBootBlockStart) continue;
    FixupTable table;
    table.at = m;
    table.extension = offset < kFixupBootBlockStart;
    table.version = v.u8or(m + kFixupVersion, 0xFF);
    table.format = v.u8or(m + kFixupFormat, 0);
    table.supported = table.version == 0 && table.format == kFixupFormatValue;
    if (v.has(m + kFixupCounts, kFixupKinds)) {
      uint8_t sum = 0;
      for (int k = 0; k < kFixupKinds; ++k) {
        table.counts[size_t(k)] = *v.u8(m + kFixupCounts + size_t(k));
        sum = uint8_t(sum + table.counts[size_t(k)]);
      }
      table.countsHold = sum == *v.u8(m + kFixupCheck) && v.has(m + kFixupEntries, 3 * table.entries());
    }
    tables.push_back(table);
  }
  return tables;
}

std::vector<BootEntryRecord> readBootEntryRecords(std::span<const uint8_t> image) {
  std::vector<BootEntryRecord> records;
  if (image.size() < kBootArea) return records;
  const ByteView v(image);
  const size_t b = bootStart(image);
  for (size_t from = b; from < b + kEntrySearchPositions;) {
    const size_t m = slidingFind(v, layout::kMemInitMarker, from, b + kEntrySearchPositions - from);
    if (m == ByteView::npos) break;
    records.push_back({layout::kMemInitMarker, m, v.has(m + kMemInitEntryField, 4)});
    from = m + layout::kMemInitMarker.size();
  }
  if (const size_t h = slidingFind(v, layout::kHtInitMarker, b, kEntrySearchPositions); h != ByteView::npos)
    records.push_back({layout::kHtInitMarker, h, v.has(h + kHtInitEntryField, 4)});
  if (const size_t g = slidingFind(v, layout::kBootGdtMarker, b, kEntrySearchPositions); g != ByteView::npos)
    records.push_back({layout::kBootGdtMarker, g, v.has(g + kGdtFields.back(), 4)});
  return records;
}

bool arenaHasModule(std::span<const uint8_t> image, uint16_t type) {
  if (image.size() < kBootArea) return false;
  const ByteView v(image);
  const size_t b = bootStart(image);
  for (uint32_t line = 0; line < kArenaLineLimit; line += kArenaLine) {
    if (!v.matches(b + line, layout::kArenaMarker)) continue;
    const uint64_t start = line + kArenaLine;
    const uint64_t end = start + v.u16or(b + line + kArenaLengthField, 0);
    // The length counts from the line behind the marker, and the last 64 bytes hold no module
    // start. A marker at 0x100 with length 0x1000 gives start 0x110, end 0x1110 and a limit of
    // 0x10D0, all from b. An end within the first 64 bytes gives limit 0, an empty run.
    const uint64_t until = end > kArenaTail ? b + end - kArenaTail : 0;
    for (const ChainedModule& m : readModuleRun(v, b + size_t(start), until))
      if (m.type() == type) return true;
    // The first arena decides; a later marker is not looked at.
    return false;
  }
  return false;
}

void patchHtEntry(std::span<uint8_t> image, const RelocatedModule& module) {
  if (image.size() < kBootArea) return;
  // The first marker alone is patched, and an image without one stays unchanged.
  const size_t at = slidingFind(ByteView(image), layout::kHtInitMarker, bootStart(image), kEntrySearchPositions);
  if (at != ByteView::npos) storeU32le(image, at + kHtInitEntryField, module.relocatedEntry);
}

void patchMemInit(std::span<uint8_t> image, const RelocatedModule& module) {
  if (image.size() < kBootArea) return;
  const BootRecords rec = readBootRecords(image);
  const size_t b = bootStart(image);
  const size_t t = image.size() - layout::kTop64K;
  const uint16_t h = rec.paragraph;
  const bool gdt = slidingFind(ByteView(image), layout::kBootGdtMarker, b, kEntrySearchPositions) != ByteView::npos;
  const bool arena = arenaHasModule(image, arenaTypeOfPatch(BootPatch::MemInit));

  uint16_t s1 = rec.extensionOffset;
  std::optional<uint16_t> s2;
  std::optional<uint32_t> oldEntry;
  for (size_t from = b;;) {
    const size_t m = slidingFind(ByteView(image), layout::kMemInitMarker, from, b + kEntrySearchPositions - from);
    if (m == ByteView::npos) break;
    if (const auto old = ByteView(image).u32le(m + kMemInitEntryField)) {
      oldEntry = *old;
      storeU32le(image, m + kMemInitEntryField, module.relocatedEntry);
    }
    if (gdt) {
      if (const auto seg = ByteView(image).u16le(m + kMemInitSegmentField)) {
        if (m - b < layout::kTop64K)
          s1 = *seg;
        else
          s2 = *seg;
        storeU16le(image, m + kMemInitSegmentField, h);
      }
    }
    if (arena) break;
    from = m + layout::kMemInitMarker.size();
    if (from >= b + kEntrySearchPositions) break;
  }

  auto addToDescriptors = [&](size_t marker, uint32_t add) {
    for (uint32_t field : kGdtFields)
      if (const auto old = ByteView(image).u32le(marker + field)) storeU32le(image, marker + field, *old + add);
  };
  if (gdt) {
    const size_t g = slidingFind(ByteView(image), layout::kBootGdtMarker, b, kEntrySearchPositions);
    addToDescriptors(g, (uint32_t(h) - uint32_t(s1)) * 16);
    // The boot block's own table: its segment is known only from a
    // "MEMINITENTRYPOINT" in the top 64 KB.
    if (!arena && s2) {
      const bool fromTop = rec.kind && (*rec.kind == 5 || *rec.kind == 6 || *rec.kind == 8);
      const size_t start = fromTop ? t : g + kGdtEnd;
      const size_t g2 = slidingFind(ByteView(image), layout::kBootGdtMarker, start, kSecondGdtPositions);
      size_t behind = start + kSecondGdtPositions;
      if (g2 != ByteView::npos) {
        addToDescriptors(g2, kBootBlockBase - uint32_t(*s2) * 16);
        behind = g2 + kGdtEnd;
      }
      if (ByteView(image).matches(behind, layout::kMemInitMarker))
        storeU16le(image, behind + kMemInitSegmentField, kBootBlockSegment);
    }
  }

  // Nothing written to an entry counts as no change there.
  unsigned before = oldEntry ? byteSum(*oldEntry) : 0;
  unsigned after = oldEntry ? byteSum(module.relocatedEntry) : 0;
  if (gdt) {
    before += 3 * byteSum16(s1);
    after += 3 * byteSum16(h);
  }
  correctChecksum(image, rec, before, after);
}

bool patchFixupTables(std::span<uint8_t> image, const RelocatedModule& module, int selector, std::string* error) {
  if (image.size() < kBootArea) return true;
  const BootRecords rec = readBootRecords(image);
  const size_t b = bootStart(image);
  const size_t t = image.size() - layout::kTop64K;
  const uint16_t h = rec.paragraph;
  const uint32_t h16 = uint32_t(h) * 16;
  const bool arena = arenaHasModule(image, arenaTypeOfPatch(BootPatch::FixupTables, selector));
  auto stop = [&](const char* text) {
    if (error) *error = text;
    return false;
  };

  // First every table is found and checked; only when all of them hold are
  // they applied, so a bad table never leaves the image half-patched.
  std::vector<FixupTable> tables;
  for (const FixupTable& table : readFixupTables(image)) {
    if (!table.extension && arena) continue;
    if (!table.supported)
      return stop(table.extension ? "This version of FixupDescriptor table in bootext hasn't been supported!"
                                  : "This version of FixupDescriptor table in bootblock hasn't been supported!");
    if (!table.countsHold)
      return stop(table.extension ? "FixupDescriptor table define error in bootext! Please update it!"
                                  : "FixupDescriptor table define error in bootblock! Please update it!");
    tables.push_back(table);
    // With an arena module only the first boot extension table is patched.
    if (table.extension && arena) break;
  }

  for (const FixupTable& table : tables) {
    const bool extension = table.extension;
    Writer w{image};
    size_t entry = table.at + kFixupEntries;
    for (int kind = 0; kind < kFixupKinds; ++kind) {
      for (unsigned j = 0; j < table.counts[size_t(kind)]; ++j, entry += 3) {
        const ByteView now(image);
        const uint16_t x = *now.u16le(entry);
        const uint8_t y = *now.u8(entry + 2);
        const size_t a = extension ? b + rec.extensionOffset + x : t + x;
        const bool mine = y == selector;
        switch (kind) {
          case 0:
            if (extension)
              if (const auto old = now.u32le(a + 2)) w.put32(a + 2, (*old & 0xFF000000u) | (h16 & 0xFFFFFFu));
            break;
          case 1:
            if (mine) {
              if (const auto old = now.u32le(a + 2))
                w.put32(a + 2, (*old & 0xFF000000u) | (module.relocatedBase & 0xFFFFFFu));
              w.put8(a + 7, uint8_t(module.relocatedBase >> 24));
            }
            break;
          case 2:
            // An offset into the boot extension becomes its address: h x 16
            // is added to a value below it whose bits 16..23 are clear.  One
            // at h x 16 or above has it already (with the area below 64 KB
            // its bits 16..23 stay clear), so every further patch leaves it.
            if (extension && (mine || y == 0))
              if (const auto old = now.u32le(a); old && (*old >> 16 & 0xFF) == 0 && *old < h16)
                w.put32(a, *old + h16);
            break;
          case 3:
            if (mine) w.put32(a, module.relocatedEntry);
            break;
          case 4:
            if (extension) w.put16(a, h);
            break;
          default:
            if (mine) w.put32(a, module.relocatedBase);
            break;
        }
      }
    }
    if (extension) correctChecksum(image, rec, w.before, w.after);
  }
  return true;
}
