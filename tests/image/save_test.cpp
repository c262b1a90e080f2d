// The save pipeline in process, on images loaded through the headless
// console: save in place and under a new name (typed into the "Save as" box),
// the edited values, a second save in the same run, and failures of every
// file write, which must leave the image as it was.
#include "image/save.h"
#include "shell/save_flow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/signals.h"
#include "image/layout.h"
#include "image/load.h"
#include "shell/load_flow.h"
#include "image/validate.h"
#include "image_builder.h"
#include "save_check.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"
#include "../tui/widget_support.h"
#include "texts/reasons.h"

namespace fs = std::filesystem;
using namespace savecheck;

namespace {


class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    startHeadlessSession(console, savedCwd + "/", dir.path() + "/");
    saveWriteFails = nullptr;
  }
  void TearDown() override {
    saveWriteFails = nullptr;
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }

  // Writes IMG.BIN from recipe and loads it.
  void loadImageFrom(const ImageSpec& recipe) {
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    before = readFileBytes(dir.file("IMG.BIN"));
    session.imageFileName = dir.file("IMG.BIN");
    loadImage();
    ASSERT_EQ(session.selectedFileName, "IMG.BIN");
  }
  std::vector<uint8_t> image(const std::string& name = "IMG.BIN") const { return readFileBytes(dir.file(name)); }
  bool exists(const std::string& name) const { return fs::exists(dir.file(name)); }
  // Names in the directory that start with a dot: left-over temporary files.
  std::vector<std::string> hiddenFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    return names;
  }
  // The system module of a saved image, unpacked by lhasa.
  std::vector<uint8_t> systemModuleOf(const std::vector<uint8_t>& img) {
    const auto chain = walkChain(img, session.moduleChain.chainStart).modules;
    std::vector<uint8_t> content;
    EXPECT_FALSE(chain.empty());
    if (!chain.empty()) {
      EXPECT_TRUE(lhasaUnpack(img, chain[0].offset, scratch.path(), content));
    }
    return content;
  }

  std::string savedCwd = currentDir();
  TempDir dir, scratch;
  widgettest::CapturingConsole console;
  ImageFacts facts;
  std::vector<uint8_t> before;
};

constexpr const char* kIncompressibleMessage =
    "Qz7#kP0vX!m2@Lr9%Tb4^Wn6&Yc1*Hd8(Jf3)Gs5_Ua0+Ie2=Ok4~Pl6<Xm8>Zn1?Bo3|Cq5{Dr7}Et9";

std::string typed(const std::string& name) {
  return std::string(12, '\b') + name + keyseq::Enter;
}

TEST_F(SaveTest, SaveAsAnswers) {
  NEED_TOOL(Tool::Lhasa);
  struct Case {
    const char* name;
    std::string keys;
    bool saved;
    const char* written;  // file that must hold the new image
    bool backup;
  } cases[] = {
      {"Esc", keyseq::Esc, false, nullptr, false},
      {"empty answer", typed(""), false, nullptr, false},
      {"current name in other letters", typed("img.bin"), true, "IMG.BIN", true},
      {"new name", typed("NEW.BIN"), true, "NEW.BIN", false},
      {"typing replaces the offered name", "NEW.BIN" + std::string(keyseq::Enter), true, "NEW.BIN", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir fresh;
    session.workDirectory = fresh.path() + "/";
    ASSERT_TRUE(writeImageFile(fresh.file("IMG.BIN"), imageSpecForSize(0x80000), &facts));
    before = readFileBytes(fresh.file("IMG.BIN"));
    session.imageFileName = fresh.file("IMG.BIN");
    loadImage();
    session.messageText = "Saved as";
    session.modified = true;
    console.addKeys(c.keys);
    EXPECT_EQ(saveImageAs(14, 11), c.saved);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(session.modified, !c.saved);
    EXPECT_EQ(fs::exists(fresh.file("BACKUP.BIN")), c.backup);
    if (c.backup) {
      EXPECT_TRUE(sameBytes(readFileBytes(fresh.file("BACKUP.BIN")), before));
    }
    if (!c.written) {
      EXPECT_TRUE(sameBytes(readFileBytes(fresh.file("IMG.BIN")), before));
      EXPECT_FALSE(fs::exists(fresh.file("bios.rom")));
      continue;
    }
    EXPECT_EQ(session.selectedFileName, c.written);
    if (std::string(c.written) != "IMG.BIN") {
      EXPECT_TRUE(sameBytes(readFileBytes(fresh.file("IMG.BIN")), before));
    }
    const std::vector<uint8_t> saved = readFileBytes(fresh.file(c.written));
    ASSERT_EQ(saved.size(), before.size());
    const std::vector<uint8_t> system = systemModuleOf(saved);
    ASSERT_EQ(system.size(), 0x20000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&system[0x1E0C1])), "Saved as");
    EXPECT_EQ(system[0x1E0C0], 2 * 8 - 2);
  }
}

