#include "base/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <thread>

#include "base/file_checks.h"
#include "base/printable_text.h"
#include "base/signals.h"

namespace {

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string writeError(const std::string& path, int err) {
  return "File " + printableText(baseName(path)) + " can't be written (" + std::strerror(err) + ")";
}

// Reads until size bytes are in or the file ends; false on a read error.
bool readAll(int fd, std::vector<uint8_t>& bytes, bool grow) {
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (!grow) break;
      bytes.resize(done + 65536);  // the file grew meanwhile
    }
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.resize(done);
      return false;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  bytes.resize(done);
  return true;
}

int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// What the file system says of a file (st from stat or fstat), as a stamp
// without its hash.
FileStamp factsOf(const struct stat& st) {
  FileStamp s;
  s.size = uint64_t(st.st_size);
  s.mtimeNs = nanoseconds(st.st_mtim);
  s.ctimeNs = nanoseconds(st.st_ctim);
  s.inode = uint64_t(st.st_ino);
  s.device = uint64_t(st.st_dev);
  return s;
}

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

}  // namespace

bool writeAllToFd(int fd, std::span<const uint8_t> bytes) { return writeAll(fd, bytes); }
bool readAllFromFd(int fd, std::vector<uint8_t>& bytes) { return readAll(fd, bytes, false); }

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, bool* openFailed) {
  if (openFailed) *openFailed = false;
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (openFailed) *openFailed = true;
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    bytes.assign(S_ISREG(st.st_mode) ? size_t(st.st_size) : 0, 0);
    ok = readAll(fd, bytes, true);
  }
  ::close(fd);
  return ok;
}

bool MappedFile::open(const std::string& path) {
  release();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size > 0) {
    size_ = size_t(st.st_size);
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      mapped_ = static_cast<const uint8_t*>(p);
      modified_ = st.st_mtim;
    } else {
      size_ = 0;
      copy_.resize(size_t(st.st_size));
      ok = readAll(fd, copy_, false) && copy_.size() == size_t(st.st_size);
    }
  }
  if (mapped_ && ok) fd_ = fd;
  else ::close(fd);
  if (!ok) release();
  ok_ = ok;
  return ok;
}

bool MappedFile::unchanged() const {
  if (!mapped_) return true;
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && size_t(st.st_size) == size_ && st.st_mtim.tv_sec == modified_.tv_sec &&
         st.st_mtim.tv_nsec == modified_.tv_nsec;
}

bool MappedFile::wholeOnDisk() const {
  if (!mapped_) return true;
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && st.st_size >= 0 && size_t(st.st_size) >= size_;
}

void MappedFile::release() {
  if (mapped_) ::munmap(const_cast<uint8_t*>(mapped_), size_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mapped_ = nullptr;
  size_ = 0;
  copy_.clear();
  ok_ = false;
}

bool writeWorkFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  const std::span<const uint8_t> parts[] = {bytes};
  return writeWorkFile(path, parts, error);
}

namespace {

// Why a file of our own can't be made under path, or empty: a name that is
// there must be a regular file of this user that may be removed or
// replaced (not immutable or append-only), and its directory must let this
// user make files in it.
int ownFileProblemCode(const std::string& path, bool* foreign) {
  *foreign = false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_uid != ::geteuid()) {
      *foreign = true;
      return EPERM;
    }
    // O_NONBLOCK: a FIFO put in its place meanwhile does not hold us up.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      int flags = 0;
      const bool fixed = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
      ::close(fd);
      if (fixed) return EPERM;
    }
  } else if (errno != ENOENT) {
    return errno;
  }
  const std::string dir = directoryOf(path);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

std::string ownFileProblemText(const std::string& path, int err, bool foreign) {
  const std::string name = printableText(baseName(path));
  if (err == ELOOP) return "File " + name + " is a symbolic link: it is not followed or written";
  if (err == EINVAL) return "File " + name + " is not a regular file: it is not opened or written";
  if (foreign) return "File " + name + " belongs to another user: it is not written";
  return writeError(path, err);
}

