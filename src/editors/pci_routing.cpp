// The PCI IRQ routing view: the slot list and pin table of the newer layout,
// or the eight 4-bit fields of the older one.  It changes nothing.
#include <array>
#include <cstdio>
#include <vector>

#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "tui/console.h"
#include "tui/keys.h"
#include "tui/window.h"

namespace {

void showSlots(ByteView segment, int label, int value) {
  const std::vector<PciSlot> slots = readPciSlots(segment);
  for (size_t i = 0; i < slots.size(); ++i) {
    const PciSlot& slot = slots[i];
    const int y = 9 + int(i);
    char number[4];
    std::snprintf(number, sizeof number, "%02u", unsigned(i));
    putStringAt(label, 29, y, "PCI Slot 00 : ");
    putStringAt(label, 38, y, number);
    putCharAt(value, 43, y, hexDigit(slot.value >> 4));
    putCharAt(value, 44, y, hexDigit(slot.value));
    if (slot.pins)
      for (int p = 0; p < 4; ++p) putCharAt(value, 47 + 2 * p, y, hexDigit((*slot.pins)[size_t(p)]));
  }
}

// Older layout: field 0 is "N/A", the others their hexadecimal digit.
void showFields(ByteView segment, int label) {
  const std::array<uint8_t, 8> fields = readPciFields(segment);
  for (int i = 0; i < 8; ++i) {
    const int field = fields[size_t(i)];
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
  if (pciNewLayout(segment)) showSlots(segment, label, value);
  else showFields(segment, label);
  // One key; the scan code of an extended key is taken with it.
  readWholeKey();
  window.close();
}
