// The load of a builder image of each size class against the decoding of its
// modules alone (every module of the chain unpacked once, nothing else), in
// process and as whole processes.  The arguments of each benchmark are the
// size class (image size / 128 KB) and the layout (0: the builder's default
// image, 1: the field-like one of fieldLikeImageSpec); the baseline runs in the same benchmark, in
// turn with the work, and the counters give both and their ratio:
//   BM_LoadToMainScreen/class:N/field:F  loadImage to the main screen (mapping, tests,
//                          chain walk, decoding, work files, setup model)
//   BM_ReportProcess/class:N/field:F     tarvex6-report IMAGE as a whole process against
//                          decode-only IMAGE OFFSET:LENGTH... (decode_only.cpp)
// Targets: at most 1.15 in process and as a whole process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench_support.h"
#include "decode_only.h"
#include "base/file_io.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/validate.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "shell/load_flow.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"

namespace {

struct Fixture {
  TempDir dir;
  std::string path = dir.file("IMG.BIN");
  ImageFacts facts;
  std::vector<uint8_t> image;
  Fixture(int sizeClass, bool fieldLike) {
    const uint32_t size = uint32_t(sizeClass) * layout::kSizeUnit;
    writeImageFile(path, fieldLike ? fieldLikeImageSpec(size) : imageSpecForSize(size), &facts);
    image = readFileBytes(path);
  }
};

// The image of the benchmark's arguments.
Fixture& fixture(const benchmark::State& state) { return fixtureOf<Fixture>(state); }

// Every module of the chain as the builder laid it down ("OFFSET:LENGTH"
// words for the baseline process).
std::vector<std::string> moduleWords(const ImageFacts& facts) {
  std::vector<std::string> words;
  for (const ModuleFacts& m : facts.modules) words.push_back(std::to_string(m.offset) + ":" + std::to_string(m.length));
  return words;
}

void BM_LoadToMainScreen(benchmark::State& state) {
  Fixture& f = fixture(state);
  const auto modules = moduleSpans(f.image, moduleWords(f.facts));
  char cwd[4096];
  const std::string saved = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  HeadlessConsole console;
  setConsoleBackend(&console);
  initVideo();
  session.startDirectory = saved + "/";
  session.workDirectory = f.dir.path() + "/";
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  drawMainScreen();
  PairTimes times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    session.imageFileName = f.path;
    loadImage();
    benchmark::DoNotOptimize(session.entryCount);
    const auto t1 = std::chrono::steady_clock::now();
    decodeAll(modules);
    const auto t2 = std::chrono::steady_clock::now();
    times.add(seconds(t1 - t0), seconds(t2 - t1));
    state.SetIterationTime(seconds(t1 - t0));
  }
  times.report(state, "decode");
  setConsoleBackend(nullptr);
  if (::chdir(saved.c_str()) != 0) state.SkipWithError("cannot return to the start directory");
}

void BM_ReportProcess(benchmark::State& state) {
  Fixture& f = fixture(state);
  const std::vector<std::string> report{builtProgram("tarvex6-report"), f.path};
  std::vector<std::string> decode{builtProgram("bench/decode-only"), f.path};
  for (const std::string& w : moduleWords(f.facts)) decode.push_back(w);
  timeProcessPairs(state, report, {{decode, "decode"}});
}

BENCHMARK(BM_LoadToMainScreen)->Apply(sizeClassesAndLayouts)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportProcess)->Apply(sizeClassesAndLayouts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// bench_load --write-image PATH CLASS FIELD writes the image of those
// arguments to PATH and prints its modules as OFFSET:LENGTH words (for
// bench/decode-only and scripts/perf-figures.sh); otherwise the benchmarks run.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--write-image") == 0) {
    const uint32_t size = uint32_t(std::atoi(argv[3])) * layout::kSizeUnit;
    const bool fieldLike = std::atoi(argv[4]) != 0;
    ImageFacts facts;
    if (!writeImageFile(argv[2], fieldLike ? fieldLikeImageSpec(size) : imageSpecForSize(size), &facts)) {
      std::fprintf(stderr, "bench_load: cannot write %s\n", argv[2]);
      return 1;
    }
    std::string words;
    for (const std::string& w : moduleWords(facts)) words += (words.empty() ? "" : " ") + w;
    std::printf("%s\n", words.c_str());
    return 0;
  }
  return runBenchmarks(argc, argv);
}
