// The BIOS options editor on a loaded builder image: every field's keys and
// inputs, the bytes written back on Esc (and that no other byte changes),
// the form with and without -d, and the password box.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "editor_screen.h"
#include "image/bios_options.h"
#include "image/layout.h"

namespace {

using namespace editortest;
namespace ks = keyseq;

// The key strings are fed in as bytes. The cursor starts on the password row, so down(n) reaches
// the nth row below it.
const std::string kEsc = ks::Esc, kEnter = ks::Enter, kDown = ks::Down, kUp = ks::Up;
std::string down(int n) { return repeatKey(kDown, n); }

// Builder image values: password bytes 8C 46 9A 2E, retry 3, delay 0x03E8,
// colours 0x71, post colour option 0, revision "A1" (index 0), PCI display
// bit set, keylock byte 0x80, customer string "SYNTH BOARD REV1".
class OptionsTest : public EditorTest {
 protected:
  // Loads the image before each test, so every test starts from the builder values listed above.
  void SetUp() override {
    EditorTest::SetUp();
    load();
  }
};

TEST_F(OptionsTest, KeysAndInputsWriteTheirBytesOnEsc) {
  const std::string retry = down(1), delay = down(2), setupColour = down(3), postColour = down(4),
                    postOption = down(5), revision = down(6), pci = down(7), keylock = down(8),
                    loop = down(9), mouse = down(10), customer = kUp;
  const std::string anyKey = " ";
  expectCases([&] { editBiosOptions(image(), kMainScreen, dateOption); }, {
      {"Esc at once rewrites the same values", {}, kEsc, {}, false},
      {"retry +", {}, retry + "+" + kEsc, {{0xEC68, 4}}, true},
      {"retry 99 + wraps to 0", {{0xEC68, 99}}, retry + "+" + kEsc, {{0xEC68, 0}}, true},
      {"retry 0 - wraps to 99", {{0xEC68, 0}}, retry + "-" + kEsc, {{0xEC68, 99}}, true},
      {"retry above the range: + to the lowest", {{0xEC68, 200}}, retry + "+" + kEsc, {{0xEC68, 0}}, true},
      {"retry above the range: - to the highest", {{0xEC68, 200}}, retry + "-" + kEsc, {{0xEC68, 99}}, true},
      {"delay 65535 + wraps to 0, retry untouched", {{0xFEA8, 0xFF}, {0xFEA9, 0xFF}}, delay + "+" + kEsc,
       {{0xFEA8, 0}, {0xFEA9, 0}}, true},
      {"delay 0 - wraps to 65535", {{0xFEA8, 0}, {0xFEA9, 0}}, delay + "-" + kEsc, {{0xFEA8, 0xFF}, {0xFEA9, 0xFF}},
       true},
      {"setup colour 15 Enter wraps to 0", {{0xFEAA, 0x7F}}, setupColour + kEnter + kEsc, {{0xFEAA, 0x70}}, true},
      {"post colour 0 - wraps to 15", {{0xFEAA, 0x01}}, postColour + "-" + kEsc, {{0xFEAA, 0xF1}}, true},
      {"post colour option: Setup setting", {}, postOption + "+" + kEsc, {{0xFEAB, 0x01}}, true},
      {"PCI display toggled by Enter", {}, pci + kEnter + kEsc, {{0xFFE9, 0x00}}, true},
      {"keylock bit 3", {}, keylock + "-" + kEsc, {{0xFFEC, 0x88}}, true},
      {"manufacture loop bit 6", {}, loop + "+" + kEsc, {{0xFFEC, 0xC0}}, true},
      {"PS2 mouse bit 7", {}, mouse + kEnter + kEsc, {{0xFFEC, 0x00}}, true},
      {"two toggles of one field", {}, mouse + "++" + kEsc, {}, true},
      {"revision a1 at its index, in capitals", {{0xEC70, 5}, {0xEC73, 'x'}, {0xEC74, 'y'}},
       revision + kEnter + "a1" + kEnter + kEsc, {{0xEC73, 'A'}, {0xEC74, '1'}}, true},
      {"revision with a sign is asked again, Esc gives up", {},
       revision + kEnter + "a-" + kEnter + anyKey + kEsc + kEsc, {}, true},
      {"revision of one character is asked again", {{0xEC6E, 'Q'}},
       revision + kEnter + "7" + kEnter + anyKey + "z9" + kEnter + kEsc, {{0xEC6E, 'Z'}, {0xEC6F, '9'}}, true},
      {"revision + does nothing", {}, revision + "+-" + kEsc, {}, true},
      {"retry input 7 is asked again, then 42", {}, retry + kEnter + "7" + kEnter + anyKey + "42" + kEnter + kEsc,
       {{0xEC68, 42}}, true},
      {"retry input Esc keeps the value", {}, retry + kEnter + "5" + kEsc + kEsc, {}, true},
      {"delay input 70000 is asked again, Esc gives up", {},
       delay + kEnter + "70000" + kEnter + anyKey + kEsc + kEsc, {}, true},
      {"delay input 12345", {}, delay + kEnter + "12345" + kEnter + kEsc, {{0xFEA8, 0x39}, {0xFEA9, 0x30}}, true},
      {"delay input of four digits is asked again", {},
       delay + kEnter + "1234" + kEnter + anyKey + "65535" + kEnter + kEsc, {{0xFEA8, 0xFF}, {0xFEA9, 0xFF}}, true},
      {"customer string ABC", {}, customer + kEnter + "ABC" + kEnter + kEsc,
       textBytes(0xFF43, "ABC0000000000000"), true},
      {"customer string: an empty entry changes nothing", {}, customer + kEnter + kEnter + kEsc, {}, true},
      {"customer string: + and - do nothing", {}, customer + "+-" + kEsc, {}, true},
      {"customer string: a byte 7 is shown as a blank and stays", {{0xFF45, 0x07}, {0xFF50, 0x90}}, kEsc, {},
       false},
      {"Down from the customer row wraps to the password", {}, kUp + kDown + kDown + "+" + kEsc, {{0xEC68, 4}},
       true},
      {"password abc, encoded", {}, kEnter + "abc" + kEnter + kEsc,
       {{0xEC60, 0x61}, {0xEC61, 0xA1}, {0xEC62, 0xE1}, {0xEC63, 0x00}}, true},
      {"password: Backspace takes a character back", {}, kEnter + "abx" + ks::Backspace + "c" + kEnter + kEsc,
       {{0xEC60, 0x61}, {0xEC61, 0xA1}, {0xEC62, 0xE1}, {0xEC63, 0x00}}, true},
      {"password: only 8 characters are taken", {}, kEnter + "zzzzzzzzzz" + kEnter + kEsc,
       {{0xEC60, 0xB9}, {0xEC61, 0xB9}, {0xEC62, 0xB9}, {0xEC63, 0xB9}, {0xEC64, 0xB9}, {0xEC65, 0xB9},
        {0xEC66, 0xB9}, {0xEC67, 0xB9}},
       true},
      {"password: Esc in the box keeps it", {}, kEnter + "abc" + kEsc + kEsc, {}, true},
      {"password: an empty entry removes it", {}, kEnter + kEnter + kEsc,
       {{0xEC60, 0}, {0xEC61, 0}, {0xEC62, 0}, {0xEC63, 0}}, true},
      {"password: + does nothing", {}, "+-" + kEsc, {}, true},
  });
}

TEST_F(OptionsTest, FormShowsTheImageValues) {
  store({{0xFEAB, 0x01}});
  keys(kDown + kEsc);
  editBiosOptions(image(), kMainScreen, dateOption);
  ASSERT_GE(console.shots.size(), 2u);
  const Shot& s = console.shots[0];
  EXPECT_TRUE(s.has("_Change BIOS Options_"));
  const char* rows[] = {
      "Security Default Password : ########",
      "Security Number of Retry  : 03",
      "Power on delay count      : 01000 (maximum = 65535)",
      "Setup default color value : 01 (maximum = 15)",
      "Post default color value  : 07 (maximum = 15)",
      "Post color option         : Setup setting",
      "Update revision number    : A1",
      "PCI configuration display : Enabled ",
      "Keylock checking          : Enabled ",
      "Manufacture loop checking : Enabled ",
      "PS2 mouse support         : Enabled ",
      "Customer Specific String  : SYNTH BOARD REV1",
  };
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s.text(14, 7 + i, int(std::string(rows[i]).size())), rows[i]) << i;
  // The frame's bottom row is 19 without -d.
  EXPECT_EQ(s.text(12, 19, 3), "|__");
  // The bar covers the field's columns: on the password, then on the retry count.
  for (int x = 42; x <= 49; ++x) EXPECT_EQ(s.attr(x, 7), 0x70) << x;
  EXPECT_EQ(s.attr(50, 7) & 0xF0, 0x00);
  EXPECT_EQ(s.attr(42, 8), 0x0F);
  EXPECT_EQ(s.attr(14, 8) & 0x0F, 7);  // labels in colour 7
  const Shot& t = console.shots[2];  // Down is two bytes
  EXPECT_EQ(t.attr(42, 7), 0x0F);
  EXPECT_EQ(t.attr(42, 8), 0x70);
  EXPECT_EQ(t.attr(43, 8), 0x70);
  EXPECT_EQ(t.attr(44, 8) & 0xF0, 0x00);
  const std::string status = "\x18\x19\x1A\x1B-Move Cursor  ESC-Abort  ENTER-Modify Value  +--Change Option";
  EXPECT_EQ(s.text(2, 25, int(status.size())), status);
  // Left with Esc: the window is gone (the caller puts its status line back).
  EXPECT_EQ(screenDump().find("_Change BIOS Options_"), std::string::npos);
}

