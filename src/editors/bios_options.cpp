// The BIOS options editor: a form of numeric and on/off options kept at fixed
// places of the system segment (and, with -d, the BIOS date text).  It works
// on a copy and writes the fields the user changed back when it is left with
// Esc; only the customer string is written at once.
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

namespace {

// Labels, places and value texts come from the one table of the form's fields.
constexpr const BiosOptionField& fieldOf(int field) { return kBiosOptionFields[size_t(field)]; }
// Last column of each field's bar; every bar starts at the value column.
constexpr int kBarEnd[kOptionCount] = {49, 43, 46, 43, 43, 54, 43, 49, 49, 49, 49, 44, 44, 46, 57};

// Number fields: digits shown, the range that "+" and "-" walk round.
struct NumberRange {
  int digits;
  unsigned low, high;
};
constexpr NumberRange numberRange(int field) {
  switch (field) {
    case kOptionRetry: return {2, 0, 99};
    case kOptionDelay: return {5, 0, 65535};
    case kOptionSetupColour:
    case kOptionPostColour: return {2, 0, 15};
    case kOptionMonth: return {2, 1, 12};
    case kOptionDay: return {2, 1, 31};
    case kOptionYear: return {4, 1950, 2049};
    default: return {0, 0, 0};
  }
}
constexpr bool isToggle(int field) {
  return field == kOptionPostColourOption || field == kOptionPciDisplay || field == kOptionKeylock ||
         field == kOptionManufactureLoop || field == kOptionPs2Mouse;
}

constexpr int kLabelColumn = 14;
constexpr int kValueColumn = 42;
constexpr int kFirstRow = 7;
constexpr int kInputX = 30;
constexpr int kInputY = 11;

// Reads outside the segment give 0.
uint8_t segmentByte(ByteView seg, size_t offset) { return seg.u8or(offset, 0); }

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
  std::array<unsigned, kOptionCount> value{};
  std::array<unsigned, kOptionCount> loaded{};  // as read when the form opened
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
  for (int f = kOptionPassword; f <= kOptionPs2Mouse; ++f)
    if (f != kOptionRevision) value[size_t(f)] = biosOptionValue(fieldOf(f), systemSegmentView(image));
  const size_t revisionAt = biosOptionPlace(fieldOf(kOptionRevision), systemSegmentView(image));
  revision[0] = char(segmentByte(systemSegmentView(image), revisionAt));
  revision[1] = char(segmentByte(systemSegmentView(image), revisionAt + 1));
  readCustomerString();
  if (dateShown) {
    value[kOptionMonth] = leadingNumber(image.updateString, 0, 2);
    value[kOptionDay] = leadingNumber(image.updateString, 3, 2);
    value[kOptionYear] = leadingNumber(image.updateString, 6, 4);
  }
  loaded = value;
  std::copy(std::begin(revision), std::end(revision), std::begin(loadedRevision));
}

// The fields the user changed go back (writeBiosOptions).
void OptionsForm::writeBack() {
  BiosOptionEdits edits;
  edits.value = value;
  edits.loaded = loaded;
  std::copy(std::begin(revision), std::end(revision), edits.revision.begin());
  std::copy(std::begin(loadedRevision), std::end(loadedRevision), edits.loadedRevision.begin());
  if (passwordEntered) edits.password = password;
  edits.dateFields = dateShown;
  writeBiosOptions(systemSegmentBytes(image), image.updateString, edits);
}

int OptionsForm::rowOf(int field) const {
  if (field == kOptionCustomer) return dateShown ? kFirstRow + 14 : kFirstRow + 11;
  return kFirstRow + field;
}

int OptionsForm::nextField(int field, int step) const {
  const int last = dateShown ? kOptionCustomer : kOptionPs2Mouse + 1;  // the customer row as index
  int index = field == kOptionCustomer ? last : field;
  index = (index + step + last + 1) % (last + 1);
  return index == last ? kOptionCustomer : index;
}

std::string OptionsForm::valueText(int field) const {
  const unsigned v = value[size_t(field)];
  switch (field) {
    case kOptionPassword: {
      const bool set = passwordEntered ? password[0] != 0 : v != 0;
      return set ? "########" : "********";
    }
    case kOptionPostColourOption:
    case kOptionPciDisplay:
    case kOptionPs2Mouse:
    case kOptionKeylock:
    case kOptionManufactureLoop: return std::string(v ? fieldOf(field).setText : fieldOf(field).clearText);
    case kOptionRevision: return std::string(revision, 2);
    case kOptionCustomer: {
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
  const bool retry = field == kOptionRetry;
  const int length = retry ? 2 : 5;
  const unsigned high = retry ? 99 : 65535;
  const char* message = retry ? "Please fill in value 00 to 99 !" : "Please fill in value 00000 to 65535 !";
  for (;;) {
    const std::optional<std::string> text = editNameBox("", kInputX, kInputY, length);
    if (!text) return;
    // Every place of the field a digit (a blank entry is none).
    unsigned v = 0;
    bool ok = text->size() == size_t(length);
    for (int i = 0; i < length && ok; ++i) {
      ok = isDigit((*text)[size_t(i)]);
      v = v * 10 + unsigned((*text)[size_t(i)] - '0');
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
    const std::optional<std::string> text = editNameBox("", kInputX, kInputY, 2);
    if (!text) return;
    if (text->size() == 2 && isLetterOrDigit((*text)[0]) && isLetterOrDigit((*text)[1])) {
      revision[0] = upper((*text)[0]);
      revision[1] = upper((*text)[1]);
      return;
    }
    MessageDialog::show("MESSAGE", "Please fill in value 00 to ZZ !", 0);
  }
}

void OptionsForm::enterCustomerString() {
  constexpr int n = layout::kCustomerStringLength;
  // A blank entry keeps the string as it is.
  const std::optional<std::string> text = editNameBox("", kInputX, kInputY, n);
  if (!text || *text == " ") return;
  writeCustomerString(systemSegmentBytes(image), *text);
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
      case kOptionPassword: enterPassword(); return;
      case kOptionRetry:
      case kOptionDelay: enterNumber(field); return;
      case kOptionRevision: enterRevision(); return;
      case kOptionCustomer: enterCustomerString(); return;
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
  for (int f = 0; f < kOptionCount; ++f) {
    if (!dateShown && f >= kOptionMonth && f <= kOptionYear) continue;
    putStringAt(7, kLabelColumn, rowOf(f), std::string(fieldOf(f).label));
    drawValue(f, false);
  }
  int field = kOptionPassword;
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