TEST_F(SaveTest, MessageAndDatePlaces) {
  NEED_TOOL(Tool::Lhasa);
  struct Case {
    std::string message;
    bool dateOption;
    uint8_t lengthCode;
  } cases[] = {{"", false, 0xFE}, {"", true, 0xFE}, {std::string(79, 'M'), true, uint8_t(2 * 79 - 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    loadImageFrom(imageSpecForSize(0x40000));
    const std::vector<uint8_t> loaded = facts.systemModule;
    session.messageText = c.message;
    session.dateOption = c.dateOption;
    session.updateString = "12/31/2026";
    ASSERT_TRUE(saveImage(""));
    const std::vector<uint8_t> system = systemModuleOf(image());
    ASSERT_EQ(system.size(), 0x20000u);
    EXPECT_EQ(system[0x1E0C0], c.lengthCode);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&system[0x1E0C1])), c.message);
    const std::string longDate(reinterpret_cast<const char*>(&system[0x1EC71]), 10);
    const std::string shortDate(reinterpret_cast<const char*>(&system[0x1FFF5]), 8);
    if (c.dateOption) {
      EXPECT_EQ(longDate, "12/31/2026");
      EXPECT_EQ(shortDate, "12/31/26");
    } else {
      EXPECT_TRUE(std::equal(system.begin() + 0x1EC71, system.begin() + 0x1EC7B, loaded.begin() + 0x1EC71));
      EXPECT_TRUE(std::equal(system.begin() + 0x1FFF5, system.begin() + 0x1FFFD, loaded.begin() + 0x1FFF5));
    }
  }
}

TEST_F(SaveTest, SetupStoreEditsReachTheImage) {
  NEED_TOOL(Tool::Lhasa);
  for (bool bbssFlag : {false, true}) {
    for (uint32_t size : {0x40000u, 0x80000u}) {
      SCOPED_TRACE(std::to_string(size) + (bbssFlag ? " flag" : ""));
      ImageSpec recipe = imageSpecForSize(size);
      recipe.bbssFlag = bbssFlag;
      loadImageFrom(recipe);
      ASSERT_TRUE(session.hasStringStore);
      ASSERT_FALSE(session.itemStoreShared);
      session.stringStore[1] ^= 0xFF;
      session.itemStore[2] ^= 0xFF;
      ASSERT_TRUE(saveImage(""));
      const std::vector<uint8_t> saved = image();
      const auto chain = walkChain(saved, session.moduleChain.chainStart).modules;
      ASSERT_EQ(chain.size(), facts.modules.size());
      for (uint16_t type : {layout::kTypeStrings, layout::kTypeItems}) {
        const ChainModule* m = findType(chain, type);
        ASSERT_NE(m, nullptr);
        const std::vector<uint8_t>& store = type == layout::kTypeStrings ? session.stringStore : session.itemStore;
        std::vector<uint8_t> content;
        ASSERT_TRUE(lhasaUnpack(saved, m->offset, scratch.path(), content));
        EXPECT_TRUE(sameBytes(content, std::vector<uint8_t>(store.begin(), store.begin() + long(content.size()))));
      }
    }
  }
}

