// The file API: "original.bin", module archives through "tempbios.rom",
// the messages and exit status of the fatal paths.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "lzh/lzh.h"
#include "lzh_commands.h"
#include "lzh_corpus.h"
#include "lzh_test_util.h"
#include "test_support.h"

namespace {

using lzhtest::ScopedCwd;

// The tests drive the file-level build and extract calls, each test in its own temporary directory
// made current. That matters because the calls use bare names there: the builder writes
// "tempbios.rom" and renames it to the archive, and the extractor writes "original.bin". The
// archive's name and load address come from the global archiveTarget, so a test that changes it
// first takes an ArchiveTargetGuard. The checked builder hands back a status and a message, while
// the plain one prints that message on standard error and returns. A damaged header or an
// unreadable module ends the process instead, which the death test observes.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Restores the archive target that the tests change.
struct ArchiveTargetGuard {
  // Copied when the guard is constructed, so the guard has to be declared before the test's first
  // assignment to archiveTarget.
  ArchiveTarget saved = archiveTarget;
  // Runs as well when a failed ASSERT_ returns from the test early, so one test's archive name
  // does not leak into the next.
  ~ArchiveTargetGuard() { archiveTarget = saved; }
};

// The order of the locals counts: they are destroyed in reverse, so the guard and the ScopedCwd
// are gone before the TempDir they were set up in.
TEST(LzhFile, BuildThenExtractInTheCurrentDirectory) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  ASSERT_TRUE(cwd.ok());
  ArchiveTargetGuard guard;
  const std::vector<uint8_t> data = lzhcorpus::biosLike(70000, 21);
  ASSERT_TRUE(writeFileBytes("original.bin", data));
  ASSERT_TRUE(writeFileBytes("bios.rom", {1, 2, 3}));  // replaced as a whole

  archiveTarget.archiveFileName = "bios.rom";
  archiveTarget.loadAddressText = "5000:0";
  // With a null module name the header takes the source's file name, as the check of h.name below
  // shows.
  buildModuleArchive("original.bin", 0, nullptr);
  // A finished build leaves no temporary file, because the last step renames it to the archive
  // name.
  EXPECT_FALSE(exists("tempbios.rom"));
  const std::vector<uint8_t> archive = readFileBytes("bios.rom");
  LzhModuleHeader h;
  ASSERT_TRUE(readModuleHeader(archive, h, true, nullptr));
  EXPECT_EQ(h.name, "original.bin");
  EXPECT_EQ(h.loadSegment, 0x5000);
  // The archive is exactly header, compressed data and one more byte, the zero that marks the end
  // of the modules.
  EXPECT_EQ(archive.size(), h.dataOffset + h.packedSize + 1);
  // The memory API gives the same bytes.
  PackOptions options;
  // The memory call takes its name from the options; it has to equal the one the file call stored,
  // or the headers would differ.
  options.name = "original.bin";
  std::vector<uint8_t> fromMemory;
  ASSERT_TRUE(packModule(data, options, fromMemory, nullptr));
  EXPECT_TRUE(fromMemory == archive);

  // With the source gone, the file compared below can only have come from the extraction.
  std::remove("original.bin");
  extractModule("bios.rom");
  EXPECT_TRUE(readFileBytes("original.bin") == data);
}

