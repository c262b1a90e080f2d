// The BIOS timing editor on a loaded builder image: the digits shown, the
// cursor rules, the digits typed and the table written back on Esc.
#include <gtest/gtest.h>

#include <cstdio>

#include "editor_fixture.h"
#include "editor_screen.h"

namespace {

using namespace editortest;
namespace ks = keyseq;

const std::string kEsc = ks::Esc, kDown = ks::Down, kUp = ks::Up, kLeft = ks::Left, kRight = ks::Right;

// Bytes per row, in table order, low byte first in the segment.
constexpr int kRowBytes[13] = {4, 2, 1, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3};

class TimingTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    load();
  }
};

TEST_F(TimingTest, DigitsShowTheStoredValuesMostSignificantFirst) {
  store({{0xE740, 0x34}, {0xE741, 0x12}, {0xE742, 0x3C}});
  keys(kEsc);
  editTimingTable(image(), kMainScreen);
  const Shot& s = console.shots[0];
  EXPECT_TRUE(s.has("_BIOS Timing_"));
  EXPECT_EQ(s.text(21, 9, 31), "FDD motor spin up        : 1234");
  EXPECT_EQ(s.text(21, 10, 29), "FDD head settle          : 3C");
  // The builder's first row: 00 10 00 00 is 0x00001000.
  EXPECT_EQ(s.text(21, 8, 35), "Refresh rate test factor : 00001000");
  EXPECT_EQ(s.text(21, 20, 33), "LPT busy check           : 100000");
  EXPECT_EQ(s.attr(48, 8), 0x70);  // the cursor on row 0, digit 0
  EXPECT_EQ(s.attr(49, 8), 0x0F);
  EXPECT_EQ(s.attr(21, 8) & 0x0F, 7);
  const std::string status = "\x18\x19\x1A\x1B-Move Cursor  ESC-Abort  (0-9),(A-F)-Modify Value";
  EXPECT_EQ(s.text(2, 25, int(status.size())), status);
  EXPECT_TRUE(changes().empty());
  EXPECT_FALSE(image().modified);
  EXPECT_EQ(screenDump().find("_BIOS Timing_"), std::string::npos);
}

TEST_F(TimingTest, TypedDigitsAndCursorMoves) {
  expectCases([&] { editTimingTable(image(), kMainScreen); }, {
      {"a on the first digit of 3C, then f", {{0xE742, 0x3C}}, kDown + kDown + "a" + "f" + kEsc, {{0xE742, 0xAF}},
       true},
      {"a digit after the last goes to the first", {{0xE742, 0x3C}}, kDown + kDown + "a" + "f" + "1" + kEsc,
       {{0xE742, 0x1F}}, true},
      {"Right on the last digit of a 6-digit row wraps to its first", {},
       repeatKey(kDown, 4) + repeatKey(kRight, 6) + "9" + kEsc, {{0xE749, 0x9E}}, true},
      {"Left on the first digit goes to the last", {}, repeatKey(kDown, 4) + kLeft + "9" + kEsc, {{0xE747, 0x89}},
       true},
      {"Down from digit 7 of row 0 lands on digit 3 of row 1", {}, repeatKey(kRight, 7) + kDown + "9" + kEsc,
       {{0xE740, 0x19}}, true},
      {"and Down again on digit 1 of row 2", {}, repeatKey(kRight, 7) + kDown + kDown + "9" + kEsc, {{0xE742, 0x09}},
       true},
      {"Up from row 0 goes to row 12", {}, kUp + "F" + kEsc, {{0xE761, 0xF0}}, true},
      {"+ and - and other keys do nothing", {}, "+-gZ " + kEsc, {}, false},
      {"a digit equal to the stored one still counts as a change", {}, "0" + kEsc, {}, true},
      {"other extended keys do nothing", {}, std::string(ks::Home) + ks::PgDn + "7" + kEsc, {{0xE73F, 0x70}}, true},
  });
}

TEST_F(TimingTest, CursorCellFollowsTheTypedDigit) {
  store({{0xE742, 0x3C}});
  keys(kDown + kDown + "a" + "f" + kEsc);
  editTimingTable(image(), kMainScreen);
  // Before "a": the cursor on digit 0 of row 2; before "f": "AC", digit 1;
  // before Esc: "AF", digit 0 again.
  const Shot& beforeA = console.shots[4];
  EXPECT_EQ(beforeA.attr(48, 10), 0x70);
  const Shot& beforeF = console.shots[5];
  EXPECT_EQ(beforeF.text(48, 10, 2), "AC");
  EXPECT_EQ(beforeF.attr(48, 10), 0x0F);
  EXPECT_EQ(beforeF.attr(49, 10), 0x70);
  const Shot& beforeEsc = console.shots[6];
  EXPECT_EQ(beforeEsc.text(48, 10, 2), "AF");
  EXPECT_EQ(beforeEsc.attr(48, 10), 0x70);
  EXPECT_EQ(beforeEsc.attr(49, 10), 0x0F);
}

TEST_F(TimingTest, EveryDigitTypedReachesItsByte) {
  // Digit k of the whole table gets the value k mod 16; the expected bytes
  // are built from each row's hexadecimal text.
  std::string script;
  std::vector<uint8_t> expected;
  int k = 0;
  for (int bytes : kRowBytes) {
    std::string text;
    for (int d = 0; d < 2 * bytes; ++d, ++k) text += "0123456789abcdef"[k % 16];
    script += text + kDown;
    for (int b = bytes - 1; b >= 0; --b) {
      unsigned v = 0;
      std::sscanf(text.substr(size_t(2 * b), 2).c_str(), "%x", &v);
      expected.push_back(uint8_t(v));
    }
  }
  ASSERT_EQ(expected.size(), 38u);
  keys(script + kEsc);
  editTimingTable(image(), kMainScreen);
  for (size_t i = 0; i < 38; ++i) EXPECT_EQ(image().systemSegment[0xE73C + i], expected[i]) << i;
  for (const Byte& b : changes()) {
    EXPECT_GE(b.at, 0xE73Cu);
    EXPECT_LT(b.at, 0xE73Cu + 38);
  }
}

}  // namespace
