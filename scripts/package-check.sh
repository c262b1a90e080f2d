#!/usr/bin/env bash
# Builds the Debian package of a build tree and checks it: lintian finds no
# error, and where this runs as root the package is installed into the
# machine (dpkg -i), its commands, manual pages and bash completion are tried
# from the installed files, and it is removed again.  A tarvex6 package that
# was installed before is left alone (nothing is installed over it).
#   scripts/package-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake --build "$dir" --target package >/dev/null
deb=$(ls "$dir"/tarvex6_*.deb)
echo "-- $deb"
lintian --fail-on error --tag-display-limit 0 "$deb"
if [[ $(id -u) -ne 0 ]]; then
  echo "not root: the package is built and checked, not installed"
  exit 0
fi
if dpkg-query -W -f='${db:Status-Status}' tarvex6 2>/dev/null | grep -qx installed; then
  echo "a tarvex6 package is installed already: not installed over it"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex6-package.XXXXXX")
cleanup() {
  if dpkg-query -W tarvex6 >/dev/null 2>&1; then dpkg -r tarvex6 >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
dpkg -i "$deb" >/dev/null
fail() { echo "installed package: $*" >&2; exit 1; }
[[ $(/usr/bin/tarvex6 --version) == "TARVEX6 2.04.01 (02/14)" ]] || fail "tarvex6 --version"
[[ $(man -w tarvex6-modules) == /usr/share/man/man1/tarvex6-modules.1.gz ]] || fail "man -w tarvex6-modules"
man -w tarvex6 >/dev/null || fail "man -w tarvex6"
/usr/bin/tarvex6-sample "$work" >/dev/null || fail "tarvex6-sample"
(cd "$work" && /usr/bin/tarvex6 -m "Installed package" SAMPLE.BIN </dev/null >/dev/null) || fail "batch save"
/usr/bin/tarvex6-report "$work/SAMPLE.BIN" | grep -q "BIOS Message: Installed package" || fail "the batch save's message"
printf 'message = "Applied from a script"\n' >"$work/edit.txt"
/usr/bin/tarvex6-apply "$work/edit.txt" "$work/SAMPLE.BIN" >/dev/null || fail "tarvex6-apply"
/usr/bin/tarvex6-report "$work/SAMPLE.BIN" | grep -q "BIOS Message: Applied from a script" || fail "the applied message"
[[ $(man -w tarvex6-apply) == /usr/share/man/man1/tarvex6-apply.1.gz ]] || fail "man -w tarvex6-apply"
# The completion of the subcommands, from the installed file.
subcommands=$(bash -c 'source /usr/share/bash-completion/completions/tarvex6-modules
  COMP_WORDS=(tarvex6-modules ""); COMP_CWORD=1; _tarvex6_modules; echo "${COMPREPLY[*]}"')
[[ $subcommands == "list extract add replace remove info microcode acpi logo" ]] || fail "bash completion gave \"$subcommands\""
dpkg -r tarvex6 >/dev/null
[[ ! -e /usr/bin/tarvex6 ]] || fail "dpkg -r left /usr/bin/tarvex6"
echo "package built, lintian clean, installed, run and removed"
