// Saving a 4 MB builder image: the batch run as a whole process (load,
// save, backup and image written and synced), the save pipeline alone in
// process, and the compression of the modules a save rebuilds (the work no
// save can avoid).  Target: batch run / compression at most 1.5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/layout.h"
#include "image/load.h"
#include "shell/load_flow.h"
#include "image/save.h"
#include "shell/save_flow.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"

namespace {

struct Fixture {
  TempDir dir;
  std::string path = dir.file("IMG.BIN");
  ImageFacts facts;
  Fixture() { writeImageFile(path, imageSpecForSize(0x400000), &facts); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BatchRun4MB(benchmark::State& state) {
  Fixture& f = fixture();
  const std::string command = "cd " + shellQuote(f.dir.path()) + " && env -u _LAST " +
                              shellQuote(builtProgram("tarvex6")) + " IMG.BIN -m Bench >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("batch run failed");
}
BENCHMARK(BM_BatchRun4MB)->Unit(benchmark::kMillisecond);

void BM_SavePipeline4MB(benchmark::State& state) {
  Fixture& f = fixture();
  HeadlessConsole console;
  setConsoleBackend(&console);
  initVideo();
  session.workDirectory = f.dir.path() + "/";
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  session.imageFileName = f.path;
  loadImage();
  // The "Adding ..." lines of the PE modules go to /dev/null meanwhile.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  for (auto _ : state)
    if (!runSavePipeline("").ok) state.SkipWithError("save failed");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
  setConsoleBackend(nullptr);
}
BENCHMARK(BM_SavePipeline4MB)->Unit(benchmark::kMillisecond);

// The system module, the two setup modules and the four PE modules (stored).
void BM_CompressRebuiltModules(benchmark::State& state) {
  Fixture& f = fixture();
  struct Job {
    const std::vector<uint8_t>* data;
    std::string name, load;
    bool store;
  };
  std::vector<Job> jobs{{&f.facts.systemModule, "IMG.BIN", "5000:0000", false},
                        {&f.facts.stringStore, "MLSTR.BIN", "4029:0000", false},
                        {&f.facts.itemStore, "SETUPITM.BIN", "40B5:0000", false}};
  for (const auto& pe : f.facts.peImages) jobs.push_back({&pe, "PE.EXE", "4069:0", true});
  std::vector<uint8_t> archive;
  for (auto _ : state) {
    for (const Job& j : jobs) {
      PackOptions o;
      o.name = j.name;
      o.loadAddressText = j.load;
      o.storeOnly = j.store;
      packModule(*j.data, o, archive, nullptr);
      benchmark::DoNotOptimize(archive.data());
    }
  }
}
BENCHMARK(BM_CompressRebuiltModules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
