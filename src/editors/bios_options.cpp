// The BIOS options editor: a form of numeric and on/off options kept at fixed
// places of the system segment (and, with -d, the BIOS date text).  It works
// on a copy and writes the fields the user changed back when it is left with
// Esc; only the customer string is written at once.
#include "editors/bios_options.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>

#include "base/byte_view.h"
#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "image/bios_options.h"
#include "image/layout.h"
#include "tui/console.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"
#include "tui/window.h"

uint8_t encodePasswordByte(uint8_t plain) {
  constexpr uint8_t kLow = uint8_t((kPasswordMiddleMask & -kPasswordMiddleMask) - 1);
  constexpr uint8_t kHigh = uint8_t(~(kPasswordMiddleMask | kLow));
  const uint8_t middle = plain & kPasswordMiddleMask;
  const uint8_t low = uint8_t((plain & kLow) << kPasswordShift);
  const uint8_t high = uint8_t(int8_t(plain & kHigh) >> kPasswordShift);
  return uint8_t(middle | low | high);
}

std::string fieldDigits(unsigned value, int width) {
  std::string s = std::to_string(value);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return s.substr(s.size() - size_t(width));
}

namespace {

enum Field {
  kFieldPassword,
  kFieldRetry,
  kFieldDelay,
  kFieldSetupColour,
  kFieldPostColour,
  kFieldPostColourOption,
  kFieldRevision,
  kFieldPciDisplay,
  kFieldKeylock,
  kFieldManufactureLoop,
  kFieldPs2Mouse,
  kFieldMonth,
  kFieldDay,
  kFieldYear,
  kFieldCustomer,
  kFieldCount
};

// Labels, places and value texts come from the one table of the form's fields.
static_assert(kBiosOptionFields.size() == kFieldCount);
constexpr const BiosOptionField& fieldOf(int field) { return kBiosOptionFields[size_t(field)]; }
// Last column of each field's bar; every bar starts at the value column.
constexpr int kBarEnd[kFieldCount] = {49, 43, 46, 43, 43, 54, 43, 49, 49, 49, 49, 44, 44, 46, 57};

// Number fields: digits shown, the range that "+" and "-" walk round.
struct NumberRange {
  int digits;
  unsigned low, high;
};
constexpr NumberRange numberRange(int field) {
  switch (field) {
    case kFieldRetry: return {2, 0, 99};
    case kFieldDelay: return {5, 0, 65535};
    case kFieldSetupColour:
    case kFieldPostColour: return {2, 0, 15};
    case kFieldMonth: return {2, 1, 12};
    case kFieldDay: return {2, 1, 31};
    case kFieldYear: return {4, 1950, 2049};
    default: return {0, 0, 0};
  }
}
constexpr bool isToggle(int field) {
  return field == kFieldPostColourOption || field == kFieldPciDisplay || field == kFieldKeylock ||
         field == kFieldManufactureLoop || field == kFieldPs2Mouse;
}

constexpr int kLabelColumn = 14;
constexpr int kValueColumn = 42;
constexpr int kFirstRow = 7;
constexpr int kInputX = 30;
constexpr int kInputY = 11;

// Reads outside the segment give 0, writes outside are dropped.
void putSegmentByte(std::span<uint8_t> seg, size_t offset, uint8_t value) {
  if (offset < seg.size()) seg[offset] = value;
}
uint8_t segmentByte(ByteView seg, size_t offset) { return seg.u8or(offset, 0); }
void setSegmentBit(std::span<uint8_t> seg, size_t offset, int bit, bool on) {
  const uint8_t mask = uint8_t(1u << bit);
  const uint8_t old = segmentByte(ByteView(seg.data(), seg.size()), offset);
  putSegmentByte(seg, offset, uint8_t(on ? old | mask : old & ~mask));
}

// Decimal value of the digits of text[from, from + count) up to the first
// character that is not one ("ab" gives 0, "1/" gives 1).
unsigned leadingNumber(const std::string& text, size_t from, size_t count) {
  unsigned v = 0;
  for (size_t i = from; i < from + count && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = v * 10 + unsigned(text[i] - '0');
  return v;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetterOrDigit(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A result of the Edit box that leaves the field as it was.
bool inputGivenUp() { return editBuffer[0] == char(kKeyEsc) || editBuffer[0] == char(kKeyEnter); }

// The default password, typed into the Edit box's place with one "*" shown
// per character.  Printable characters up to 8, Backspace takes the last one
// back, Enter takes the entry (also an empty one), Esc gives up.  The typed
// characters live only in `typed`, which the caller wipes.
bool askPassword(char (&typed)[layout::kPasswordLength + 1]) {
  constexpr int n = layout::kPasswordLength;
  InputBox box("Edit", kInputX, kInputY, kInputX + n + 3, kInputY + 2, 7, 0, 0, 0, 10, "", n, "");
  box.open(0);
  const int x = box.fieldX, y = box.fieldY;
  setRectBackground(0, x, y, x + n - 1, y);
  int count = 0;
  bool taken = false;
  for (;;) {
    for (int i = 0; i < n; ++i) putCharAt(10, x + i, y, i < count ? '*' : ' ');
    gotoXY(x + (count < n ? count : n - 1), y);
    const int key = readKey();
    if (isKeyPrefix(key)) {
      readKey();
    } else if (key == kKeyEnter) {
      taken = true;
      break;
    } else if (key == kKeyEsc) {
      break;
    } else if (key == kKeyBackspace) {
      if (count > 0) typed[--count] = '\0';
    } else if (key >= 32 && key <= 126 && count < n) {
      typed[count++] = char(key);
    }
  }
  box.close();
  return taken;
}

class OptionsForm {
 public:
  OptionsForm(ImageState& image, const ScreenContext& screen, bool dateFields)
      : image(image), screen(screen), dateShown(dateFields) {}
  void run();

 private:
  void readCopy();
  void writeBack();
  void readCustomerString();
  int rowOf(int field) const;
  int nextField(int field, int step) const;
  std::string valueText(int field) const;
  void drawValue(int field, bool bar);
  void change(int field, int key);
  void enterPassword();
  void enterNumber(int field);
  void enterRevision();
  void enterCustomerString();

  ImageState& image;
  const ScreenContext& screen;
  bool dateShown = false;
  std::array<unsigned, kFieldCount> value{};
  std::array<unsigned, kFieldCount> loaded{};  // as read when the form opened
  std::array<uint8_t, layout::kPasswordLength> password{};  // encoded
  bool passwordEntered = false;
  char revision[2] = {};
  char loadedRevision[2] = {};
  char customer[layout::kCustomerStringLength] = {};
};

void OptionsForm::readCustomerString() {
  for (int i = 0; i < layout::kCustomerStringLength; ++i) {
    const size_t at = layout::kCustomerString + size_t(i);
    customer[i] = char(segmentByte(systemSegmentView(image), at));
  }
}

void OptionsForm::readCopy() {
  // The numbers and flags of the system segment (the password: whether one is stored).
  for (int f = kFieldPassword; f <= kFieldPs2Mouse; ++f)
    if (f != kFieldRevision) value[size_t(f)] = biosOptionValue(fieldOf(f), systemSegmentView(image));
  const size_t revisionAt = biosOptionPlace(fieldOf(kFieldRevision), systemSegmentView(image));
  revision[0] = char(segmentByte(systemSegmentView(image), revisionAt));
  revision[1] = char(segmentByte(systemSegmentView(image), revisionAt + 1));
  readCustomerString();
  if (dateShown) {
    value[kFieldMonth] = leadingNumber(image.updateString, 0, 2);
    value[kFieldDay] = leadingNumber(image.updateString, 3, 2);
    value[kFieldYear] = leadingNumber(image.updateString, 6, 4);
  }
  loaded = value;
  std::copy(std::begin(revision), std::end(revision), std::begin(loadedRevision));
}

// Only the fields whose value differs from the one read when the form opened
// are written: a field the user did not change keeps its bytes (a date text
// that is not numeric, say), and one changed and changed back is the same.
void OptionsForm::writeBack() {
  auto changed = [&](int f) { return value[size_t(f)] != loaded[size_t(f)]; };
  const std::span<uint8_t> seg = systemSegmentBytes(image);
  if (passwordEntered)
    for (int i = 0; i < layout::kPasswordLength; ++i) putSegmentByte(seg, layout::kPassword + size_t(i), password[size_t(i)]);
  auto writeFlag = [&](int f) {
    if (changed(f)) setSegmentBit(seg, fieldOf(f).offset, fieldOf(f).bit, value[size_t(f)]);
  };
  writeFlag(kFieldPostColourOption);
  writeFlag(kFieldPciDisplay);
  if (changed(kFieldRetry)) putSegmentByte(seg, layout::kRetryCount, uint8_t(value[kFieldRetry]));
  if (changed(kFieldDelay)) {
    putSegmentByte(seg, layout::kPowerOnDelay, uint8_t(value[kFieldDelay]));
    putSegmentByte(seg, layout::kPowerOnDelay + 1, uint8_t(value[kFieldDelay] >> 8));
  }
  if (changed(kFieldSetupColour) || changed(kFieldPostColour))
    putSegmentByte(seg, layout::kDefaultColors, uint8_t(value[kFieldSetupColour] + 16 * value[kFieldPostColour]));
  if (!std::equal(std::begin(revision), std::end(revision), std::begin(loadedRevision))) {
    const size_t revisionAt = biosOptionPlace(fieldOf(kFieldRevision), systemSegmentView(image));
    putSegmentByte(seg, revisionAt, uint8_t(revision[0]));
    putSegmentByte(seg, revisionAt + 1, uint8_t(revision[1]));
  }
  writeFlag(kFieldKeylock);
  writeFlag(kFieldManufactureLoop);
  writeFlag(kFieldPs2Mouse);
  if (dateShown && (changed(kFieldMonth) || changed(kFieldDay) || changed(kFieldYear))) {
    std::string& date = image.updateString;
    if (date.size() < size_t(layout::kDateTextLength)) date.resize(size_t(layout::kDateTextLength), '/');
    if (changed(kFieldMonth)) date.replace(0, 2, fieldDigits(value[kFieldMonth], 2));
    if (changed(kFieldDay)) date.replace(3, 2, fieldDigits(value[kFieldDay], 2));
    if (changed(kFieldYear)) date.replace(6, 4, fieldDigits(value[kFieldYear], 4));
  }
}

int OptionsForm::rowOf(int field) const {
  if (field == kFieldCustomer) return dateShown ? kFirstRow + 14 : kFirstRow + 11;
  return kFirstRow + field;
}

int OptionsForm::nextField(int field, int step) const {
  const int last = dateShown ? kFieldCustomer : kFieldPs2Mouse + 1;  // the customer row as index
  int index = field == kFieldCustomer ? last : field;
  index = (index + step + last + 1) % (last + 1);
  return index == last ? kFieldCustomer : index;
}

std::string OptionsForm::valueText(int field) const {
  const unsigned v = value[size_t(field)];
  switch (field) {
    case kFieldPassword: {
      const bool set = passwordEntered ? password[0] != 0 : v != 0;
      return set ? "########" : "********";
    }
    case kFieldPostColourOption:
    case kFieldPciDisplay:
    case kFieldPs2Mouse:
    case kFieldKeylock:
    case kFieldManufactureLoop: return std::string(v ? fieldOf(field).setText : fieldOf(field).clearText);
    case kFieldRevision: return std::string(revision, 2);
    case kFieldCustomer: {
      // A byte that cannot be shown is shown as a blank; the stored byte
      // stays until the string is edited.
      std::string text(customer, sizeof customer);
      for (char& c : text)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) c = ' ';
      return text;
    }
    default: return fieldDigits(v, numberRange(field).digits);
  }
}

void OptionsForm::drawValue(int field, bool bar) {
  const int row = rowOf(field);
  const std::string text = valueText(field);
  // Cell by cell, so a zero byte of the revision shows as a blank cell.
  for (size_t i = 0; i < text.size(); ++i) putCharAt(15, kValueColumn + int(i), row, uint8_t(text[i]));
  setRectBackground(bar ? 7 : 0, kValueColumn, row, kBarEnd[field], row);
  setRectForeground(bar ? 0 : 15, kValueColumn, row, kBarEnd[field], row);
}

void OptionsForm::enterPassword() {
  char typed[layout::kPasswordLength + 1] = {};
  if (askPassword(typed)) {
    // Enter on an empty box stores eight zero bytes: no password.
    for (int i = 0; i < layout::kPasswordLength; ++i) password[size_t(i)] = encodePasswordByte(uint8_t(typed[i]));
    passwordEntered = true;
  }
  explicit_bzero(typed, sizeof typed);
}

void OptionsForm::enterNumber(int field) {
  const bool retry = field == kFieldRetry;
  const int length = retry ? 2 : 5;
  const unsigned high = retry ? 99 : 65535;
  const char* message = retry ? "Please fill in value 00 to 99 !" : "Please fill in value 00000 to 65535 !";
  for (;;) {
    editNameBox("", kInputX, kInputY, length);
    if (inputGivenUp()) return;
    unsigned v = 0;
    bool ok = true;
    for (int i = 0; i < length && ok; ++i) {
      ok = isDigit(editBuffer[i]);
      v = v * 10 + unsigned(editBuffer[i] - '0');
    }
    if (ok && v <= high) {
      value[size_t(field)] = v;
      return;
    }
    MessageDialog::show("MESSAGE", message, 0);
  }
}

void OptionsForm::enterRevision() {
  for (;;) {
    editNameBox("", kInputX, kInputY, 2);
    if (inputGivenUp()) return;
    if (isLetterOrDigit(editBuffer[0]) && isLetterOrDigit(editBuffer[1])) {
      revision[0] = upper(editBuffer[0]);
      revision[1] = upper(editBuffer[1]);
      return;
    }
    MessageDialog::show("MESSAGE", "Please fill in value 00 to ZZ !", 0);
  }
}

void OptionsForm::enterCustomerString() {
  constexpr int n = layout::kCustomerStringLength;
  editNameBox("", kInputX, kInputY, n);
  if (inputGivenUp() || editBuffer[0] == ' ') return;
  const size_t length = strnlen(editBuffer, n);
  for (size_t i = 0; i < size_t(n); ++i)
    putSegmentByte(systemSegmentBytes(image), layout::kCustomerString + i, i < length ? uint8_t(editBuffer[i]) : '0');
  readCustomerString();
}

// Enter, "+" or "-" on a field.  A stored number outside its range steps
// into it: "+" to the lowest value, "-" to the highest.
void OptionsForm::change(int field, int key) {
  unsigned& v = value[size_t(field)];
  if (isToggle(field)) {
    v = !v;
    return;
  }
  if (key == kKeyEnter) {
    switch (field) {
      case kFieldPassword: enterPassword(); return;
      case kFieldRetry:
      case kFieldDelay: enterNumber(field); return;
      case kFieldRevision: enterRevision(); return;
      case kFieldCustomer: enterCustomerString(); return;
      default: key = '+'; break;  // colours and the date count up
    }
  }
  const NumberRange r = numberRange(field);
  if (r.digits == 0) return;  // password, revision, customer string: keys do nothing
  if (key == '+') v = v < r.low || v >= r.high ? r.low : v + 1;
  else v = v <= r.low || v > r.high ? r.high : v - 1;
}

void OptionsForm::run() {
  readCopy();
  TextWindow window("Change BIOS Options", 12, 6, 66, dateShown ? 22 : 19, 3, 15, 15);
  window.open(0);
  for (int f = 0; f < kFieldCount; ++f) {
    if (!dateShown && f >= kFieldMonth && f <= kFieldYear) continue;
    putStringAt(7, kLabelColumn, rowOf(f), std::string(fieldOf(f).label));
    drawValue(f, false);
  }
  int field = kFieldPassword;
  drawValue(field, true);
  showEditorStatusLine(screen);
  for (;;) {
    const int key = readKey();
    if (isKeyPrefix(key)) {
      const int scan = readKey();
      if (scan != kScanUp && scan != kScanDown) continue;
      drawValue(field, false);
      field = nextField(field, scan == kScanUp ? -1 : 1);
      drawValue(field, true);
    } else if (key == kKeyEsc) {
      break;
    } else if (key == kKeyEnter || key == '+' || key == '-') {
      image.modified = true;
      change(field, key);
      drawValue(field, true);
    }
  }
  writeBack();
  window.close();
}

}  // namespace

void editBiosOptions(ImageState& image, const ScreenContext& screen, bool dateFields) {
  OptionsForm form(image, screen, dateFields);
  form.run();
}
