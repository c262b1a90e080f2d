// Saves as careful users try them: two runs in one directory at once, chains
// as stored images have them, small 128 KB system modules saved again and
// again, a target that is the image under another name, a disk that fills
// up during the save, a save killed part-way, images in directories the
// user may not rename in, and PE modules that are carried over.  Each case
// runs the program itself (batch "-m", or in tmux) on builder images and
// checks the saved images with lhasa.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "base/byte_view.h"
#include "image/load.h"
#include "image/opened_image.h"
#include "image/rebuild.h"
#include "image/validate.h"
#include "image_builder.h"
#include "pe_writer.h"
#include "save_check.h"
#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace fs = std::filesystem;
using namespace savecheck;

namespace {

// The system module of a saved image, unpacked by lhasa.
std::vector<uint8_t> systemModuleOf(const std::vector<uint8_t>& image, size_t chainStart, const std::string& dir) {
  const std::vector<ChainModule> chain = walkChain(image, chainStart).modules;
  std::vector<uint8_t> content;
  EXPECT_FALSE(chain.empty());
  if (!chain.empty()) {
    EXPECT_TRUE(lhasaUnpack(image, chain[0].offset, dir, content));
  }
  return content;
}

// Where the message and its length code lie in the system module.
constexpr size_t kMessageFrom = 0x1E0C0, kMessageTo = 0x1E111;

// Bytes of the system module outside the message that differ from `want`.
size_t foreignBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return want.size();
  size_t n = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if ((i < kMessageFrom || i >= kMessageTo) && got[i] != want[i]) ++n;
  return n;
}

std::vector<std::string> hiddenFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

TEST(SaveSafety, TwoImagesSavedAtOnceInOneDirectoryKeepTheirOwnSystemModules) {
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ImageSpec a = imageSpecForSize(0x40000), b = imageSpecForSize(0x40000);
  b.seed = 77;
  ImageFacts fa, fb;
  ASSERT_TRUE(writeImageFile(dir.file("A.BIN"), a, &fa)) << fa.error;
  ASSERT_TRUE(writeImageFile(dir.file("B.BIN"), b, &fb)) << fb.error;
  ASSERT_GT(foreignBytes(fa.systemModule, fb.systemModule), 0x1000u);
  const std::string program = shellQuote(builtProgram("tarvex6"));
  const std::string both = "cd " + shellQuote(dir.path()) + " && unset _LAST; (" + program +
                           " A.BIN -m 'Board A' >a.out 2>&1; echo $? >a.rc) & (" + program +
                           " B.BIN -m 'Board B' >b.out 2>&1; echo $? >b.rc) & wait";
  const struct {
    const char* image;
    const char* status;
    const ImageFacts* facts;
  } runs[] = {{"A.BIN", "a.rc", &fa}, {"B.BIN", "b.rc", &fb}};
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    runCommand(both);
    for (const auto& run : runs) {
      SCOPED_TRACE(run.image);
      const std::vector<uint8_t> status = readFileBytes(dir.file(run.status));
      const std::vector<uint8_t> said = readFileBytes(dir.file(std::string(run.status).substr(0, 1) + ".out"));
      ASSERT_EQ(std::string(status.begin(), status.end()), "0\n") << std::string(said.begin(), said.end());
      const std::vector<uint8_t> saved = readFileBytes(dir.file(run.image));
      ASSERT_EQ(foreignBytes(systemModuleOf(saved, run.facts->chainStart, scratch.path()), run.facts->systemModule),
                0u);
    }
  }
}

TEST(SaveSafety, PeModulesWithoutEndByteStayInTheChain) {
  NEED_TOOL(Tool::Lhasa);
  for (uint32_t size : {0x40000u, 0x80000u, 0x100000u}) {
    SCOPED_TRACE(size);
    TempDir dir, scratch;
    ImageSpec recipe = imageSpecForSize(size);
    recipe.peModulesWithoutEndByte = true;
    recipe.fixupInBootExtension = false;  // its kind-2 entries add again on every save
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
    expectEveryModuleKept(image, facts, scratch.path());
    // The load's walk and module search find every module behind them.
    const ChainFacts measured = measureModuleChain(ByteView(image), facts.sizeClass);
    EXPECT_EQ(measured.chainEnd, facts.chainEnd);
    EXPECT_EQ(findModule(measured, facts.modules.back().type).offset,
              facts.modules.back().offset);
    for (const char* message : {"First save", "Second save"}) {
      SCOPED_TRACE(message);
      const CommandResult r = batchSave(dir.path(), "IMG.BIN", message);
      ASSERT_EQ(r.status, 0) << r.output;
      expectEveryModuleKept(readFileBytes(dir.file("IMG.BIN")), facts, scratch.path());
    }
  }
}

