#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/session.h"
#include "test_support.h"

namespace {

// Runs tarvex6 with the given words in a directory holding IMG.BIN.
CommandResult runIn(const TempDir& dir, const std::string& words, const std::string& env = "") {
  // An inherited _LAST could supply an image name, so it is removed first; text in env comes after
  // that and can set it again. Input from /dev/null keeps the program from waiting for keys.
  return runCommand("cd " + shellQuote(dir.path()) + " && env -u _LAST " + env + " " +
                    shellQuote(builtProgram("tarvex6")) + " " + words + " </dev/null");
}
// The same with only standard error ("2>&1 >/dev/null") or only standard
// output ("2>/dev/null") collected.
CommandResult streamIn(const TempDir& dir, const std::string& words, const char* redirection) {
  // The order inside "2>&1 >/dev/null" matters: standard error is first joined to the collected
  // output, then standard output alone is dropped. Reversed, both would be lost.
  return runCommand("(cd " + shellQuote(dir.path()) + " && env -u _LAST " + shellQuote(builtProgram("tarvex6")) + " " +
                    words + " </dev/null " + redirection + ")");
}

TEST(CommandLine, UsageTextIsTheSevenLinesThenTheCompanionCommands) {
  TempDir dir;
  for (const char* words : {"/?", "-h", "--help", "--HELP"}) {
  CommandResult r = runIn(dir, words);
  EXPECT_EQ(r.status, 0) << words;
  EXPECT_EQ(r.output,
            "TARVEX6 2.04.01 (02/14)\n"
            "Syntax: TARVEX6 [Binary File Name]\n"
            "<Example> TARVEX6 6QXXXXXX.BIN\n"
            "Syntax: TARVEX6 [Binary File Name] [-d]\n"
            "<Example> TARVEX6 6QXXXXXX.BIN -d\n"
            "Syntax: TARVEX6 [Binary File Name] [-m (eval string)]\n"
            "<Example> TARVEX6 6QXXXXXX.BIN -m Tovak\n"
            "\n"
            "Companion commands (each takes --help; see their manual pages):\n"
            "  tarvex6-modules COMMAND IMAGE ...  list, extract, add, replace, remove modules\n"
            "  tarvex6-report IMAGE               a plain-text report of an image\n"
            "  tarvex6-apply SCRIPT IMAGE...      set the settings a script names\n"
            "  tarvex6-lzh x|c|l ...              unpack, pack and list LZH modules\n"
            "  tarvex6-sample DIR                 write the synthetic sample image\n"
            "\n"
            "--backup=numbered (or TARVEX6_BACKUP=numbered) keeps each earlier BACKUP.BIN\n"
            "as BACKUP.BIN.~N~; simple, the default, keeps one; existing: numbered where\n"
            "such names are there.\n") << words;
  }
  CommandResult v = runIn(dir, "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.output, "TARVEX6 2.04.01 (02/14)\n");
}

// Errors on standard error only (nothing on standard output); a wrong
// command line is status 2 with the hint, a file that can't be taken 1.
TEST(CommandLine, RefusedCommandLinesPrintTheirMessageAndFail) {
  TempDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), std::vector<uint8_t>(16, 0)));
  ASSERT_TRUE(writeFileBytes(dir.file("ZERO.BIN"), std::vector<uint8_t>(128 * 1024, 0)));
  ASSERT_TRUE(writeFileBytes(dir.file("two.bin"), {1}));
  ASSERT_TRUE(writeFileBytes(dir.file("TWO.BIN"), {1}));
  ASSERT_EQ(::mkdir(dir.file("adir.bin").c_str(), 0755), 0);
  const std::string hint = "Try 'tarvex6 --help' for more information.\n";
  struct Case {
    const char* words;
    std::string errors;
    int status;
    const char* output = "";  // a refused run prints no closing line
  } cases[] = {
      {"nothere.bin", "nothere.bin: No such file or directory\n", 1},
      {"nothere.bin -d", "nothere.bin: No such file or directory\n", 1},
      {"nothere.bin -m hi", "nothere.bin: No such file or directory\n", 1},
      {"adir.bin", "adir.bin is a directory\n", 1},
      {"/dev/zero -m hi", "/dev/zero is not a regular file\n", 1},
      {"Two.bin", "Two.bin: No such file, but TWO.BIN and two.bin differ from it only in capitals\n", 1},
      {"IMG.BIN -x", "No support -X!\n" + hint, 2},
      {"-x", "No support -X!\n" + hint, 2},
      {"Img.Bin -x", "No support -X!\n" + hint, 2},  // one file matches without regard to case
      {"IMG.BIN -d extra", "Words left over: extra\n" + hint, 2},
      {"-m hello", "Must specify a file!\nName the image before or after -m, or set _LAST to its name without .BIN.\n" + hint, 2},
      {"IMG.BIN -m", "-m needs the message text (quoted when it has blanks)\n" + hint, 2},
      {"IMG.BIN -m ''", "The message after -m is empty\n" + hint, 2},
      {"IMG.BIN -m two words", "Words left over: words (a message with blanks is one quoted word)\n" + hint, 2},
      {"-m two words", "words: No such file or directory\n", 1},  // "words" is the image
      {"-d -m hi", "-d and -m do not go together: -m saves the message without the editor\n" + hint, 2},
      {"-d IMG.BIN extra", "Words left over: extra\n" + hint, 2},
      // The options before or after the image; a refused image is named.
      {"-m 'Order test' IMG.BIN", "IMG.BIN: !! Not a supported BIOS image !!\n", 1},
      {"IMG.BIN -m 'Order test'", "IMG.BIN: !! Not a supported BIOS image !!\n", 1},
      {"ZERO.BIN -m hi", "ZERO.BIN: !! BIOS version not 6.0 !!\n", 1},
      // "--" ends the options.
      {"-- -x", "-x: No such file or directory\n", 1},
      {"-m hi -- -d", "-d: No such file or directory\n", 1},
      {"-- IMG.BIN -d", "Words left over: -d\n" + hint, 2},
      {"IMG.BIN -- -x", "Words left over: -x\n" + hint, 2},
      {"IMG.BIN --backup=none -m hi",
       "a save in place always keeps BACKUP.BIN: --backup takes simple, numbered or existing\n" + hint, 2},
      {"--backup=many IMG.BIN", "invalid backup type 'many' (simple, numbered or existing)\n" + hint, 2},
      {"--backup=numbered IMG.BIN -m hi", "IMG.BIN: !! Not a supported BIOS image !!\n", 1},
  };
  for (const auto& c : cases) {
    CommandResult out = streamIn(dir, c.words, "2>/dev/null");
    EXPECT_EQ(out.output, c.output) << c.words;
    CommandResult r = streamIn(dir, c.words, "2>&1 >/dev/null");
    EXPECT_EQ(r.output, c.errors) << c.words;
    EXPECT_EQ(r.status, c.status) << c.words;
  }
}

