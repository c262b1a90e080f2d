#include "image/bios_options.h"

#include <cstdio>

std::string_view biosOptionName(const BiosOptionField& field) {
  std::string_view name = field.label.substr(0, field.label.find(':'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

size_t biosOptionPlace(const BiosOptionField& field, ByteView segment) {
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
    case OptionShow::Decimal: return field.width == 2 ? segment.u16or(field.offset, 0) : byte;
    case OptionShow::LowNibble: return byte & 0x0F;
    case OptionShow::HighNibble: return byte >> 4;
    case OptionShow::Flag: return (byte >> field.bit) & 1;
    case OptionShow::DateDigits: {
      uint32_t v = 0;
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
      std::snprintf(digits, sizeof digits, "%0*u", int(field.digits), unsigned(biosOptionValue(field, segment)));
      return digits;
    }
    case OptionShow::Revision:
    case OptionShow::DateDigits:
    case OptionShow::Text: return characters(field, segment);
  }
  return {};
}