// A module header the rebuild cannot read (its "-lh" damaged) in the middle
// of a chain measured to its end: the save must not erase the modules behind
// it.  The rebuild stops; and the program (whose load refuses such a chain
// before any edit) leaves the image as it was.
TEST(SaveSafety, RebuildWalkThatStopsShortLeavesTheImageAsItWas) {
  TempDir dir;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000), &facts)) << facts.error;
  std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
  const ModuleFacts* carried = nullptr;
  for (const ModuleFacts& m : facts.modules)
    if (m.name == "EXTBIOS.BIN") carried = &m;
  ASSERT_NE(carried, nullptr);
  image[carried->offset + 3] = 'x';  // "-xh5-"
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), image));

  // The chain as the builder laid it down: measured to its end.
  RebuildLayout layout = layoutOf(facts);
  const ModuleFacts& system = facts.modules[0];
  const std::vector<uint8_t> biosRom(image.begin() + system.offset, image.begin() + system.offset + system.length - 1);
  layout.newSystemModuleLength = uint32_t(biosRom.size());
  const ImageRebuild rebuilt = rebuildImage(image, biosRom, layout, {});
  EXPECT_FALSE(rebuilt.ok);
  EXPECT_FALSE(rebuilt.overflow);
  EXPECT_NE(rebuilt.error.find("can't be followed"), std::string::npos) << rebuilt.error;

  const CommandResult r = batchSave(dir.path(), "IMG.BIN", "Not written");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("IMG.BIN")), image));
}

TEST(SaveSafety, SmallSystemModuleOf128KBSavedThreeTimes) {
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ImageSpec recipe = imageSpecForSize(0x20000);
  recipe.smallSystemModule = true;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
  ASSERT_GT(facts.modules.size(), 1u);
  for (const char* message : {"First", "Second", "Third"}) {
    SCOPED_TRACE(message);
    const CommandResult r = batchSave(dir.path(), "IMG.BIN", message);
    ASSERT_EQ(r.status, 0) << r.output;
    expectEveryModuleKept(readFileBytes(dir.file("IMG.BIN")), facts, scratch.path());
  }
}

// Runs `command` in a child (its own process) and calls `atTempFile` with
// the child's pid as soon as a hidden file shows up in dir; returns whether
// one did before the child ended.
bool whenTempFileAppears(const std::string& command, const std::string& dir, const std::function<void(pid_t)>& atTempFile) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool seen = false;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    DIR* d = ::opendir(dir.c_str());
    while (const dirent* e = d ? ::readdir(d) : nullptr)
      if (e->d_name[0] == '.' && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) seen = true;
    if (d) ::closedir(d);
    if (seen) {
      atTempFile(child);
      ::waitpid(child, &status, 0);
      break;
    }
  }
  return seen;
}

TEST(SaveSafety, KilledSaveLeavesNoTemporaryFile) {
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x400000)));
  const std::string command = "cd " + shellQuote(dir.path()) + " && exec env -u _LAST " +
                              shellQuote(builtProgram("tarvex6")) + " IMG.BIN -m Killed >/dev/null 2>&1";
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int hits = 0;
    for (int attempt = 0; attempt < 40 && hits < 3; ++attempt) {
      if (whenTempFileAppears(command, dir.path(), [&](pid_t pid) { ::kill(pid, signal); })) ++hits;
      ASSERT_TRUE(hiddenFiles(dir.path()).empty()) << hiddenFiles(dir.path())[0];
    }
    EXPECT_GT(hits, 0) << "no save was caught while its temporary file existed";
  }
  // A save killed outright leaves its file; the next save of the image
  // removes it.
  bool left = false;
  for (int attempt = 0; attempt < 40 && !left; ++attempt) {
    whenTempFileAppears(command, dir.path(), [&](pid_t pid) { ::kill(pid, SIGKILL); });
    left = !hiddenFiles(dir.path()).empty();
  }
  ASSERT_TRUE(left) << "no save was killed while its temporary file existed";
  const CommandResult r = batchSave(dir.path(), "IMG.BIN", "After the kill");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(hiddenFiles(dir.path()).empty()) << hiddenFiles(dir.path())[0];
}