TEST(CommandLine, RemovedCurrentDirectoryIsNamedAsSuch) {
  TempDir dir;
  const std::string gone = dir.file("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  // The shell removes the directory it stands in, so tarvex6 starts with a current directory that
  // has no path any more. The error must name that condition and not the absent IMG.BIN.
  CommandResult r = runCommand("cd " + shellQuote(gone) + " && rmdir " + shellQuote(gone) + " && " +
                               shellQuote(builtProgram("tarvex6")) + " IMG.BIN </dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "The current directory can't be read (No such file or directory) !\n");
}

// Runs parseCommandLine with the temporary directory as current directory, so relative image names
// are looked up there.
class ParseCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    session = SessionState{};
    ::unsetenv("_LAST");
  }
  void TearDown() override {
    ::unsetenv("_LAST");
    // The members are destroyed after TearDown, so the process has left the temporary directory
    // before dir_ goes away.
    ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
  }
  // Takes the words by value because argv needs writable characters. The program name is inserted
  // before the pointers are gathered, since an insertion can move the strings.
  bool parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tarvex6");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return parseCommandLine(int(argv.size()), argv.data());
  }
  TempDir dir_;
  std::string oldCwd_;
};

TEST_F(ParseCommandLine, LastNamesTheImageWhenItsFileExists) {
  ASSERT_TRUE(writeFileBytes(dir_.file("6QBOARD.BIN"), {1}));
  ::setenv("_LAST", "6QBOARD", 1);
  EXPECT_TRUE(parse({}));
  EXPECT_EQ(session.imageFileName, "6QBOARD.BIN");

  // Without a fresh session the name found by the first parse could still be there and hide the
  // result of the second.
  session = SessionState{};
  ::setenv("_LAST", "MISSING", 1);
  // A _LAST whose file is missing is no error: the parse succeeds with no image name, whereas a
  // missing file named on the command line ends with status 1.
  EXPECT_TRUE(parse({}));
  EXPECT_EQ(session.imageFileName, "");
}

