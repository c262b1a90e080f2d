#include "base/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string writeError(const std::string& path, int err) {
  return "File " + baseName(path) + " can't be written (" + std::strerror(err) + ")";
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
    } else {
      size_ = 0;
      copy_.resize(size_t(st.st_size));
      ok = readAll(fd, copy_, false) && copy_.size() == size_t(st.st_size);
    }
  }
  ::close(fd);
  if (!ok) release();
  ok_ = ok;
  return ok;
}

void MappedFile::release() {
  if (mapped_) ::munmap(const_cast<uint8_t*>(mapped_), size_);
  mapped_ = nullptr;
  size_ = 0;
  copy_.clear();
  ok_ = false;
}

bool writeWorkFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    setError(error, writeError(path, errno));
    return false;
  }
  const bool wrote = writeAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0;
  const int err = errno;
  if (::close(fd) != 0 || !wrote) {
    setError(error, writeError(path, wrote ? errno : err));
    return false;
  }
  return true;
}

bool replaceFile(const std::string& name, std::span<const uint8_t> bytes, std::string* error) {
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
      setError(error, "File " + baseName(path) + " can't open! (" + std::strerror(errno) + ")");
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
    setError(error, "Can't create a file in " + directoryOf(path) + " (" + std::strerror(errno) + ")");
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
    setError(error, writeError(path, err));
    return false;
  }
  const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);  // best effort: the rename itself has happened
    ::close(dir);
  }
  return true;
}
