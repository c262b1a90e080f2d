// The LOAD list and the working-directory dialog, driven through key scripts
// on the headless console, and the path helpers behind them.
#include "shell/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/cp437.h"
#include "tui/headless.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "widget_support.h"

namespace {

namespace fs = std::filesystem;


// Puts the current directory back when the test ends.
struct CwdGuard {
  std::string saved = currentDir();
  ~CwdGuard() {
    if (::chdir(saved.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved;
  }
};

void makeFile(const std::string& path, uint64_t size) {
  std::ofstream(path, std::ios::binary).put('\0');
  fs::resize_file(path, size);
}

// A directory with A.BIN (512 KB), B.BIN (1000 bytes) and C.BIN (1 MB).
struct ImageDir {
  TempDir dir;
  ImageDir() {
    makeFile(dir.file("A.BIN"), 512 * 1024);
    makeFile(dir.file("B.BIN"), 1000);
    makeFile(dir.file("C.BIN"), 1024 * 1024);
  }
  std::string slash() const { return dir.path() + "/"; }
};

std::string localDate(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  std::tm tm {};
  ::localtime_r(&st.st_mtime, &tm);
  char date[20];
  std::strftime(date, sizeof date, "%m-%d-%Y", &tm);
  return date;
}

TEST(FilePattern, MatchesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.BIN", "A.BIN", true},      {"*.BIN", "a.bin", true},     {"*.bin", "X.Bin", true},
      {"*.BIN", "A.ROM", false},     {"*.BIN", "A.BIN.OLD", false}, {"X?.ROM", "x1.rom", true},
      {"X?.ROM", "X12.ROM", false},  {"*", "anything", true},       {"*.*", "NOEXT", true},
      {"*.*", "A.B", true},          {"A*B*C", "aXXbYYc", true},    {"A*B*C", "aXXbYY", false},
      {"6Q*.BIN", "6QX01.BIN", true}, {"", "A", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchesPattern(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(LoadList, ListsOnlyNonZeroMultiplesOf128KB) {
  ImageDir d;
  makeFile(d.dir.file("EMPTY.BIN"), 0);
  makeFile(d.dir.file("ODD.BIN"), 128 * 1024 + 1);
  makeFile(d.dir.file("low.bin"), 128 * 1024);
  makeFile(d.dir.file("D.ROM"), 256 * 1024);
  fs::create_directory(d.dir.file("DIR.BIN"));

  const std::vector<ListedFile> files = findImageFiles(d.slash() + "*.BIN");
  std::vector<std::string> names;
  for (const ListedFile& f : files) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"A.BIN", "C.BIN", "low.bin"}));

  ASSERT_EQ(files.size(), 3u);
  const std::string a = formatListEntry(files[0]);
  const std::string c = formatListEntry(files[1]);
  EXPECT_EQ(a, "A.BIN" + std::string(33, ' ') + "  512KB " + localDate(d.dir.file("A.BIN")));
  EXPECT_EQ(c, "C.BIN" + std::string(33, ' ') + " 1024KB " + localDate(d.dir.file("C.BIN")));
  EXPECT_EQ(a.size(), 56u);

  EXPECT_EQ(findImageFiles(d.slash() + "*.rom").size(), 1u);
  EXPECT_TRUE(findImageFiles(d.slash() + "none/*.BIN").empty());
}

TEST(LoadList, LongNamesAreNeitherPaddedNorCut) {
  ListedFile f{std::string(40, 'N') + ".BIN", 4u << 20, 0};
  const std::string entry = formatListEntry(f);
  EXPECT_EQ(entry.substr(0, 44), f.name);
  EXPECT_EQ(entry.substr(44, 8), " 4096KB ");
  // A control byte in a name cannot split the list.
  EXPECT_EQ(formatListEntry({"A\x01\tB.BIN", 1u << 17, 0}).substr(0, 8), "A??B.BIN");
}

TEST(LoadList, StopsAt1600Entries) {
  TempDir dir;
  for (int i = 0; i < 1605; ++i) makeFile(dir.file("F" + std::to_string(i) + ".BIN"), 128 * 1024);
  EXPECT_EQ(findImageFiles(dir.path() + "/*.BIN").size(), 1600u);
}

TEST(PathHelpers, LastCharAndFileExists) {
  ImageDir d;
  EXPECT_EQ(lastChar("abc/"), '/');
  EXPECT_EQ(lastChar("x"), 'x');
  EXPECT_EQ(fileExists(d.dir.file("A.BIN")), 1);
  EXPECT_EQ(fileExists(d.dir.file("a.bin")), 1);  // names compare without regard to case
  EXPECT_EQ(fileExists(d.dir.file("*.bin")), 1);
  EXPECT_EQ(fileExists(d.dir.file("*.ROM")), 0);
  EXPECT_EQ(fileExists(d.slash()), 0);
  EXPECT_EQ(fileExists(d.slash() + "missing/*.BIN"), 0);
}

TEST(PathHelpers, CheckDirectory) {
  CwdGuard guard;
  ImageDir d;
  fs::create_directory(d.dir.file("sub.d"));
  const std::string base = fs::canonical(d.dir.path()).string();
  struct Case {
    std::string path;
    int result;
    std::string pathAfter;  // "" = unchanged
    std::string cwdAfter;   // "" = not checked
  } cases[] = {
      {base, 0, "", base},                                   // existing directory, no "/"
      {base + "/", 1, "", base},                             // with the "/"
      {base + "/sub.d", 0, "", base + "/sub.d"},             // a dot in a directory name
      {base + "/X.BIN", 1, base + "/", base},                // file name with extension
      {base + "/*.ROM", 1, base + "/", base},                // pattern
      {base + "/missing", 0, "", ""},                        // nothing there, no extension
      {base + "/missing/X.BIN", -1, base + "/missing/", ""},  // directory of a file missing
  };
  for (Case& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(checkDirectory(path), c.result) << c.path;
    EXPECT_EQ(path, c.pathAfter.empty() ? c.path : c.pathAfter) << c.path;
    if (!c.cwdAfter.empty()) {
      EXPECT_EQ(currentDir(), c.cwdAfter) << c.path;
    }
  }
  // A pattern without a directory stays in the current directory.
  ASSERT_EQ(::chdir(base.c_str()), 0);
  std::string pattern = "*.ROM";
  EXPECT_EQ(checkDirectory(pattern), 1);
  EXPECT_EQ(pattern, "");
  EXPECT_EQ(currentDir(), base);
  std::string empty;
  EXPECT_EQ(checkDirectory(empty), 1);
  EXPECT_EQ(currentDir(), base);
}

// ---- The dialogs on the headless console.

// A dialog that ends the process (Esc, a fatal end) where a test expects it
// to return must not look like a passing test: the process would exit 0.
bool dialogRunning = false;
void failIfDialogEnded() {
  if (!dialogRunning) return;
  std::fputs("the dialog ended the test process\n", stderr);
  std::_Exit(3);
}
template <typename Fn>
int running(Fn dialog) {
  static const bool registered = std::atexit(failIfDialogEnded) == 0;
  (void)registered;
  dialogRunning = true;
  const int r = dialog();
  dialogRunning = false;
  return r;
}
int selectRunning() { return running([] { return selectImageFile(); }); }
int changeRunning(const std::string& text) { return running([&] { return changeWorkingDirectory(text); }); }

class FileDialogTest : public widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    saved = session;
    session.imageFileName.clear();
    session.filePattern.clear();
    session.selectedFileName.clear();
    session.startDirectory.clear();  // nothing to return to when a dialog ends the process
    session.sizeClass = 0;
    session.imageLoaded = false;  // the first list of a run
    base = fs::canonical(images.dir.path()).string() + "/";
    session.workDirectory = base;
  }
  void TearDown() override {
    session = saved;
    WidgetTest::TearDown();
  }
  // The screen while the dialog waited for key byte i.
  const std::string& screenAt(size_t i) {
    static const std::string none;
    return i < console.screens.size() ? console.screens[i] : none;
  }
  bool anyScreenHas(const std::string& text) {
    for (const std::string& s : console.screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }

  CwdGuard guard;
  SessionState saved;
  ImageDir images;
  std::string base;
};

TEST_F(FileDialogTest, LoadListShowsQualifyingFilesAndTakesOne) {
  struct Case {
    std::string keys;
    const char* chosen;
  } cases[] = {
      {"\r", "A.BIN"},
      {std::string(keyseq::Down) + "\r", "C.BIN"},
      {std::string(keyseq::End) + keyseq::Home + "\r", "A.BIN"},
      {"P\r", "C.BIN"},  // the capital letters of the scan codes move the bar too
  };
  for (const Case& c : cases) {
    console.screens.clear();
    keys(c.keys);
    EXPECT_EQ(selectImageFile(), 1) << c.chosen;
    EXPECT_EQ(session.selectedFileName, c.chosen);
    EXPECT_EQ(console.keysLeft(), 0u);
  }
  const std::string& list = screenAt(0);
  EXPECT_NE(list.find("LOAD"), std::string::npos);
  EXPECT_NE(list.find("A.BIN" + std::string(33, ' ') + "  512KB "), std::string::npos) << list;
  EXPECT_NE(list.find("C.BIN" + std::string(33, ' ') + " 1024KB "), std::string::npos);
  EXPECT_EQ(list.find("B.BIN"), std::string::npos);
  EXPECT_NE(list.find("1/2"), std::string::npos);  // counter in the bottom frame
  EXPECT_NE(screenRow(25).find("-Change Output Directory And File"), std::string::npos);
  // The menu bar is painted active when the choice is made.
  EXPECT_EQ(screenRow(2).substr(4, 4), "File");
}

TEST_F(FileDialogTest, NamesAreTakenWhole) {
  TempDir other;
  const std::string longName = "a name longer than the name column of the list.bin";
  makeFile(other.file("my bios.bin"), 256 * 1024);
  makeFile(other.file(longName), 128 * 1024);
  session.workDirectory = other.path() + "/";
  session.filePattern = "*.bin";
  keys("\r" + std::string(keyseq::Down) + "\r");
  EXPECT_EQ(selectImageFile(), 1);
  EXPECT_EQ(session.selectedFileName, longName);
  EXPECT_EQ(selectImageFile(), 1);
  EXPECT_EQ(session.selectedFileName, "my bios.bin");
}

TEST_F(FileDialogTest, NoQualifyingFileGivesMinusOne) {
  TempDir empty;
  makeFile(empty.file("SMALL.BIN"), 1000);
  session.workDirectory = empty.path() + "/";
  EXPECT_EQ(selectImageFile(), -1);
  EXPECT_TRUE(console.screens.empty());  // nothing waited for a key
}

TEST_F(FileDialogTest, ImageNameTakesTheFileWithoutAList) {
  // A bare name: the current directory; a path: its directory becomes current.
  ASSERT_EQ(::chdir(base.c_str()), 0);
  session.imageFileName = "C.BIN";
  EXPECT_EQ(selectImageFile(), 1);
  EXPECT_EQ(session.selectedFileName, "C.BIN");

  fs::create_directory(images.dir.file("bios"));
  makeFile(images.dir.file("bios/X.BIN"), 256 * 1024);
  ASSERT_EQ(::chdir("/"), 0);
  session.imageFileName = base + "bios/X.BIN";
  EXPECT_EQ(selectImageFile(), 1);
  EXPECT_EQ(session.workDirectory, base + "bios/");
  EXPECT_EQ(session.selectedFileName, "X.BIN");
  EXPECT_EQ(currentDir() + "/", base + "bios/");

  // A relative directory is kept as an absolute one.
  ASSERT_EQ(::chdir(base.c_str()), 0);
  session.imageFileName = "bios/X.BIN";
  EXPECT_EQ(selectImageFile(), 1);
  EXPECT_EQ(session.workDirectory, base + "bios/");
  EXPECT_EQ(session.imageFileName, base + "bios/X.BIN");
  EXPECT_TRUE(console.screens.empty());
}

TEST_F(FileDialogTest, ImageNameInAMissingDirectoryAsksForADirectory) {
  session.imageFileName = base + "missing/X.BIN";
  // The message, then the directory box: clear its text, type the directory.
  keys(std::string(" ") + std::string(80, '\b') + keyseq::Home);
  for (int i = 0; i < 80; ++i) keys(keyseq::Del);
  keys(base + "\r\r");
  EXPECT_EQ(selectImageFile(), 1);
  EXPECT_TRUE(anyScreenHas("!! Directory not found !!"));
  EXPECT_TRUE(anyScreenHas("Change Working Directory"));
  EXPECT_EQ(session.selectedFileName, "A.BIN");
  EXPECT_TRUE(session.imageFileName.empty());
  EXPECT_EQ(session.workDirectory, base);
}

TEST_F(FileDialogTest, TabChangesTheDirectoryAndListsIt) {
  fs::create_directory(images.dir.file("roms"));
  makeFile(images.dir.file("roms/Z.ROM"), 128 * 1024);
  makeFile(images.dir.file("roms/Y.BIN"), 1000);
  keys(std::string(keyseq::Tab));
  for (int i = 0; i < 80; ++i) keys(keyseq::Backspace);
  keys(base + "roms/*.rom\r" + "\r");
  EXPECT_EQ(selectImageFile(), 1);
  EXPECT_EQ(session.selectedFileName, "Z.ROM");
  EXPECT_EQ(session.workDirectory, base + "roms/");
  EXPECT_EQ(session.filePattern, "*.rom");
  EXPECT_EQ(currentDir() + "/", base + "roms/");
  EXPECT_TRUE(anyScreenHas("Z.ROM"));
}

TEST_F(FileDialogTest, WorkingDirectoryBox) {
  fs::create_directory(images.dir.file("roms.d"));
  makeFile(images.dir.file("roms.d/R1.ROM"), 1000);
  fs::create_directory(images.dir.file("bios"));
  makeFile(images.dir.file("bios/X.BIN"), 1000);
  const std::string unchanged = "/unchanged/";
  const std::string esc = keyseq::Esc;
  struct Case {
    std::string keys;  // typed into the empty box
    int result;
    std::string workDirectory;
    std::string filePattern;
    const char* message;  // shown on the way, or null
  } cases[] = {
      {base.substr(0, base.size() - 1) + "\r", 1, base, "*.BIN", nullptr},  // "/" appended
      {base + "\r", 1, base, "*.BIN", nullptr},
      {base + "c.bin\r", 1, base, "c.bin", nullptr},  // name without regard to case
      {base + "roms.d/*.ROM\r", 1, base + "roms.d/", "*.ROM", nullptr},
      {"\r", 1, base, "*.BIN", nullptr},  // empty entry: the current directory
      // Relative entries are taken from the current directory.
      {".\r", 1, base, "*.BIN", nullptr},
      {"bios\r", 1, base + "bios/", "*.BIN", nullptr},
      {"bios/\r", 1, base + "bios/", "*.BIN", nullptr},
      {"bios/*.bin\r", 1, base + "bios/", "*.bin", nullptr},
      {"*.BIN\r", 1, base, "*.BIN", nullptr},
      // No .BIN there: the message, then the box again with its first text.
      {base + "roms.d\r" + " " + esc, -1, base + "roms.d/", "*.BIN",
       "!!Not found *.BIN in "},
      {base + "missing\r" + " ", 0, unchanged, "unchanged", "!! Directory not found !!"},
      // A file in a directory that does not exist: the same message, the
      // dialog is kept.
      {base + "missing/X.BIN\r" + " ", 0, unchanged, "unchanged", "!! Directory not found !!"},
      {"/nonexist/X.BIN\r ", 0, unchanged, "unchanged", "!! Directory not found !!"},
      {esc, -1, unchanged, "unchanged", nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chdir(base.c_str()), 0);
    session.workDirectory = unchanged;
    session.filePattern = "unchanged";
    console.screens.clear();
    keys(c.keys);
    EXPECT_EQ(changeRunning(""), c.result) << c.keys;
    EXPECT_EQ(console.keysLeft(), 0u) << c.keys;
    EXPECT_EQ(session.workDirectory, c.workDirectory) << c.keys;
    EXPECT_EQ(session.filePattern, c.filePattern) << c.keys;
    if (c.message) {
      EXPECT_TRUE(anyScreenHas(c.message)) << c.keys;
    }
  }
  EXPECT_NE(screenAt(0).find("Change Working Directory"), std::string::npos);
}

TEST_F(FileDialogTest, LongNotFoundMessageFitsTheScreen) {
  // A directory of 74 characters: typed whole, too long for the message.
  ASSERT_LT(base.size(), 60u);
  const std::string deep = base + std::string(73 - base.size(), 'd') + "/";
  fs::create_directory(deep);
  keys(deep + "\r" + " " + keyseq::Esc);
  EXPECT_EQ(changeWorkingDirectory(""), -1);
  std::string messageRow;
  for (const std::string& screen : console.screens) {
    const size_t at = screen.find("!!Not found *.BIN in ...");
    if (at == std::string::npos) continue;
    const size_t begin = screen.rfind('\n', at) + 1;
    messageRow = screen.substr(begin, screen.find('\n', at) - begin);
  }
  // The whole box is on the screen: its left frame in column 1, the text
  // shortened at its start and ending with the end of the directory.
  ASSERT_FALSE(messageRow.empty());
  EXPECT_EQ(messageRow[0], '|') << messageRow;
  EXPECT_NE(messageRow.find("ddd/ !! |"), std::string::npos) << messageRow;
}

TEST_F(FileDialogTest, EscInTheLoadListEndsTheProgram) {
  keys(keyseq::Esc);
  EXPECT_EXIT(selectImageFile(), ::testing::ExitedWithCode(0), "");
}

// The list of a reload (an image is loaded) asks the quit question first:
// Y ends the program, any other key keeps the list.
TEST_F(FileDialogTest, EscInTheListOfAReloadAsksFirst) {
  session.imageLoaded = true;
  session.modified = false;
  for (const char* answer : {"n", " ", "\x1b"}) {
    console.screens.clear();
    keys(std::string(keyseq::Esc) + answer + keyseq::Down + "\r");
    EXPECT_EQ(selectRunning(), 1) << answer;
    EXPECT_TRUE(anyScreenHas("Quit ? (Y/N)")) << answer;
    EXPECT_EQ(session.selectedFileName, "C.BIN") << answer;
    EXPECT_EQ(console.keysLeft(), 0u) << answer;
  }
  for (const char* answer : {"y", "Y"}) {
    keys(std::string(keyseq::Esc) + answer);
    EXPECT_EXIT(selectImageFile(), ::testing::ExitedWithCode(0), "") << answer;
  }
}

// Clears the directory box (its text is shorter than 80 characters).
std::string clearField() {
  std::string k;
  for (int i = 0; i < 80; ++i) k += keyseq::Backspace;
  return k;
}

// A file name in a directory that does not exist, typed after Tab: the
// message, and the dialog is asked again instead of the program ending.
TEST_F(FileDialogTest, FileInAMissingDirectoryKeepsTheDialog) {
  keys(std::string(keyseq::Tab) + clearField() + "/nonexist/X.BIN\r" + " " + clearField() + base + "\r" +
       keyseq::Down + "\r");
  EXPECT_EQ(selectRunning(), 1);
  EXPECT_TRUE(anyScreenHas("!! Directory not found !!"));
  EXPECT_EQ(session.selectedFileName, "C.BIN");
  EXPECT_EQ(console.keysLeft(), 0u);
}

// A working directory of more than 200 characters: the field holds it whole
// (it scrolls), Tab offers it whole and Enter takes it; typed, it works too.
TEST_F(FileDialogTest, LongWorkingDirectory) {
  std::string deep = base;
  while (deep.size() < 200) deep += std::string(40, 'L') + "/";
  fs::create_directories(deep);
  makeFile(deep + "DEEP.BIN", 256 * 1024);
  ASSERT_GT(deep.size(), 200u);

  session.workDirectory = deep;
  keys(std::string(keyseq::Tab) + "\r" + "\r");
  EXPECT_EQ(selectRunning(), 1);
  EXPECT_FALSE(anyScreenHas("!! Directory not found !!"));
  EXPECT_EQ(session.workDirectory, deep);
  EXPECT_EQ(session.selectedFileName, "DEEP.BIN");
  EXPECT_EQ(currentDir() + "/", deep);

  console.screens.clear();
  session.workDirectory = base;
  keys(std::string(keyseq::Tab) + clearField() + deep + "\r" + "\r");
  EXPECT_EQ(selectRunning(), 1);
  EXPECT_EQ(session.workDirectory, deep);
  EXPECT_EQ(session.selectedFileName, "DEEP.BIN");
  EXPECT_EQ(console.keysLeft(), 0u);
  // The field showed the end of the text, with the mark of more on the left.
  EXPECT_TRUE(anyScreenHas(std::string("\xAE") + deep.substr(deep.size() - 60)));
}

// Names in UTF-8 in a UTF-8 locale: shown through the CP437 table, opened
// by the bytes the directory gave; typed characters (CP437 bytes from the
// keyboard) are turned back into UTF-8.
class Utf8Names : public FileDialogTest {
 protected:
  void SetUp() override {
    FileDialogTest::SetUp();
    savedLocale = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    accented = base + "d\xC3\xA9/";  // "dé/"
    fs::create_directory(accented);
    makeFile(accented + "caf\xC3\xA9.BIN", 256 * 1024);          // "café.BIN"
    makeFile(accented + "\xD0\xB6.BIN", 128 * 1024);              // "ж.BIN": no CP437 glyph
  }
  void TearDown() override {
    std::setlocale(LC_CTYPE, savedLocale.c_str());
    FileDialogTest::TearDown();
  }
  std::string savedLocale;
  std::string accented;
};

TEST_F(Utf8Names, ShownInCp437AndTypedBack) {
  struct Case {
    const char* text;
    const char* cp437;
  } cases[] = {
      {"caf\xC3\xA9.BIN", "caf\x82.BIN"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\x84\x94\x81\xE1"},  // äöüß
      {"\xD0\xB6.BIN", "?.BIN"},
      {"a\x01\tb", "a??b"},
      {"bad\xC3", "bad?"},  // a cut sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437FromLocale(c.text), c.cp437) << c.text;
    if (std::string(c.cp437).find('?') == std::string::npos) {
      EXPECT_EQ(localeFromCp437(c.cp437), c.text) << c.text;
    }
  }
}

TEST_F(Utf8Names, ListShowsAndTakesAccentedNames) {
  session.workDirectory = accented;
  keys("\r");
  EXPECT_EQ(selectRunning(), 1);
  EXPECT_EQ(session.selectedFileName, "caf\xC3\xA9.BIN");
  // "ж" (0xD0) sorts after "c"; one cell a character.
  EXPECT_TRUE(anyScreenHas("caf\x82.BIN" + std::string(30, ' ') + "  256KB "));
  EXPECT_TRUE(anyScreenHas("?.BIN" + std::string(33, ' ') + "  128KB "));
}

TEST_F(Utf8Names, TypedAccentedDirectoryIsFound) {
  const char* home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  ::setenv("HOME", base.c_str(), 1);
  for (const std::string& typed : {base + "d\x82", base + "d\x82/*.bin", std::string("~/d\x82"), std::string("~/d\x82/")}) {
    ASSERT_EQ(::chdir(base.c_str()), 0);
    session.workDirectory = "/unchanged/";
    console.screens.clear();
    keys(typed + "\r");
    EXPECT_EQ(changeRunning(""), 1) << typed;
    EXPECT_EQ(session.workDirectory, accented) << typed;
    EXPECT_EQ(console.keysLeft(), 0u) << typed;
  }
  if (home) ::setenv("HOME", savedHome.c_str(), 1);
  else ::unsetenv("HOME");

  // The box shows the directory it is given in CP437, and Enter keeps its
  // bytes; the not-found message shows them in CP437 as well.
  fs::create_directory(base + "\xD0\xB6");
  console.screens.clear();
  keys("\r");
  EXPECT_EQ(changeRunning(accented), 1);
  EXPECT_TRUE(anyScreenHas("d\x82/"));
  console.screens.clear();
  keys(std::string("\r") + " " + keyseq::Esc);
  EXPECT_EQ(changeRunning(base + "\xD0\xB6/"), -1);
  EXPECT_EQ(session.workDirectory, base + "\xD0\xB6/");
  EXPECT_TRUE(anyScreenHas("!!Not found *.BIN in "));
  EXPECT_TRUE(anyScreenHas("?/ !!"));
}

}  // namespace
