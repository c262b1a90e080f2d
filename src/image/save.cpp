#include "image/save.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>

#include "image/layout.h"
#include "image/rebuild.h"
#include "image/validate.h"
#include "lzh/lzh.h"
#include "shell/session.h"
#include "tui/console.h"
#include "tui/input_box.h"
#include "tui/message_dialog.h"
#include "tui/progress.h"

std::function<bool(const std::string& fileName)> saveWriteFails;

namespace {

constexpr const char* kBackupFile = "BACKUP.BIN";
constexpr const char* kSystemWorkFile = "original.bin";
constexpr const char* kSystemArchive = "bios.rom";
constexpr const char* kFrontPartFile = "2MBIOS.BIN";
constexpr const char* kSetupArchiveFile = "tempMod.bin";
constexpr const char* kPeModuleFile = "tempMod2.bin";
constexpr const char* kOverflowText = "!! BIOS overflow by large code !!";

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

SaveResult failed(std::string text) {
  SaveResult r;
  r.error = std::move(text) + "; the image was not changed.";
  return r;
}

bool injectedFailure(const std::string& path, std::string* error) {
  if (!saveWriteFails || !saveWriteFails(baseName(path))) return false;
  *error = "File " + baseName(path) + " can't be written (" + std::strerror(ENOSPC) + ")";
  return true;
}

std::string writeError(const std::string& path, int err) {
  return "File " + baseName(path) + " can't be written (" + std::strerror(err) + ")";
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  bytes.assign(ok ? size_t(st.st_size) : 0, 0);
  size_t done = 0;
  while (ok) {
    if (done == bytes.size()) bytes.resize(done + 65536);  // the file grew meanwhile
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    done += size_t(n);
  }
  bytes.resize(done);
  ::close(fd);
  return ok;
}

// The image being saved, mapped read-only: the new image replaces its name
// by a rename, so the mapped old file stays as it is meanwhile.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      ok_ = true;
      if (st.st_size > 0) {
        void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
          ok_ = false;
        } else {
          data_ = static_cast<const uint8_t*>(p);
          size_ = size_t(st.st_size);
        }
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  bool ok() const { return ok_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  bool ok_ = false;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

// A work file, written whole; every step checked.  An existing one is
// overwritten and then cut to its new length (emptying a file that was just
// written would make the file system wait for its old data first).
bool writeWorkFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  if (injectedFailure(path, error)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = writeError(path, errno);
    return false;
  }
  const bool wrote = writeAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0;
  const int err = errno;
  if (::close(fd) != 0 || !wrote) {
    *error = writeError(path, wrote ? errno : err);
    return false;
  }
  return true;
}

// Replaces path by bytes through a synced temporary file in the same
// directory: the old content stays whole until the rename.  An existing file
// must be writable (a read-only image is not replaced behind the user's
// back); the new file gets its permission bits.
bool replaceFile(const std::string& name, std::span<const uint8_t> bytes, std::string* error) {
  if (injectedFailure(name, error)) return false;
  // A symbolic link is followed: the file it names is the one replaced.
  std::string path = name;
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(name.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  mode_t mode;
  if (::stat(path.c_str(), &st) == 0) {
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
      *error = "File " + baseName(path) + " can't open! (" + std::strerror(errno) + ")";
      return false;
    }
    ::close(probe);
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  std::string temp = directoryOf(path) + "/." + baseName(path) + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "Can't create a file in " + directoryOf(path) + " (" + std::strerror(errno) + ")";
    return false;
  }
  bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0 && ::fchmod(fd, mode) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    *error = writeError(path, err);
    return false;
  }
  const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: the rename itself has happened
    ::close(dir);
  }
  return true;
}

// True when both names lead to one file (device and inode).
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

RebuildLayout layoutOfSession() {
  RebuildLayout l;
  static_cast<ImageChainFacts&>(l) = session;
  l.sizeClass = session.sizeClass;
  l.newSystemModuleLength = session.newSystemModuleLength;
  return l;
}

// After a save the session describes the image now on disk, so that a
// second save of the same run walks the new chain.
void takeNewImageFacts(const std::vector<uint8_t>& image) {
  const ChainFacts f = measureModuleChain(ByteView(image), session.sizeClass);
  if (f.status != ChainStatus::Measured) return;
  static_cast<ImageChainFacts&>(session) = f;
}

