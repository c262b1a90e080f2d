#!/usr/bin/env bash
# Builds the benchmarks (Release) and prints the figures docs/performance.md
# states, each after the command that gives it.
#   scripts/perf-figures.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build-perf) is configured with -DTARVEX6_BENCH=ON
# -DCMAKE_BUILD_TYPE=Release; RUNS (default 11) is the number of interleaved
# pairs of the whole-process timings, whose medians are printed.  Needs gzip,
# GNU time (/usr/bin/time) and the benchmark library (scripts/install-deps.sh
# --test); valgrind is used when it is installed.  JOBS sets the build's
# parallelism (default 4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-perf}
runs=${2:-11}
[[ "$build" = /* ]] || build="$root/$build"
for tool in gzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "perf-figures: $tool is not installed" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEX6_BENCH=ON >/dev/null
cmake --build "$build" -j"${JOBS:-4}" --target bench_lzh bench_load bench_save tarvex6 tarvex6-lzh \
  tarvex6-report decode-only durable-limit >/dev/null
bench=$build/bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints a benchmark's command, then the median lines of its run (name and
# counters).
benchMedians() {
  echo "\$ $*"
  "$@" 2>/dev/null | grep -E '_median ' | sed -E 's/_median +/ /; s/ +/ /g'
}
# Wall time of a command in nanoseconds.
nanos() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $((t1 - t0))
}
# Median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "## Encoder and decoder in process (x_deflate6: our time over zlib level 6's on the same modules)"
benchMedians "$bench/bench_lzh" --benchmark_filter='EncodeField|DecodeField|Encode/|Decode/' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
echo

echo "## Encoder as whole processes: the field-like set, one process per module, against gzip -6 ($runs interleaved pairs)"
"$bench/bench_lzh" --write-corpus "$work"
packAll() { for f in "$work"/field-*.bin; do "$build/tarvex6-lzh" c "$f" "$work/o.lzh"; done; }
gzipAll() { for f in "$work"/field-*.bin; do gzip -6 -c "$f" >"$work/o.gz"; done; }
echo "\$ for f in field-*.bin; do tarvex6-lzh c \$f o.lzh; done   against   for f in field-*.bin; do gzip -6 -c \$f > o.gz; done"
: >"$work/ratios"
for ((i = 0; i < runs; i++)); do
  ours=$(nanos packAll)
  theirs=$(nanos gzipAll)
  awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }' >>"$work/ratios"
done
echo "median ratio of the pairs: $(median <"$work/ratios")"
ours=0 theirs=0 input=0
for f in "$work"/field-*.bin; do
  "$build/tarvex6-lzh" c "$f" "$work/o.lzh"
  ours=$((ours + $("$build/tarvex6-lzh" l "$work/o.lzh" | awk 'NR == 2 { print $3 }')))
  theirs=$((theirs + $(gzip -6 -c "$f" | wc -c)))
  input=$((input + $(stat -c %s "$f")))
done
echo "bytes: input $input, tarvex6-lzh data $ours, gzip -6 $theirs"
echo

echo "## Load and report (x_decode: the work over decoding the same modules alone, interleaved pairs)"
benchMedians "$bench/bench_load" --benchmark_repetitions=3 --benchmark_min_time=0.2 \
  --benchmark_report_aggregates_only=true
echo

# The 4 MB images (field-like: 0 the builder's default, 1 the field-like
# layout) and the OFFSET:LENGTH words of their modules.
for field in 0 1; do "$bench/bench_load" --write-image "$work/img$field.bin" 32 "$field" >"$work/words$field"; done

echo "## Report against decoding alone at 4 MB: page faults and instructions"
for field in 0 1; do
  img="$work/img$field.bin"
  read -r -a words <"$work/words$field"
  echo "field-like: $field"
  echo "\$ /usr/bin/time -f %R tarvex6-report IMG.BIN   against   /usr/bin/time -f %R bench/decode-only IMG.BIN OFFSET:LENGTH..."
  echo "page faults: report $(/usr/bin/time -f %R "$build/tarvex6-report" "$img" 2>&1 >/dev/null | tail -1)," \
    "decoding $(/usr/bin/time -f %R "$bench/decode-only" "$img" "${words[@]}" 2>&1 >/dev/null | tail -1)"
  if command -v valgrind >/dev/null; then
    echo "\$ valgrind --tool=callgrind tarvex6-report IMG.BIN   (and bench/decode-only)"
    irOf() {
      valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>&1
      grep -m1 -oE 'summary: [0-9]+' "$work/cg.out" | awk '{ print $2 }'
    }
    echo "instructions: report $(irOf "$build/tarvex6-report" "$img"), decoding $(irOf "$bench/decode-only" "$img" "${words[@]}")"
  fi
done
echo

echo "## Save (x_limit, x_replace_limit: the save over the limits of bench/durable_limit.h)"
benchMedians "$bench/bench_save" --benchmark_repetitions=3 --benchmark_min_time=0.2 \
  --benchmark_report_aggregates_only=true
echo
echo "## Peak memory of a 4 MB batch save (KB)"
for field in 0 1; do
  echo "\$ /usr/bin/time -f %M tarvex6 IMG.BIN -m Bench   (field-like: $field)"
  (cd "$work" && /usr/bin/time -f %M "$build/tarvex6" "img$field.bin" -m Bench 2>&1 >/dev/null | tail -1)
done
