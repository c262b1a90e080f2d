#!/usr/bin/env bash
# Installs what is missing, builds TARVEX6 and opens the bundled sample image
# in a fresh work directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DTARVEX6_TESTS=OFF
work=$(mktemp -d "${TMPDIR:-/tmp}/tarvex6.XXXXXX")
cd "$work"
if [[ -x "$root/build/tarvex6-sample" ]]; then
  "$root/build/tarvex6-sample" "$work" >/dev/null
  image=$(ls "$work"/*.BIN | head -n 1)
  echo "Sample image: $image"
  exec "$root/build/tarvex6" "$(basename "$image")"
fi
exec "$root/build/tarvex6"