TEST(LzhFile, FlagsNameAndLoadAddress) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  ArchiveTargetGuard guard;
  ASSERT_TRUE(writeFileBytes("items.bin", std::vector<uint8_t>(3000, 7)));
  archiveTarget.archiveFileName = "item.rom";
  archiveTarget.loadAddressText = "40B5:0000";
  testing::internal::CaptureStdout();
  buildModuleArchive("items.bin", ArchiveTarget::StoreOnly | ArchiveTarget::Verbose, "itemGP.BIN");
  // Stored data is as long as its source, 3000 bytes of 3000, hence exactly 100.0%. The line shows
  // the module name that was passed, not the source file's name.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Adding itemGP.BIN  100.0%\n");
  LzhModuleHeader h;
  ASSERT_TRUE(readModuleHeader(readFileBytes("item.rom"), h, true, nullptr));
  // The length is given because the method field is compared as exactly five characters, without
  // relying on a terminating zero.
  EXPECT_EQ(std::string(h.method, 5), "-lh0-");
  EXPECT_EQ(h.name, "itemGP.BIN");
  EXPECT_EQ(h.loadSegment, 0x40B5);
  // Any flag bit but StoreOnly means verbose; the setting keeps its value.
  testing::internal::CaptureStdout();
  // 0x80 does not contain StoreOnly, so this build compresses and the method read back is -lh5-.
  buildModuleArchive("items.bin", 0x80, nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the start, so this is a prefix test; the ratio after
  // the name depends on the compressor and is left open.
  EXPECT_EQ(out.rfind("Adding items.bin ", 0), 0u) << out;
  ASSERT_TRUE(readModuleHeader(readFileBytes("item.rom"), h, true, nullptr));
  EXPECT_EQ(std::string(h.method, 5), "-lh5-");
  EXPECT_EQ(h.loadSegment, 0x40B5);
}

TEST(LzhFile, MissingSourceLeavesTheOldArchive) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  ArchiveTargetGuard guard;
  archiveTarget.archiveFileName = "bios.rom";
  ASSERT_TRUE(writeFileBytes("bios.rom", {9, 8, 7}));
  std::string error;
  // The old archive can survive only if the missing source is noticed before anything is renamed
  // over it.
  EXPECT_EQ(buildModuleArchiveChecked("nosuch.bin", 0, nullptr, &error), BuildStatus::SourceMissing);
  EXPECT_EQ(error, "nosuch.bin: No such file or directory");
  EXPECT_EQ(readFileBytes("bios.rom"), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_FALSE(exists("tempbios.rom"));

  // The plain form prints the same text plus a newline. It returns rather than exits here, since
  // the test goes on after it.
  testing::internal::CaptureStderr();
  buildModuleArchive("nosuch.bin", 0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "nosuch.bin: No such file or directory\n");
  EXPECT_FALSE(exists("tempbios.rom"));
}

TEST(LzhFile, RefusalsTouchNoFile) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  ArchiveTargetGuard guard;
  ASSERT_TRUE(writeFileBytes("src.bin", {1, 2, 3}));
  std::string error;
  // The header's size byte is 25 plus the name length. A name of 230 gives 255, the largest byte
  // value, and 231 would need 256.
  const std::string longName(231, 'n');
  EXPECT_EQ(buildModuleArchiveChecked("src.bin", 0, longName.c_str(), &error), BuildStatus::Failed);
  EXPECT_NE(error.find("230"), std::string::npos);
  // Ten characters, one more than the limit the message names. A null module name is passed now,
  // so the long name cannot be what fails.
  archiveTarget.loadAddressText = "5000:00000";
  EXPECT_EQ(buildModuleArchiveChecked("src.bin", 0, nullptr, &error), BuildStatus::Failed);
  EXPECT_NE(error.find("9 characters"), std::string::npos);
  // Both refusals have to come before the temporary file is opened, otherwise an empty one would
  // be left here.
  EXPECT_FALSE(exists("tempbios.rom"));
  EXPECT_FALSE(exists("bios.rom"));
}

