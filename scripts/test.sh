#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the suite, the Debian
# package (built, lintian, and as root installed, run and removed), the suite
# again under AddressSanitizer + UndefinedBehaviorSanitizer, and the fuzzers
# for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${TARVEX6_FUZZ_SECONDS:-60}

scripts/install-deps.sh --test

# Each stage configures its tests on, whatever an earlier configure left in
# the cache (scripts/start.sh builds build/ without them), and fails when it
# finds no test to run (scripts/test-stage.sh).
echo "== build and test"
scripts/test-stage.sh build

echo "== Debian package: build, lintian, install, run, remove"
scripts/package-check.sh build

echo "== build and test under ASan + UBSan"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
scripts/test-stage.sh build-asan -DTARVEX6_SANITIZE=ON

echo "== fuzz (${fuzz_seconds}s per target)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX6_FUZZ=ON -DTARVEX6_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzzers
shopt -s nullglob
fuzzed=0
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  [[ -x "$fuzzer" ]] || continue
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  seeds="fuzz/seeds/${name#fuzz_}"
  [[ -d "$seeds" ]] && cp -r "$seeds"/. "$corpus"/
  dict=()
  [[ -f "fuzz/dicts/${name#fuzz_}.dict" ]] && dict=(-dict="fuzz/dicts/${name#fuzz_}.dict")
  echo "-- $name"
  "$fuzzer" "${dict[@]}" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/$name-" "$corpus" 2>"build-fuzz/$name.log" \
    || { tail -n 60 "build-fuzz/$name.log"; echo "$name found a fault" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || true
  rm -rf "$corpus"
  fuzzed=$((fuzzed + 1))
done
[[ $fuzzed -gt 0 ]] || { echo "no fuzz target was built" >&2; exit 1; }
echo "all tests passed"
