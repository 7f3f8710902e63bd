#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, and only those
# that are missing. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfltk1.3-dev zlib1g-dev libmimalloc-dev
  xvfb openbox xdotool x11-utils xclip imagemagick xfonts-base fonts-dejavu-core
  clang libclang-rt-14-dev
  binutils
  libfuse3-dev fuse3
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(fd-find bfs findutils linux-perf strace util-linux)
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