TEST(LzhFile, TheTemporaryFileIsNeitherSourceNorArchive) {
  // Opening "tempbios.rom" for writing would empty such a source, and the
  // final rename would delete such an archive: both are refused untouched.
  TempDir dir;
  ScopedCwd cwd(dir.path());
  ArchiveTargetGuard guard;
  const std::vector<uint8_t> keep = {1, 2, 3, 4};
  ASSERT_TRUE(writeFileBytes("src.bin", keep));
  ASSERT_TRUE(writeFileBytes("tempbios.rom", keep));
  // The link's target is relative and resolves next to the link. Comparing the spelled names would
  // miss this alias; the files themselves have to be compared.
  std::filesystem::create_symlink("tempbios.rom", "alias.bin");
  struct Case {
    const char* source;
    const char* archive;
  };
  // The first three sources reach the temporary file directly, through "./" and through the link.
  // The last two make it the archive. "nodir" does not exist, so that path has to be reduced as
  // text before it is seen to be the same name.
  for (const Case c : {Case{"tempbios.rom", "bios.rom"}, Case{"./tempbios.rom", "bios.rom"},
                       Case{"alias.bin", "bios.rom"}, Case{"src.bin", "tempbios.rom"},
                       Case{"src.bin", "nodir/../tempbios.rom"}}) {
    archiveTarget.archiveFileName = c.archive;
    std::string error;
    EXPECT_EQ(buildModuleArchiveChecked(c.source, 0, "m", &error), BuildStatus::Failed) << c.source << " " << c.archive;
    EXPECT_NE(error.find("tempbios.rom"), std::string::npos) << error;
    // The status alone would not show a source that was opened for writing and emptied before the
    // refusal, so the bytes are compared too.
    EXPECT_EQ(readFileBytes("tempbios.rom"), keep) << c.source << " " << c.archive;
    EXPECT_FALSE(exists("bios.rom"));
  }
  // Without the file there is nothing on disk to compare identities with, so this case depends on
  // the name.
  std::remove("tempbios.rom");  // the name alone is refused too, with no such file yet
  archiveTarget.archiveFileName = "tempbios.rom";
  std::string error;
  EXPECT_EQ(buildModuleArchiveChecked("src.bin", 0, "m", &error), BuildStatus::Failed);
  archiveTarget.archiveFileName = "bios.rom";
  // Same source and module name as the refused call; only the archive name differs, which pins the
  // refusal to that name.
  EXPECT_EQ(buildModuleArchiveChecked("src.bin", 0, "m", &error), BuildStatus::Ok) << error;
  EXPECT_EQ(unpackModule(readFileBytes("bios.rom")).data, keep);
}

TEST(LzhFile, UnknownMethodLeavesAnEmptyOutput) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  std::vector<uint8_t> module = lzhtest::moduleOf({1, 2, 3}, 3, '6');
  ASSERT_TRUE(writeFileBytes("m.lzh", module));
  // The old content makes the check below meaningful: an extraction that never opened the output
  // would leave two bytes.
  ASSERT_TRUE(writeFileBytes("original.bin", {5, 5}));
  testing::internal::CaptureStderr();
  extractModule("m.lzh");
  // The number is the character code of the method digit: '6' is 54. The call returns after
  // printing, unlike the header errors in the death test.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown method: 54\n");
  EXPECT_TRUE(exists("original.bin"));
  EXPECT_TRUE(readFileBytes("original.bin").empty());
}

TEST(LzhFile, FailedRenameLeavesTheResultInTheTemporaryFile) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  ArchiveTargetGuard guard;
  // The temporary file goes into the current directory, so writing it succeeds and only the rename
  // into the missing directory can fail.
  archiveTarget.archiveFileName = "no-such-dir/bios.rom";
  ASSERT_TRUE(writeFileBytes("original.bin", {1, 2, 3, 4}));
  std::string error;
  EXPECT_EQ(buildModuleArchiveChecked("original.bin", 0, nullptr, &error), BuildStatus::RenameFailed);
  EXPECT_EQ(error, "Can't rename");
  // The temporary file has to be a complete archive, so that a failed rename does not lose the
  // work.
  const UnpackResult r = unpackModule(readFileBytes("tempbios.rom"));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data, (std::vector<uint8_t>{1, 2, 3, 4}));

  testing::internal::CaptureStderr();
  // The "tempbios.rom" left by the first build does not block a second one; it gets as far as the
  // same rename.
  buildModuleArchive("original.bin", 0, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't rename\n");
}

