#!/usr/bin/env bash
# Builds one libFuzzer target with clang (incrementally, in its own build folder) and runs it over its seed
# corpus. New inputs found during the run go to a scratch folder, never into the committed corpus. Extra
# arguments go to libFuzzer, e.g. -max_total_time=600 for a longer session.
#   tests/fuzz/run_target.sh HARNESS_DIR TARGET CORPUS_DIR BUILD_DIR [libFuzzer options...]
# LEAKS=1 stops the run on a leak too. Targets that go through Qt's text and regular-expression machinery
# leave it 0: Qt's own one-time allocations (in libraries built without the sanitizer) are not theirs.
set -euo pipefail

usage="usage: run_target.sh HARNESS_DIR TARGET CORPUS_DIR BUILD_DIR [libFuzzer options...]"
harness=${1:?$usage}
target=${2:?$usage}
corpus=${3:?$usage}
build=${4:?$usage}
shift 4
mkdir -p "$build" && build=$(cd "$build" && pwd)
clang=$(command -v clang++-14 || command -v clang++)

cmake -S "$harness" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=None >/dev/null
cmake --build "$build" -j 2 --target "$target"

found="$build/found"
rm -rf "$found" && mkdir -p "$found"
export ASAN_OPTIONS=detect_leaks=${LEAKS:-0}:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
cd "$build"
exec "$build/$target" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "$@" "$found" "$corpus"
