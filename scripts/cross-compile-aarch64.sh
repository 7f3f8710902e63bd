#!/usr/bin/env bash
# The runtime and the search unit build for arm64 Linux too: each of their sources compiled with
# the cross compiler (Debian's g++-aarch64-linux-gnu, installed by scripts/deps.sh), at the
# project's warnings, as errors. Exits 77 (skipped), saying why, where no cross compiler is there.
#   cross-compile-aarch64.sh SOURCE_DIR
set -euo pipefail
src=${1:?usage: cross-compile-aarch64.sh SOURCE_DIR}
cxx=${AARCH64_CXX:-aarch64-linux-gnu-g++}
if ! command -v "$cxx" >/dev/null; then
  echo "SKIPPED: aarch64_compiles, the arm64 build of the runtime and the search unit: no $cxx"
  exit 77
fi
cd "$src"
mapfile -t sources < <(find platform/rtl search -name '*.cpp' | sort)
((${#sources[@]} > 0)) || { echo "no sources under $src" >&2; exit 1; }
# -O2 for the warnings the optimiser finds; objects are thrown away.
printf '%s\0' "${sources[@]}" |
  xargs -0 -P "${CROSS_JOBS:-4}" -I{} \
    "$cxx" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -pthread -I "$src" -c {} -o /dev/null
echo "${#sources[@]} sources of the runtime and the search unit compile for aarch64"