// A rename that fails leaves the old archive as it was.  The rename is made
// to fail by a work directory on another file system than the archive
// (EXDEV), which the old archive's removal does not notice.
TEST(LzhFile, FailedRenameKeepsTheOldArchive) {
  TempDir target;
  std::string pattern = "/dev/shm/tarvex6-test.XXXXXX";
  struct stat shm {}, tmp {};
  // The rename crosses a file system border only if /dev/shm and the archive's directory report
  // different devices, so without that the test is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(target.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev)
    GTEST_SKIP() << "no second file system for the work directory";
  // mkdtemp replaces the XXXXXX in place, so from here on pattern holds the real directory name.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  // Declared after mkdtemp to receive the finished name, and before the ScopedCwd so that it is
  // destroyed after it. The error_code overload keeps a failed removal from throwing out of the
  // destructor.
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } removeWork{pattern};
  ScopedCwd cwd(pattern);
  ASSERT_TRUE(cwd.ok());
  ArchiveTargetGuard guard;
  // The archive lies in target while "tempbios.rom" is written in the work directory, so the two
  // names are on different devices.
  archiveTarget.archiveFileName = target.file("bios.rom");
  const std::vector<uint8_t> old = {'o', 'l', 'd', 0, 1, 2};
  ASSERT_TRUE(writeFileBytes(archiveTarget.archiveFileName, old));
  ASSERT_TRUE(writeFileBytes("original.bin", {1, 2, 3, 4}));
  std::string error;
  EXPECT_EQ(buildModuleArchiveChecked("original.bin", 0, nullptr, &error), BuildStatus::RenameFailed);
  EXPECT_EQ(error, "Can't rename");
  // The archive has to be byte for byte the old one, and the line after it checks that the new one
  // is still whole in the temporary file.
  EXPECT_EQ(readFileBytes(archiveTarget.archiveFileName), old);
  EXPECT_TRUE(unpackModule(readFileBytes("tempbios.rom")).ok);
}

TEST(LzhFile, EmptyModuleGivesAnEmptyOriginal) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  ArchiveTargetGuard guard;
  archiveTarget.archiveFileName = "empty.rom";
  ASSERT_TRUE(writeFileBytes("empty.bin", {}));
  ASSERT_TRUE(writeFileBytes("original.bin", {1, 2, 3}));
  buildModuleArchive("empty.bin", 0, nullptr);
  // A header is 27 bytes plus the name. "empty.bin" has 9 and the end mark 1, so 37 in all: an
  // empty source adds no compressed data.
  EXPECT_EQ(readFileBytes("empty.rom").size(), 27u + 9 + 1);
  extractModule("empty.rom");
  EXPECT_TRUE(exists("original.bin"));
  EXPECT_TRUE(readFileBytes("original.bin").empty());
}

// Writes to standard error, the stream the death test matches, so the order of hook and message
// can be seen.
void markHook() { std::fputs("terminal restored\n", stderr); }

// The suite name ends in DeathTest, which makes GoogleTest run it ahead of the ordinary suites.
TEST(LzhFileDeathTest, FatalErrorsRunTheHookAndExitWithStatus1) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  std::vector<uint8_t> module = lzhtest::moduleOf({1, 2, 3}, 3, '5');
  // Byte 1 is the stored header sum. Flipping all its bits is sure to change it, so the sum check
  // fails before the data is looked at.
  module[1] ^= 0xFF;
  ASSERT_TRUE(writeFileBytes("bad.lzh", module));
  // The hook first (the terminal is given back), then the message on
  // standard error.
  EXPECT_EXIT(
      {
        fatalErrorHook = markHook;
        extractModule("bad.lzh");
      },
      testing::ExitedWithCode(1), "terminal restored\nHeader sum error\n");
  // The hook above was set in the child process of that death test, so it is not in force here.
  // The empty pattern matches any output; only the exit status is tested.
  EXPECT_EXIT(extractModule("missing.lzh"), testing::ExitedWithCode(1), "");
}

}  // namespace
