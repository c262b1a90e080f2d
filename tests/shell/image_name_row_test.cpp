// Row 2 of the main screen names the file the next F2 writes, measured in
// characters shown, and the "Save as" box offers and takes the whole name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "image_builder.h"
#include "main_screen.h"
#include "sample_recipe.h"
#include "shell/load_flow.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace {

// Names come in the locale's bytes: the test reads them as UTF-8 whatever
// locale it was started in.
class Utf8Names {
 public:
  Utf8Names() : before_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  ~Utf8Names() { std::setlocale(LC_CTYPE, before_.c_str()); }

 private:
  std::string before_;
};

// Keeps row 2 as it was each time a key is awaited.
class RowTwoConsole : public HeadlessConsole {
 public:
  int nextByte() override {
    rows.push_back(screenRow(2));
    return HeadlessConsole::nextByte();
  }
  std::vector<std::string> rows;
};

class ImageNameRow : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd = currentDir();
    startHeadlessSession(console, cwd + "/", dir.path() + "/");
  }
  void TearDown() override {
    closeMainScreenWindows();
    setConsoleBackend(nullptr);
    EXPECT_EQ(::chdir(cwd.c_str()), 0);
  }
  // Writes the sample under this name and loads it as a name given to the
  // program would be.
  void loadAs(const std::string& name) {
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file(name), sampleImageSpec(), &facts)) << facts.error;
    session.selectedFileName = name;
    session.imageFileName = dir.file(name);
    loadImage();
    ASSERT_TRUE(session.imageLoaded);
  }
  // Columns 48 to 61 of row 2, the name's field up to the blank before "SIZE =".
  std::string nameField() const { return screenRow(2).substr(47, 14); }

  Utf8Names utf8;
  std::string cwd;
  TempDir dir;
  RowTwoConsole console;
};

TEST_F(ImageNameRow, ShorterAndLongerNamesReplaceTheWholeField) {
  ASSERT_NO_FATAL_FAILURE(loadAs("my image.BIN"));
  EXPECT_EQ(nameField(), "my image.BIN  ");
  // Ten characters shown in twelve bytes: nothing of the old name stays.
  ASSERT_NO_FATAL_FAILURE(loadAs("b\xC3\xAFos_\xC3\xA9.BIN"));
  EXPECT_EQ(nameField(), "b\x8Bos_\x82.BIN    ");
  // A long name is cut with a mark and never runs into "SIZE =".
  ASSERT_NO_FATAL_FAILURE(loadAs("a long image name.BIN"));
  EXPECT_EQ(nameField(), "a long image\xAF ");
  EXPECT_EQ(screenRow(2).substr(61, 7), "SIZE = ");
}

TEST_F(ImageNameRow, SaveAsOffersTheWholeNameAndRowTwoFollowsTheSave) {
  ASSERT_NO_FATAL_FAILURE(loadAs("a long image name.BIN"));
  showLoadedMainScreen();
  showImageNameRow();  // as the load left it
  const std::vector<uint8_t> original = readFileBytes(dir.file("a long image name.BIN"));
  session.modified = true;
  const std::string enter = keyseq::Enter, esc = keyseq::Esc;
  // FILE, "Save BIOS": the whole name is offered and Enter saves in place.
  console.addKeys(std::string(keyseq::Home) + enter + enter + enter);
  // "Save BIOS" again, under a new name: row 2 then names it.
  console.addKeys(enter + "NEW.BIN" + enter + esc + keyseq::CtrlA);
  runMainLoop();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir.file("a long image")));
  EXPECT_EQ(readFileBytes(dir.file("BACKUP.BIN")), original);
  EXPECT_TRUE(std::filesystem::exists(dir.file("NEW.BIN")));
  EXPECT_EQ(session.selectedFileName, "NEW.BIN");
  // Row 2 when the last key (Ctrl+A) was awaited.
  ASSERT_FALSE(console.rows.empty());
  EXPECT_EQ(console.rows.back().substr(47, 14), "NEW.BIN       ");
}

}  // namespace
