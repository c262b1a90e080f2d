// durable-limit [--replace|--linked] DIR: packs the files DIR/lh5-*.bin and
// DIR/lh0-*.bin (the contents of the modules a save packs: for a message
// save, the system module alone), writes and syncs
// DIR/limit-1.bin and DIR/limit-2.bin with the bytes of DIR/IMG.BIN (with
// --replace: each through a synced temporary file renamed over it, the
// directory synced; with --linked: one file so, the file it replaces
// linked under a new name renamed over DIR/limit-backup.bin, the directory
// synced, as a save in place does); the whole-process baselines of the save
// benchmark.
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "durable_limit.h"

int main(int argc, char** argv) {
  const std::string how = argc == 3 ? argv[1] : "";
  const LimitWrites writes = how == "--replace" ? LimitWrites::Replace
                             : how == "--linked" ? LimitWrites::Linked
                                                 : LimitWrites::Plain;
  if (argc != 2 && writes == LimitWrites::Plain) return 2;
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
  return image.ok() && durableLimit(jobs, image.bytes(), dir, writes) ? 0 : 1;
}
