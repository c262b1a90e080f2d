#!/usr/bin/env bash
# Installs the Debian packages that TARVEX6 needs, and only those that are missing.
#   scripts/install-deps.sh          build and run the editor
#   scripts/install-deps.sh --test   also the test, fuzz and benchmark tools
set -euo pipefail

packages=(g++ cmake make pkg-config libncurses-dev pci.ids libpng-dev libimagequant-dev libxxhash-dev nlohmann-json3-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev tmux
             lhasa jlha-utils gcc-mingw-w64-i686 binutils-mingw-w64-i686 python3 python3-pefile python3-png gzip zlib1g-dev
             hyperfine e2fsprogs man-db xterm xvfb x11-apps xdotool xfonts-base iucode-tool acpica-tools
             dpkg-dev file lintian time valgrind)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "These packages are missing and sudo is not available: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
