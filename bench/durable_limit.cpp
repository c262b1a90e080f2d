// durable-limit [--replace] DIR: packs the files DIR/lh5-*.bin and
// DIR/lh0-*.bin (the contents of the modules a save packs: for a message
// save, the system module alone), writes and syncs
// DIR/limit-1.bin and DIR/limit-2.bin with the bytes of DIR/IMG.BIN (with
// --replace: each through a synced temporary file renamed over it, the
// directory synced); the whole-process baselines of the save benchmark.
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "durable_limit.h"

int main(int argc, char** argv) {
  const bool replace = argc == 3 && std::string(argv[1]) == "--replace";
  if (argc != 2 && !replace) return 2;
  const std::string dir = argv[argc - 1];
  std::vector<PackJob> jobs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("lh5-", 0) != 0 && name.rfind("lh0-", 0) != 0) continue;
    PackJob job;
    if (!readWholeFile(entry.path().string(), job.data)) return 1;
    job.store = name[2] == '0';
    jobs.push_back(std::move(job));
  }
  const MappedFile image(dir + "/IMG.BIN");
  return image.ok() && durableLimit(jobs, image.bytes(), dir, replace) ? 0 : 1;
}
