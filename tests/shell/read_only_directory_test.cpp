// An image in a directory its user can't write, as a user that file
// permissions bind (nobody when the tests run as root): it opens, shows,
// reports and saves under a new name elsewhere; its work files go into a
// private directory under TMPDIR that is gone at the end; nothing is
// written beside the image, and a save in place is refused with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class ReadOnlyDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_TOOL(Tool::Unprivileged);
    ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
    for (const std::string& d : {images, out, tmp}) ASSERT_TRUE(fs::create_directory(d));
    ASSERT_EQ(writeSampleImage(images).status, 0);
    ASSERT_TRUE(writeFileBytes(base.file("ROM.BIN"), std::vector<uint8_t>(0x800, 0x5A)));
    ASSERT_EQ(::chmod(base.file("ROM.BIN").c_str(), 0644), 0);
    original = readFileBytes(images + "/SAMPLE.BIN");
    ASSERT_TRUE(setUnprivilegedAccess(images, false));
    ASSERT_TRUE(setUnprivilegedAccess(out, true));
    ASSERT_TRUE(setUnprivilegedAccess(tmp, true));
    before = entries(images);
  }
  void TearDown() override { setUnprivilegedAccess(images, true); }

  // A command line run in the image's directory as the unprivileged user.
  CommandResult run(const std::string& program, const std::string& arguments) const {
    return runCommand(unprivileged("cd " + shellQuote(images) + " && TMPDIR=" + shellQuote(tmp) + " " +
                                   shellQuote(builtProgram(program)) + " " + arguments + " </dev/null"));
  }
  // Nothing beside the image, the image as it was, no private directory left.
  void expectNothingLeft() const {
    EXPECT_EQ(entries(images), before);
    EXPECT_EQ(readFileBytes(images + "/SAMPLE.BIN"), original);
    EXPECT_TRUE(entries(tmp).empty());
  }

  TempDir base;
  const std::string images = base.file("images"), out = base.file("out"), tmp = base.file("tmp");
  std::vector<uint8_t> original;
  std::set<std::string> before;
};

TEST_F(ReadOnlyDirectory, ABatchSaveInPlaceIsRefusedAndNamesSaveAs) {
  const CommandResult r = run("tarvex6", "SAMPLE.BIN -m hi");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("A save in place needs BACKUP.BIN beside the image, and " + images +
                          " can't be written (Permission denied); the image was not changed. Save as writes the "
                          "image to a directory you can write.\n"),
            std::string::npos)
      << r.output;
  expectNothingLeft();
}

// An image the user may not read: each command names it once with the
// system's reason.
TEST_F(ReadOnlyDirectory, AnUnreadableImageIsNamedWithTheReason) {
  const std::string secret = base.file("SECRET.BIN");
  ASSERT_TRUE(fs::copy_file(images + "/SAMPLE.BIN", secret));
  ASSERT_EQ(::chmod(secret.c_str(), ::geteuid() == 0 ? 0600 : 0000), 0);
  const std::string denied = secret + ": Permission denied\n";
  struct Case {
    const char* program;
    std::string arguments;
    std::string says;
  } cases[] = {
      {"tarvex6", shellQuote(secret) + " -m hi", denied},
      {"tarvex6-report", shellQuote(secret), denied},
      {"tarvex6-modules", "list " + shellQuote(secret), "tarvex6-modules: " + denied},
      {"tarvex6-lzh", "l " + shellQuote(secret), "tarvex6-lzh: " + denied},
  };
  for (const Case& c : cases) {
    const CommandResult r = run(c.program, c.arguments);
    EXPECT_EQ(r.status, 1) << c.program;
    EXPECT_EQ(r.output, c.says) << c.program;
  }
  expectNothingLeft();
}

