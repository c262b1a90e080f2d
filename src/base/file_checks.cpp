/*
 * Turns names typed by a user into files fit to read or write, and words each refusal. An input
 * passes through resolveFileName, then the checks of checkInputFile, and readInputFile repeats the
 * type and size checks on the opened descriptor, since the file behind a name can change between
 * the two. Outputs are not matched without regard to case: checkOutputFile and writeStreamOutput
 * take the name as typed. No state is kept between calls; failures come back as text built by
 * fileErrorText or beside it.
 */
#include "base/file_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/printable_text.h"

namespace {

// Larger units are used for exact multiples, so nothing is rounded: 2097152 gives "2 MB", 1536
// gives "1536 bytes".
std::string sizeText(uint64_t bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string fileErrorText(const std::string& name, int err) {
  if (err == EISDIR) return printableText(name) + " is a directory";
  return printableText(name) + ": " + std::strerror(err);
}

FileNameMatch resolveFileName(const std::string& name) {
  FileNameMatch m;
  struct stat st {};
  if (name.empty()) {
    m.error = fileErrorText(name, ENOENT);
    return m;
  }
  // lstat does not follow links, so a dangling link counts as an existing name here and fails
  // later, at the stat in checkInputFile.
  if (::lstat(name.c_str(), &st) == 0) {
    m.ok = true;
    m.path = name;
    return m;
  }
  const int err = errno;
  m.error = fileErrorText(name, err);
  if (err != ENOENT) return m;
  const size_t slash = name.rfind('/');
  // The slash stays with the directory part, so "a/B.bin" splits into "a/" and "B.bin" and a found
  // entry can simply be appended.
  const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return m;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return m;
  std::vector<std::string> found;
  while (const dirent* e = ::readdir(d))
    if (::strcasecmp(e->d_name, base.c_str()) == 0) found.push_back(dir + e->d_name);
  ::closedir(d);
  // readdir gives entries in no fixed order; sorting keeps the message the same from run to run.
  std::sort(found.begin(), found.end());
  if (found.size() == 1) {
    m.ok = true;
    m.path = found[0];
    m.error.clear();
  } else if (found.size() > 1) {
    m.error = printableText(name) + ": No such file, but ";
    for (size_t i = 0; i < found.size(); ++i)
      m.error += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + printableText(found[i]);
    m.error += " differ from it only in capitals";
  }
  return m;
}

std::string checkInputFile(const std::string& name, uint64_t maxSize, std::string* path) {
  const FileNameMatch m = resolveFileName(name);
  if (!m.ok) return m.error;
  if (path) *path = m.path;
  struct stat st {};
  if (::stat(m.path.c_str(), &st) != 0) return fileErrorText(m.path, errno);
  if (S_ISDIR(st.st_mode)) return fileErrorText(m.path, EISDIR);
  if (!S_ISREG(st.st_mode)) return printableText(m.path) + " is not a regular file";
  if (uint64_t(st.st_size) > maxSize) return printableText(m.path) + " is too large (more than " + sizeText(maxSize) + ")";
  if (::access(m.path.c_str(), R_OK) != 0) return fileErrorText(m.path, errno);
  return {};
}

bool readInputFile(const std::string& name, uint64_t maxSize, std::vector<uint8_t>& bytes, std::string* error,
                   std::string* path) {
  std::string found;
  std::string why = checkInputFile(name, maxSize, &found);
  // Set on a refusal too: empty when the name did not resolve, else the file that was refused.
  if (path) *path = found;
  bytes.clear();
  if (why.empty()) {
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO has taken the name since the
    // check.
    const int fd = ::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0) {
      why = fileErrorText(found, errno);
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxSize) {
      // Swapped for something else since it was looked at.
      why = printableText(found) + " is not a regular file of at most " + sizeText(maxSize);
    } else {
      // At most one byte more than the limit is read: a file that grows
      // meanwhile is refused, never read on.
      bytes.resize(size_t(st.st_size) + 1);
      // The read shrinks the buffer to what arrived. With a limit of 100, a 100-byte file gets a
      // 101-byte buffer, and 101 bytes read means it grew.
      if (!readAllFromFd(fd, bytes)) why = fileErrorText(found, errno);
      if (why.empty() && bytes.size() > maxSize) why = printableText(found) + " is too large (more than " + sizeText(maxSize) + ")";
    }
    if (fd >= 0) ::close(fd);
  }
  if (!why.empty()) {
    bytes.clear();
    if (error) *error = why;
    return false;
  }
  return true;
}

std::string checkOutputFile(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return {};  // made anew (a missing directory is the writer's to name)
  if (S_ISDIR(st.st_mode)) return fileErrorText(name, EISDIR);
  if (!S_ISREG(st.st_mode)) return printableText(name) + " is not a regular file";
  return {};
}

bool writeStreamOutput(const std::string& name, std::span<const uint8_t> bytes, bool* regular, std::string* error) {
  *regular = false;
  int fd = -1;
  bool own = false;
  if (name == "-") {
    fd = STDOUT_FILENO;
  } else {
    struct stat st {};
    // A failed stat for whatever reason also goes to the caller, with true returned and nothing
    // written, so *regular must be tested before the result is taken as done.
    if (::stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
      *regular = true;
      return true;
    }
    if (S_ISDIR(st.st_mode)) {
      *error = fileErrorText(name, EISDIR);
      return false;
    }
    // As it is: never created, never cut (a device has no length to cut).
    fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      *error = fileErrorText(name, errno);
      return false;
    }
    own = true;
  }
  bool ok = writeAllToFd(fd, bytes);
  // Saved before close can overwrite errno; it has meaning only when the write failed.
  int err = errno;
  // A close error counts only after a good write, so the first failure is the one reported.
  // Standard output is left open.
  if (own && ::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) *error = fileErrorText(name == "-" ? std::string("standard output") : name, err);
  return ok;
}
