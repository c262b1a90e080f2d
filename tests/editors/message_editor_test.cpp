// The BIOS message editor: what Enter and Esc leave in the image state's message
// text, the length limit and the opening view of a long message.
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "editor_screen.h"

namespace {

using namespace editortest;
namespace ks = keyseq;

class MessageTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    load();
  }
};

TEST_F(MessageTest, EnterAndEsc) {
  const std::string m79(79, 'm');
  const struct {
    const char* name;
    std::string start;
    std::string keys;
    std::string after;
    bool modified;
  } cases[] = {
      {"Esc keeps the text whatever was typed", "Hello", "xyz" + std::string(ks::Backspace) + ks::Esc, "Hello",
       false},
      {"Enter at once keeps the text and counts as a change", "Hello", ks::Enter, "Hello", true},
      {"typed at the end", "Hello", " World" + std::string(ks::Enter), "Hello World", true},
      {"every character deleted", "Hello", repeatKey(ks::Backspace, 5) + ks::Enter, "", true},
      {"79 characters in full", std::string(78, 'm'), "m" + std::string(ks::Enter), m79, true},
      {"a full text takes no more characters", m79, "X" + std::string(ks::Enter), m79, true},
      {"a paste longer than the box keeps its first 79 characters", "", std::string(78, 'm') + "XYZ" + ks::Enter,
       std::string(78, 'm') + "X", true},
      {"Ctrl+U, Ctrl+G and Tab never reach the text", "NEW", "\x15\x07\x09!" + std::string(ks::Enter), "NEW!", true},
      // The keyboard gives the code page 437 byte of a typed character.
      {"u umlaut is stored as 0x81", "Gr", "\x81\xE1" + std::string(ks::Enter), "Gr\x81\xE1", true},
      {"a character without one is refused with a message", "ab",
       std::string("\0\x03", 2) + " c" + std::string(ks::Enter), "abc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image().messageText = c.start;
    image().modified = false;
    keys(c.keys);
    editMessage(image(), kMainScreen);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(image().messageText, c.after);
    EXPECT_EQ(image().modified, c.modified);
    EXPECT_TRUE(changes().empty());  // only a save writes the segment
  }
}

TEST_F(MessageTest, RefusedCharacterIsNamed) {
  image().messageText = "ab";
  keys(std::string("\0\x03", 2) + " " + ks::Esc);
  editMessage(image(), kMainScreen);
  EXPECT_TRUE(console.anyShotHas("!! This character is not in code page 437 !!"));
  EXPECT_EQ(image().messageText, "ab");
}

TEST_F(MessageTest, BoxSaysWhenTheTextIsFull) {
  // While waiting for the keys: 78 characters, 79, 78 again.
  image().messageText = std::string(78, 'm');
  keys("m" + std::string(ks::Backspace) + ks::Esc);
  editMessage(image(), kMainScreen);
  ASSERT_EQ(console.shots.size(), 3u);
  const std::string note = " Full: at most 79 characters ";
  const int x = 69 - int(note.size());
  EXPECT_EQ(console.shots[0].text(x, 13, int(note.size())), std::string(note.size(), '_'));
  EXPECT_EQ(console.shots[1].text(x, 13, int(note.size())), note);
  EXPECT_EQ(console.shots[2].text(x, 13, int(note.size())), std::string(note.size(), '_'));
  EXPECT_EQ(console.shots[2].attr(x, 13), console.shots[0].attr(x, 13));
}

TEST_F(MessageTest, BoxShowsTheTextScrolledToItsEnd) {
  const std::string m60 = std::string(30, 'a') + std::string(30, 'b');
  image().messageText = m60;
  keys(ks::Esc);
  editMessage(image(), kMainScreen);
  const Shot& s = console.shots[0];
  EXPECT_TRUE(s.has("_BIOS Message_"));
  // The field of 56 cells starts at column 13 of row 12; its last cell holds
  // the cursor behind the text, the left scroll mark is lit.
  EXPECT_EQ(s.text(12, 12, 1), "\xAE");
  EXPECT_EQ(s.text(13, 12, 55), m60.substr(5));
  EXPECT_EQ(s.text(68, 12, 1), " ");
  EXPECT_EQ(s.text(69, 12, 1), " ");
  EXPECT_EQ(screenDump().find("_BIOS Message_"), std::string::npos);  // closed again
}

}  // namespace
