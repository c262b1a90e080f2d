// Throughput of the LZH codec on the test corpus: decode and encode of
// BIOS-like modules of 128 KB, 1 MB and 4 MB, and of random data (stored);
// and on the field-like module set of the builder (a 128 KB system module of
// real-looking code and tables and the modules of 1 to 45 KB of a board),
// encoded in turn with zlib's deflate at level 6, the algorithm and level
// of gzip -6.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "../tests/lzh/lzh_corpus.h"
#include "bench_support.h"
#include "image_builder.h"
#include "lzh/lzh.h"

namespace {

struct CorpusFile {
  std::string name;
  std::vector<uint8_t> data;
};

// The field-like module set: the system module of the builder's field-like
// 512 KB image and the modules of a board.
const std::vector<CorpusFile>& fieldCorpus() {
  static const std::vector<CorpusFile> files = [] {
    std::vector<CorpusFile> v;
    std::vector<uint8_t> image;
    const ImageFacts facts = buildImage(fieldLikeImageSpec(0x80000), image);
    v.push_back({"field-system.bin", facts.systemModule});
    for (const ExtraModuleSpec& m : fieldLikeModules()) v.push_back({"field-" + m.name.substr(0, m.name.find('.')) + ".bin", m.content});
    return v;
  }();
  return files;
}

size_t deflate6(const std::vector<uint8_t>& data, std::vector<uint8_t>& out) {
  uLongf size = compressBound(uLong(data.size()));
  out.resize(size);
  if (compress2(out.data(), &size, data.data(), uLong(data.size()), 6) != Z_OK) return 0;
  return size;
}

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

// Every module of the field-like set packed, in turn with deflate -6 of the
// same modules; counters: packed bytes of each and the ratio of the times.
void BM_EncodeField(benchmark::State& state) {
  const std::vector<CorpusFile>& files = fieldCorpus();
  PackOptions options;
  options.name = "original.bin";
  std::vector<uint8_t> archive, deflated;
  size_t ours = 0, theirs = 0, input = 0;
  PairTimes times;
  for (auto _ : state) {
    ours = theirs = input = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const CorpusFile& f : files) {
      packModule(f.data, options, archive, nullptr);
      ours += archive.size();
    }
    const auto t1 = std::chrono::steady_clock::now();
    for (const CorpusFile& f : files) theirs += deflate6(f.data, deflated);
    const auto t2 = std::chrono::steady_clock::now();
    for (const CorpusFile& f : files) input += f.data.size();
    times.add(seconds(t1 - t0), seconds(t2 - t1));
    state.SetIterationTime(seconds(t1 - t0));
  }
  times.report(state, "deflate6");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input));
  state.counters["packed"] = double(ours);
  state.counters["deflate6_packed"] = double(theirs);
}

void BM_DecodeField(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> archives;
  size_t input = 0;
  for (const CorpusFile& f : fieldCorpus()) {
    archives.push_back(archiveOf(f.data));
    input += f.data.size();
  }
  for (auto _ : state)
    for (const auto& a : archives) {
      UnpackResult r = unpackModule(a);
      benchmark::DoNotOptimize(r.data.data());
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input));
}

}  // namespace

BENCHMARK(BM_EncodeField)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(128 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(128 << 10)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRandom)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// bench_lzh --write-corpus DIR writes the corpus (the field-like set as
// field-*.bin) as files for
// bench/lzh_compare.sh; otherwise the benchmarks run.
int main(int argc, char** argv) {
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
    std::vector<CorpusFile> all;
    for (const auto& f : files) all.push_back({f.name, f.data});
    for (const CorpusFile& f : fieldCorpus()) all.push_back(f);
    for (const auto& f : all) {
      const std::string path = std::string(argv[2]) + "/" + f.name;
      FILE* out = std::fopen(path.c_str(), "wb");
      if (!out || std::fwrite(f.data.data(), 1, f.data.size(), out) != f.data.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "bench_lzh: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    return 0;
  }
  return runBenchmarks(argc, argv);
}