void step(const std::function<void()>& f) {
  if (f) f();
}

}  // namespace

void putEditedValues(std::vector<uint8_t>& seg, const std::string& messageText, bool dateOption,
                     const std::string& updateString) {
  if (seg.size() < layout::kSystemSegmentSize) return;
  const size_t n = std::min<size_t>(messageText.size(), layout::kMessageMaxLength);
  for (size_t i = 0; i < n; ++i) seg[layout::kMessageText + i] = uint8_t(messageText[i]);
  seg[layout::kMessageText + n] = 0;
  seg[layout::kMessageLengthCode] = uint8_t(2 * n - 2);
  if (!dateOption) return;
  const size_t d = std::min<size_t>(updateString.size(), layout::kDateTextLength);
  for (size_t i = 0; i < d; ++i) seg[layout::kDateText + i] = uint8_t(updateString[i]);
  // Short form MM/DD/YY: characters 0..5 and 8..9.
  for (size_t i = 0; i < 6 && i < d; ++i) seg[layout::kShortDate + i] = uint8_t(updateString[i]);
  for (size_t i = 8; i < 10 && i < d; ++i) seg[layout::kShortDate + i - 2] = uint8_t(updateString[i]);
}

SaveResult writeSystemModule(std::vector<uint8_t>& biosRom) {
  putEditedValues(session.systemSegment, session.messageText, session.dateOption, session.updateString);
  const std::string originalPath = session.workPath(kSystemWorkFile);
  std::vector<uint8_t> original;
  if (!readWholeFile(originalPath, original)) return failed(std::string("File ") + kSystemWorkFile + " can't open!");
  if (session.systemSegment.size() < layout::kSystemSegmentSize)
    return failed("The system segment is not loaded");
  if (original.size() < layout::kSystemModuleSize) original.resize(layout::kSystemModuleSize, 0);
  std::copy(session.systemSegment.begin(), session.systemSegment.begin() + layout::kSystemSegmentSize,
            original.begin() + layout::kSystemSegmentStart);
  std::string error;
  if (!writeWorkFile(originalPath, original, &error)) return failed(error);

  PackOptions options;
  options.name = session.selectedFileName;
  options.loadAddressText = "5000:0000";
  if (!packModule(original, options, biosRom, &error))
    return failed("The system BIOS module can't be packed (" + error + ")");
  if (!writeWorkFile(session.workPath(kSystemArchive), biosRom, &error)) return failed(error);

  session.newSystemModuleLength = newSystemModuleLengthOf(biosRom.size());
  SaveResult r;
  r.overflow = systemModuleOverflows(layoutOfSession(), session.bbssLimit);
  r.ok = !r.overflow;
  return r;
}

namespace {

constexpr const char* kWorkFileRefusal = "!! Image name is used for a work file !!";

// True when path is one of the files the load and the save write in the work
// directory: writing it would overwrite the image (or the backup) part-way.
bool namesWorkFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return false;
  for (const char* name : {kBackupFile, kSystemWorkFile, kSystemArchive, kFrontPartFile, kSetupArchiveFile,
                           kPeModuleFile, "tempbios.rom", "MLString.BIN", "itemGP.BIN", "XGROUP.BIN"}) {
    const fs::path work = fs::weakly_canonical(session.workPath(name), ec);
    if (!ec && work == target) return true;
  }
  return false;
}

}  // namespace