TEST_F(ParseCommandLine, NameInOtherCapitalsFindsTheOneMatchingFile) {
  ASSERT_TRUE(writeFileBytes(dir_.file("SAMPLE.BIN"), {1}));
  ASSERT_TRUE(::mkdir(dir_.file("sub").c_str(), 0755) == 0);
  ASSERT_TRUE(writeFileBytes(dir_.file("sub/Board.bin"), {1}));
  ASSERT_TRUE(writeFileBytes(dir_.file("sub/BOARD.BIN"), {1}));
  ::setenv("_LAST", "sample", 1);
  // _LAST carries no extension, so "sample" becomes a .BIN name first and is then matched to
  // SAMPLE.BIN.
  EXPECT_TRUE(parse({}));
  EXPECT_EQ(session.imageFileName, "SAMPLE.BIN");  // the name the directory gave

  session = SessionState{};
  ::unsetenv("_LAST");
  EXPECT_TRUE(parse({"sample.bin"}));
  EXPECT_EQ(session.imageFileName, "SAMPLE.BIN");

  // An exact name wins; two files that match only without case are ambiguous.
  session = SessionState{};
  EXPECT_TRUE(parse({"sub/Board.bin", "-d"}));
  EXPECT_EQ(session.imageFileName, "sub/Board.bin");
  session = SessionState{};
  EXPECT_FALSE(parse({"sub/board.bin"}));
  EXPECT_EQ(session.exitStatus, 1);
}

TEST_F(ParseCommandLine, BatchMessageTakesLastImageAndOptionsInAnyCase) {
  ASSERT_TRUE(writeFileBytes(dir_.file("6QBOARD.BIN"), {1}));
  ::setenv("_LAST", "6QBOARD", 1);
  EXPECT_TRUE(parse({"-m", "Hello there"}));
  EXPECT_NE(session.batchMessage[0], '\0');
  EXPECT_EQ(std::string(session.batchMessage.data(), 11), "Hello there");

  session = SessionState{};
  EXPECT_TRUE(parse({"6QBOARD.BIN", "-D"}));
  EXPECT_TRUE(session.dateOption);
  EXPECT_EQ(session.batchMessage[0], '\0');

  session = SessionState{};
  EXPECT_TRUE(parse({"-d"}));
  EXPECT_TRUE(session.dateOption);
}

TEST_F(ParseCommandLine, OptionsComeBeforeOrAfterTheImageAndDoubleDashEndsThem) {
  ASSERT_TRUE(writeFileBytes(dir_.file("5.bin"), {1}));
  ASSERT_TRUE(writeFileBytes(dir_.file("-d"), {1}));
  struct Case {
    std::vector<std::string> words;
    std::string image, message;
    bool date;
  } cases[] = {
      {{"-m", "Order test", "5.bin"}, "5.bin", "Order test", false},
      {{"5.bin", "-m", "Order test"}, "5.bin", "Order test", false},
      {{"-d", "5.bin"}, "5.bin", "", true},
      {{"5.bin", "-D"}, "5.bin", "", true},
      {{"--", "-d"}, "-d", "", false},
      {{"-d", "--", "-d"}, "-d", "", true},
      {{"-m", "--help", "5.bin"}, "5.bin", "--help", false},  // the message is no option
  };
  for (const auto& c : cases) {
    session = SessionState{};
    EXPECT_TRUE(parse(c.words)) << c.words[0];
    EXPECT_EQ(session.imageFileName, c.image) << c.words[0];
    EXPECT_EQ(std::string(session.batchMessage.data()), c.message) << c.words[0];
    EXPECT_EQ(session.dateOption, c.date) << c.words[0];
  }
}