TEST_F(OptionsTest, ValuesThatDoNotFitTheirFieldKeepTheColumn) {
  store({{0xEC68, 200}, {0xEC60, 0}});
  keys(kEsc);
  editBiosOptions(image(), kMainScreen, dateOption);
  EXPECT_EQ(console.shots[0].text(14, 7, 36), "Security Default Password : ********");
  EXPECT_EQ(console.shots[0].text(14, 8, 31), "Security Number of Retry  : 00 ");
}

TEST_F(OptionsTest, PasswordBoxShowsOneStarPerCharacter) {
  keys(kEnter + "se" + "cret" + kEnter + kEsc);
  editBiosOptions(image(), kMainScreen, dateOption);
  EXPECT_FALSE(console.anyShotHas("secret"));
  EXPECT_FALSE(console.anyShotHas("cret"));
  // The box is the Edit box of the inputs at (30, 11); its field starts at column 32.
  const Shot& typing = console.shots[3];  // after "se"
  EXPECT_TRUE(typing.has("Edit"));
  EXPECT_EQ(typing.text(32, 12, 8), "**      ");
  EXPECT_EQ(console.shots[7].text(32, 12, 8), "******  ");
  // After the entry the value reads as a set password.
  EXPECT_EQ(console.shots[8].text(42, 7, 8), "########");
}

