// The load of a 4 MB builder image to the main screen (file read, tests,
// chain walk, decoding, work files, setup model, screen) against the
// decoding of the same modules alone.  The ratio of the two is the cost of
// everything the load adds to the decoder; the target is at most 1.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "image/layout.h"
#include "image/load.h"
#include "shell/load_flow.h"
#include "image/validate.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"

namespace {

struct Fixture {
  TempDir dir;
  std::string path = dir.file("BIG.BIN");
  std::vector<uint8_t> image;
  ImageFacts facts;
  Fixture() {
    writeImageFile(path, imageSpecForSize(0x400000), &facts);
    image = readFileBytes(path);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LoadToMainScreen(benchmark::State& state) {
  Fixture& f = fixture();
  char cwd[4096];
  const std::string saved = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  HeadlessConsole console;
  setConsoleBackend(&console);
  initVideo();
  session.startDirectory = saved + "/";
  session.workDirectory = f.dir.path() + "/";
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  drawMainScreen();
  for (auto _ : state) {
    session.imageFileName = f.path;
    loadImage();
    benchmark::DoNotOptimize(session.entryCount);
  }
  setConsoleBackend(nullptr);
  if (::chdir(saved.c_str()) != 0) state.SkipWithError("cannot return to the start directory");
}

void BM_DecodeModulesOnly(benchmark::State& state) {
  Fixture& f = fixture();
  const ByteView view(f.image.data(), f.image.size());
  const uint32_t start = f.facts.chainStart;
  const ModuleChain chain = readModuleChain(view, f.facts.sizeClass);
  std::vector<std::span<const uint8_t>> modules;
  for (uint16_t type : {layout::kTypeStrings, layout::kTypeItems, layout::kTypeGroups}) {
    const ModuleLocation m = findModule(chain, type);
    if (m.found) modules.emplace_back(f.image.data() + m.offset, m.length);
  }
  modules.emplace_back(f.image.data() + start, std::min<size_t>(0x20000, f.image.size() - start));
  for (auto _ : state) {
    for (const auto& m : modules) {
      UnpackResult r = unpackModule(m);
      benchmark::DoNotOptimize(r.data.data());
    }
  }
}

BENCHMARK(BM_LoadToMainScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeModulesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