TEST_F(SaveTest, ImageBehindASymbolicLinkIsUpdatedThere) {
  TempDir store;
  ASSERT_TRUE(writeImageFile(store.file("REAL.BIN"), imageSpecForSize(0x40000), &facts));
  before = readFileBytes(store.file("REAL.BIN"));
  fs::create_symlink(store.file("REAL.BIN"), dir.file("IMG.BIN"));
  session.imageFileName = dir.file("IMG.BIN");
  loadImage();
  session.messageText = "Through the link";
  ASSERT_TRUE(saveImage(""));
  EXPECT_TRUE(fs::is_symlink(dir.file("IMG.BIN")));
  EXPECT_FALSE(sameBytes(readFileBytes(store.file("REAL.BIN")), before));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), before));
}

// "Save as" a name that is the image itself under another name: a save in
// place, with "BACKUP.BIN" and the image's name kept.
TEST_F(SaveTest, SaveAsALinkToTheImageIsASaveInPlace) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    loadImageFrom(imageSpecForSize(0x40000));
    fs::remove(dir.file("BACKUP.BIN"));
    fs::remove(dir.file("LINK.BIN"));
    if (hard)
      fs::create_hard_link(dir.file("IMG.BIN"), dir.file("LINK.BIN"));
    else
      fs::create_symlink("IMG.BIN", dir.file("LINK.BIN"));
    session.messageText = hard ? "Through a hard link" : "Through a symbolic link";
    ASSERT_TRUE(saveImage("LINK.BIN"));
    EXPECT_EQ(session.selectedFileName, "IMG.BIN");
    EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), before));
    EXPECT_FALSE(sameBytes(image(), before));
    EXPECT_EQ(fs::is_symlink(dir.file("LINK.BIN")), !hard);
  }
}

// The identity of a file (device and inode) and its number of names.
struct Inode {
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
  bool operator==(const Inode& o) const { return device == o.device && inode == o.inode; }
};
Inode inodeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_nlink};
}

// Replaced by a rename, the image's old file becomes BACKUP.BIN itself: no
// copy, the bytes as loaded, one name each; a second save does the same
// with the first save's file.  Where the image is written in place (it has
// another name), BACKUP.BIN is a copy of its own and the image keeps its file.
TEST_F(SaveTest, TheBackupIsTheOldImageFileWhereTheImageIsRenamedAndACopyWhereWrittenInPlace) {
  loadImageFrom(imageSpecForSize(0x80000));
  writeFileBytes(dir.file("BACKUP.BIN"), {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
  const Inode loaded = inodeOf(dir.file("IMG.BIN"));
  session.messageText = "Renamed in";
  ASSERT_TRUE(saveImage(""));
  const Inode backup = inodeOf(dir.file("BACKUP.BIN")), saved = inodeOf(dir.file("IMG.BIN"));
  EXPECT_EQ(backup, loaded);
  EXPECT_FALSE(saved == loaded);
  EXPECT_EQ(backup.links, 1u);
  EXPECT_EQ(saved.links, 1u);
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), before));
  EXPECT_TRUE(hiddenFiles().empty());
  // The stamp the next save compares with is the new file's, untouched since.
  EXPECT_EQ(session.imageStamp.inode, uint64_t(saved.inode));
  EXPECT_TRUE(sameOnDisk(session.imageStamp, dir.file("IMG.BIN")));
  const std::vector<uint8_t> first = image();
  session.messageText = "Renamed in again";
  ASSERT_TRUE(saveImage(""));
  EXPECT_EQ(inodeOf(dir.file("BACKUP.BIN")), saved);
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), first));

  const std::vector<uint8_t> second = image();
  fs::create_hard_link(dir.file("IMG.BIN"), dir.file("OTHER.BIN"));
  const Inode linked = inodeOf(dir.file("IMG.BIN"));
  session.messageText = "Written in place";
  ASSERT_TRUE(saveImage(""));
  EXPECT_EQ(inodeOf(dir.file("IMG.BIN")), linked);
  EXPECT_FALSE(inodeOf(dir.file("BACKUP.BIN")) == linked);
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), second));
  EXPECT_TRUE(sameBytes(image("OTHER.BIN"), image()));
  EXPECT_FALSE(sameBytes(image(), second));
  EXPECT_TRUE(hiddenFiles().empty());
}

