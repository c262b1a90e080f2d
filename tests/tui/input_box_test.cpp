#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"
#include "widget_support.h"

namespace {

using widgettest::WidgetTest;
namespace ks = keyseq;

class InputTest : public WidgetTest {};

// editBuffer's first `n` bytes as a string (zeros included).
std::string bufferBytes(size_t n) { return std::string(editBuffer, n); }

std::string zeros(size_t n) { return std::string(n, '\0'); }

// editLine with a field of 10 at (5, 5).
TEST_F(InputTest, EditLineResults) {
  const std::string ins = ks::Ins, home = ks::Home, left = ks::Left, del = ks::Del,
                    end = ks::End, bs = ks::Backspace;
  const struct {
    const char* initial;
    std::string keys;
    std::string result;  // the first 11 bytes of editBuffer
  } cases[] = {
      {"ABCDEFGHIJ", "", "ABCDEFGHIJ" + zeros(1)},
      {"ABCDEFGHIJ", home, " " + zeros(10)},     // Enter at the start of a full field
      {"ABC ", "", "ABC" + zeros(8)},            // one trailing space removed
      {"AB  ", "", "AB " + zeros(8)},            // only one
      {"", "", " " + zeros(10)},                 // empty: blank entry
      {nullptr, "", " " + zeros(10)},
      {"", " ", "\x1B" + zeros(10)},             // a single space counts as cancelled
      {" AB", "", " " + zeros(10)},              // a text starting with a space is blank
      {"AB", "C", "ABC" + zeros(8)},
      {"AB", "CDEFGHIJ", "ABCDEFGHIJ" + zeros(1)},
      {"AB", "CDEFGHIJK", "ABCDEFGHIK" + zeros(1)},  // full, at the end: replaces the last
      {"ABCDEFGHIJ", left + "x", "ABCDEFGHxI" + zeros(1)},  // the last one falls off
      {"ABCDEFGHIJ", end + "x", "ABCDEFGHIx" + zeros(1)},
      {"ABCDEFGHIJ", ins + home + "xy", "xyCDEFGHIJ" + zeros(1)},  // overwrite
      {"ABCD", home + ins + "xy", "xyCD" + zeros(7)},
      {"AB", ins + "C", "ABC" + zeros(8)},            // overwrite at the end appends
      {"ABCD", home + "X", "XABCD" + zeros(6)},
      {"ABCD", home + del, "BCD" + zeros(8)},
      {"ABCD", del, "ABCD" + zeros(7)},               // Del after the text: nothing
      {"ABCDEFGHIJ", del + "Z", "ABCDEFGHIZ" + zeros(1)},  // Del in a full field at its end
      {"ABCD", bs + bs, "AB" + zeros(9)},
      {"ABCD", home + bs, "ABCD" + zeros(7)},         // Backspace at 0: nothing
      {"ABCD", left + left + bs, "ACD" + zeros(8)},
      {"AB", "\x05\t" + std::string(ks::Up) + ks::Right, "AB" + zeros(9)},  // no character
      {"ABCD", left + left + left + left + left + "x", "xABCD" + zeros(6)},
      {"ABCD", bs + bs + bs + bs + bs, " " + zeros(10)},
  };
  for (const auto& c : cases) {
    resetConsoleGrid();
    std::memset(editBuffer, 'q', sizeof editBuffer);
    console.addKeys(c.keys + ks::Enter);
    editLine(1, 14, 5, 5, 10, c.initial);
    EXPECT_EQ(bufferBytes(11), c.result)
        << "initial \"" << (c.initial ? c.initial : "(none)") << "\", " << c.keys.size() << " key bytes";
  }
}

TEST_F(InputTest, EditLineEscCancels) {
  keys("AB" + std::string(ks::Esc));
  editLine(1, 14, 5, 5, 10, "XYZ");
  EXPECT_EQ(bufferBytes(81), "\x1B" + zeros(80));
}

TEST_F(InputTest, EditLineDrawsTheFieldAndPlacesTheCursor) {
  fillScreen(2, '.');
  keys(std::string(ks::Home) + ks::Del + ks::End + ks::Enter);
  editLine(1, 14, 5, 5, 10, "ABCD");
  // Picture at each key read: the field, then the text after Del with the
  // old last character wiped.
  ASSERT_EQ(console.screens.size(), 7u);
  EXPECT_EQ(widgettest::rowOf(console.screens[0], 5).substr(0, 20), "....ABCD      ......");
  EXPECT_EQ(widgettest::rowOf(console.screens[4], 5).substr(0, 20), "....BCD       ......");
  EXPECT_EQ(attributeAt(5, 5), 0x1E);
  EXPECT_EQ(attributeAt(14, 5), 0x1E);  // the whole field has its background
  EXPECT_EQ(attributeAt(15, 5), 0x02);
  EXPECT_EQ(cursorColumn(), 8);  // End: after the three characters

  resetConsoleGrid();
  keys("JK" + std::string(ks::Enter));
  editLine(1, 14, 5, 5, 10, "ABCDEFGH");
  EXPECT_EQ(cursorColumn(), 14);  // a full field keeps the cursor on its last cell
  EXPECT_EQ(screenRow(5).substr(4, 10), "ABCDEFGHJK");
}

// editScrollingLine with a field of 5 cells at (10, 5) over at most 8 characters.
TEST_F(InputTest, EditScrollingLineSteps) {
  const std::string ins = ks::Ins, home = ks::Home, left = ks::Left, right = ks::Right,
                    del = ks::Del, end = ks::End, bs = ks::Backspace;
  const std::string ctrlHome = "\xE0\x77", ctrlEnd = "\xE0\x75";
  const struct {
    const char* initial;
    std::string keys;
    std::string text;   // editBuffer after Enter
    std::string field;  // left indicator, the 5 cells, right indicator
    int cursor;         // field column g
  } cases[] = {
      {"", "abc", "abc", " abc   ", 3},
      {"", "abcde", "abcde", "\xAE" "bcde  ", 4},       // the view moves at the right edge
      {"", "abcdefgh", "abcdefgh", "\xAE" "defgh ", 4},  // full: the cursor on the last one
      {"", "abcdefghi", "abcdefgh", "\xAE" "defgh ", 4},  // full: no more characters
      {"", "abcdefgh" + ins + "i", "abcdefgi", "\xAE" "defgi ", 4},  // overwriting the last one
      {"abcdefgh", "", "abcdefgh", "\xAE" "defgh ", 4},   // a full initial text starts full
      {"abcdefgh", home, "abcdefgh", " abcde\xAF", 0},
      {"abcdefgh", home + right + right + right + right + right, "abcdefgh", "\xAE" "bcdef\xAF", 4},
      {"abcdefgh", del, "abcdefgh", "\xAE" "defgh ", 4},  // Del on the last of a full text
      {"abcdefgh", bs, "abcdefg", "\xAE" "defg  ", 4},    // Backspace removes it
      {"abcdefgh", bs + bs, "abcdef", "\xAE" "def   ", 3},
      {"abcdefgh", home + del, "bcdefgh", " bcdef\xAF", 0},
      {"abcdefgh", left + left + "X", "abcdefgh", "\xAE" "defgh ", 2},
      {"abcdefgh", left + left + ins + "X", "abcdeXgh", "\xAE" "deXgh ", 3},
      {"abcdefg", "", "abcdefg", "\xAE" "defg  ", 4},
      {"abcdefg", "h", "abcdefgh", "\xAE" "defgh ", 4},  // full at the edge: the view stays
      {"abc", home + "X", "Xabc", " Xabc  ", 1},
      {"abc", home + ins + "X", "Xbc", " Xbc   ", 1},
      {"abc", ins + "de", "abcde", "\xAE" "bcde  ", 4},  // overwrite at the end appends
      {"abcd", left + bs, "abd", " abd   ", 2},
      {"abc", left + left + right + std::string(ks::Up) + ks::Down + "\xE0\x3B", "abc", " abc   ", 2},
      {"ab", "\x05\t\x15\x07\x7F", "ab", " ab    ", 2},  // control bytes never reach the text
      {"ab", "\x81\xC9", "ab\x81\xC9", " ab\x81\xC9  ", 4},  // code page 437 characters do
      {"abcdefg", home + end, "abcdefg", "\xAE" "defg  ", 4},
      {"abcdefg", home + right + ctrlEnd, "abcdefg", " abcde\xAF", 4},
      {"abcdefg", left + ctrlHome, "abcdefg", "\xAE" "defg  ", 0},
      {"ab", ctrlEnd, "ab", " ab    ", 2},
      {"", bs + left + del, "", "       ", 0},
  };
  for (const auto& c : cases) {
    resetConsoleGrid();
    console.addKeys(c.keys + ks::Enter);
    editScrollingLine(14, 10, 5, 5, 8, c.initial);
    const std::string where = std::string("initial \"") + c.initial + "\", " +
                              std::to_string(c.keys.size()) + " key bytes";
    EXPECT_STREQ(editBuffer, c.text.c_str()) << where;
    EXPECT_EQ(screenRow(5).substr(8, 7), c.field) << where;
    EXPECT_EQ(cursorColumn(), 10 + c.cursor) << where;
  }
}

TEST_F(InputTest, ProposedTextIsSelected) {
  const std::string refused = std::string("\0", 1) + char(kScanRefusedCharacter);
  const struct {
    const char* what;
    std::string keys;
    std::string text;
  } cases[] = {
      {"a character replaces it", "x", "x"},
      {"Enter takes it", "", "NAME.BIN"},
      {"Backspace empties the field", std::string(ks::Backspace) + "y", "y"},
      {"Del empties the field", std::string(ks::Del), ""},
      {"a cursor key keeps it for editing", std::string(ks::Home) + "x", "xNAME.BIN"},
      {"a control byte changes nothing", "\t" + std::string("z"), "z"},
      {"a refused character keeps it", refused + " " + "z", "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetConsoleGrid();
    console.addKeys(c.keys + ks::Enter);
    std::string result;
    ScrollingFieldOptions options;
    options.proposed = true;
    ASSERT_TRUE(editScrollingText(7, 10, 5, 20, 40, "NAME.BIN", result, options));
    EXPECT_EQ(result, c.text);
    EXPECT_EQ(console.keysLeft(), 0u);
  }
  // The fixed field the same way.
  for (const auto& c : cases) {
    if (c.text.empty()) continue;  // an empty fixed field is a blank entry
    SCOPED_TRACE(std::string("fixed field: ") + c.what);
    resetConsoleGrid();
    console.addKeys(c.keys + ks::Enter);
    editLine(0, 7, 10, 5, 12, "NAME.BIN", {.proposed = true});
    EXPECT_STREQ(editBuffer, c.text.c_str());
    EXPECT_EQ(screenRow(5).substr(9, 12), c.text + std::string(12 - c.text.size(), ' '));
    EXPECT_EQ(console.keysLeft(), 0u);
  }
  // While proposed, the text is drawn black on light grey.
  resetConsoleGrid();
  console.addKeys(ks::Esc);
  std::string result;
  ScrollingFieldOptions options;
  options.proposed = true;
  EXPECT_FALSE(editScrollingText(7, 10, 5, 20, 40, "NAME.BIN", result, options));
  EXPECT_EQ(attributeAt(10, 5) & 0xFF, 0x70);
  EXPECT_EQ(attributeAt(18, 5) & 0xF0, 0x00);  // behind the text
}

TEST_F(InputTest, EditLineRefusesWhatCannotBeStored) {
  const std::string refused = std::string("\0", 1) + char(kScanRefusedCharacter);
  resetConsoleGrid();
  // A refused character: the message, then any key; control bytes and, in
  // an ASCII field, code page 437 characters are not taken.
  console.addKeys("a" + refused + " " + "\t\x07\x81" + "b" + ks::Enter);
  editLine(0, 10, 5, 5, 10, "");
  EXPECT_STREQ(editBuffer, "ab");
  // The message waits for the key after the refused character.
  EXPECT_NE(console.screens.at(3).find(kRefusedCharacterText), std::string::npos) << console.screens.at(3);
  // A names field takes them.
  console.addKeys("\x81\xE1" + std::string(ks::Enter));
  editLine(0, 10, 5, 5, 10, "", {.glyphs = true});
  EXPECT_STREQ(editBuffer, "\x81\xE1");
}

TEST_F(InputTest, EditScrollingLineWideField) {
  // The directory dialog's field: 66 cells, at most 79 characters.
  const std::string seventy = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+";
  ASSERT_GE(seventy.size(), 70u);
  const std::string initial = seventy.substr(0, 70);
  keys(ks::Enter);
  editScrollingLine(7, 8, 12, 66, 79, initial.c_str());
  EXPECT_EQ(cellAt(7, 12).ch, 174);  // t = 5: text beyond the left edge
  EXPECT_EQ(screenRow(12).substr(7, 66), initial.substr(5) + " ");  // the cursor after the text
  EXPECT_EQ(cellAt(74, 12).ch, ' ');  // none beyond the right
  EXPECT_EQ(cursorColumn(), 8 + 65);
  EXPECT_EQ(attributeAt(7, 12), 0x0F);
  EXPECT_EQ(attributeAt(8, 12), 0x07);
  EXPECT_STREQ(editBuffer, initial.c_str());

  resetConsoleGrid();
  keys(std::string(ks::Home) + ks::Enter);
  editScrollingLine(7, 8, 12, 66, 79, initial.c_str());
  EXPECT_EQ(cellAt(7, 12).ch, ' ');
  EXPECT_EQ(cellAt(74, 12).ch, 175);
  EXPECT_EQ(screenRow(12).substr(7, 66), initial.substr(0, 66));

  // Typing up to the 79th character at the right edge: full, the cursor on
  // it; the characters after it (the rest of a paste) are not taken.
  resetConsoleGrid();
  const std::string s78 = std::string(78, 'a');
  keys(std::string("yz") + ks::Enter);
  editScrollingLine(7, 8, 12, 66, 79, s78.c_str());
  EXPECT_EQ(std::string(editBuffer), s78 + "y");
  EXPECT_EQ(cursorColumn(), 8 + 65);
}

TEST_F(InputTest, EditScrollingLineEscLeavesTheRestOfTheBuffer) {
  std::strcpy(editBuffer, "previous");
  keys("abc" + std::string(ks::Esc));
  editScrollingLine(7, 8, 12, 66, 79, "x");
  EXPECT_EQ(uint8_t(editBuffer[0]), 27);
  EXPECT_STREQ(editBuffer + 1, "revious");
}

TEST_F(InputTest, BoxesPrintThePromptAndEditAfterIt) {
  fillScreen(2, '.');
  const auto before = screenText();
  InputBox box("Update", 20, 10, 50, 12, 3, 0, 0, 7, 0, "BIOS text: ", 10, "ABCDEFGHIJKLMN");
  EXPECT_EQ(box.initialText, "ABCDEFGHIJ");  // at most the field length
  box.open(0);
  EXPECT_EQ(box.fieldX, 33);
  EXPECT_EQ(box.fieldY, 11);
  EXPECT_EQ(screenRow(11).substr(21, 11), "BIOS text: ");
  EXPECT_EQ(attributeAt(22, 11), 0x0F);
  keys(std::string(ks::Backspace) + ks::Enter);
  box.edit();
  EXPECT_STREQ(editBuffer, "ABCDEFGHI");
  EXPECT_EQ(screenRow(11).substr(32, 10), "ABCDEFGHI ");
  box.close();
  EXPECT_EQ(screenText(), before);

  ScrollingInputBox dir("Change Working Directory", 6, 11, 75, 13, 7, 0, 4, 0, 7, "", 66, 79,
                        "/tmp/images/");
  dir.open(0);
  EXPECT_EQ(dir.fieldX, 8);
  EXPECT_EQ(dir.fieldY, 12);
  keys("x" + std::string(ks::Enter));
  dir.edit();
  EXPECT_STREQ(editBuffer, "/tmp/images/x");
  dir.close();
  EXPECT_EQ(screenText(), before);
}

TEST_F(InputTest, MessageDialogAnswers) {
  const struct {
    std::string key;
    int answerKey;
    int result;
  } cases[] = {{"y", 89, 1}, {"Y", 89, 1}, {"n", 89, 0}, {ks::Esc, 89, 0}, {"q", 0, 0},
               {"Y", 'y', 1}};
  for (const auto& c : cases) {
    console.addKeys(c.key);
    EXPECT_EQ(MessageDialog::show("QUIT", "Quit ? (Y/N)", c.answerKey), c.result) << c.key;
  }
}

TEST_F(InputTest, MessageDialogGeometryAndWholeExtendedKey) {
  fillScreen(2, '.');
  const auto before = screenText();
  keys(ks::Up);
  EXPECT_EQ(MessageDialog::show("QUIT", "Quit ? (Y/N)", 89), 0);
  EXPECT_EQ(console.keysLeft(), 0u);  // the scan code is taken with its prefix
  EXPECT_EQ(screenText(), before);
  ASSERT_EQ(console.screens.size(), 2u);
  const std::string& shown = console.screens[0];
  // Columns 32..47 of rows 11..13, the text in row 12 from column 34.
  const auto row = [&](int y) { return shown.substr(size_t(81 * (y - 1)), 80); };
  EXPECT_EQ(row(11).substr(30, 18), ". _QUIT_________ .");
  EXPECT_EQ(row(12).substr(30, 18), ".| Quit ? (Y/N) |.");
  EXPECT_EQ(row(13).substr(30, 18), ".|______________|.");
}

}  // namespace

TEST_F(InputTest, EditNameBoxFramesTheFieldAndLeavesTheScreenAsItWas) {
  fillScreen(2, '.');
  const auto before = screenText();
  struct Case { int length; } cases[] = {{2}, {4}, {5}, {20}};
  for (const Case& c : cases) {
    keys(std::string(ks::Backspace) + "Z" + ks::Enter);
    editNameBox("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 30, 11, c.length);
    std::string expected = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, size_t(c.length - 1)) + "Z";
    EXPECT_STREQ(editBuffer, expected.c_str()) << c.length;
    EXPECT_EQ(screenText(), before) << c.length;
  }
}
