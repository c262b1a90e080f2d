// Standard output and standard error held while the screen is up.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tui/terminal_restore.h"

namespace terminal_internal {

// An error other than EINTR, or a write that takes nothing, drops the rest without a report, so a
// cleanup cannot spin on a dead descriptor.
void writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

// Each descriptor is set to -1 once used, so a second call does nothing. The standard streams go
// back before the copy, or the held text would be written into the very file it is read from.
void releaseCapturedOutput() {
  if (restore.savedStdout >= 0) {
    ::dup2(restore.savedStdout, STDOUT_FILENO);
    ::close(restore.savedStdout);
    restore.savedStdout = -1;
  }
  if (restore.savedStderr >= 0) {
    ::dup2(restore.savedStderr, STDERR_FILENO);
    ::close(restore.savedStderr);
    restore.savedStderr = -1;
  }
  if (restore.captureFd >= 0) {
    char buf[4096];
    // The duplicates share one file offset, which stands behind the last byte written, so reading
    // must start over from 0.
    if (::lseek(restore.captureFd, 0, SEEK_SET) == 0) {
      for (;;) {
        const ssize_t n = ::read(restore.captureFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        writeAll(STDOUT_FILENO, buf, size_t(n));
      }
    }
    ::close(restore.captureFd);
    restore.captureFd = -1;
  }
}

void captureTerminalOutput() {
  // The controlling terminal is the one whose session is ours (/dev/tty
  // itself has a device number of its own, so numbers do not tell).
  const pid_t session = ::getsid(0);
  auto isOurTerminal = [&](int fd) { return ::isatty(fd) && ::tcgetsid(fd) == session; };
  const bool out = isOurTerminal(STDOUT_FILENO), err = isOurTerminal(STDERR_FILENO);
  if (!out && !err) return;
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tarvex6-output.XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return;
  ::unlink(pattern.c_str());
  // Text buffered so far belongs to the old destination; flushed after the switch it would land in
  // the held file.
  std::fflush(stdout);
  std::fflush(stderr);
  restore.captureFd = fd;
  if (out) {
    // The copy gets number 3 or higher, clear of the standard descriptors. If it fails, the stream
    // stays where it is and the release skips it.
    restore.savedStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (restore.savedStdout >= 0) ::dup2(fd, STDOUT_FILENO);
  }
  if (err) {
    restore.savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (restore.savedStderr >= 0) ::dup2(fd, STDERR_FILENO);
  }
}

}  // namespace terminal_internal
