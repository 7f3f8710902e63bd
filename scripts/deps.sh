#!/usr/bin/env bash
# Installs the Debian packages a job needs, and only those that are missing; says which it
# installs. Uses sudo when not run as root.
#   deps.sh            the build and the tests (make, make test)
#   deps.sh --install  only what building the installed parts needs (make install): a compiler,
#                      the build tools, FLTK, zlib and mimalloc; no test framework or test tool
#   deps.sh --bench    the build, the tests and the benchmarks' peers and tools (make bench)
set -euo pipefail

# Building what `make install` installs.
install_packages=(
  cmake ninja-build g++ make
  libfltk1.3-dev zlib1g-dev libmimalloc-dev
)
# The tests: the test framework, the X server, window manager and input tools the GUI tests
# drive, the fuzzing compiler, the tools that read what the build makes (binutils, pkg-config,
# man, the shells whose completions are installed) and FUSE for the latency fixture.
test_packages=(
  pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb openbox xdotool x11-utils xclip imagemagick xfonts-base fonts-dejavu-core
  clang libclang-rt-14-dev
  binutils
  man-db bash-completion zsh fish
  libfuse3-dev fuse3
)
bench_packages=(fd-find bfs findutils linux-perf strace util-linux)

case "${1:-}" in
  --install) packages=("${install_packages[@]}"); why="building the installed parts" ;;
  --bench) packages=("${install_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}"); why="the benchmarks" ;;
  "") packages=("${install_packages[@]}" "${test_packages[@]}"); why="the build and the tests" ;;
  *) echo "usage: deps.sh [--install | --bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  [[ "${1:-}" == "--install" ]] && echo "deps: everything ${why} needs is installed (${packages[*]})"
  exit 0
fi

echo "deps: installing what ${why} needs and is missing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