// Removes the failed work file of our own, so no part-way copy is left.
void dropPartial(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace

std::string ownFileProblem(const std::string& path) {
  bool foreign = false;
  const int err = ownFileProblemCode(path, &foreign);
  return err ? ownFileProblemText(path, err, foreign) : std::string();
}

bool writeWorkFile(const std::string& path, std::span<const std::span<const uint8_t>> parts, std::string* error) {
  if (const std::string why = ownFileProblem(path); !why.empty()) {
    setError(error, why);
    return false;
  }
  // The old version, our own, goes; the new one is made afresh: a name put
  // in its place meanwhile (a link, a FIFO, another user's file) makes the
  // open fail instead of leading it elsewhere.
  // Another run in the same directory may make the name between the two
  // steps: what it made is looked at again and, our own, goes in turn.
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      setError(error, writeError(path, errno));
      return false;
    }
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST || attempt == 8) break;
    if (const std::string why = ownFileProblem(path); !why.empty()) {
      setError(error, why);
      return false;
    }
  }
  if (fd < 0) {
    setError(error, writeError(path, errno));
    return false;
  }
  bool wrote = true;
  for (const auto& part : parts) wrote = wrote && writeAll(fd, part);
  const int err = errno;
  if (::close(fd) != 0 || !wrote) {
    setError(error, writeError(path, wrote ? errno : err));
    dropPartial(path);
    return false;
  }
  return true;
}

std::function<void(ReplaceStep)> replaceStepHook;

namespace {

void hook(ReplaceStep step) {
  if (replaceStepHook) replaceStepHook(step);
}

// The temporary files of the replace under way (the new file, and the
// backup's link), for the cleanup step of the signals that end the program.
// Set and cleared with those signals blocked, so the step sees either no
// name or a whole one.
constexpr int kTempSlots = 2;
char gTempPaths[kTempSlots][4096];
volatile sig_atomic_t gTempSet[kTempSlots] = {};
int gTempUsers = 0;

void removeTemp() {
  for (int i = 0; i < kTempSlots; ++i) {
    if (gTempSet[i]) ::unlink(gTempPaths[i]);
    gTempSet[i] = 0;
  }
}

// The part of a temporary name that makes it unique: six letters or digits.
std::string randomTag() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t raw[6] = {};
  if (::getentropy(raw, sizeof raw) != 0)
    for (uint8_t& b : raw) b = uint8_t(std::rand());
  std::string tag;
  for (const uint8_t b : raw) tag += kLetters[b % (sizeof kLetters - 1)];
  return tag;
}

// One temporary file, removed by SIGINT, SIGTERM and SIGHUP while it exists:
// a new file made from the template (the name ends in "XXXXXX"), or with
// linkTo a new name of that file (a hard link under the template's name).
class TempFile {
 public:
  explicit TempFile(std::string name, const std::string* linkTo = nullptr) : name_(std::move(name)) {
    const EndSignalsBlocked blocked;
    if (gTempUsers++ == 0) addSignalCleanup(SignalCleanup::TemporaryFile, removeTemp, {SIGINT, SIGTERM, SIGHUP});
    if (!linkTo) {
      fd_ = ::mkstemp(name_.data());
      error_ = errno;
      present_ = fd_ >= 0;
    } else {
      const std::string stem = name_.substr(0, name_.size() - 6);
      for (int attempt = 0; attempt < 100 && !present_; ++attempt) {
        name_ = stem + randomTag();
        present_ = ::link(linkTo->c_str(), name_.c_str()) == 0;
        error_ = errno;
        if (!present_ && error_ != EEXIST) break;
      }
    }
    for (int i = 0; present_ && i < kTempSlots; ++i) {
      if (gTempSet[i] || name_.size() >= sizeof gTempPaths[i]) continue;
      std::memcpy(gTempPaths[i], name_.c_str(), name_.size() + 1);
      gTempSet[i] = 1;
      slot_ = i;
      break;
    }
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    const EndSignalsBlocked blocked;
    if (present_) ::unlink(name_.c_str());
    forget();
    if (--gTempUsers == 0) removeSignalCleanup(SignalCleanup::TemporaryFile);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool present() const { return present_; }
  int fd() const { return fd_; }
  int createError() const { return error_; }
  // Closes the file; false (errno set) when that reports an error.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  const std::string& name() const { return name_; }
  // Swaps it with target (both names stay; each now leads to the other's
  // file): 0, or the errno of the failure.
  int exchangeWith(const std::string& target) {
    const EndSignalsBlocked blocked;
    return ::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
  }
  // Leaves the file under its name at the end.
  void keep() {
    const EndSignalsBlocked blocked;
    present_ = false;
    forget();
  }
  // Renames it over target; afterwards nothing is left to remove.
  bool renameTo(const std::string& target) {
    const EndSignalsBlocked blocked;
    if (::rename(name_.c_str(), target.c_str()) != 0) return false;
    present_ = false;
    forget();
    return true;
  }

 private:
  void forget() {
    if (slot_ >= 0) gTempSet[slot_] = 0;
    slot_ = -1;
  }
  std::string name_;
  int fd_ = -1;
  int error_ = 0;
  int slot_ = -1;
  bool present_ = false;  // the file exists under name_
};

constexpr std::string_view kTempTag = ".tarvex6-";

// Removes the temporary files for path that ended processes left behind
// (killed outright, or the machine went down): ".NAME.tarvex6-PID-XXXXXX"
// with no process PID.  Files of saves still running are left alone.
void removeStaleTempFiles(const std::string& path) {
  const std::string prefix = "." + baseName(path) + std::string(kTempTag);
  DIR* dir = ::opendir(directoryOf(path).c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    const std::string_view rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash > 9 || dash == std::string_view::npos || rest.size() - dash - 1 != 6) continue;
    long pid = 0;
    bool digits = true;
    for (char c : rest.substr(0, dash)) {
      digits = digits && c >= '0' && c <= '9';
      pid = pid * 10 + (c - '0');
    }
    if (!digits || pid <= 0 || pid == long(::getpid())) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    // Only a file of our own: another user's name is not ours to remove.
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    ::unlinkat(::dirfd(dir), e->d_name, 0);
  }
  ::closedir(dir);
}

