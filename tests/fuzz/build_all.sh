#!/usr/bin/env bash
# Builds every libFuzzer target into one clang build folder (tests/fuzz/all), all at once.
#   tests/fuzz/build_all.sh BUILD_DIR 'HARNESS_DIR|HARNESS_DIR|...'
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: build_all.sh BUILD_DIR HARNESS_LIST}
harnesses=${2:?usage: build_all.sh BUILD_DIR HARNESS_LIST}
clang=$(command -v clang++-14 || command -v clang++)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$here/all" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=None \
      "${launcher[@]}" "-DKARTOLIN_FUZZ_HARNESSES=$harnesses" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