TEST_F(OptionsTest, InputMessages) {
  const struct {
    std::string keys;
    const char* message;
  } cases[] = {
      {down(1) + kEnter + "7" + kEnter + " " + kEsc + kEsc, "Please fill in value 00 to 99 !"},
      {down(2) + kEnter + "70000" + kEnter + " " + kEsc + kEsc, "Please fill in value 00000 to 65535 !"},
      {down(6) + kEnter + "#1" + kEnter + " " + kEsc + kEsc, "Please fill in value 00 to ZZ !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    load();
    keys(c.keys);
    editBiosOptions(image(), kMainScreen, dateOption);
    EXPECT_TRUE(console.anyShotHas(c.message));
    EXPECT_TRUE(console.anyShotHas("MESSAGE"));
    // Asked again: the Edit box is back after the message.
    const Shot& again = console.shots[console.shots.size() - 2];
    EXPECT_TRUE(again.has("Edit"));
    EXPECT_FALSE(again.has(c.message));
    EXPECT_TRUE(changes().empty());
  }
}

class DateOptionTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    dateOption = true;
  }
};

TEST_F(DateOptionTest, MonthDayAndYearEditTheDateText) {
  const struct {
    const char* date;
    std::string keys;
    const char* after;
  } cases[] = {
      {"12/15/1950", down(11) + "+" + kEsc, "01/15/1950"},
      {"12/15/1950", down(11) + kEnter + kEnter + kEsc, "02/15/1950"},
      {"01/15/1950", down(11) + "-" + kEsc, "12/15/1950"},
      {"12/31/1950", down(12) + "+" + kEsc, "12/01/1950"},
      {"12/01/1950", down(12) + "-" + kEsc, "12/31/1950"},
      {"12/15/1950", down(13) + "-" + kEsc, "12/15/2049"},
      {"12/15/2049", down(13) + kEnter + kEsc, "12/15/1950"},
      {"06/15/2001", kEsc, "06/15/2001"},
      // Not numeric: shown as its digits give it; only the changed year is written.
      {"ab/cd/efgh", down(13) + "+" + kEsc, "ab/cd/1950"},
      {"ab/cd/efgh", kEsc, "ab/cd/efgh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.size());
    image().updateString = c.date;
    console.shots.clear();
    keys(c.keys);
    editBiosOptions(image(), kMainScreen, dateOption);
    EXPECT_EQ(image().updateString, c.after) << c.date;
    EXPECT_TRUE(changes().empty());
  }
}

TEST_F(DateOptionTest, FormHasThreeMoreRows) {
  image().updateString = "06/15/2001";
  keys(kUp + "+" + kEsc);
  editBiosOptions(image(), kMainScreen, dateOption);
  const Shot& s = console.shots[0];
  EXPECT_EQ(s.text(14, 18, 30), "Month of BIOS             : 06");
  EXPECT_EQ(s.text(14, 19, 30), "Day of BIOS               : 15");
  EXPECT_EQ(s.text(14, 20, 32), "Year of BIOS              : 2001");
  EXPECT_EQ(s.text(14, 21, 44), "Customer Specific String  : SYNTH BOARD REV1");
  EXPECT_EQ(s.text(12, 22, 3), "|__");
  // Up from the password lands on the customer string at row 21; its bar ends at 57.
  const Shot& t = console.shots[2];
  EXPECT_EQ(t.attr(42, 21), 0x70);
  EXPECT_EQ(t.attr(57, 21), 0x70);
  EXPECT_EQ(t.attr(58, 21) & 0xF0, 0);
  EXPECT_EQ(t.attr(44, 18), 0x0F);
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(image().updateString, "06/15/2001");
}

TEST_F(OptionsTest, WithoutDateOptionTheCustomerStringFollowsPs2Mouse) {
  image().updateString = "06/15/2001";
  keys(down(11) + "+" + kEsc);
  editBiosOptions(image(), kMainScreen, dateOption);
  const Shot& s = console.shots.back();
  EXPECT_EQ(s.attr(42, 18), 0x70);
  EXPECT_EQ(s.attr(57, 18), 0x70);
  EXPECT_FALSE(s.has("Month of BIOS"));
  EXPECT_TRUE(changes().empty());
  EXPECT_EQ(image().updateString, "06/15/2001");
  EXPECT_TRUE(image().modified);
}

}  // namespace
