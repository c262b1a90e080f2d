// The PCI IRQ routing view: the slot list and pin table of the newer layout,
// or the eight 4-bit fields of the older one.  It changes nothing.
#include <cstdio>

#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "image/layout.h"
#include "tui/console.h"
#include "tui/keys.h"
#include "tui/window.h"

namespace {

constexpr size_t kMaxSlots = 32;
constexpr uint8_t kSlotListEnd = 0xFF;
constexpr uint8_t kPinTablePresent = 0xAA;

void showSlots(ByteView segment, int label, int value) {
  const auto list = segment.u16le(layout::kPciSlotListPtr);
  if (!list) return;
  // A slot's pins are shown only when its four bytes lie inside the segment.
  const bool pinTable = segment.u8or(layout::kPciPinTablePresent, 0) == kPinTablePresent &&
                        segment.has(layout::kPciPinTablePtr, 2);
  const size_t pins = segment.u16or(layout::kPciPinTablePtr, 0);
  for (size_t i = 0; i < kMaxSlots; ++i) {
    const auto slot = segment.u8(*list + i);
    if (!slot || *slot == kSlotListEnd) break;
    const int y = 9 + int(i);
    char number[4];
    std::snprintf(number, sizeof number, "%02u", unsigned(i));
    putStringAt(label, 29, y, "PCI Slot 00 : ");
    putStringAt(label, 38, y, number);
    putCharAt(value, 43, y, hexDigit(*slot >> 4));
    putCharAt(value, 44, y, hexDigit(*slot));
    if (pinTable && segment.has(pins + 4 * i, 4))
      for (int p = 0; p < 4; ++p) putCharAt(value, 47 + 2 * p, y, hexDigit(*segment.u8(pins + 4 * i + size_t(p))));
  }
}

// Older layout: field 0 is "N/A", the others their hexadecimal digit.
void showFields(ByteView segment, int label) {
  for (int i = 0; i < 8; ++i) {
    const uint8_t b = segment.u8or(layout::kPciSlotListPtr + size_t(i / 2), 0);
    const int field = i % 2 == 0 ? b & 0x0F : b >> 4;
    if (field == 0) putStringAt(label, 37, 9 + i, "N/A");
    else putCharAt(label, 37, 9 + i, hexDigit(field));
  }
}

}  // namespace

void showPciRouting(const ImageState& image, const ScreenContext&) {
  TextWindow window("PCI slots interrupt routing", 26, 8, 56, 18, 3, 15, 15);
  window.open(0);
  const ByteView segment = systemSegmentView(image);
  const int label = modeColour(8, 7), value = modeColour(0, 7);
  if (segment.u8or(layout::kPciRoutingStart, 0) == layout::kPciNewLayout) showSlots(segment, label, value);
  else showFields(segment, label);
  // One key; the scan code of an extended key is taken with it.
  readWholeKey();
  window.close();
}
