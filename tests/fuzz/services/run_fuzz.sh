#!/usr/bin/env bash
# Builds the web-answer parsers' libFuzzer target with clang (incrementally, in its own build folder) and
# runs it over the seed corpus. Extra arguments go to libFuzzer, e.g. -max_total_time=600.
#   tests/fuzz/services/run_fuzz.sh BUILD_DIR [libFuzzer options...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: run_fuzz.sh BUILD_DIR [libFuzzer options...]}
shift
clang=$(command -v clang++-14 || command -v clang++)

cmake -S "$here/harness" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build" -j 2

# New inputs found during the run go to a scratch folder, never into the committed seed corpus.
found="$build/found"
rm -rf "$found" && mkdir -p "$found"
# Qt's own one-time allocations are not leaks of the parsers.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
cd "$build"
exec "$build/fuzz_services" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "$@" "$found" "$here/corpus"
