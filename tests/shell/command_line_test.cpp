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
  return runCommand("cd " + shellQuote(dir.path()) + " && env -u _LAST " + env + " " +
                    shellQuote(builtProgram("tarvex6")) + " " + words + " </dev/null");
}

TEST(CommandLine, UsageTextIsSevenLinesAndNothingElse) {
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
            "<Example> TARVEX6 6QXXXXXX.BIN -m Tovak\n") << words;
  }
  CommandResult v = runIn(dir, "--version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.output, "TARVEX6 2.04.01 (02/14)\n");
}

TEST(CommandLine, RefusedCommandLinesPrintTheirMessageAndFail) {
  TempDir dir;
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), std::vector<uint8_t>(16, 0)));
  struct Case {
    const char* words;
    const char* output;
    int status;
  } cases[] = {
      {"nothere.bin", "File \"nothere.bin\" not found !\n", 1},
      {"nothere.bin -d", "File nothere.bin not found !\n", 1},
      {"nothere.bin -m hi", "File nothere.bin not found !\n", 1},
      {"IMG.BIN -x", "No support -X!\n", 1},
      {"IMG.BIN -d extra", "No support -D!\n", 1},
      {"-m hello", "Must specify a file!\n", 1},
      {"IMG.BIN -m two words", "", 2},
      {"-m two words", "File -m not found !\n", 1},
      {"Img.Bin -x", "No support -X!\n", 1},  // one file matches without regard to case
  };
  for (const auto& c : cases) {
    CommandResult r = runIn(dir, c.words);
    EXPECT_EQ(r.output, c.output) << c.words;
    EXPECT_EQ(r.status, c.status) << c.words;
  }
}

TEST(CommandLine, RemovedCurrentDirectoryIsNamedAsSuch) {
  TempDir dir;
  const std::string gone = dir.file("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  CommandResult r = runCommand("cd " + shellQuote(gone) + " && rmdir " + shellQuote(gone) + " && " +
                               shellQuote(builtProgram("tarvex6")) + " IMG.BIN </dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "The current directory can't be read (No such file or directory) !\n");
}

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
    ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
  }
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

  session = SessionState{};
  ::setenv("_LAST", "MISSING", 1);
  EXPECT_TRUE(parse({}));
  EXPECT_EQ(session.imageFileName, "");
}

TEST_F(ParseCommandLine, NameInOtherCapitalsFindsTheOneMatchingFile) {
  ASSERT_TRUE(writeFileBytes(dir_.file("SAMPLE.BIN"), {1}));
  ASSERT_TRUE(::mkdir(dir_.file("sub").c_str(), 0755) == 0);
  ASSERT_TRUE(writeFileBytes(dir_.file("sub/Board.bin"), {1}));
  ASSERT_TRUE(writeFileBytes(dir_.file("sub/BOARD.BIN"), {1}));
  ::setenv("_LAST", "sample", 1);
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
  EXPECT_TRUE(session.isBatchRun());
  EXPECT_EQ(std::string(session.batchMessage.data(), 11), "Hello there");

  session = SessionState{};
  EXPECT_TRUE(parse({"6QBOARD.BIN", "-D"}));
  EXPECT_TRUE(session.dateOption);
  EXPECT_FALSE(session.isBatchRun());

  session = SessionState{};
  EXPECT_TRUE(parse({"-d"}));
  EXPECT_TRUE(session.dateOption);
}

TEST_F(ParseCommandLine, LongBatchMessageKeepsEightyCharacters) {
  const std::string text(85, 'x');
  setBatchMessage(text.c_str());
  EXPECT_EQ(std::string(session.batchMessage.data(), 80), std::string(80, 'x'));

  setBatchMessage("short");
  EXPECT_EQ(std::string(session.batchMessage.data()), "short");
  EXPECT_EQ(session.batchMessage[5], '\0');
  EXPECT_EQ(session.batchMessage[79], '\0');
}

}  // namespace
