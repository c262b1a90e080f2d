// The one file layer: whole-file reads, a read-only mapping of an image, and
// the two ways of writing: a work file written in place, and the atomic
// replacement of a file through a synced temporary file and a rename.  Every
// system call is checked; a failure is a false result with one line of text.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/byte_view.h"

// The last path component, and the directory part ("." without one).
std::string baseName(const std::string& path);
std::string directoryOf(const std::string& path);

// True when both names lead to one file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// Writes all bytes to fd (short writes and EINTR go on); false with errno set.
bool writeAllToFd(int fd, std::span<const uint8_t> bytes);
// Reads from fd until bytes is full or the file ends (EINTR goes on); bytes
// is cut to what was read.  False on a read error, with errno set.
bool readAllFromFd(int fd, std::vector<uint8_t>& bytes);

// Reads the whole file (it may grow meanwhile); false when it cannot be
// opened (*openFailed set) or read.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, bool* openFailed = nullptr);

// A regular file mapped read-only (or read into memory where it cannot be
// mapped).  The mapping stays valid when the file's name is replaced by a
// rename meanwhile.
class MappedFile {
 public:
  MappedFile() = default;
  explicit MappedFile(const std::string& path) { open(path); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { release(); }

  // false when the file cannot be opened, is not a regular file or cannot be read.
  bool open(const std::string& path);
  bool ok() const { return ok_; }
  // False when the mapped file was written to or cut since it was opened
  // (its size or modification time differ): the mapping shows such a write.
  // A rename of another file over its name leaves it untouched.
  bool unchanged() const;
  // False when the file is now shorter than the mapping: reading the mapping
  // there would fault.
  bool wholeOnDisk() const;
  ByteView view() const { return mapped_ ? ByteView(mapped_, size_) : ByteView(copy_.data(), copy_.size()); }
  std::span<const uint8_t> bytes() const { return {view().data(), view().size()}; }

 private:
  void release();
  bool ok_ = false;
  const uint8_t* mapped_ = nullptr;
  size_t size_ = 0;
  std::vector<uint8_t> copy_;
  int fd_ = -1;  // kept while mapped, for unchanged()
  timespec modified_{};
};

// The bytes of a whole file as they were read, shared by every copy of the
// holder: a read-only mapping of the file, or a buffer of their own.  The
// image state keeps the image as loaded in one, so the load copies nothing.
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(std::vector<uint8_t>&& bytes);  // NOLINT: a buffer of its own
  explicit HeldBytes(std::shared_ptr<const MappedFile> file);

  std::span<const uint8_t> bytes() const { return bytes_; }
  operator std::span<const uint8_t>() const { return bytes_; }  // NOLINT
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // True for a mapping: a write over the file shows in the bytes.
  bool mapped() const { return file_ != nullptr; }
  // False when the mapped file was written to since (see MappedFile::unchanged).
  bool intact() const { return !file_ || file_->unchanged(); }
  // False when the mapped file was cut shorter since: its bytes can't be read.
  bool wholeOnDisk() const { return !file_ || file_->wholeOnDisk(); }
  void clear() { *this = HeldBytes(); }

 private:
  std::shared_ptr<const void> owner_;
  const MappedFile* file_ = nullptr;
  std::span<const uint8_t> bytes_;
};

// Why a new file of this user's own can't be put under path, or empty.  A
// name that is there must be a regular file of this user (not immutable or
// append-only): a symbolic link, a FIFO, a device, a directory or another
// user's file is refused, and never opened or followed.  Without one, its
// directory must let this user make files.  "File NAME ..." text.
std::string ownFileProblem(const std::string& path);

// Writes a work file whole, as a new file of our own: the name is checked
// (ownFileProblem), the old version removed and the file made afresh with
// O_EXCL and O_NOFOLLOW, so a name put in its place meanwhile fails the
// open instead of leading it elsewhere.  A failed write removes the file.
// On a failure *error is "File NAME can't be written (reason)" or the
// refusal of ownFileProblem.
bool writeWorkFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error = nullptr);
// The same with the file's bytes given in parts, written one after the other.
bool writeWorkFile(const std::string& path, std::span<const std::span<const uint8_t>> parts,
                   std::string* error = nullptr);

// What a file held when it was read: its size and modification time and a
// hash of its bytes, so that a later look tells whether another program has
// changed it.
struct FileStamp {
  bool known = false;
  uint64_t size = 0;
  // What the file system says of the file (zero where it can't be stat'ed).
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  uint64_t hash = 0;  // XXH3 of the bytes (contentHash)
};

