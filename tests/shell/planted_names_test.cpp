// Names another user planted where the image lies: in a directory others
// can write (sticky like /tmp, or writable by a group), a symbolic link to
// a file of the victim's, a FIFO or a file of the other user's under a work
// file's name or under BACKUP.BIN.  The victim's file is never written, no
// run hangs, the work files go into the private directory, and a planted
// BACKUP.BIN is refused by name before anything is written.  As root the
// other user is nobody (setpriv); as a user it is the user itself, which
// still tries the links and the FIFOs.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

namespace fs = std::filesystem;

enum class Plant { Link, Fifo, ForeignFile };
enum class Shared { Sticky, GroupWritable };

const char* const kWorkNames[] = {"original.bin", "MLString.BIN", "itemGP.BIN", "XGROUP.BIN", "bios.rom",
                                  "2MBIOS.BIN", "tempMod.bin", "tempMod2.bin", "tempbios.rom"};

// What is under a name: its type, owner and (for a link) where it points,
// (for a file) its bytes.
std::string what(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "none";
  std::string s = std::to_string(st.st_uid) + ":";
  if (S_ISLNK(st.st_mode)) return s + "link->" + fs::read_symlink(path).string();
  if (S_ISFIFO(st.st_mode)) return s + "fifo";
  if (S_ISREG(st.st_mode)) {
    const std::vector<uint8_t> b = readFileBytes(path);
    return s + "file:" + std::string(b.begin(), b.end());
  }
  return s + "other";
}

class PlantedNames : public ::testing::Test {
 public:
  void SetUp() override {
    NEED_TOOL(Tool::Unprivileged);
    ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
    for (const std::string& d : {shared, tmp}) ASSERT_TRUE(fs::create_directory(d));
    victim = base.file("victim.txt");
    ASSERT_TRUE(writeFileBytes(victim, {'m', 'i', 'n', 'e'}));
    ASSERT_TRUE(writeFileBytes(base.file("ROM.BIN"), std::vector<uint8_t>(0x400, 0x5A)));
    twoUsers = ::geteuid() == 0;
  }

  void share(Shared how) {
    if (how == Shared::Sticky) {
      ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
      return;
    }
    // Writable by the other user's group.
    if (twoUsers) {
      const passwd* nobody = ::getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      ASSERT_EQ(::chown(shared.c_str(), 0, nobody->pw_gid), 0);
    }
    ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
  }

  // The other user puts `plant` under name in the shared directory.
  void plantAs(Plant plant, const std::string& name) {
    const std::string at = shellQuote(shared + "/" + name);
    const std::string command = plant == Plant::Link   ? "ln -s " + shellQuote(victim) + " " + at
                                : plant == Plant::Fifo ? "mkfifo " + at
                                                       : "printf theirs > " + at + " && chmod 666 " + at;
    const CommandResult r = runCommand(unprivileged(command));
    ASSERT_EQ(r.status, 0) << command << ": " << r.output;
  }

  // The victim's run in the shared directory; a hang ends at the timeout
  // and fails the test.
  CommandResult run(const std::string& program, const std::string& arguments) const {
    return runCommand("cd " + shellQuote(shared) + " && TMPDIR=" + shellQuote(tmp) + " timeout 120 " +
                      shellQuote(builtProgram(program)) + " " + arguments + " </dev/null 2>&1");
  }

  struct Command {
    const char* program;
    std::string arguments;
  };
  std::vector<Command> commands() const {
    return {{"tarvex6", "SAMPLE.BIN -m Planted"},
            {"tarvex6-modules", "add SAMPLE.BIN " + shellQuote(base.file("ROM.BIN")) + " --load 4086:0 --name P.ROM"}};
  }

  TempDir base;
  const std::string shared = base.file("shared"), tmp = base.file("tmp");
  std::string victim;
  bool twoUsers = false;
};