SaveResult runSavePipeline(const std::string& target, const std::function<void()>& spin) {
  std::string t = target;
  if (::strcasecmp(t.c_str(), session.selectedFileName.c_str()) == 0) t.clear();
  const std::string imagePath = session.workPath(session.selectedFileName);
  std::string targetPath = t.empty() ? imagePath : t[0] == '/' ? t : session.workPath(t);
  // Another name of the image itself (a link to it): a save in place, with
  // its backup, the image's name and its links kept.
  if (!t.empty() && sameFile(targetPath, imagePath)) {
    t.clear();
    targetPath = imagePath;
  }
  if (namesWorkFile(targetPath)) {
    SaveResult refused;
    refused.refusal = kWorkFileRefusal;
    return refused;
  }

  const MappedFile mapped(imagePath);
  if (!mapped.ok()) return failed("File " + session.selectedFileName + " can't open!");
  const std::span<const uint8_t> oldImage = mapped.bytes();
  if (oldImage.size() != size_t(uint8_t(session.sizeClass)) * layout::kSizeUnit)
    return failed("File " + session.selectedFileName + " has changed since it was loaded");
  step(spin);

  std::string error;
  if (t.empty() && !replaceFile(session.workPath(kBackupFile), oldImage, &error)) return failed(error);
  step(spin);

  std::vector<uint8_t> biosRom;
  SaveResult r = writeSystemModule(biosRom);
  if (!r.ok) return r;
  step(spin);

  RebuildStores stores;
  if (session.hasStringStore) stores.stringStore = &session.stringStore;
  if (!session.itemStoreShared && !session.itemStore.empty()) stores.itemStore = &session.itemStore;
  ImageRebuild rebuilt = rebuildImage(oldImage, biosRom, layoutOfSession(), stores);
  if (rebuilt.overflow) {
    r.ok = false;
    r.overflow = true;
    return r;
  }
  if (!rebuilt.ok) return failed(rebuilt.error);
  step(spin);
  fixImageChecksum(rebuilt.image, session.sizeClass, session.chainStart);

  const std::pair<const char*, const std::vector<uint8_t>*> workFiles[] = {
      {kFrontPartFile, &rebuilt.frontPart},
      {kSetupArchiveFile, &rebuilt.lastSetupArchive},
      {kPeModuleFile, &rebuilt.lastPeModule},
  };
  for (const auto& [name, bytes] : workFiles)
    if (!bytes->empty() && !writeWorkFile(session.workPath(name), *bytes, &error)) return failed(error);
  step(spin);

  if (!replaceFile(targetPath, rebuilt.image, &error)) return failed(error);
  step(spin);

  if (!t.empty()) session.selectedFileName = t;
  takeNewImageFacts(rebuilt.image);
  session.modified = false;
  r = SaveResult{};
  r.ok = true;
  return r;
}

bool saveImage(const std::string& target) {
  StatusBox box("SAVE", 25, 11, 55, 13, 7, 0, 4, "Saving BIOS, please wait..");
  box.open();
  const int x = cursorColumn(), y = cursorRow();
  int turn = 0;
  auto spin = [&] {
    static constexpr char kSpinner[4] = {'-', '|', '/', ' '};
    gotoXY(x, y);
    consolePutChar(kSpinner[turn++ % 4]);
    refreshScreen();
  };
  const SaveResult r = runSavePipeline(target, spin);
  if (r.ok) {
    box.close();
    return true;
  }
  if (!r.refusal.empty()) {
    if (session.isBatchRun()) {
      session.exitStatus = 1;
      std::printf("%s\n", r.refusal.c_str());
      std::fflush(stdout);
    } else {
      MessageDialog::show("MESSAGE", r.refusal.c_str(), 0);
    }
    box.close();
    return false;
  }
  if (r.overflow) {
    // The image stays as it was.  A batch run ends with a failure status; an
    // interactive run goes on with the edits kept, so a later quit is a normal end.
    if (session.isBatchRun()) {
      session.exitStatus = 1;
      std::printf("%s\n", kOverflowText);
      std::fflush(stdout);
    } else {
      MessageDialog::show("MESSAGE", kOverflowText, 0);
    }
    box.close();
    return false;
  }
  box.close();
  fatalSessionError(r.error + "\n");
}

bool saveImageAs(int x, int y) {
  InputBox box("Save as", x, y, x + 51, y + 2, 7, 0, 4, 0, 7, "Please enter an output file name : ", 12,
               session.selectedFileName.c_str());
  box.open(0);
  box.edit();
  box.close();
  const uint8_t first = uint8_t(editBuffer[0]);
  if (first == 13 || first == 27 || first == 0) return false;
  std::string name(editBuffer, ::strnlen(editBuffer, sizeof editBuffer));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return false;
  return saveImage(name);
}