// Runs as the user nobody (root only): "setpriv ... " in front of the program.
std::string asNobody() { return "setpriv --reuid=nobody --regid=nogroup --clear-groups "; }
bool canSwitchToNobody() {
  return ::geteuid() == 0 && runCommand(asNobody() + "true").status == 0 &&
         runCommand(asNobody() + "test -x " + shellQuote(builtProgram("tarvex6"))).status == 0;
}

struct OwnedBy {
  uid_t uid;
  gid_t gid;
  ino_t inode;
};
OwnedBy ownerOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_uid, st.st_gid, st.st_ino};
}

// Message text in the saved image's system segment.
std::string savedMessage(const std::string& path, const ImageFacts& facts, const std::string& scratch) {
  const std::vector<uint8_t> module = systemModuleOf(readFileBytes(path), facts.chainStart, scratch);
  if (module.size() < kMessageTo) return "";
  return std::string(ByteView(module).cstr(kMessageFrom + 1, kMessageTo - kMessageFrom - 1));
}

TEST(SaveSafety, OwnerGroupAndLinksOfTheImageAreKept) {
  NEED_TOOL(Tool::Lhasa);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  TempDir dir, scratch;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x40000), &facts));
  ASSERT_EQ(::chown(dir.file("IMG.BIN").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::link(dir.file("IMG.BIN").c_str(), dir.file("LINK.BIN").c_str()), 0);
  const OwnedBy before = ownerOf(dir.file("IMG.BIN"));
  // root may give the new file its old owner and group.
  CommandResult r = batchSave(dir.path(), "IMG.BIN", "Saved by root");
  ASSERT_EQ(r.status, 0) << r.output;
  OwnedBy after = ownerOf(dir.file("IMG.BIN"));
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.gid, before.gid);
  // The link still names the same file, which holds the saved image.
  EXPECT_EQ(ownerOf(dir.file("LINK.BIN")).inode, after.inode);
  EXPECT_EQ(savedMessage(dir.file("LINK.BIN"), facts, scratch.path()), "Saved by root");

  // Another user with write permission only: the owner stays.  That user's
  // BACKUP.BIN is a new file of theirs (root's is refused: it is not written
  // into another user's file).
  if (!canSwitchToNobody()) GTEST_SKIP() << "cannot run as nobody";
  ASSERT_EQ(::unlink(dir.file("LINK.BIN").c_str()), 0);
  ASSERT_EQ(::unlink(dir.file("BACKUP.BIN").c_str()), 0);
  ASSERT_EQ(::chown(dir.file("IMG.BIN").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(dir.file("IMG.BIN").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  for (const auto& e : fs::directory_iterator(dir.path())) ::chmod(e.path().c_str(), 0666);
  r = batchSave(dir.path(), "IMG.BIN", "Saved by nobody", asNobody());
  ASSERT_EQ(r.status, 0) << r.output;
  after = ownerOf(dir.file("IMG.BIN"));
  EXPECT_EQ(after.uid, 0u);
  EXPECT_EQ(after.gid, 0u);
  EXPECT_EQ(savedMessage(dir.file("IMG.BIN"), facts, scratch.path()), "Saved by nobody");
}

// Where no file can be renamed over the image (a sticky directory and
// another user's image), the image is written in place once "BACKUP.BIN",
// a new file of the saving user's own, is safe.  Where not even that can be
// made (a read-only directory) the save is refused before any write.
TEST(SaveSafety, ImageWrittenInPlaceWhereItCannotBeReplaced) {
  NEED_TOOL(Tool::Lhasa);
  if (!canSwitchToNobody()) GTEST_SKIP() << "needs root and the user nobody";
  for (const char* mode : {"sticky", "read-only"}) {
    SCOPED_TRACE(mode);
    TempDir dir, scratch;
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x40000), &facts));
    // A first save by root leaves every work file; all of them writable for anyone.
    ASSERT_EQ(batchSave(dir.path(), "IMG.BIN", "First").status, 0);
    for (const auto& e : fs::directory_iterator(dir.path())) ::chmod(e.path().c_str(), 0666);
    const std::vector<uint8_t> first = readFileBytes(dir.file("IMG.BIN"));
    ASSERT_EQ(::unlink(dir.file("BACKUP.BIN").c_str()), 0);
    const bool sticky = std::string(mode) == "sticky";
    ASSERT_EQ(::chmod(dir.path().c_str(), sticky ? 01777 : 0555), 0);
    const CommandResult r = batchSave(dir.path(), "IMG.BIN", "In place", asNobody());
    if (!sticky) {
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(r.output.find("BACKUP.BIN"), std::string::npos) << r.output;
      EXPECT_TRUE(sameBytes(readFileBytes(dir.file("IMG.BIN")), first));
      EXPECT_FALSE(fs::exists(dir.file("BACKUP.BIN")));
      ::chmod(dir.path().c_str(), 0700);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ownerOf(dir.file("IMG.BIN")).uid, 0u);
    EXPECT_EQ(savedMessage(dir.file("IMG.BIN"), facts, scratch.path()), "In place");
    EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), first));
    EXPECT_TRUE(hiddenFiles(dir.path()).empty());
    ::chmod(dir.path().c_str(), 0700);
  }
}