TEST_F(ParseCommandLine, LongBatchMessageKeepsEightyCharacters) {
  const std::string text(85, 'x');
  setBatchMessage(text.c_str());
  // Comparing by length avoids relying on a zero byte after a message of the full 80 characters;
  // the last five of the 85 are dropped.
  EXPECT_EQ(std::string(session.batchMessage.data(), 80), std::string(80, 'x'));

  setBatchMessage("short");
  EXPECT_EQ(std::string(session.batchMessage.data()), "short");
  EXPECT_EQ(session.batchMessage[5], '\0');
  // Position 79 held an x from the long message, so a zero here shows that the shorter text also
  // clears what lay behind it.
  EXPECT_EQ(session.batchMessage[79], '\0');
}

}  // namespace

namespace {

// Every companion command takes -h, --help and --version, and finds a file
// named in other capitals; two such files are named in the error.
TEST(CompanionCommands, HelpVersionAndNameRulesAreTheSame) {
  TempDir dir;
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  for (const char* tool : {"tarvex6-modules", "tarvex6-report", "tarvex6-lzh", "tarvex6-sample"}) {
    SCOPED_TRACE(tool);
    const std::string program = shellQuote(builtProgram(tool));
    for (const char* help : {"-h", "--help"}) {
      const CommandResult r = runCommand(program + " " + help + " 2>/dev/null");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.output.rfind(std::string("Usage: ") + tool + " ", 0), 0u) << r.output;
    }
    const CommandResult v = runCommand(program + " --version 2>/dev/null");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.output, std::string(tool) + " (TARVEX6) 2.04.01 (02/14)\n");
  }
  const std::string lower = shellQuote(dir.file("sample.bin"));
  for (const std::string& words : {"tarvex6-report " + lower, "tarvex6-modules list " + lower,
                                   "tarvex6-lzh l " + lower}) {
    const size_t blank = words.find(' ');
    const CommandResult r =
        runCommand(shellQuote(builtProgram(words.substr(0, blank))) + words.substr(blank) + " >/dev/null");
    EXPECT_EQ(r.status, 0) << words << ": " << r.output;
  }
  // "--" ends the options of every command: a name that begins with '-'.
  ASSERT_EQ(runCommand("cd " + shellQuote(dir.path()) + " && cp SAMPLE.BIN ./-s.bin && mkdir ./-d").status, 0);
  for (const std::string words : {"tarvex6-report -- -s.bin", "tarvex6-modules list -- -s.bin",
                                  "tarvex6-modules -- list -s.bin", "tarvex6-lzh l -- -s.bin",
                                  "tarvex6-lzh -- l -s.bin", "tarvex6-sample -- -d", "tarvex6 -m Dashes -- -s.bin"}) {
    const size_t blank = words.find(' ');
    const CommandResult r = runCommand("cd " + shellQuote(dir.path()) + " && env -u _LAST " +
                                       shellQuote(builtProgram(words.substr(0, blank))) + words.substr(blank) +
                                       " </dev/null >/dev/null");
    EXPECT_EQ(r.status, 0) << words << ": " << r.output;
  }
  EXPECT_EQ(::access(dir.file("-d/SAMPLE.BIN").c_str(), F_OK), 0);
  // A refused image is named.
  ASSERT_TRUE(writeFileBytes(dir.file("ZERO.BIN"), std::vector<uint8_t>(128 * 1024, 0)));
  const std::string zero = shellQuote(dir.file("ZERO.BIN"));
  for (const auto& [words, refusal] :
       std::vector<std::pair<std::string, std::string>>{
           {"tarvex6-report " + zero, dir.file("ZERO.BIN") + ": !! BIOS version not 6.0 !!\n"},
           {"tarvex6-modules list " + zero, "tarvex6-modules: " + dir.file("ZERO.BIN") + ": !! BIOS version not 6.0 !!\n"}}) {
    const size_t blank = words.find(' ');
    const CommandResult r = runCommand(shellQuote(builtProgram(words.substr(0, blank))) + words.substr(blank));
    EXPECT_EQ(r.status, 1) << words;
    EXPECT_EQ(r.output, refusal) << words;
  }
  ASSERT_EQ(runCommand("cp " + shellQuote(dir.file("SAMPLE.BIN")) + " " + shellQuote(dir.file("Sample.bin"))).status, 0);
  const CommandResult both = runCommand(shellQuote(builtProgram("tarvex6-report")) + " " + lower);
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.output, dir.file("sample.bin") + ": No such file, but " + dir.file("SAMPLE.BIN") + " and " +
                             dir.file("Sample.bin") + " differ from it only in capitals\n");
}

}  // namespace