// Writes bytes over the existing file, syncs it, and reads it back from the
// disk to compare.
ReplaceResult writeInPlace(const std::string& path, std::span<const uint8_t> bytes) {
  ReplaceResult r;
  r.inPlace = true;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    r.error = writeError(path, errno);
    return r;
  }
  r.damaged = true;  // from the first byte written on
  bool ok;
  int err;
  {
    // A signal that ends the program is taken after the sync, with the
    // file whole, not half way through it.
    const EndSignalsBlocked blocked;
    ok = writeAll(fd, bytes);
    hook(ReplaceStep::InPlaceWritten);
    ok = ok && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    err = errno;
  }
  if (ok) {
    // What the disk holds, not what the cache still has.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<uint8_t> back(bytes.size() + 1);
    ok = ::lseek(fd, 0, SEEK_SET) == 0 && readAll(fd, back, false);
    err = ok ? EIO : errno;
    ok = ok && back.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), back.begin());
  }
  struct stat st {};
  if (ok && ::fstat(fd, &st) == 0) r.written = factsOf(st);
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    r.error = writeError(path, err);
    return r;
  }
  r.damaged = false;
  r.ok = true;
  return r;
}

}  // namespace

HeldBytes::HeldBytes(std::vector<uint8_t>&& bytes) {
  auto buffer = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  bytes_ = *buffer;
  owner_ = std::move(buffer);
}

HeldBytes::HeldBytes(std::shared_ptr<const MappedFile> file) {
  if (!file || !file->ok()) return;
  bytes_ = file->bytes();
  file_ = file.get();
  owner_ = std::move(file);
}

namespace {

void syncDirectoryOf(const std::string& path) {
  const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: the rename itself has happened
    ::close(dir);
  }
}

}  // namespace

namespace {

// Descriptors holding the lock of a file replaceFile renamed into place: a
// plain array, so it outlives every FileLock (global ones are released by
// their destructors at exit).  A save replaces two or three files.
int newFileLockFds[16];
size_t newFileLockCount = 0;
// FileLocks this process holds now: a new file is kept locked only for a
// writer that holds one (a save without a lock, as in a test, leaves none).
int fileLocksHeld = 0;

// A lock on the new file of a replace, taken before the file is renamed
// over the name (nobody else has the file yet, so it never waits); kept
// once the file has the name, let go where it does not.
class NewFileLock {
 public:
  explicit NewFileLock(int fd) : fd_(::dup(fd)) { locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
  ~NewFileLock() { drop(); }
  NewFileLock(const NewFileLock&) = delete;
  NewFileLock& operator=(const NewFileLock&) = delete;
  // What the file system says of the new file now (under its new name).
  FileStamp facts() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? factsOf(st) : FileStamp{};
  }
  void keep() {
    if (fd_ < 0 || !locked_ || fileLocksHeld == 0 || newFileLockCount == std::size(newFileLockFds)) return;
    newFileLockFds[newFileLockCount++] = fd_;
    fd_ = -1;
  }

