// The BIOS timing editor: the thirteen peripheral I/O time-outs of the system
// segment, overwritten digit by digit in hexadecimal.  It works on a copy of
// the table's 76 digits and writes the whole table back on Esc.
#include <algorithm>
#include <array>
#include <string>

#include "base/byte_view.h"
#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "tui/console.h"
#include "tui/keys.h"
#include "tui/window.h"

namespace {

// The rows follow one another in the table without gaps.
constexpr const auto& kRows = kTimingRows;
constexpr int kRowCount = int(kRows.size());
constexpr int digitCount(int row) { return 2 * kRows[size_t(row)].bytes; }
constexpr int firstDigit(int row) {
  int at = 0;
  for (int r = 0; r < row; ++r) at += digitCount(r);
  return at;
}
constexpr int kDigits = firstDigit(kRowCount);
static_assert(kDigits == 76);
static_assert(kDigits / 2 == kTimingTableBytes);

constexpr int kFirstRow = 8;
constexpr int kLabelColumn = 21;
constexpr int kDigitColumn = 48;

const std::string kTimingStatusLine = std::string("\x18\x19\x1A\x1B") + "\x07" + "-Move Cursor " + "\x0F" +
                                      " ESC" + "\x07" + "-Abort " + "\x0F" + " (0-9),(A-F)" + "\x07" +
                                      "-Modify Value";

int hexValue(int key) {
  if (key >= '0' && key <= '9') return key - '0';
  if (key >= 'A' && key <= 'F') return key - 'A' + 10;
  if (key >= 'a' && key <= 'f') return key - 'a' + 10;
  return -1;
}

// The table as digits, row after row, most significant digit first.  A table
// that would reach past the segment reads as zeros and is not written back.
class TimingCopy {
 public:
  void read(const ImageState& image) {
    const auto table = readTimingTable(systemSegmentView(image));
    inside = table.has_value();
    for (int r = 0; r < kRowCount; ++r) {
      const size_t at = size_t(firstDigit(r) / 2);
      for (int b = 0; b < kRows[size_t(r)].bytes; ++b) {
        const uint8_t v = inside ? (*table)[at + size_t(b)] : 0;
        // Byte b (from the low end) gives the digits counted from the right.
        const int low = firstDigit(r) + digitCount(r) - 1 - 2 * b;
        digits[size_t(low)] = uint8_t(v & 0x0F);
        digits[size_t(low - 1)] = uint8_t(v >> 4);
      }
    }
  }
  void writeBack(ImageState& image) const {
    if (!inside) return;
    std::array<uint8_t, kTimingTableBytes> table{};
    for (int r = 0; r < kRowCount; ++r) {
      const size_t at = size_t(firstDigit(r) / 2);
      for (int b = 0; b < kRows[size_t(r)].bytes; ++b) {
        const int low = firstDigit(r) + digitCount(r) - 1 - 2 * b;
        table[at + size_t(b)] = uint8_t(digits[size_t(low - 1)] << 4 | digits[size_t(low)]);
      }
    }
    storeTimingTable(systemSegmentBytes(image), table);
  }
  uint8_t& at(int row, int digit) { return digits[size_t(firstDigit(row) + digit)]; }

 private:
  std::array<uint8_t, kDigits> digits{};
  bool inside = false;
};

void drawDigit(TimingCopy& copy, int row, int digit, bool cursor) {
  const int x = kDigitColumn + digit, y = kFirstRow + row;
  putCharAt(15, x, y, hexDigit(copy.at(row, digit)));
  if (cursor) showCursorCell(x, y);
  else showPlainCell(x, y);
}

}  // namespace

void editTimingTable(ImageState& image, const ScreenContext& screen) {
  TimingCopy copy;
  copy.read(image);
  TextWindow window("BIOS Timing", 19, 7, 61, 21, 3, 15, 15);
  window.open(0);
  for (int r = 0; r < kRowCount; ++r) {
    putStringAt(7, kLabelColumn, kFirstRow + r, std::string(kRows[size_t(r)].label));
    for (int d = 0; d < digitCount(r); ++d) drawDigit(copy, r, d, false);
  }
  int row = 0, digit = 0;
  drawDigit(copy, row, digit, true);
  screen.showStatusLine(15, kTimingStatusLine);
  for (;;) {
    const int key = readKey();
    if (key == kKeyEsc) break;
    drawDigit(copy, row, digit, false);
    const int last = digitCount(row) - 1;
    if (isKeyPrefix(key)) {
      switch (readKey()) {
        case kScanUp: row = row == 0 ? kRowCount - 1 : row - 1; break;
        case kScanDown: row = row == kRowCount - 1 ? 0 : row + 1; break;
        case kScanLeft: digit = digit == 0 ? last : digit - 1; break;
        case kScanRight: digit = digit == last ? 0 : digit + 1; break;
        default: break;
      }
      digit = std::min(digit, digitCount(row) - 1);
    } else if (const int v = hexValue(key); v >= 0) {
      image.modified = true;
      copy.at(row, digit) = uint8_t(v);
      drawDigit(copy, row, digit, false);
      digit = digit == last ? 0 : digit + 1;
    }
    drawDigit(copy, row, digit, true);
  }
  copy.writeBack(image);
  window.close();
}
