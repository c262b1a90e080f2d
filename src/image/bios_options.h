// The fields of the BIOS options form: where each value lies in the system
// segment, how wide it is and how the form shows it.  One table for the
// options editor and the image report; reading and writing the fields are
// pure functions of the segment's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_view.h"
#include "image/layout.h"

enum class OptionShow {
  Password,    // the stored, encoded bytes: only whether a password is stored
  Decimal,     // an unsigned byte or word (low byte first) in `digits` digits
  LowNibble,   // bits 0..3 of the byte, in `digits` digits
  HighNibble,  // bits 4..7 of the byte, in `digits` digits
  Flag,        // bit `bit` of the byte: clearText for 0, setText for 1
  Revision,    // `width` characters at offset + the byte at kRevisionIndex
  DateDigits,  // `width` digits of the date text (a field of the -d form only)
  Text,        // `width` characters, a byte outside 0x20..0x7E shown as a blank
};

struct BiosOptionField {
  std::string_view label;  // as the form writes it; "XXXXX" / "XX" stand where the value goes
  uint16_t offset;         // in the system segment (F000 segment)
  uint8_t width;           // bytes stored
  OptionShow show;
  uint8_t digits = 0;      // Decimal, LowNibble, HighNibble
  uint8_t bit = 0;         // Flag
  std::string_view clearText = {};  // Flag: as the form writes them (blank-padded)
  std::string_view setText = {};
  bool dateOption = false;  // only on the form of a run with -d
};

// The fields by their number in kBiosOptionFields.
enum BiosOptionNumber : int {
  kOptionPassword,
  kOptionRetry,
  kOptionDelay,
  kOptionSetupColour,
  kOptionPostColour,
  kOptionPostColourOption,
  kOptionRevision,
  kOptionPciDisplay,
  kOptionKeylock,
  kOptionManufactureLoop,
  kOptionPs2Mouse,
  kOptionMonth,
  kOptionDay,
  kOptionYear,
  kOptionCustomer,
  kOptionCount
};

// In the form's order: index = field number.
inline constexpr std::array<BiosOptionField, 15> kBiosOptionFields{{
    {"Security Default Password :", layout::kPassword, layout::kPasswordLength, OptionShow::Password},
    {"Security Number of Retry  :", layout::kRetryCount, 1, OptionShow::Decimal, 2},
    {"Power on delay count      : XXXXX (maximum = 65535)", layout::kPowerOnDelay, 2, OptionShow::Decimal, 5},
    {"Setup default color value : XX (maximum = 15)", layout::kDefaultColors, 1, OptionShow::LowNibble, 2},
    {"Post default color value  : XX (maximum = 15)", layout::kDefaultColors, 1, OptionShow::HighNibble, 2},
    {"Post color option         :", layout::kPostColorOption, 1, OptionShow::Flag, 0, 0, "Post default ",
     "Setup setting"},
    {"Update revision number    :", layout::kRevisionBase, 2, OptionShow::Revision},
    {"PCI configuration display :", layout::kPciDisplayOption, 1, OptionShow::Flag, 0, 1, "Disabled", "Enabled "},
    {"Keylock checking          :", layout::kKeylockOptions, 1, OptionShow::Flag, 0, 3, "Enabled ", "Disabled"},
    {"Manufacture loop checking :", layout::kKeylockOptions, 1, OptionShow::Flag, 0, 6, "Enabled ", "Disabled"},
    {"PS2 mouse support         :", layout::kKeylockOptions, 1, OptionShow::Flag, 0, 7, "Disabled", "Enabled "},
    {"Month of BIOS             :", layout::kDateText, 2, OptionShow::DateDigits, 2, 0, {}, {}, true},
    {"Day of BIOS               :", layout::kDateText + 3, 2, OptionShow::DateDigits, 2, 0, {}, {}, true},
    {"Year of BIOS              :", layout::kDateText + 6, 4, OptionShow::DateDigits, 4, 0, {}, {}, true},
    {"Customer Specific String  :", layout::kCustomerString, layout::kCustomerStringLength, OptionShow::Text},
}};
static_assert(kBiosOptionFields.size() == kOptionCount);

// The field's name: its label up to the ':' without the blanks before it.
std::string_view biosOptionName(const BiosOptionField& field);

// Where the field's bytes lie: the offset, for the revision moved by the
// byte at kRevisionIndex.
size_t biosOptionPlace(const BiosOptionField& field, ByteView segment);

// The stored value as a number: the byte or word, the nibble, the bit (0 or
// 1), 1 when a password is stored; for date digits their decimal value.  0
// for the revision and the text, and for bytes outside the segment.
uint32_t biosOptionValue(const BiosOptionField& field, ByteView segment);

// The value as the form shows it: decimal digits with leading zeros (a
// value that needs more digits shows them all), the flag's text, the
// characters; for the password "########" when one is stored, else
// "********".  Never the password's bytes.
std::string biosOptionText(const BiosOptionField& field, ByteView segment);

// The password is stored as its characters, zero bytes up to 8, each byte
// encoded: the bits under kPasswordMiddleMask stay where they are, the bits
// below the mask move up by kPasswordShift, the bits above it move down by
// kPasswordShift (an arithmetic shift, the top bit copied).  For the
// characters a password can hold (32..126) this swaps bits 0-1 with bits 6-7.
// Mask and shift are what the BIOS compares with: changing them would make
// every stored password fail.
inline constexpr uint8_t kPasswordMiddleMask = 0x3C;
inline constexpr int kPasswordShift = 6;
uint8_t encodePasswordByte(uint8_t plain);

// Decimal digits of value in a field of `width` digits: zeros in front of a
// shorter number; a longer one loses its leftmost digits, so the field never
// grows.
std::string fieldDigits(unsigned value, int width);

// What the options form writes back: each field's value (as biosOptionValue
// gives it, for the date fields their numbers) and the value read when the
// form opened, the revision's two characters likewise, and the encoded
// password when one was entered.
struct BiosOptionEdits {
  std::array<unsigned, kOptionCount> value{};
  std::array<unsigned, kOptionCount> loaded{};
  std::array<char, 2> revision{};
  std::array<char, 2> loadedRevision{};
  std::optional<std::array<uint8_t, layout::kPasswordLength>> password;
  bool dateFields = false;  // the form of a run with -d: the date text is written too
};

// Writes only the fields whose value differs from the one read when the form
// opened: a field the user did not change keeps its bytes (a date text that
// is not numeric, say), and one changed and changed back is the same.  The
// date goes into dateText ("MM/DD/YYYY", padded with '/' first when
// shorter).  Bytes outside the segment are not written.
void writeBiosOptions(std::span<uint8_t> segment, std::string& dateText, const BiosOptionEdits& edits);

// The customer string: the typed characters, '0' after them up to its length.
void writeCustomerString(std::span<uint8_t> segment, std::string_view typed);
