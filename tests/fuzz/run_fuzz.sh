#!/usr/bin/env bash
# Builds the GPX libFuzzer target with clang (incrementally, in its own build folder) and runs it over the
# seed corpus, the GPX fixtures of the tests. Extra arguments go to libFuzzer, e.g. -max_total_time=600.
#   tests/fuzz/run_fuzz.sh BUILD_DIR [libFuzzer options...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: run_fuzz.sh BUILD_DIR [libFuzzer options...]}
shift
mkdir -p "$build" && build=$(cd "$build" && pwd)
clang=$(command -v clang++-14 || command -v clang++)

cmake -S "$here/harness" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build" -j 2

# New inputs found during the run go to a scratch folder, never into the committed fixtures.
found="$build/found"
rm -rf "$found" && mkdir -p "$found"
# Leaks inside the (uninstrumented) Qt libraries are not the reader's; everything else stops the run.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
exec "$build/fuzz_gpx" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "$@" "$found" \
  "$here/../data/gpx"