// A run ended between linking BACKUP.BIN to the image and the rename leaves
// BACKUP.BIN the image's own file.  The next save sees it: that name is no
// hard link of the user's to keep, so the image is still renamed (not
// written in place, which would write through BACKUP.BIN), and where the
// image does have another name the backup becomes a copy first.
TEST_F(SaveTest, ABackupThatIsTheImageItselfIsNeverWrittenThrough) {
  for (const bool otherName : {false, true}) {
    SCOPED_TRACE(otherName ? "the image has another name" : "BACKUP.BIN is its only other name");
    loadImageFrom(imageSpecForSize(0x40000));
    fs::remove(dir.file("BACKUP.BIN"));
    fs::remove(dir.file("OTHER.BIN"));
    fs::create_hard_link(dir.file("IMG.BIN"), dir.file("BACKUP.BIN"));
    if (otherName) fs::create_hard_link(dir.file("IMG.BIN"), dir.file("OTHER.BIN"));
    const Inode loaded = inodeOf(dir.file("IMG.BIN"));
    session.messageText = otherName ? "In place" : "Renamed in";
    ASSERT_TRUE(saveImage(""));
    EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), before));
    EXPECT_FALSE(sameBytes(image(), before));
    EXPECT_FALSE(inodeOf(dir.file("BACKUP.BIN")) == inodeOf(dir.file("IMG.BIN")));
    EXPECT_EQ(inodeOf(dir.file("IMG.BIN")) == loaded, otherName);
    EXPECT_TRUE(hiddenFiles().empty());
  }
}

// --backup=numbered: each earlier BACKUP.BIN is kept as BACKUP.BIN.~N~ (N
// one more than the highest there), by a rename: a planted name among them
// is passed over and left as it is.  The default keeps one BACKUP.BIN.
TEST_F(SaveTest, NumberedBackupsKeepEachEarlierBackup) {
  loadImageFrom(imageSpecForSize(0x40000));
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  writeFileBytes(dir.file("BACKUP.BIN"), earlier);
  session.backups = BackupControl::Numbered;
  session.messageText = "First";
  ASSERT_TRUE(saveImage(""));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN.~1~")), earlier));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), before));
  const std::vector<uint8_t> first = image();
  fs::create_symlink("IMG.BIN", dir.file("BACKUP.BIN.~2~"));
  session.messageText = "Second";
  ASSERT_TRUE(saveImage(""));
  EXPECT_TRUE(fs::is_symlink(dir.file("BACKUP.BIN.~2~")));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN.~3~")), before));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), first));
  // Written in place (another name), the copy is numbered the same way.
  fs::create_hard_link(dir.file("IMG.BIN"), dir.file("OTHER.BIN"));
  const std::vector<uint8_t> second = image();
  session.messageText = "Third";
  ASSERT_TRUE(saveImage(""));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN.~4~")), first));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), second));
  session.backups = BackupControl::Simple;
  session.messageText = "Fourth";
  ASSERT_TRUE(saveImage(""));
  EXPECT_FALSE(exists("BACKUP.BIN.~5~"));
  EXPECT_TRUE(hiddenFiles().empty());
}

