#!/usr/bin/env bash
# A stage of the test command runs the tests of a build directory whose cache
# has them off (as scripts/start.sh leaves build/), and a stage that finds no
# test fails.  Configure only: nothing is built.
set -uo pipefail
src=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarvex6-stage.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
cmake -S "$src" -B "$scratch/build" -DTARVEX6_TESTS=OFF >/dev/null || exit 1
if listed=$("$src/scripts/test-stage.sh" --list "$scratch/build" 2>&1) && grep -qE '^Total Tests: [1-9]' <<<"$listed"; then
  echo "ok: the stage turned the tests on in a build configured without them"
else
  echo "FAIL: the stage found no test in a build configured without them:"; echo "$listed"
  status=1
fi
if out=$("$src/scripts/test-stage.sh" --list "$scratch/none" -DTARVEX6_TESTS=OFF 2>&1); then
  echo "FAIL: a stage with no test passed:"; echo "$out"
  status=1
elif grep -q "no test found" <<<"$out"; then
  echo "ok: a stage with no test fails"
else
  echo "FAIL: a stage with no test failed without saying why:"; echo "$out"
  status=1
fi
exit $status
