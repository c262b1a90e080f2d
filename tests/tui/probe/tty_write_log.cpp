// A preload library for the terminal tests: every write() to a terminal and
// every read() from one that brings bytes adds one line ("W" or "R") to the
// file named by TTY_WRITE_LOG, so a test can count the writes that follow
// each key.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using ReadFn = ssize_t (*)(int, void*, size_t);

WriteFn realWrite() {
  static WriteFn f = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  return f;
}
ReadFn realRead() {
  static ReadFn f = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
  return f;
}

void note(const char* line) {
  static int log = -2;
  if (log == -2) {
    const char* path = std::getenv("TTY_WRITE_LOG");
    log = path ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  }
  if (log >= 0) (void)!realWrite()(log, line, 2);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* buf, size_t n) {
  const ssize_t r = realWrite()(fd, buf, n);
  if (r > 0 && ::isatty(fd)) note("W\n");
  return r;
}

extern "C" __attribute__((visibility("default"))) ssize_t read(int fd, void* buf, size_t n) {
  const ssize_t r = realRead()(fd, buf, n);
  if (r > 0 && ::isatty(fd)) note("R\n");
  return r;
}