TEST(SaveSafety, PeModuleWithoutRelocationsIsNotReportedAsAdded) {
  TempDir dir;
  ImageSpec recipe = imageSpecForSize(0x80000);
  PeFileSpec pe;
  pe.tag = "HTINIT.EXE";
  std::vector<uint8_t> bytes = writePeFile(pe).bytes;
  // Rename ".reloc" in the section table: no base relocations.
  const std::string name(".reloc\0", 7);
  auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  (*(at + 1)) = 'R';
  ASSERT_TRUE(writeFileBytes(dir.file("norelocs.exe"), bytes));
  recipe.peFiles[1] = dir.file("norelocs.exe");
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe));
  const CommandResult r = batchSave(dir.path(), "IMG.BIN", "Carried");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Warning: module HTINIT.EXE (407A) is carried over unchanged"), std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Adding HTINIT.EXE"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Adding FIXUP1.EXE"), std::string::npos) << r.output;
}

// A save that fails for lack of room (here: a file size limit) shows why,
// keeps the edits and the program; once there is room again, F2 saves them.
TEST(SaveSafety, FailedSaveKeepsTheEditsForAnotherTry) {
  NEED_TOOL(Tool::Tmux);
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000), &facts));
  const std::vector<uint8_t> before = readFileBytes(dir.file("IMG.BIN"));
  const std::string pidFile = scratch.file("pid");
  TmuxSession tmux;
  // The program replaces the inner shell, so the pid file names it.
  const std::string inner = "echo $$ >" + shellQuote(pidFile) + "; exec prlimit --fsize=300000: " +
                            shellQuote(builtProgram("tarvex6")) + " IMG.BIN -d";
  // Under LeakSanitizer: the colour pairs ncurses keeps (in tsearch nodes)
  // when F2 ends the program through exit() are not this test's matter.
  const std::string suppressions = scratch.file("lsan.supp");
  const std::string rules = "leak:libncursesw\nleak:tsearch\n";
  ASSERT_TRUE(writeFileBytes(suppressions, std::vector<uint8_t>(rules.begin(), rules.end())));
  ASSERT_TRUE(tmux.start("sh -c " + shellQuote(inner) + "; echo \"[exit=$?]\"; sleep 60", dir.path(), 80, 25,
                         {"LSAN_OPTIONS=suppressions=" + suppressions}));
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  tmux.sendKeys({"F7"});
  ASSERT_TRUE(tmux.waitForText("Update")) << tmux.capture();
  tmux.sendKeys(std::vector<std::string>(10, "BSpace"));
  tmux.sendText("12/24/2026");
  tmux.sendKeys({"Enter", "F2"});
  ASSERT_TRUE(tmux.waitForText("The edits are kept", 15000)) << tmux.capture();
  EXPECT_NE(tmux.capture().find("File IMG.BIN can't be written (File too large)"), std::string::npos)
      << tmux.capture();
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("IMG.BIN")), before));
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  const std::string pid = runCommand("cat " + shellQuote(pidFile)).output;
  ASSERT_EQ(runCommand("prlimit --fsize=unlimited: --pid " + pid).status, 0);
  tmux.sendKeys({"F2"});
  ASSERT_TRUE(tmux.waitForText("[exit=0]")) << tmux.capture();
  const std::vector<uint8_t> module = systemModuleOf(readFileBytes(dir.file("IMG.BIN")), facts.chainStart, scratch.path());
  ASSERT_GE(module.size(), 0x1EC7Bu);
  EXPECT_EQ(std::string(module.begin() + 0x1EC71, module.begin() + 0x1EC7B), "12/24/2026");
  EXPECT_TRUE(sameBytes(readFileBytes(dir.file("BACKUP.BIN")), before));
}