TEST_F(SaveTest, EveryFailingWriteLeavesTheImageAsItWas) {
  ImageSpec recipe = imageSpecForSize(0x80000);
  const char* files[] = {"BACKUP.BIN", "original.bin", "bios.rom", "2MBIOS.BIN", "tempMod.bin", "tempMod2.bin", "IMG.BIN"};
  for (const char* failing : files) {
    for (const std::string target : {"", "NEW.BIN"}) {
      SCOPED_TRACE(std::string(failing) + " target " + target);
      if (target == "NEW.BIN" && std::string(failing) == "BACKUP.BIN") continue;  // not written then
      loadImageFrom(recipe);
      fs::remove(dir.file("NEW.BIN"));
      session.messageText = "Not saved";
      const std::string name = target == "NEW.BIN" && std::string(failing) == "IMG.BIN" ? "NEW.BIN" : failing;
      saveWriteFails = [&](const std::string& f) { return f == name; };
      const SaveResult r = runSavePipeline(target);
      saveWriteFails = nullptr;
      EXPECT_FALSE(r.ok);
      EXPECT_FALSE(r.overflow);
      EXPECT_NE(r.error.find(name), std::string::npos) << r.error;
      EXPECT_TRUE(sameBytes(image(), before));
      EXPECT_FALSE(exists("NEW.BIN"));
      EXPECT_EQ(session.selectedFileName, "IMG.BIN");
      EXPECT_TRUE(hiddenFiles().empty());
    }
  }
}

TEST_F(SaveTest, FileSizeLimitDuringSaveAsLeavesNoTarget) {
  loadImageFrom(imageSpecForSize(0x80000));
  // The child may write files up to 256 KB: the work files fit, the 512 KB
  // image does not.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ignoreFileSizeSignal();  // as every command does at its start
    rlimit limit{256 * 1024, 256 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const SaveResult r = runSavePipeline("NEW.BIN");
    ::_exit(r.ok ? 0 : r.error.find("NEW.BIN") != std::string::npos ? 1 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(exists("NEW.BIN"));
  EXPECT_TRUE(sameBytes(image(), before));
  EXPECT_TRUE(exists("bios.rom"));
  EXPECT_TRUE(hiddenFiles().empty());
}

TEST_F(SaveTest, OverflowWritesNothingToTheImage) {
  loadImageFrom(tightSpec());
  session.messageText = kIncompressibleMessage;
  const SaveResult r = runSavePipeline("");
  EXPECT_TRUE(r.overflow);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(sameBytes(image(), before));
  EXPECT_FALSE(exists("BACKUP.BIN"));  // refused before anything was written
  // With the box: the message waits for a key; the interactive run goes on, so
  // its later quit is a normal end.
  console.addKeys(keyseq::Enter);
  EXPECT_FALSE(saveImage("NEW.BIN"));
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(session.exitStatus, 0);
  EXPECT_FALSE(exists("NEW.BIN"));
  EXPECT_EQ(session.selectedFileName, "IMG.BIN");
  EXPECT_TRUE(sameBytes(image(), before));
}

// Another program wrote the image after the load: the save asks first, and
// writes over it only on Y (its bytes then go to "BACKUP.BIN"); a batch run
// refuses.  A file only touched is not changed.
TEST_F(SaveTest, ImageChangedOnDiskIsWrittenOverOnlyWhenTheUserSaysSo) {
  loadImageFrom(imageSpecForSize(0x80000));
  session.messageText = "Edited here";
  session.modified = true;
  std::vector<uint8_t> other = before;
  other[facts.bootBlockOffset - 1] ^= 0x5A;  // a byte no save writes
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), other));
  const std::string question = "IMG.BIN was changed on disk since it was loaded. Overwrite it? (Y/N)";

  const SaveResult batch = runSavePipeline("");
  EXPECT_TRUE(batch.changedOnDisk);
  EXPECT_EQ(batch.error, "IMG.BIN was changed on disk since it was loaded; the image was not changed.");
  console.addKeys("n");
  EXPECT_FALSE(saveImage(""));
  EXPECT_TRUE(console.sawText(question));
  EXPECT_TRUE(sameBytes(image(), other));
  EXPECT_FALSE(exists("BACKUP.BIN"));
  EXPECT_TRUE(session.modified);

  console.addKeys("y");
  EXPECT_TRUE(saveImage(""));
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), other));
  EXPECT_EQ(ByteView(image()).cstr(size_t(facts.chainStart) + 0, 0), "");  // the image is readable
  EXPECT_FALSE(session.modified);

  // What this save wrote is what the next one compares with; a touch is no change.
  const std::vector<uint8_t> saved = image();
  fs::last_write_time(dir.file("IMG.BIN"), fs::last_write_time(dir.file("IMG.BIN")) + std::chrono::seconds(5));
  session.messageText = "Edited again";
  EXPECT_TRUE(saveImage(""));
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), saved));
}