// Every directory kind, planted kind and command, each on a fresh shared
// directory holding SAMPLE.BIN (its bytes handed to check).  A file of the
// other user needs two users.
void forEachCase(PlantedNames& t,
                 const std::function<void(Plant, const PlantedNames::Command&, const std::vector<uint8_t>&)>& check) {
  const std::pair<Plant, const char*> plants[] = {
      {Plant::Link, "link"}, {Plant::Fifo, "FIFO"}, {Plant::ForeignFile, "file of the other user"}};
  const std::pair<Shared, const char*> kinds[] = {{Shared::Sticky, "sticky"}, {Shared::GroupWritable, "group"}};
  for (const auto& [how, howName] : kinds) {
    for (const auto& [plant, plantName] : plants) {
      if (plant == Plant::ForeignFile && !t.twoUsers) continue;
      for (const PlantedNames::Command& c : t.commands()) {
        SCOPED_TRACE(std::string(howName) + ", " + plantName + ", " + c.program);
        fs::remove_all(t.shared);
        ASSERT_TRUE(fs::create_directory(t.shared));
        t.share(how);
        ASSERT_EQ(writeSampleImage(t.shared).status, 0);
        check(plant, c, readFileBytes(t.shared + "/SAMPLE.BIN"));
      }
    }
  }
}

// Under every work file's name: the save goes through, writing its work
// files into the private directory; every planted name stays as it was.
TEST_F(PlantedNames, WorkFileNamesInASharedDirectoryAreLeftAlone) {
  forEachCase(*this, [&](Plant plant, const Command& c, const std::vector<uint8_t>& image) {
    std::map<std::string, std::string> planted;
    for (const char* name : kWorkNames) {
      plantAs(plant, name);
      planted[name] = what(shared + "/" + name);
    }
    const CommandResult r = run(c.program, c.arguments);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(what(victim), std::to_string(::geteuid()) + ":file:mine");
    for (const auto& [name, was] : planted) EXPECT_EQ(what(shared + "/" + name), was) << name;
    EXPECT_NE(readFileBytes(shared + "/SAMPLE.BIN"), image);
    EXPECT_EQ(readFileBytes(shared + "/BACKUP.BIN"), image);
    struct stat st {};
    ASSERT_EQ(::lstat((shared + "/BACKUP.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(fs::is_empty(tmp));  // the private directory is gone
  });
}

// The editor that only opens the image and quits: its load's work files go
// into the private directory, every planted name stays as it was.
TEST_F(PlantedNames, TheEditorOpensAndQuitsLeavingPlantedNamesAlone) {
  NEED_TOOL(Tool::Tmux);
  forEachCase(*this, [&](Plant plant, const Command& c, const std::vector<uint8_t>& image) {
    if (std::string(c.program) != "tarvex6") return;
    std::map<std::string, std::string> planted;
    for (const char* name : kWorkNames) {
      plantAs(plant, name);
      planted[name] = what(shared + "/" + name);
    }
    TmuxSession tmux;
    ASSERT_TRUE(tmux.start("TMPDIR=" + shellQuote(tmp) + " " + shellQuote(builtProgram("tarvex6")) +
                               " SAMPLE.BIN; echo \"[exit=$?]\"; sleep 60",
                           shared));
    ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
    tmux.sendText("x");
    ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
    tmux.sendText("y");
    ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();
    EXPECT_EQ(what(victim), std::to_string(::geteuid()) + ":file:mine");
    for (const auto& [name, was] : planted) EXPECT_EQ(what(shared + "/" + name), was) << name;
    EXPECT_EQ(readFileBytes(shared + "/SAMPLE.BIN"), image);
    EXPECT_TRUE(fs::is_empty(tmp));
  });
}

// Under BACKUP.BIN: refused by name, nothing written at all.
TEST_F(PlantedNames, APlantedBackupIsRefusedBeforeAnythingIsWritten) {
  const std::string refusal[] = {"File BACKUP.BIN is a symbolic link: it is not followed or written",
                                 "File BACKUP.BIN is not a regular file: it is not opened or written",
                                 "File BACKUP.BIN belongs to another user: it is not written"};
  forEachCase(*this, [&](Plant plant, const Command& c, const std::vector<uint8_t>& image) {
    plantAs(plant, "BACKUP.BIN");
    const std::string planted = what(shared + "/BACKUP.BIN");
    const CommandResult r = run(c.program, c.arguments);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(refusal[int(plant)] + "; the image was not changed."), std::string::npos) << r.output;
    EXPECT_EQ(what(victim), std::to_string(::geteuid()) + ":file:mine");
    EXPECT_EQ(what(shared + "/BACKUP.BIN"), planted);
    EXPECT_EQ(readFileBytes(shared + "/SAMPLE.BIN"), image);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(shared)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BACKUP.BIN", "SAMPLE.BIN"}));
    EXPECT_TRUE(fs::is_empty(tmp));
  });
}

}  // namespace