// What a load makes of an image: the setup modules it found and the tree it
// built, one line per row ("name|name|..." by column).
struct LoadedSetup {
  bool strings = false, items = false, groups = false;
  std::vector<std::string> tree;
};
LoadedSetup loadedSetup(const std::vector<uint8_t>& image) {
  LoadedSetup s;
  OpenedImage opened = openImage(HeldBytes(std::vector<uint8_t>(image)), "IMAGE.BIN");
  SetupModel& model = opened.model;
  const LoadOutcome& out = opened.outcome;
  EXPECT_EQ(out.refusal, LoadRefusal::None) << out.detail;
  s.strings = out.modules.strings.where.found;
  s.items = out.modules.items.where.found;
  s.groups = out.modules.groups.where.found;
  for (int row = 0; row < kTreeRows; ++row) {
    std::string line;
    for (int column = 0; column < kTreeColumns; ++column)
      if (const uint16_t e = model.grid.at(row, column).entry) line += model.entryNameText(e) + "|";
    if (!line.empty()) s.tree.push_back(line);
  }
  return s;
}

// A system module that packs below 64 KB, in the images that carry setup
// modules: padded to 0xFFFF bytes and its sum byte as the save writes it, the
// modules behind it lie at 64 KB from the chain start.  The load finds them
// there, in the image as built and after every save.
TEST(SaveSafety, SmallSystemModuleKeepsTheSetupModulesFoundSaveAfterSave) {
  NEED_TOOL(Tool::Lhasa);
  for (uint32_t size : {0x40000u, 0x80000u, 0x100000u}) {
    SCOPED_TRACE(size);
    TempDir dir, scratch;
    ImageSpec recipe = imageSpecForSize(size);
    recipe.smallSystemModule = true;
    recipe.fixupInBootExtension = false;  // its kind-2 entries add again on every save
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    ASSERT_LT(facts.modules[0].length + 1, layout::kMinSystemModuleLength);
    ImageSpec full = recipe;
    full.smallSystemModule = false;
    std::vector<uint8_t> fullImage;
    ASSERT_TRUE(buildImage(full, fullImage).ok);
    const LoadedSetup wanted = loadedSetup(fullImage);
    ASSERT_TRUE(wanted.strings && wanted.items && wanted.groups);
    ASSERT_GT(wanted.tree.size(), 1u);
    const LoadedSetup built = loadedSetup(readFileBytes(dir.file("IMG.BIN")));
    EXPECT_TRUE(built.strings && built.items && built.groups);
    EXPECT_EQ(built.tree, wanted.tree);
    for (const char* message : {"First save", "Second save"}) {
      SCOPED_TRACE(message);
      const CommandResult r = batchSave(dir.path(), "IMG.BIN", message);
      ASSERT_EQ(r.status, 0) << r.output;
      const std::vector<uint8_t> saved = readFileBytes(dir.file("IMG.BIN"));
      expectEveryModuleKept(saved, facts, scratch.path());
      const LoadedSetup again = loadedSetup(saved);
      EXPECT_TRUE(again.strings && again.items && again.groups);
      EXPECT_EQ(again.tree, wanted.tree);
    }
  }
}

}  // namespace

// A writer holds the image's lock across the whole save, also after the new
// file has taken the name: another writer (here flock(1), not ours) that
// opens the name then finds the new file locked and waits, until the first
// one lets its lock go.
TEST(SaveSafety, TheNewImageIsLockedUntilTheWriterLetsGo) {
  TempDir dir;
  const std::string path = dir.file("IMG.BIN");
  ASSERT_TRUE(writeFileBytes(path, std::vector<uint8_t>(4096, 0x11)));
  auto lockedByOthers = [&] { return runCommand("flock -n " + shellQuote(path) + " true").status != 0; };
  FileLock lock;
  long holder = 0;
  ASSERT_TRUE(lock.acquire(path, kLockWaitMs, &holder));
  EXPECT_TRUE(lockedByOthers());
  ReplaceOptions options;
  ASSERT_TRUE(replaceFile(path, std::vector<uint8_t>(4096, 0x22), options).ok);
  EXPECT_TRUE(lockedByOthers()) << "the file renamed into place is not locked";
  lock.release();
  EXPECT_FALSE(lockedByOthers());
  // The next writer of this process takes the lock at once.
  ASSERT_TRUE(lock.acquire(path, kLockWaitMs, &holder));
  lock.release();
}