 private:
  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
  bool locked_ = false;
};

}  // namespace

void releaseNewFileLocks() {
  while (newFileLockCount > 0) ::close(newFileLockFds[--newFileLockCount]);
}

namespace {

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The number N of a name "NAME.~N~" (0 when it is none).
unsigned long numberOf(std::string_view name, std::string_view stem) {
  if (name.size() < stem.size() + 4 || name.substr(0, stem.size()) != stem || !name.ends_with("~")) return 0;
  const std::string_view digits = name.substr(stem.size() + 2, name.size() - stem.size() - 3);
  if (name.substr(stem.size(), 2) != ".~" || digits.empty() || digits.size() > 9 || digits[0] == '0') return 0;
  unsigned long n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + unsigned(c - '0');
  }
  return n;
}

// The highest N of the names NAME.~N~ beside path (0 when none).
unsigned long highestNumber(const std::string& path) {
  const std::string stem = baseName(path);
  unsigned long highest = 0;
  if (DIR* dir = ::opendir(directoryOf(path).c_str())) {
    while (const dirent* e = ::readdir(dir)) highest = std::max(highest, numberOf(e->d_name, stem));
    ::closedir(dir);
  }
  return highest;
}

// Keeps the file under path (a regular file of our own, not `old`) as
// NAME.~N~ by a rename that never replaces a name there: 0, or the errno.
int keepNumbered(const std::string& path, const struct stat* old) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (old && sameInode(st, *old)) return 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string numbered = nextNumberedName(path);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, numbered.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno == EEXIST) continue;  // made meanwhile: the next number
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // No RENAME_NOREPLACE here: a link to the new name fails where a name
    // is there, and only then does the old name go.
    if (::link(path.c_str(), numbered.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }
  return EEXIST;
}

// The errors of a link that say only that no link can be made here; the
// backup is then written as a copy.
bool noLinkHere(int err) {
  return err == EXDEV || err == EPERM || err == EMLINK || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS ||
         err == EACCES;
}

}  // namespace

