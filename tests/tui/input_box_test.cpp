#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"
#include "widget_support.h"

namespace {

using widgettest::WidgetTest;
namespace ks = keyseq;

class InputTest : public WidgetTest {};

using Text = std::optional<std::string>;
constexpr std::nullopt_t kCancelled = std::nullopt;

// editLine with a field of 10 at (5, 5).
TEST_F(InputTest, EditLineResults) {
  const std::string ins = ks::Ins, home = ks::Home, left = ks::Left, del = ks::Del,
                    end = ks::End, bs = ks::Backspace;
  const struct {
    const char* initial;
    std::string keys;
    Text result;
  } cases[] = {
      {"ABCDEFGHIJ", "", "ABCDEFGHIJ"},
      {"ABCDEFGHIJ", home, " "},  // Enter at the start of a full field
      {"ABC ", "", "ABC"},  // one trailing space removed
      {"AB  ", "", "AB "},  // only one
      {"", "", " "},  // empty: blank entry
      {nullptr, "", " "},
      {"", " ", kCancelled},  // a single space counts as cancelled
      {" AB", "", " "},  // a text starting with a space is blank
      {"AB", "C", "ABC"},
      {"AB", "CDEFGHIJ", "ABCDEFGHIJ"},
      {"AB", "CDEFGHIJK", "ABCDEFGHIK"},  // full, at the end: replaces the last
      {"ABCDEFGHIJ", left + "x", "ABCDEFGHxI"},  // the last one falls off
      {"ABCDEFGHIJ", end + "x", "ABCDEFGHIx"},
      {"ABCDEFGHIJ", ins + home + "xy", "xyCDEFGHIJ"},  // overwrite
      {"ABCD", home + ins + "xy", "xyCD"},
      {"AB", ins + "C", "ABC"},  // overwrite at the end appends
      {"ABCD", home + "X", "XABCD"},
      {"ABCD", home + del, "BCD"},
      {"ABCD", del, "ABCD"},  // Del after the text: nothing
      {"ABCDEFGHIJ", del + "Z", "ABCDEFGHIZ"},  // Del in a full field at its end
      {"ABCD", bs + bs, "AB"},
      {"ABCD", home + bs, "ABCD"},  // Backspace at 0: nothing
      {"ABCD", left + left + bs, "ACD"},
      {"AB", "\x05\t" + std::string(ks::Up) + ks::Right, "AB"},  // no character
      {"ABCD", left + left + left + left + left + "x", "xABCD"},
      {"ABCD", bs + bs + bs + bs + bs, " "},
  };
  for (const auto& c : cases) {
    resetConsoleGrid();
    console.addKeys(c.keys + ks::Enter);
    EXPECT_EQ(editLine(1, 14, 5, 5, 10, c.initial), c.result)
        << "initial \"" << (c.initial ? c.initial : "(none)") << "\", " << c.keys.size() << " key bytes";
  }
}

TEST_F(InputTest, EditLineEscCancels) {
  keys("AB" + std::string(ks::Esc));
  EXPECT_EQ(editLine(1, 14, 5, 5, 10, "XYZ"), kCancelled);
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

// editScrollingText with a field of 5 cells at (10, 5) over at most 8 characters.
TEST_F(InputTest, EditScrollingLineSteps) {
  const std::string ins = ks::Ins, home = ks::Home, left = ks::Left, right = ks::Right,
                    del = ks::Del, end = ks::End, bs = ks::Backspace;
  const std::string ctrlHome = "\xE0\x77", ctrlEnd = "\xE0\x75";
  const struct {
    const char* initial;
    std::string keys;
    std::string text;   // the result of Enter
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
    const Text result = editScrollingText(14, 10, 5, 5, 8, c.initial);
    const std::string where = std::string("initial \"") + c.initial + "\", " +
                              std::to_string(c.keys.size()) + " key bytes";
    EXPECT_EQ(result, c.text) << where;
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
    ScrollingFieldOptions options;
    options.proposed = true;
    EXPECT_EQ(editScrollingText(7, 10, 5, 20, 40, "NAME.BIN", options), c.text);
    EXPECT_EQ(console.keysLeft(), 0u);
  }
  // The fixed field the same way.
  for (const auto& c : cases) {
    if (c.text.empty()) continue;  // an empty fixed field is a blank entry
    SCOPED_TRACE(std::string("fixed field: ") + c.what);
    resetConsoleGrid();
    console.addKeys(c.keys + ks::Enter);
    EXPECT_EQ(editLine(0, 7, 10, 5, 12, "NAME.BIN", {.proposed = true}), c.text);
    EXPECT_EQ(screenRow(5).substr(9, 12), c.text + std::string(12 - c.text.size(), ' '));
    EXPECT_EQ(console.keysLeft(), 0u);
  }
  // While proposed, the text is drawn black on light grey.
  resetConsoleGrid();
  console.addKeys(ks::Esc);
  ScrollingFieldOptions options;
  options.proposed = true;
  EXPECT_EQ(editScrollingText(7, 10, 5, 20, 40, "NAME.BIN", options), kCancelled);
  EXPECT_EQ(attributeAt(10, 5) & 0xFF, 0x70);
  EXPECT_EQ(attributeAt(18, 5) & 0xF0, 0x00);  // behind the text
}

TEST_F(InputTest, EditLineRefusesWhatCannotBeStored) {
  const std::string refused = std::string("\0", 1) + char(kScanRefusedCharacter);
  resetConsoleGrid();
  // A refused character: the message, then any key; control bytes and, in
  // an ASCII field, code page 437 characters are not taken.
  console.addKeys("a" + refused + " " + "\t\x07\x81" + "b" + ks::Enter);
  EXPECT_EQ(editLine(0, 10, 5, 5, 10, ""), "ab");
  // The message waits for the key after the refused character.
  EXPECT_NE(console.screens.at(3).find(kRefusedCharacterText), std::string::npos) << console.screens.at(3);
  // A names field takes them.
  console.addKeys("\x81\xE1" + std::string(ks::Enter));
  EXPECT_EQ(editLine(0, 10, 5, 5, 10, "", {.glyphs = true}), "\x81\xE1");
}

TEST_F(InputTest, EditScrollingLineWideField) {
  // The directory dialog's field: 66 cells, at most 79 characters.
  const std::string seventy = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$%&()*+";
  ASSERT_GE(seventy.size(), 70u);
  const std::string initial = seventy.substr(0, 70);
  keys(ks::Enter);
  const Text taken = editScrollingText(7, 8, 12, 66, 79, initial);
  EXPECT_EQ(cellAt(7, 12).ch, 174);  // t = 5: text beyond the left edge
  EXPECT_EQ(screenRow(12).substr(7, 66), initial.substr(5) + " ");  // the cursor after the text
  EXPECT_EQ(cellAt(74, 12).ch, ' ');  // none beyond the right
  EXPECT_EQ(cursorColumn(), 8 + 65);
  EXPECT_EQ(attributeAt(7, 12), 0x0F);
  EXPECT_EQ(attributeAt(8, 12), 0x07);
  EXPECT_EQ(taken, initial);

  resetConsoleGrid();
  keys(std::string(ks::Home) + ks::Enter);
  editScrollingText(7, 8, 12, 66, 79, initial);
  EXPECT_EQ(cellAt(7, 12).ch, ' ');
  EXPECT_EQ(cellAt(74, 12).ch, 175);
  EXPECT_EQ(screenRow(12).substr(7, 66), initial.substr(0, 66));

  // Typing up to the 79th character at the right edge: full, the cursor on
  // it; the characters after it (the rest of a paste) are not taken.
  resetConsoleGrid();
  const std::string s78 = std::string(78, 'a');
  keys(std::string("yz") + ks::Enter);
  EXPECT_EQ(editScrollingText(7, 8, 12, 66, 79, s78), s78 + "y");
  EXPECT_EQ(cursorColumn(), 8 + 65);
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
  EXPECT_EQ(box.edit(), "ABCDEFGHI");
  EXPECT_EQ(screenRow(11).substr(32, 10), "ABCDEFGHI ");
  box.close();
  EXPECT_EQ(screenText(), before);

  ScrollingInputBox dir("Change Working Directory", 6, 11, 75, 13, 7, 0, 4, 0, 7, "", 66, 79,
                        "/tmp/images/");
  dir.open(0);
  EXPECT_EQ(dir.fieldX, 8);
  EXPECT_EQ(dir.fieldY, 12);
  keys("x" + std::string(ks::Enter));
  EXPECT_EQ(dir.edit(), "/tmp/images/x");
  dir.close();
  EXPECT_EQ(screenText(), before);
}

TEST_F(InputTest, MessageDialogAnswers) {
  const struct {
    std::string key;
    int answerKey;
    bool result;
  } cases[] = {{"y", 89, true}, {"Y", 89, true}, {"n", 89, false}, {ks::Esc, 89, false}, {"q", 0, false},
               {"Y", 'y', true}};
  for (const auto& c : cases) {
    console.addKeys(c.key);
    EXPECT_EQ(MessageDialog::show("QUIT", "Quit ? (Y/N)", c.answerKey), c.result) << c.key;
  }
}

TEST_F(InputTest, MessageDialogGeometryAndWholeExtendedKey) {
  fillScreen(2, '.');
  const auto before = screenText();
  keys(ks::Up);
  EXPECT_FALSE(MessageDialog::show("QUIT", "Quit ? (Y/N)", 89));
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
    const std::string expected = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, size_t(c.length - 1)) + "Z";
    EXPECT_EQ(editNameBox("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 30, 11, c.length), expected) << c.length;
    EXPECT_EQ(screenText(), before) << c.length;
  }
}

// The one rule of every text box: the text taken with Enter, or std::nullopt
// when the edit was cancelled.  The fixed fields (the Edit box, InputBox)
// give a blank entry as " " and count a text of one space as cancelled; the
// scrolling fields give the text as typed.
TEST_F(InputTest, EveryBoxGivesTheTextOrCancelled) {
  const std::string esc = ks::Esc, enter = ks::Enter, home = ks::Home, bs = ks::Backspace;
  const struct {
    std::string keys;  // over the text "ABC"
    Text line;         // editNameBox and InputBox
    Text scrolling;    // ScrollingInputBox
  } cases[] = {
      {esc, kCancelled, kCancelled},
      {"xy" + esc, kCancelled, kCancelled},  // typed, then given up
      {enter, "ABC", "ABC"},                 // taken unchanged
      {"D" + enter, "ABCD", "ABCD"},
      {bs + bs + bs + enter, " ", ""},       // emptied: blank / empty
      {bs + bs + bs + " " + enter, kCancelled, " "},
      {" " + enter, "ABC", "ABC "},           // the fixed field drops one trailing space
      {home + " " + enter, " ", " ABC"},      // a leading space makes it blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.keys.size()) + " key bytes, " + std::to_string(uint8_t(c.keys[0])) + " first");
    resetConsoleGrid();
    keys(c.keys);
    EXPECT_EQ(editNameBox("ABC", 30, 11, 10), c.line);
    keys(c.keys);
    InputBox box("Update", 20, 10, 50, 12, 3, 0, 0, 7, 0, "BIOS text: ", 10, "ABC");
    box.open(0);
    EXPECT_EQ(box.edit(), c.line);
    box.close();
    keys(c.keys);
    ScrollingInputBox scrolling("Save as", 14, 11, 65, 13, 7, 0, 4, 0, 7, "Name : ", 12, 40, "ABC");
    scrolling.open(0);
    EXPECT_EQ(scrolling.edit(), c.scrolling);
    scrolling.close();
    EXPECT_EQ(console.keysLeft(), 0u);
  }
}