TEST_F(ReadOnlyDirectory, TheCommandsReadItAndWriteOnlyTheOutput) {
  const CommandResult report = run("tarvex6-report", "SAMPLE.BIN");
  EXPECT_EQ(report.status, 0) << report.output;
  EXPECT_NE(report.output.find("Modules"), std::string::npos) << report.output;
  const CommandResult list = run("tarvex6-modules", "list SAMPLE.BIN");
  EXPECT_EQ(list.status, 0) << list.output;
  EXPECT_NE(list.output.find("LOGO.BIN"), std::string::npos) << list.output;

  const CommandResult replaced =
      run("tarvex6-modules", "replace SAMPLE.BIN LOGO.BIN " + shellQuote(base.file("ROM.BIN")) + " -o " +
                                 shellQuote(out + "/NEW.BIN"));
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_EQ(entries(out), (std::set<std::string>{"NEW.BIN"}));
  const CommandResult extracted = run("tarvex6-modules", "extract " + shellQuote(out + "/NEW.BIN") + " LOGO.BIN -");
  EXPECT_EQ(extracted.status, 0);
  EXPECT_EQ(extracted.output, std::string(0x800, 0x5A));

  const CommandResult inPlace = run("tarvex6-modules", "remove SAMPLE.BIN LOGO.BIN");
  EXPECT_EQ(inPlace.status, 1);
  EXPECT_NE(inPlace.output.find("needs BACKUP.BIN beside the image"), std::string::npos) << inPlace.output;
  EXPECT_NE(inPlace.output.find("(-o OUTPUT writes it elsewhere)\n"), std::string::npos) << inPlace.output;
  expectNothingLeft();
}

// In the editor: the image opens, its tree shows, a save in place says why
// it can't be, and Save as writes into a directory the user can write.
TEST_F(ReadOnlyDirectory, TheEditorOpensShowsTheTreeAndSavesAsElsewhere) {
  NEED_TOOL(Tool::Tmux);
  TmuxSession tmux;
  const std::string line = unprivileged("cd " + shellQuote(images) + " && TMPDIR=" + shellQuote(tmp) + " " +
                                        shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN") +
                           "; echo \"[exit=$?]\"; sleep 60";
  ASSERT_TRUE(tmux.start(line, images, 80, 25)) << tmux.lastOutput();
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  // The work files are in one private directory of mode 0700 meanwhile.
  const std::set<std::string> made = entries(tmp);
  ASSERT_EQ(made.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((tmp + "/" + *made.begin()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(tmp + "/" + *made.begin() + "/original.bin"));

  tmux.sendKeys({"Down", "Down", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText(" Setup Screen Structure Tree ")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("Standard CMO***Date (mm:dd:")) << tmux.capture();
  // F2: refused with the reason; the tree stays.
  tmux.sendKeys({"F2"});
  ASSERT_TRUE(tmux.waitForText("A save in place needs BACKUP.BIN beside the image")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("Save as writes the image to a directory you")) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForGone("A save in place needs")) << tmux.capture();
  // F4 in the tree: the name relative to the image's directory.
  tmux.sendKeys({"F4"});
  ASSERT_TRUE(tmux.waitForText("Please enter an output file name : SAMPLE.BIN")) << tmux.capture();
  tmux.sendKeys(std::vector<std::string>(10, "BSpace"));
  ASSERT_TRUE(tmux.waitForGone("name : SAMPLE.BIN")) << tmux.capture();
  tmux.sendText("../out/N.BIN");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();

  EXPECT_EQ(readFileBytes(out + "/N.BIN").size(), original.size());
  EXPECT_EQ(entries(out), (std::set<std::string>{"N.BIN"}));
  const CommandResult again = run("tarvex6-report", shellQuote(out + "/N.BIN"));
  EXPECT_EQ(again.status, 0) << again.output;
  expectNothingLeft();
}

// The private directory goes at every end: a hang-up (the terminal closed)
// and SIGTERM remove it as a normal end does.
TEST_F(ReadOnlyDirectory, ThePrivateDirectoryGoesWhenASignalEndsTheEditor) {
  NEED_TOOL(Tool::Tmux);
  for (const char* end : {"hang-up", "SIGTERM"}) {
    SCOPED_TRACE(end);
    TmuxSession tmux;
    const std::string line = unprivileged("cd " + shellQuote(images) + " && TMPDIR=" + shellQuote(tmp) + " exec " +
                                          shellQuote(builtProgram("tarvex6")) + " SAMPLE.BIN");
    ASSERT_TRUE(tmux.start(line, images, 80, 25)) << tmux.lastOutput();
    ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
    ASSERT_EQ(entries(tmp).size(), 1u);
    if (std::string(end) == "SIGTERM") {
      const std::string pid = tmux.format("#{pane_pid}");
      ASSERT_FALSE(pid.empty());
      ASSERT_EQ(runCommand("kill -TERM " + pid).status, 0);
      ASSERT_TRUE(tmux.waitUntil([&] { return entries(tmp).empty(); })) << tmux.capture();
    } else {
      tmux.kill();
      EXPECT_TRUE(tmux.waitUntil([&] { return entries(tmp).empty(); }));
    }
  }
  expectNothingLeft();
}

}  // namespace