ReplaceResult replaceFile(const std::string& name, std::span<const uint8_t> bytes, const ReplaceOptions& options) {
  ReplaceResult r;
  std::string path = name;
  struct stat st {};
  if (options.ownNewFile) {
    // Never through a link, never into a FIFO, a device or another user's
    // file: such a name is refused before anything is written.
    if (std::string why = ownFileProblem(name); !why.empty()) {
      r.error = std::move(why);
      return r;
    }
  } else if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A symbolic link is followed: the file it names is the one replaced.
    if (char* real = ::realpath(name.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const bool exists = options.ownNewFile ? ::lstat(path.c_str(), &st) == 0 : ::stat(path.c_str(), &st) == 0;
  mode_t mode;
  if (exists) {
    // O_NONBLOCK: a FIFO does not hold the probe up.
    const int probe = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) {
      r.error = fileErrorText(printableText(baseName(path)), errno);
      return r;
    }
    ::close(probe);
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const bool backup = exists && !options.ownNewFile && !options.backupPath.empty();
  if (backup) {
    if (std::string why = ownFileProblem(options.backupPath); !why.empty()) {
      r.error = std::move(why);
      return r;
    }
  }
  // A backup name that is the old file itself is no other name to keep the
  // old content under: a run that ended between linking it and the rename
  // left it so.
  struct stat backupSt {};
  const bool backupIsOld =
      backup && ::lstat(options.backupPath.c_str(), &backupSt) == 0 && sameInode(backupSt, st);
  const nlink_t otherNames = exists ? st.st_nlink - (backupIsOld ? 1 : 0) : 0;
  auto changed = [&] {
    r.changedMeanwhile = true;
    r.error = printableText(baseName(path)) + " was changed by another program meanwhile";
    return r;
  };
  // The backup as a copy of its own, synced (its data and its name).
  auto copyBackup = [&](bool numbered) {
    ReplaceOptions own;
    own.ownNewFile = true;
    own.numberedBackups = numbered && options.numberedBackups && !backupIsOld;
    const ReplaceResult b = replaceFile(options.backupPath, options.backupBytes, own);
    r.error = b.error;
    return b.ok;
  };
  const bool inPlace = exists && options.inPlaceAllowed && !options.ownNewFile;
  auto inPlaceWrite = [&] {
    if (options.oldIsExpected && !options.oldIsExpected(path)) return changed();
    if (backup && !copyBackup(true)) return r;
    if (options.beforeInPlace) options.beforeInPlace();
    return writeInPlace(path, bytes);
  };
  // A rename would leave the file's other names on the old content.
  if (inPlace && otherNames > 1) return inPlaceWrite();

  removeStaleTempFiles(path);
  TempFile temp(directoryOf(path) + "/." + baseName(path) + std::string(kTempTag) + std::to_string(::getpid()) +
                "-XXXXXX");
  if (temp.fd() < 0) {
    if (inPlace) return inPlaceWrite();
    r.error = "Can't create a file in " + printableText(directoryOf(path)) + " (" +
              std::strerror(temp.createError()) + ")";
    return r;
  }
  if (exists && !options.ownNewFile) {
    // The old file's owner and group, where this user may give them; a file
    // that would change hands is written in place instead.
    if (::fchown(temp.fd(), st.st_uid, st.st_gid) != 0) (void)::fchown(temp.fd(), uid_t(-1), st.st_gid);
    struct stat now {};
    const bool kept = ::fstat(temp.fd(), &now) == 0 && now.st_uid == st.st_uid && now.st_gid == st.st_gid;
    if (!kept && inPlace) return inPlaceWrite();
  }
  // The new file's data on disk before it takes the name: the name then
  // leads to the old file or to the whole new one.
  bool ok = writeAll(temp.fd(), bytes) && ::fchmod(temp.fd(), mode) == 0 && ::fsync(temp.fd()) == 0;
  int err = errno;
  NewFileLock newLock(temp.fd());
  if (!temp.close() && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    r.error = writeError(path, err);
    return r;
  }
  hook(ReplaceStep::BeforeRename);
  if (backup && backupIsOld) {
    r.backupLinked = true;
  } else if (backup) {
    // The old file itself becomes the backup: a new name for it, made under
    // a temporary name and renamed over the backup's, so no byte is written.
    removeStaleTempFiles(options.backupPath);
    TempFile link(directoryOf(options.backupPath) + "/." + baseName(options.backupPath) + std::string(kTempTag) +
                      std::to_string(::getpid()) + "-XXXXXX",
                  &path);
    if (link.present()) {
      // What was linked is looked at, not the name: another program's file
      // put there meanwhile never becomes the backup.
      struct stat linked {};
      if (::lstat(link.name().c_str(), &linked) != 0 || !sameInode(linked, st) ||
          (options.oldIsExpected && !options.oldIsExpected(link.name())))
        return changed();
      if (options.numberedBackups) {
        if (const int e = keepNumbered(options.backupPath, &st); e != 0) {
          r.error = writeError(options.backupPath, e);
          return r;
        }
      }
      if (!link.renameTo(options.backupPath)) {
        r.error = writeError(options.backupPath, errno);
        return r;
      }
      r.backupLinked = true;
    } else if (!noLinkHere(link.createError())) {
      r.error = writeError(options.backupPath, link.createError());
      return r;
    } else if (!copyBackup(true)) {
      return r;
    }
  }
  // The backup's name on disk before the image's name changes.
  if (r.backupLinked) syncDirectoryOf(options.backupPath);
  if (exists && options.oldIsExpected) {
    // The new file takes the name and the old one the temporary name in one
    // step, and what was swapped out is then looked at: a file another
    // program put there meanwhile is swapped back, not lost.
    const int swapped = temp.exchangeWith(path);
    if (swapped == 0) {
      if (!options.oldIsExpected(temp.name())) {
        if (temp.exchangeWith(path) != 0) {
          // The other version stays under the temporary name.
          temp.keep();
          r.damaged = true;
        }
        return changed();
      }
      // The new name on disk: the save is done.
      syncDirectoryOf(path);
      r.written = newLock.facts();
      newLock.keep();
      r.ok = true;
      return r;
    }
    // No exchange on this file system: the look comes right before the
    // rename, with a short window left between the two.
    if (swapped != EINVAL && swapped != ENOSYS && swapped != ENOTSUP) {
      r.error = writeError(path, swapped);
      return r;
    }
    if (!options.oldIsExpected(path)) return changed();
  }
  if (options.ownNewFile && options.numberedBackups) {
    if (const int e = keepNumbered(path, nullptr); e != 0) {
      r.error = writeError(path, e);
      return r;
    }
  }
  if (!temp.renameTo(path)) {
    err = errno;
    // The directory lets no file be renamed over this one (sticky, or locked).
    // The backup was made by now; a link of the old file would show a write
    // in place, so it gives way to a copy first.
    if (inPlace) {
      if (r.backupLinked && !copyBackup(false)) return r;
      if (options.beforeInPlace) options.beforeInPlace();
      return writeInPlace(path, bytes);
    }
    r.error = writeError(path, err);
    return r;
  }
  syncDirectoryOf(path);
  r.written = newLock.facts();
  newLock.keep();
  r.ok = true;
  return r;
}

uint64_t contentHash(std::span<const uint8_t> bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

FileStamp stampOf(const std::string& path, std::span<const uint8_t> bytes) {
  FileStamp s;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) s = factsOf(st);
  s.known = true;
  s.size = bytes.size();
  s.hash = contentHash(bytes);
  return s;
}

bool sameOnDisk(const FileStamp& loaded, const std::string& path) {
  struct stat st {};
  if (!loaded.known || loaded.inode == 0 || ::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && uint64_t(st.st_size) == loaded.size && nanoseconds(st.st_mtim) == loaded.mtimeNs &&
         nanoseconds(st.st_ctim) == loaded.ctimeNs && uint64_t(st.st_ino) == loaded.inode &&
         uint64_t(st.st_dev) == loaded.device;
}

bool unwrittenSince(const FileStamp& loaded, const std::string& path) {
  struct stat st {};
  if (!loaded.known || loaded.inode == 0 || ::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && uint64_t(st.st_size) == loaded.size && nanoseconds(st.st_mtim) == loaded.mtimeNs &&
         uint64_t(st.st_ino) == loaded.inode && uint64_t(st.st_dev) == loaded.device;
}

std::string nextNumberedName(const std::string& path) { return path + ".~" + std::to_string(highestNumber(path) + 1) + "~"; }

bool hasNumberedBackups(const std::string& path) { return highestNumber(path) > 0; }

bool contentChanged(const FileStamp& loaded, const FileStamp& now) {
  return loaded.known && (!now.known || now.size != loaded.size || now.hash != loaded.hash);
}

namespace {

// The process that holds the flock on the file open as fd, from
// /proc/locks ("1: FLOCK  ADVISORY  WRITE PID MAJ:MIN:INODE 0 EOF"); 0 when
// none is found.
long flockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  const std::string inode = ":" + std::to_string(static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  long byInode = 0;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, mode, where;
    long pid = 0;
    if (!(words >> number >> kind) || kind != "FLOCK") continue;  // "->" marks a waiter
    if (!(words >> advisory >> mode >> pid >> where)) continue;
    if (where == device) return pid;
    // Some file systems (overlays) show the device of the layer below.
    if (where.size() > inode.size() && where.ends_with(inode)) byInode = pid;
  }
  return byInode;
}

}  // namespace

bool FileLock::acquire(const std::string& path, int waitMs, long* holder) {
  release();
  if (holder) *holder = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // nothing to lock; the read or the write names the reason
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      if (err != EWOULDBLOCK) {
        ::close(fd);
        return true;  // no locks here
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        if (holder) *holder = flockHolder(fd);
        ::close(fd);
        return false;
      }
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // The name may have been given a new file by a rename meanwhile.
    struct stat locked {}, named {};
    if (::fstat(fd, &locked) != 0 || ::stat(path.c_str(), &named) != 0) {
      ::close(fd);
      return true;  // removed meanwhile: nothing to lock
    }
    if (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      fd_ = fd;
      ++fileLocksHeld;
      return true;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return false;  // replaced again and again meanwhile
  }
}

void FileLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // This process's writes are over: the files it renamed into place go too.
  if (--fileLocksHeld == 0) releaseNewFileLocks();
}

std::string lockBusyText(const std::string& name, long holder) {
  return printableText(name) + " is being changed by another tarvex6 (pid " + (holder > 0 ? std::to_string(holder) : "unknown") + ")";
}
