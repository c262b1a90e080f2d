// Helpers of the benchmarks: timing a piece of work in turn with its
// baseline, and whole processes started directly (no shell) with their
// output thrown away.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

// The fixture of a benchmark's arguments, made once: size class, and 1 for
// the field-like layout (fieldLikeImageSpec) instead of the builder's
// default.  F is made from (size class, field-like).
template <typename F>
F& fixtureOf(const benchmark::State& state) {
  static std::map<std::pair<int, bool>, std::unique_ptr<F>> fixtures;
  const int sizeClass = int(state.range(0));
  const bool fieldLike = state.range(1) != 0;
  auto& f = fixtures[{sizeClass, fieldLike}];
  if (!f) f = std::make_unique<F>(sizeClass, fieldLike);
  return *f;
}

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The work and its baseline measured pair by pair; the counters are the
// medians of each and of the ratios of the pairs (a pair keeps its ratio
// when the machine's speed drifts between pairs).
class PairTimes {
 public:
  void add(double work, double base) {
    work_.push_back(work);
    base_.push_back(base);
    if (base > 0) ratio_.push_back(work / base);
  }
  // Counters "<name>_us" (the baseline's median) and "x_<name>" (the ratio).
  void report(benchmark::State& state, const std::string& name) {
    state.counters[name + "_us"] = median(base_) * 1e6;
    state.counters["x_" + name] = median(ratio_);
  }

 private:
  static double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::vector<double> work_, base_, ratio_;
};

// Runs argv as a process (standard input, output and error on /dev/null)
// and gives its wall time from start to exit; -1 when it cannot be started
// or does not exit with status 0.
inline double runProcessSeconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd ? O_WRONLY : O_RDONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  const auto t1 = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds(t1 - t0);
}

// A baseline process and the name of its counters.
struct Baseline {
  std::vector<std::string> command;
  std::string name;
};

// The work and each baseline process in turn, once per iteration; the
// iteration's time is the work's.
// `other`, when not empty, is run in place of `work` every second time (a
// save whose edit must differ from the one before).
inline void timeProcessPairs(benchmark::State& state, const std::vector<std::string>& work,
                             const std::vector<Baseline>& baselines, const std::vector<std::string>& other = {}) {
  std::vector<PairTimes> times(baselines.size());
  size_t round = 0;
  for (auto _ : state) {
    const double w = runProcessSeconds(other.empty() || round++ % 2 == 0 ? work : other);
    bool ok = w >= 0;
    for (size_t i = 0; i < baselines.size() && ok; ++i) {
      const double b = runProcessSeconds(baselines[i].command);
      ok = b >= 0;
      times[i].add(w, b);
    }
    if (!ok) {
      state.SkipWithError("a process failed");
      break;
    }
    state.SetIterationTime(w);
  }
  for (size_t i = 0; i < baselines.size(); ++i) times[i].report(state, baselines[i].name);
}

// The benchmarks of the program run as BENCHMARK_MAIN runs them (for a main
// that takes arguments of its own first).
inline int runBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The size classes of the benchmarks: 128 KB to 4 MB.
inline void sizeClasses(benchmark::internal::Benchmark* b) {
  for (int c : {1, 2, 3, 4, 8, 16, 32}) b->Arg(c);
}


// Each size class with the builder's default image (second argument 0) and
// with the field-like one (1: fieldLikeImageSpec).
inline void sizeClassesAndLayouts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"class", "field"});
  for (int field : {0, 1})
    for (int c : {1, 2, 3, 4, 8, 16, 32}) b->Args({c, field});
}
