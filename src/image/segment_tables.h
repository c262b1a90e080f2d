// The tables of the system segment the table editors and views work on: the
// chipset register tables (register defaults, the Auto Table directory and
// names, the PM table), the Cyrix register pairs, the PCI slots and pin
// table and the peripheral time-out table.  Pure functions over the
// segment's bytes: every offset read from the segment is checked against it;
// what lies outside reads as absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_view.h"
#include "image/image_state.h"

// The F000 segment of the image, without the spare bytes behind it.
ByteView systemSegmentView(const ImageState& image);
// The same bytes, writable (empty when no image is loaded).
std::span<uint8_t> systemSegmentBytes(ImageState& image);

// ---- Chipset register tables: 7-byte entries of flags, register index,
// mask and value.
struct RegisterBitsEntry {
  uint8_t flags = 0;  // bit 0: 16-bit register; bit 1: index shown with 4 digits
  uint16_t index = 0;
  uint16_t mask = 0;
  uint16_t value = 0;
};
inline constexpr int kRegisterEntrySize = 7;

// A table of entries: from start (segment offset) up to end.
struct RegisterTableSpan {
  int start = 0;
  int end = 0;
};

// The entries from start up to end that lie wholly inside the segment (none
// when end is below start or start lies past the segment).
std::vector<RegisterBitsEntry> readRegisterEntries(ByteView segment, int start, int end);
// Stores the value word of entry `entry` of the table at start.
void storeRegisterValue(std::span<uint8_t> segment, int start, size_t entry, uint16_t value);

// The register default table: present when the directory byte is marked and
// its end does not lie below its start.
std::optional<RegisterTableSpan> registerDefaultTable(ByteView segment);

// Table `index` of a directory at d: it starts at the word at d + 1 + 2 x
// index and has as many entries as the byte at d says (none when either
// lies outside the segment).  Its end is not cut at the segment's end.
std::optional<RegisterTableSpan> directoryTable(ByteView segment, int d, int index);

// The Auto Table directory: its offset and the number of its last table.
// None when the chipset tables are not flagged or its end lies below d + 3
// (the table count would wrap around).
struct AutoTableDirectory {
  uint16_t at = 0;
  uint8_t last = 0;
};
std::optional<AutoTableDirectory> autoTableDirectory(ByteView segment);
// Name number `index` of the auto tables: the names follow one another from
// the word at 0xF867, each as long as the first and ended by a zero.
std::string autoTableName(ByteView segment, int index);

// The PM table number `index` of the PM directory, when the chipset tables
// are flagged.
std::optional<RegisterTableSpan> pmTable(ByteView segment, int index);

// ---- The Cyrix CPU register table: pairs of a register index and a value.
struct CyrixTable {
  uint16_t start = 0;  // segment offset of the first pair
  std::vector<uint8_t> indexes;
  std::vector<uint8_t> values;
};
// The table of the segment, cut at the segment's end; nothing when it is
// not marked present or holds no entry.
std::optional<CyrixTable> readCyrixTable(ByteView segment);
// Writes every value of a table read from this segment back; true when one
// differed from the stored byte.
bool storeCyrixValues(std::span<uint8_t> segment, const CyrixTable& table);
// The heading of the CPU kind: the byte at 0xF869 chooses the kind (bit 7,
// with cpuWord 8; clear, with cpuWord 9) and gives the length.  text is cut
// at the segment's end; length is the byte's.
struct CyrixHeading {
  ByteView text;
  int length = 0;
};
std::optional<CyrixHeading> cyrixHeading(ByteView segment, uint16_t cpuWord);

// ---- PCI IRQ routing: the slot list and pin table of the newer layout, or
// the eight 4-bit fields of the older one.
bool pciNewLayout(ByteView segment);
struct PciSlot {
  uint8_t value = 0;
  // Shown only when the pin table is present and the slot's four bytes lie
  // inside the segment.
  std::optional<std::array<uint8_t, 4>> pins;
};
inline constexpr size_t kMaxPciSlots = 32;
// The slots up to the end mark 0xFF, a zero byte or the segment's end, at
// most kMaxPciSlots.
std::vector<PciSlot> readPciSlots(ByteView segment);
// The eight fields of the older layout, the low nibble of a byte first.
std::array<uint8_t, 8> readPciFields(ByteView segment);

// ---- The peripheral I/O time-out table.
inline constexpr size_t kTimingTableBytes = 38;
// Its thirteen rows in table order, without gaps: the label as the timing
// editor writes it and the bytes (stored low byte first, shown as two hex
// digits a byte, the most significant first).
struct TimingRow {
  std::string_view label;
  int bytes;
};
inline constexpr std::array<TimingRow, 13> kTimingRows{{
    {"Refresh rate test factor :", 4},
    {"FDD motor spin up        :", 2},
    {"FDD head settle          :", 1},
    {"LPT initialize           :", 4},
    {"Keyboard check           :", 3},
    {"FDC IRQ6 completion      :", 3},
    {"FDC status byte read     :", 3},
    {"FDC command byte send    :", 3},
    {"HDC busy check           :", 3},
    {"HDC IRQ14 completion     :", 3},
    {"HDC data request         :", 3},
    {"COM port time out        :", 3},
    {"LPT busy check           :", 3},
}};
// The row's name: its label up to the blanks before the ':'.
std::string_view timingRowName(const TimingRow& row);
// Its bytes; none when it would reach past the segment.
std::optional<std::array<uint8_t, kTimingTableBytes>> readTimingTable(ByteView segment);
void storeTimingTable(std::span<uint8_t> segment, const std::array<uint8_t, kTimingTableBytes>& bytes);