// Another program puts its version in place of the image after the save
// looked at the disk and before the new image takes the name ("cp other X;
// mv X IMG.BIN" in that moment): its version stays, the batch save refuses,
// the editor asks and writes over it only on Y.
TEST_F(SaveTest, AChangeJustBeforeTheReplaceIsNotLost) {
  loadImageFrom(imageSpecForSize(0x80000));
  session.messageText = "Edited here";
  session.modified = true;
  std::vector<uint8_t> other = before;
  other[facts.bootBlockOffset - 1] ^= 0x5A;
  // Called right before the image is replaced, after every check.
  bool changeMade = false;
  auto changeOnce = [&](const std::string& name) {
    if (name == "IMG.BIN" && !changeMade) {
      changeMade = true;
      EXPECT_TRUE(writeFileBytes(dir.file("X"), other));
      EXPECT_EQ(::rename(dir.file("X").c_str(), dir.file("IMG.BIN").c_str()), 0);
    }
    return false;
  };
  saveWriteFails = changeOnce;
  const SaveResult batch = runSavePipeline("");
  EXPECT_TRUE(batch.changedOnDisk);
  EXPECT_EQ(batch.error, "IMG.BIN was changed on disk since it was loaded; the image was not changed.");
  EXPECT_TRUE(sameBytes(image(), other));
  EXPECT_TRUE(hiddenFiles().empty());
  EXPECT_TRUE(session.modified);

  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), before));
  changeMade = false;
  console.addKeys("y");
  EXPECT_TRUE(saveImage(""));
  saveWriteFails = nullptr;
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(console.sawText("IMG.BIN was changed on disk since it was loaded. Overwrite it? (Y/N)"));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), other));
  EXPECT_FALSE(sameBytes(image(), other));
  EXPECT_FALSE(session.modified);
}

// Another program wrote into the image file in place (no rename), so a
// mapping of the file would show its bytes: on Y the editor's save still
// rebuilds from the image as loaded, and BACKUP.BIN holds the other version.
TEST_F(SaveTest, ImageWrittenIntoInPlaceIsRebuiltFromTheImageAsLoaded) {
  loadImageFrom(imageSpecForSize(0x80000));
  session.messageText = "Edited here";
  session.modified = true;
  std::vector<uint8_t> other = before;
  const size_t untouched = facts.bootBlockOffset - 1;  // a byte no save writes
  other[untouched] ^= 0x5A;
  const int fd = ::open(dir.file("IMG.BIN").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), ssize_t(other.size()));
  ::close(fd);
  EXPECT_TRUE(runSavePipeline("").changedOnDisk);
  EXPECT_FALSE(exists("BACKUP.BIN"));
  console.addKeys("y");
  EXPECT_TRUE(saveImage(""));
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), other));
  const std::vector<uint8_t> saved = image();
  ASSERT_EQ(saved.size(), before.size());
  EXPECT_EQ(saved[untouched], before[untouched]);
}

