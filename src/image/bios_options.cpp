/*
 * Turns a row of the field table and the segment's bytes into a number or a text, and puts edited
 * values back into the same bytes. A short segment is tolerated: a byte beyond its end counts as 0
 * in numbers and as a blank in text, and a write there is dropped. Password, flag and numeric
 * texts are built on biosOptionValue, the others on the raw characters. Writing compares the edits
 * with the values loaded earlier, and the date goes to a separate string instead of the segment.
 * The customer string is not among those edits and has its own call.
 */
#include "image/bios_options.h"

#include <cstdio>

std::string_view biosOptionName(const BiosOptionField& field) {
  std::string_view name = field.label.substr(0, field.label.find(':'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

size_t biosOptionPlace(const BiosOptionField& field, ByteView segment) {
  // With an index byte of 4 the revision lies at offset + 4. A segment too short to hold the index
  // byte gives plain offset.
  if (field.show == OptionShow::Revision) return size_t(field.offset) + segment.u8or(layout::kRevisionIndex, 0);
  return field.offset;
}

namespace {

// The field's bytes as characters; a byte that is not printable, or lies
// outside the segment, reads as a blank.
std::string characters(const BiosOptionField& field, ByteView segment) {
  std::string text;
  const size_t at = biosOptionPlace(field, segment);
  for (size_t i = 0; i < field.width; ++i) {
    const uint8_t c = segment.u8or(at + i, ' ');
    text += (c >= 0x20 && c <= 0x7E) ? char(c) : ' ';
  }
  return text;
}

}  // namespace

uint32_t biosOptionValue(const BiosOptionField& field, ByteView segment) {
  const uint8_t byte = segment.u8or(field.offset, 0);
  switch (field.show) {
    case OptionShow::Password: return byte != 0 ? 1 : 0;
    // A word needs both of its bytes inside the segment, otherwise the value is 0.
    case OptionShow::Decimal: return field.width == 2 ? segment.u16or(field.offset, 0) : byte;
    case OptionShow::LowNibble: return byte & 0x0F;
    case OptionShow::HighNibble: return byte >> 4;
    case OptionShow::Flag: return (byte >> field.bit) & 1;
    case OptionShow::DateDigits: {
      uint32_t v = 0;
      // A character that is no digit counts as 0 but still takes its decimal place: "07" gives 7
      // and "1/" gives 10.
      for (char c : characters(field, segment)) v = v * 10 + (c >= '0' && c <= '9' ? uint32_t(c - '0') : 0);
      return v;
    }
    case OptionShow::Revision:
    case OptionShow::Text: return 0;
  }
  return 0;
}

std::string biosOptionText(const BiosOptionField& field, ByteView segment) {
  switch (field.show) {
    case OptionShow::Password: return biosOptionValue(field, segment) ? "########" : "********";
    case OptionShow::Flag:
      return std::string(biosOptionValue(field, segment) ? field.setText : field.clearText);
    case OptionShow::Decimal:
    case OptionShow::LowNibble:
    case OptionShow::HighNibble: {
      char digits[16];
      // The width comes from the field table: 5 in two digits prints "05". Values here are at most
      // 65535, so 16 characters are ample.
      std::snprintf(digits, sizeof digits, "%0*u", int(field.digits), unsigned(biosOptionValue(field, segment)));
      return digits;
    }
    case OptionShow::Revision:
    case OptionShow::DateDigits:
    case OptionShow::Text: return characters(field, segment);
  }
  return {};
}

uint8_t encodePasswordByte(uint8_t plain) {
  // Isolates the lowest set bit of the mask and takes one off: 0x3C gives 4 - 1 = 3, the bits
  // below the mask. The bits above are then what remains, 0xC0.
  constexpr uint8_t kLow = uint8_t((kPasswordMiddleMask & -kPasswordMiddleMask) - 1);
  constexpr uint8_t kHigh = uint8_t(~(kPasswordMiddleMask | kLow));
  const uint8_t middle = plain & kPasswordMiddleMask;
  const uint8_t low = uint8_t((plain & kLow) << kPasswordShift);
  // The signed cast makes the shift copy the top bit: 0x40 becomes 0x01, but 0x80 becomes 0xFE and
  // would fill the middle bits too. For 'B' (0x42) middle is 0, low is 0x80 and high is 0x01, so
  // the result is 0x81.
  const uint8_t high = uint8_t(int8_t(plain & kHigh) >> kPasswordShift);
  return uint8_t(middle | low | high);
}

std::string fieldDigits(unsigned value, int width) {
  std::string s = std::to_string(value);
  // 7 in width 2 becomes "07"; 12345 in width 4 skips this padding and is cut to "2345" below.
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s.substr(s.size() - size_t(width));
}

namespace {

// Writes outside the segment are dropped; reads outside it give 0.
void putSegmentByte(std::span<uint8_t> seg, size_t offset, uint8_t value) {
  if (offset < seg.size()) seg[offset] = value;
}
void setSegmentBit(std::span<uint8_t> seg, size_t offset, int bit, bool on) {
  const uint8_t mask = uint8_t(1u << bit);
  // The old byte is read first so that the other seven bits, which may belong to other fields,
  // survive.
  const uint8_t old = offset < seg.size() ? seg[offset] : 0;
  putSegmentByte(seg, offset, uint8_t(on ? old | mask : old & ~mask));
}

constexpr const BiosOptionField& fieldOf(int field) { return kBiosOptionFields[size_t(field)]; }

}  // namespace

void writeBiosOptions(std::span<uint8_t> seg, std::string& dateText, const BiosOptionEdits& edits) {
  const auto& value = edits.value;
  auto changed = [&](int f) { return value[size_t(f)] != edits.loaded[size_t(f)]; };
  if (edits.password)
    for (size_t i = 0; i < edits.password->size(); ++i) putSegmentByte(seg, layout::kPassword + i, (*edits.password)[i]);
  auto writeFlag = [&](int f) {
    if (changed(f)) setSegmentBit(seg, fieldOf(f).offset, fieldOf(f).bit, value[size_t(f)]);
  };
  writeFlag(kOptionPostColourOption);
  writeFlag(kOptionPciDisplay);
  if (changed(kOptionRetry)) putSegmentByte(seg, layout::kRetryCount, uint8_t(value[kOptionRetry]));
  // Low byte first, matching the word read in biosOptionValue: 0x1234 is stored as 34 12.
  if (changed(kOptionDelay)) {
    putSegmentByte(seg, layout::kPowerOnDelay, uint8_t(value[kOptionDelay]));
    putSegmentByte(seg, layout::kPowerOnDelay + 1, uint8_t(value[kOptionDelay] >> 8));
  }
  // Both colours share one byte, so a change to either rewrites both, and the unchanged one must
  // still hold its loaded value. Setup 3 and post 10 give 3 + 160 = 0xA3. A setup colour above 15
  // would spill into the post colour.
  if (changed(kOptionSetupColour) || changed(kOptionPostColour))
    putSegmentByte(seg, layout::kDefaultColors, uint8_t(value[kOptionSetupColour] + 16 * value[kOptionPostColour]));
  if (edits.revision != edits.loadedRevision) {
    // The place depends on the index byte in the segment being written, so it is worked out here
    // and not taken from the table.
    const size_t revisionAt = biosOptionPlace(fieldOf(kOptionRevision), ByteView(seg.data(), seg.size()));
    putSegmentByte(seg, revisionAt, uint8_t(edits.revision[0]));
    putSegmentByte(seg, revisionAt + 1, uint8_t(edits.revision[1]));
  }
  writeFlag(kOptionKeylock);
  writeFlag(kOptionManufactureLoop);
  writeFlag(kOptionPs2Mouse);
  if (edits.dateFields && (changed(kOptionMonth) || changed(kOptionDay) || changed(kOptionYear))) {
    std::string& date = dateText;
    // The parts are replaced at fixed positions 0, 3 and 6, and std::string::replace throws when
    // its position lies past the end. An empty text with only the month 3 entered becomes
    // "03////////".
    if (date.size() < size_t(layout::kDateTextLength)) date.resize(size_t(layout::kDateTextLength), '/');
    if (changed(kOptionMonth)) date.replace(0, 2, fieldDigits(value[kOptionMonth], 2));
    if (changed(kOptionDay)) date.replace(3, 2, fieldDigits(value[kOptionDay], 2));
    if (changed(kOptionYear)) date.replace(6, 4, fieldDigits(value[kOptionYear], 4));
  }
}

void writeCustomerString(std::span<uint8_t> segment, std::string_view typed) {
  // The whole field is rewritten without comparing it with its old bytes; characters beyond its
  // length are ignored.
  for (size_t i = 0; i < size_t(layout::kCustomerStringLength); ++i)
    putSegmentByte(segment, layout::kCustomerString + i, i < typed.size() ? uint8_t(typed[i]) : '0');
}
