#!/usr/bin/env bash
# One stage of the test command: configures DIR with the tests on, whatever
# an earlier configure left in its cache (scripts/start.sh builds build/
# without them), builds it and runs its tests; ctest fails when it finds no
# test.
#   scripts/test-stage.sh DIR [cmake options...]
#   scripts/test-stage.sh --list DIR [cmake options...]   configure and list the tests only
set -euo pipefail
cd "$(dirname "$0")/.."
list=0
if [[ ${1:-} == --list ]]; then
  list=1
  shift
fi
dir=$1
shift
jobs=${TARVEX6_JOBS:-$(nproc)}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEX6_TESTS=ON -DTARVEX6_REQUIRE_TOOLS=ON "$@" >/dev/null
if ((list)); then
  listed=$(ctest --test-dir "$dir" -N)
  echo "$listed"
  grep -qE '^Total Tests: [1-9]' <<<"$listed" || { echo "no test found in $dir" >&2; exit 1; }
  exit 0
fi
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs"