// How replaceFile may write, and what it did.
struct ReplaceOptions {
  // The file may be written in place where a rename would lose something or
  // cannot be done: the file has more than one name (hard links), a new file
  // can't be given its owner and group, or no temporary file can be made or
  // renamed in its directory (a read-only or sticky directory).  Allow it
  // only when the old content is safe elsewhere (a synced backup, or the
  // source of a save under a new name).
  bool inPlaceAllowed = false;
  // Called once before the file is written in place (a mapping of it would
  // show the new bytes from then on).
  std::function<void()> beforeInPlace;
  // The file is always a new one of this user's own (BACKUP.BIN): a name
  // ownFileProblem refuses is refused before anything is written, a link is
  // never followed, and it is never written in place.
  bool ownNewFile = false;
  // Asked with the name the file being replaced has at that moment: false
  // when it is not the file the caller means to replace (another program
  // put another one there); nothing is replaced then (changedMeanwhile).
  // Where the file system can, the new file and the old one swap names in
  // one step (renameat2 RENAME_EXCHANGE) and the old one is looked at under
  // the temporary name: a refused one is swapped back.  Elsewhere the look
  // comes right before the rename (or the write in place), which leaves a
  // short window.
  std::function<bool(const std::string& oldPath)> oldIsExpected;
  // Where the old file is kept before the name takes the new bytes (empty:
  // nowhere).  Replaced by a rename, the old file itself takes this name: a
  // hard link made under a temporary name of our own, looked at
  // (oldIsExpected) and renamed over the name, the directory synced; no
  // byte is written.  Written in place, or where no link can be made
  // (another file system, one without links, links refused), backupBytes
  // are written there as a new file of our own (ownNewFile), synced.  A
  // name there that already is the old file itself (a run ended between
  // the link and the rename) is not counted as another name of it and is
  // never written through.  The name must pass ownFileProblem.
  std::string backupPath;
  std::span<const uint8_t> backupBytes;
  // With ownNewFile or backupPath: a file of our own under that name is
  // kept as NAME.~N~ (N one more than the highest there) before the new
  // one takes the name, as GNU cp --backup=numbered does.
  bool numberedBackups = false;
};
struct ReplaceResult {
  bool ok = false;
  bool inPlace = false;  // written in place, synced and read back byte for byte
  bool damaged = false;  // !ok after the file itself was written (part-way, or reading back differently)
  bool changedMeanwhile = false;  // oldIsExpected said no: the file was left as another program made it
  bool backupLinked = false;  // backupPath is the old file itself (no copy written)
  std::string error;     // when !ok: "File NAME can't be written (reason)" and the like
  // When ok: what the file system says of the file written (fstat of it,
  // after it took the name), with known and hash left for the caller.
  FileStamp written;
};

// Replaces path by bytes.  The usual way: a temporary file
// ".NAME.tarvex6-PID-XXXXXX" in the same directory, written, given the old
// file's owner, group (as far as this user may give them) and permission
// bits, synced and renamed over the name; the directory synced.  The old
// content stays whole until the rename.  SIGINT, SIGTERM and SIGHUP remove
// the temporary file before they end the program, and temporary files of
// ended processes for the same name are removed first.  Else (see
// ReplaceOptions) in place, with the signals that end the program held back
// from the first byte to the sync.  A symbolic link is followed (not with
// ownNewFile).  An existing file
// must be writable (a read-only image is not replaced behind the user's back).
ReplaceResult replaceFile(const std::string& path, std::span<const uint8_t> bytes, const ReplaceOptions& options = {});

// Test hook: called at these steps of replaceFile when set.
enum class ReplaceStep { BeforeRename, InPlaceWritten };
extern std::function<void(ReplaceStep)> replaceStepHook;

// The stamp of `bytes` as read from path (or just written to it): the
// file's size, times, inode and device from stat, and the hash of the bytes.
FileStamp stampOf(const std::string& path, std::span<const uint8_t> bytes);
// XXH3 (64 bits) of the bytes.
uint64_t contentHash(std::span<const uint8_t> bytes);
// True when the file system says path is still the file that `loaded` was
// taken of, untouched since: the same size, modification and change times,
// inode and device.  Only when it is not do the bytes need reading.
bool sameOnDisk(const FileStamp& loaded, const std::string& path);
// The same without the change time, which a new name of the file sets anew
// (the backup's link, the exchange of names): path is still the file the
// stamp was taken of and no byte was written to it since (the same size and
// modification time).
bool unwrittenSince(const FileStamp& loaded, const std::string& path);
// "NAME.~N~", N one more than the highest such name beside NAME (1 when
// there is none).
std::string nextNumberedName(const std::string& path);
// True when a file NAME.~N~ is there beside NAME.
bool hasNumberedBackups(const std::string& path);
// True when the file's content differs from what was loaded: another size
// or other bytes (`now` not known: the file can't be read).  A file only
// touched (same bytes, a new time) is not changed.
bool contentChanged(const FileStamp& loaded, const FileStamp& now);

// One writer at a time: an exclusive advisory lock (flock) on a file, held
// for the whole read-change-write of the file and released by release() or
// the destructor.  The file itself is locked, not a file beside it, so a
// read-only directory needs nothing new and nothing is left behind.  A save
// that renames a new file over the name gives the name another inode, so
// after the lock is taken the name is looked up again: when it leads to
// another file now, that one is locked in its place.  While a FileLock is
// held, the new file a replace renames over a name is locked before it takes
// the name and stays locked until this process's last FileLock is
// released, so a writer that opens the name meanwhile
// waits for this one to end instead of starting while it still looks at
// what it wrote.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

  // Waits up to waitMs while another process holds the lock.  True when it
  // is held now, or when there is nothing to lock (no such file, or a file
  // system without locks: the write then goes on as before).  False when
  // another process kept it all that time: *holder is its process id (0
  // when it can't be found).
  bool acquire(const std::string& path, int waitMs, long* holder);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
inline constexpr int kLockWaitMs = 2000;
// Lets go of the locks on the files replaceFile renamed into place.
void releaseNewFileLocks();
// "NAME is being changed by another tarvex6 (pid N)".
std::string lockBusyText(const std::string& name, long holder);
