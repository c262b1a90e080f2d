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

inline bool syncDirectory(const std::string& dir) {
  const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool ok = d >= 0 && ::fsync(d) == 0;
  if (d >= 0) ::close(d);
  return ok;
}

// How the limit writes its files.
enum class LimitWrites {
  Plain,    // two new files of the image's size, each synced
  Replace,  // each through a synced temporary file renamed over it, the directory synced
  // What a save in place needs at least when the backup is the old image's
  // own file: one file of the image's size written and synced, the old
  // file linked to a new name renamed over the backup's (the directory
  // synced), the new file renamed over the old name (the directory synced).
  Linked,
};

// Packs the jobs and writes the image bytes as `writes` says.  False on a failure.
inline bool durableLimit(const std::vector<PackJob>& jobs, std::span<const uint8_t> image, const std::string& dir,
                         LimitWrites writes = LimitWrites::Plain) {
  const bool replace = writes != LimitWrites::Plain;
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
    if (writes == LimitWrites::Linked && name[7] == '2') break;
    const std::string path = dir + name;
    const std::string written = replace ? path + ".new" : path;
    ::unlink(written.c_str());
    const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, image.data(), image.size()) == ssize_t(image.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) return false;
    if (!replace) continue;
    if (writes == LimitWrites::Linked) {
      // The file under the name (the last run's) becomes the backup.
      const std::string link = dir + "/limit-backup.new", backup = dir + "/limit-backup.bin";
      ::unlink(link.c_str());
      if (::link(path.c_str(), link.c_str()) == 0 &&
          (::rename(link.c_str(), backup.c_str()) != 0 || !syncDirectory(dir)))
        return false;
    }
    if (::rename(written.c_str(), path.c_str()) != 0 || !syncDirectory(dir)) return false;
  }
  return packed > 0;
}
