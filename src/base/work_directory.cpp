#include "base/work_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/signals.h"

namespace {

// The directory's path for the removal, which may run in a signal handler:
// a fixed buffer, set once before the handlers are installed.
char gPath[4096];
volatile sig_atomic_t gPresent = 0;

struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// Removes every file of the directory and the directory, with
// async-signal-safe calls only (no opendir, no allocation).
void removeNow() {
  if (!gPresent) return;
  gPresent = 0;
  const int fd = ::open(gPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    long n;
    while ((n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
      for (long at = 0; at < n;) {
        const auto* e = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        at += e->reclen;
        if (std::strcmp(e->name, ".") != 0 && std::strcmp(e->name, "..") != 0) ::unlinkat(fd, e->name, 0);
      }
    }
    ::close(fd);
  }
  ::rmdir(gPath);
}

// Registered once, at the first need, and kept: the step finds nothing to
// do after the directory is gone.
void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  addSignalCleanup(SignalCleanup::WorkDirectory, removeNow,
                   {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL});
}

}  // namespace

bool directoryWritable(const std::string& dir) {
  return ::access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

bool directoryOnlyOursToWrite(const std::string& dir) {
  struct stat st {};
  return directoryWritable(dir) && ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && (st.st_mode & 022) == 0;
}

namespace {

std::string gMade;  // the directory while it exists, ending in '/'
constexpr const char* kPrefix = "tarvex6-";

// $TMPDIR or /tmp, ending in '/'.
std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The process id in "tarvex6-PID-XXXXXX", or 0 for another name.
long pidInName(std::string_view name) {
  const std::string_view prefix = kPrefix;
  if (!name.starts_with(prefix)) return 0;
  name.remove_prefix(prefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash > 9 || dash == std::string_view::npos || name.size() - dash - 1 != 6) return 0;
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

void removeStaleWorkDirectories() {
  const std::string tmp = temporaryDirectory();
  DIR* dir = ::opendir(tmp.c_str());
  if (!dir) return;
  while (const dirent* e = ::readdir(dir)) {
    const long pid = pidInName(e->d_name);
    if (pid <= 0 || pid == long(::getpid())) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;  // still running (or another user's process)
    const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (DIR* inner = ::fdopendir(fd)) {
      while (const dirent* f = ::readdir(inner))
        if (std::strcmp(f->d_name, ".") != 0 && std::strcmp(f->d_name, "..") != 0) ::unlinkat(fd, f->d_name, 0);
      ::closedir(inner);
    } else {
      ::close(fd);
    }
    ::unlinkat(::dirfd(dir), e->d_name, AT_REMOVEDIR);
  }
  ::closedir(dir);
}

void startProgram() {
  ignoreFileSizeSignal();
  removeStaleWorkDirectories();
}

std::string privateWorkDirectory(std::string* error) {
  std::string& made = gMade;
  if (!made.empty()) return made;
  std::string pattern = temporaryDirectory() + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof gPath) {
    if (error) *error = "The temporary directory's name is too long";
    return {};
  }
  if (!::mkdtemp(pattern.data())) {
    if (error) *error = "No private directory for the work files can be made in " + pattern.substr(0, pattern.rfind('/')) +
                        " (" + std::strerror(errno) + ")";
    return {};
  }
  // mkdtemp gives 0700 already; the umask can't widen it.
  std::memcpy(gPath, pattern.c_str(), pattern.size() + 1);
  gPresent = 1;
  installHandlers();
  static const bool atExit = std::atexit(removePrivateWorkDirectory) == 0;
  (void)atExit;
  made = pattern + "/";
  return made;
}

std::string workFilesDirectoryFor(const std::string& imageDirectory, std::string* error) {
  if (directoryOnlyOursToWrite(imageDirectory)) return imageDirectory;
  return privateWorkDirectory(error);
}

void removePrivateWorkDirectory() {
  removeNow();
  gMade.clear();
}
