#!/usr/bin/env bash
# Whole-process timings of the LZH codec side by side with independent tools
# on the same data, several runs each:
#   decode: tarvex6-lzh x   against  lhasa -x
#   encode: tarvex6-lzh c   against  jlha c1o5q  and  gzip -6
#   encode of the field-like module set (field-*.bin, one process per
#   module as a packer runs): tarvex6-lzh c  against  gzip -6
# and the compressed sizes of the corpus.
#   bench/lzh_compare.sh [BUILD_DIR] [RUNS]
# BUILD_DIR (default build-bench) is configured with -DTARVEX6_BENCH=ON and
# built when bench_lzh is missing.  Uses hyperfine when it is installed, a
# plain timing loop otherwise.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${2:-10}
[[ "$build" = /* ]] || build="$root/$build"
if [[ ! -x "$build/bench/bench_lzh" || ! -x "$build/tarvex6-lzh" ]]; then
  "$root/scripts/build.sh" "$build" -DTARVEX6_BENCH=ON
fi
for tool in lhasa jlha gzip; do
  command -v "$tool" >/dev/null || { echo "lzh_compare: $tool is not installed (scripts/install-deps.sh --test)" >&2; exit 1; }
done
lzh="$build/tarvex6-lzh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_lzh" --write-corpus "$work"
cd "$work"
mkdir -p unpack

# Size of the compressed data of the first module of an archive.
packed() { "$lzh" l "$1" | awk 'NR == 2 { print $3 }'; }

echo "## Compressed sizes (bytes)"
echo
echo "| File | Original | tarvex6-lzh (method) | jlha c1o5q | gzip -6 |"
echo "|---|---|---|---|---|"
for f in bios128k.bin bios1m.bin bios4m.bin random1m.bin; do
  "$lzh" c "$f" ours.lzh
  rm -f theirs.lzh
  jlha c1o5q theirs.lzh "$f" >/dev/null
  method=$("$lzh" l ours.lzh | awk 'NR == 2 { print $2 }')
  echo "| $f | $(stat -c %s "$f") | $(packed ours.lzh) ($method) | $(packed theirs.lzh) | $(gzip -6 -c "$f" | wc -c) |"
done
ours=0 jl=0 gz=0 orig=0
for f in field-*.bin; do
  "$lzh" c "$f" ours.lzh
  rm -f theirs.lzh
  jlha c1o5q theirs.lzh "$f" >/dev/null
  orig=$((orig + $(stat -c %s "$f"))) ours=$((ours + $(packed ours.lzh))) jl=$((jl + $(packed theirs.lzh)))
  gz=$((gz + $(gzip -6 -c "$f" | wc -c)))
done
echo "| field-like set ($(ls field-*.bin | wc -l) modules) | $orig | $ours | $jl | $gz |"
echo

"$lzh" c bios4m.bin ours4m.lzh
x_ours="$lzh x ours4m.lzh out.bin"
x_lhasa="cd unpack && lhasa -xf ../ours4m.lzh >/dev/null"
c_ours="$lzh c bios4m.bin o.lzh"
c_jlha="rm -f j.lzh && jlha c1o5q j.lzh bios4m.bin >/dev/null"
c_gzip="gzip -6 -c bios4m.bin > g.gz"
f_ours="for f in field-*.bin; do $lzh c \$f o.lzh; done"
f_gzip="for f in field-*.bin; do gzip -6 -c \$f > g.gz; done"

if command -v hyperfine >/dev/null; then
  hyperfine --warmup 1 --runs "$runs" --style basic --export-markdown decode.md \
    -n "tarvex6-lzh x" "$x_ours" -n "lhasa -x" "$x_lhasa"
  hyperfine --warmup 1 --runs "$runs" --style basic --export-markdown encode.md \
    -n "tarvex6-lzh c" "$c_ours" -n "jlha c1o5q" "$c_jlha" -n "gzip -6" "$c_gzip"
  hyperfine --warmup 1 --runs "$runs" --style basic --export-markdown field.md \
    -n "tarvex6-lzh c" "$f_ours" -n "gzip -6" "$f_gzip"
  echo
  echo "## Decoding a 4 MB module"
  cat decode.md
  echo
  echo "## Encoding a 4 MB module"
  cat encode.md
  echo
  echo "## Encoding the field-like module set, one process per module"
  cat field.md
else
  # Mean wall time in milliseconds of runs runs of a command.
  mean_ms() {
    local start end
    bash -c "$1" >/dev/null 2>&1
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do bash -c "$1" >/dev/null 2>&1; done
    end=$(date +%s%N)
    echo $(((end - start) / runs / 1000000))
  }
  echo "## Mean of $runs runs (ms), 4 MB module"
  echo
  echo "| Command | ms |"
  echo "|---|---|"
  for name in x_ours x_lhasa c_ours c_jlha c_gzip f_ours f_gzip; do
    echo "| ${!name} | $(mean_ms "${!name}") |"
  done
fi
