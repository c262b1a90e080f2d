// The work no save can avoid: packing what it must pack and two files of the
// image's size written and synced (the backup and the new image).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lzh/lzh.h"

struct PackJob {
  std::vector<uint8_t> data;
  bool store = false;  // "-lh0-" (the PE modules), else "-lh5-"
};

// Packs the jobs and writes the image bytes to two new files in dir, each
// synced; with replace, each written as a temporary file, synced, renamed
// over its name and the directory synced.  False on a failure.
inline bool durableLimit(const std::vector<PackJob>& jobs, std::span<const uint8_t> image, const std::string& dir,
                         bool replace = false) {
  std::vector<uint8_t> archive;
  size_t packed = 0;
  for (const PackJob& j : jobs) {
    PackOptions o;
    o.name = "IMG.BIN";
    o.loadAddressText = "5000:0000";
    o.storeOnly = j.store;
    if (!packModule(j.data, o, archive, nullptr)) return false;
    packed += archive.size();
  }
  for (const char* name : {"/limit-1.bin", "/limit-2.bin"}) {
    const std::string path = dir + name;
    const std::string written = replace ? path + ".new" : path;
    ::unlink(written.c_str());
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, image.data(), image.size()) == ssize_t(image.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) return false;
    if (!replace) continue;
    if (::rename(written.c_str(), path.c_str()) != 0) return false;
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || ::fsync(d) != 0) return false;
    ::close(d);
  }
  return packed > 0;
}