// The save looks at what the file system says before it reads a byte: a
// write of the same size with the old modification time put back (as a
// flash tool that keeps times does), in place or through a new file, is
// still seen, by the change time or the inode.
TEST_F(SaveTest, ImageWrittenOverWithItsOldTimeIsStillChangedOnDisk) {
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "renamed over");
    loadImageFrom(imageSpecForSize(0x80000));
    const std::string path = dir.file("IMG.BIN");
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    std::vector<uint8_t> other = before;
    other[facts.bootBlockOffset - 1] ^= 0x5A;  // a byte no save writes
    const std::string written = inPlace ? path : dir.file("IMG.NEW");
    const int fd = ::open(written.c_str(), inPlace ? O_WRONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), ssize_t(other.size()));
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    if (!inPlace) {
      ASSERT_EQ(::rename(written.c_str(), path.c_str()), 0);
    }
    session.messageText = "Edited here";
    session.modified = true;
    const SaveResult r = runSavePipeline("");
    EXPECT_TRUE(r.changedOnDisk) << r.error;
    EXPECT_TRUE(sameBytes(image(), other));
  }
}

// The save waits for another writer of the image and then refuses, naming it.
TEST_F(SaveTest, ImageLockedByAnotherWriterIsNotSaved) {
  loadImageFrom(imageSpecForSize(0x80000));
  session.messageText = "Edited here";
  const int fd = ::open(dir.file("IMG.BIN").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  console.addKeys(keyseq::Enter);
  EXPECT_FALSE(saveImage(""));
  ::close(fd);
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(console.sawText("IMG.BIN is being changed by another tarvex6 (pid " + std::to_string(::getpid()) + ")"));
  EXPECT_TRUE(sameBytes(image(), before));
  EXPECT_FALSE(exists("BACKUP.BIN"));
  EXPECT_TRUE(saveImage(""));
}

TEST_F(SaveTest, SecondAndThirdSaveOfTheSameRun) {
  loadImageFrom(imageSpecForSize(0x100000));
  session.messageText = "A much longer sign-on message than the builder's own text was";
  ASSERT_TRUE(saveImage("NEW.BIN"));
  ASSERT_TRUE(saveImage(""));  // now NEW.BIN, the system module with the name it had
  const std::vector<uint8_t> second = image("NEW.BIN");
  const ChainFacts f = measureModuleChain(ByteView(second), session.sizeClass);
  EXPECT_EQ(f.status, ChainStatus::Measured);
  EXPECT_EQ(session.moduleChain.systemModuleLength, f.systemModuleLength);
  EXPECT_EQ(session.moduleChain.chainEnd, f.chainEnd);
  const auto chain = walkChain(second, session.moduleChain.chainStart).modules;
  ASSERT_EQ(chain.size(), facts.modules.size());
  EXPECT_EQ(chain[0].name, facts.modules[0].name);
  ASSERT_TRUE(saveImage(""));
  EXPECT_TRUE(sameBytes(image("NEW.BIN"), second));
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), second));
  EXPECT_TRUE(sameBytes(image(), before));
}

}  // namespace

namespace {

// A save must never write over a file it uses as a work file: the image
// would be overwritten while it is still being read.
TEST_F(SaveTest, TargetNamingAWorkFileIsRefusedBeforeAnythingIsWritten) {
  loadImageFrom(imageSpecForSize(0x80000));
  for (const char* name : {"bios.rom", "BACKUP.BIN", "2MBIOS.BIN", "original.bin"}) {
    const bool existed = exists(name);
    const std::vector<uint8_t> old = existed ? image(name) : std::vector<uint8_t>{};
    const SaveResult r = runSavePipeline(name);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(saveRefusalText(r.refusal), std::string("!! Image name is used for a work file !!")) << name;
    EXPECT_EQ(exists(name), existed) << name;
    if (existed) { EXPECT_TRUE(sameBytes(image(name), old)) << name; }
  }
  EXPECT_TRUE(sameBytes(image(), before));
  EXPECT_EQ(session.selectedFileName, "IMG.BIN");

  // With the box: the refusal is shown and the run goes on.
  console.addKeys(keyseq::Enter);
  EXPECT_FALSE(saveImage("./bios.rom"));
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(session.exitStatus, 0);
  EXPECT_TRUE(sameBytes(image(), before));
}

}  // namespace
