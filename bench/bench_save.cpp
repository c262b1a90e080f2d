// Saving a builder image of each size class after a message edit against
// its durable limit: the packing such a save must do (the 128 KB system
// module "-lh5-"; every other module keeps its stored bytes) and the files
// it must write and sync (see durable_limit.h: two files of the image's
// size, or, as the save needs with the old image's file as its backup, one
// with the renames and directory syncs of the replace).  The argument of each benchmark is the size class (image
// size / 128 KB); the limit runs in the same benchmark, in turn with the
// work, and the counters give both and their ratio (a second argument 1: the
// field-like image of fieldLikeImageSpec instead of the builder's default).
// The message alternates between two texts, so every save has an edit to
// pack:
//   BM_SavePipeline/N  runSavePipeline on the loaded image, in process
//   BM_BatchRun/N      tarvex6 IMAGE -m Bench as a whole process against
//                      durable-limit DIR (durable_limit.cpp) as one, and
//                      against durable-limit --replace DIR: the same with
//                      each file replaced as the save replaces one (a
//                      temporary file synced, renamed over the name, the
//                      directory synced), and against durable-limit
//                      --linked DIR: what a save in place needs at least
//                      with the old image's file as its backup (one file
//                      written and synced, a link renamed over the backup's
//                      name and the rename, each with its directory synced)
// BM_SavePipeline's limit in process is the --linked one.
// Target: a batch run at most 1.3 times its limit as a whole process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "bench_support.h"
#include "durable_limit.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/save.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "shell/load_flow.h"
#include "shell/save_flow.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"

namespace {

// What a message save packs: the system module.
std::vector<PackJob> packJobsOf(const ImageFacts& facts) {
  std::vector<PackJob> jobs;
  for (const ModuleFacts& m : facts.modules)
    if (m.type == layout::kTypeSystem) jobs.push_back({m.content, false});
  return jobs;
}

struct Fixture {
  TempDir dir;
  std::string path = dir.file("IMG.BIN");
  ImageFacts facts;
  std::vector<PackJob> jobs;
  Fixture(int sizeClass, bool fieldLike) {
    const uint32_t size = uint32_t(sizeClass) * layout::kSizeUnit;
    writeImageFile(path, fieldLike ? fieldLikeImageSpec(size) : imageSpecForSize(size), &facts);
    jobs = packJobsOf(facts);
    for (size_t i = 0; i < jobs.size(); ++i)
      writeFileBytes(dir.file((jobs[i].store ? "lh0-" : "lh5-") + std::to_string(i) + ".bin"), jobs[i].data);
  }
};

// The image of the benchmark's arguments.
Fixture& fixture(const benchmark::State& state) { return fixtureOf<Fixture>(state); }

void BM_SavePipeline(benchmark::State& state) {
  Fixture& f = fixture(state);
  HeadlessConsole console;
  setConsoleBackend(&console);
  initVideo();
  session.workDirectory = f.dir.path() + "/";
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  session.imageFileName = f.path;
  loadImage();
  const std::vector<uint8_t> image = readFileBytes(f.path);
  // The "Adding ..." lines of the PE modules go to /dev/null meanwhile.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  PairTimes times;
  size_t round = 0;
  for (auto _ : state) {
    session.messageText = round++ % 2 ? "Bench" : "Bench again";
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = runSavePipeline("").ok;
    const auto t1 = std::chrono::steady_clock::now();
    const bool limitOk = durableLimit(f.jobs, image, f.dir.path(), LimitWrites::Linked);
    const auto t2 = std::chrono::steady_clock::now();
    if (!ok || !limitOk) {
      state.SkipWithError("save failed");
      break;
    }
    times.add(seconds(t1 - t0), seconds(t2 - t1));
    state.SetIterationTime(seconds(t1 - t0));
  }
  times.report(state, "limit");
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(null);
  setConsoleBackend(nullptr);
}

void BM_BatchRun(benchmark::State& state) {
  Fixture& f = fixture(state);
  const std::vector<std::string> batch{builtProgram("tarvex6"), f.path, "-m", "Bench"};
  const std::vector<std::string> limit{builtProgram("bench/durable-limit"), f.dir.path()};
  const std::vector<std::string> replaced{builtProgram("bench/durable-limit"), "--replace", f.dir.path()};
  const std::vector<std::string> linked{builtProgram("bench/durable-limit"), "--linked", f.dir.path()};
  const std::vector<std::string> again{builtProgram("tarvex6"), f.path, "-m", "Bench again"};
  timeProcessPairs(state, batch, {{limit, "limit"}, {replaced, "replace_limit"}, {linked, "linked_limit"}}, again);
}

BENCHMARK(BM_SavePipeline)->Apply(sizeClassesAndLayouts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchRun)->Apply(sizeClassesAndLayouts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::unsetenv("_LAST");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
