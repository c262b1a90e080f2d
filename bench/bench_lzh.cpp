// Throughput of the LZH codec on the test corpus: decode and encode of
// BIOS-like modules of 128 KB, 1 MB and 4 MB, and of random data (stored).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "../tests/lzh/lzh_corpus.h"
#include "lzh/lzh.h"

namespace {

// Times packModule and unpackModule in process on generated buffers, or writes buffers from the
// same generator calls to disk. BIOS-like data is cached by size, so encode and decode runs of one
// size share one buffer, and no generation falls inside a timed loop. Decode runs also pack their
// archive before timing starts.
const std::vector<uint8_t>& biosLike(size_t size) {
  static std::map<size_t, std::vector<uint8_t>> cache;
  auto it = cache.find(size);
  // Growing a std::map leaves its values in place, so references returned for other sizes stay
  // valid.
  if (it == cache.end()) it = cache.emplace(size, lzhcorpus::biosLike(size, 3)).first;
  return it->second;
}

std::vector<uint8_t> archiveOf(const std::vector<uint8_t>& data) {
  PackOptions options;
  options.name = "original.bin";
  std::vector<uint8_t> archive;
  packModule(data, options, archive, nullptr);
  return archive;
}

void BM_Encode(benchmark::State& state) {
  const std::vector<uint8_t>& data = biosLike(size_t(state.range(0)));
  PackOptions options;
  options.name = "original.bin";
  std::vector<uint8_t> archive;
  for (auto _ : state) {
    packModule(data, options, archive, nullptr);
    benchmark::DoNotOptimize(archive.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  // Uses the archive of the last pass, which is why it is declared outside the loop; 25 means
  // packed to a quarter of the input.
  state.counters["ratio%"] = 100.0 * double(archive.size()) / double(data.size());
}

void BM_Decode(benchmark::State& state) {
  const std::vector<uint8_t> archive = archiveOf(biosLike(size_t(state.range(0))));
  for (auto _ : state) {
    // The result is built and destroyed in each pass, so freeing the output counts in the time.
    UnpackResult r = unpackModule(archive);
    benchmark::DoNotOptimize(r.data.data());
  }
  // Counts unpacked bytes, not archive bytes, so the rate compares directly with BM_Encode's.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_EncodeRandom(benchmark::State& state) {
  const std::vector<uint8_t> data = lzhcorpus::randomBytes(size_t(state.range(0)), 4);
  PackOptions options;
  options.name = "random.bin";
  std::vector<uint8_t> archive;
  for (auto _ : state) {
    packModule(data, options, archive, nullptr);
    benchmark::DoNotOptimize(archive.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

}  // namespace

BENCHMARK(BM_Encode)->Arg(128 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(128 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRandom)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// bench_lzh --write-corpus DIR writes the corpus as files for
// bench/lzh_compare.sh; otherwise the benchmarks run.
int main(int argc, char** argv) {
  // Tested before the benchmark library sees the arguments, since it would reject this option as
  // unrecognized.
  if (argc == 3 && std::strcmp(argv[1], "--write-corpus") == 0) {
    const struct {
      const char* name;
      std::vector<uint8_t> data;
    } files[] = {
        {"bios128k.bin", lzhcorpus::biosLike(128 << 10, 3)},
        {"bios1m.bin", lzhcorpus::biosLike(1 << 20, 3)},
        {"bios4m.bin", lzhcorpus::biosLike(4 << 20, 3)},
        {"random1m.bin", lzhcorpus::randomBytes(1 << 20, 4)},
    };
    for (const auto& f : files) {
      const std::string path = std::string(argv[2]) + "/" + f.name;
      FILE* out = std::fopen(path.c_str(), "wb");
      // The close is tested too, because buffered bytes may fail only when flushed there. DIR must
      // already exist: fopen creates no directories.
      if (!out || std::fwrite(f.data.data(), 1, f.data.size(), out) != f.data.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "bench_lzh: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows from argv, so whatever is left is an error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
