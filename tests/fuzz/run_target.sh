#!/usr/bin/env bash
# Builds one libFuzzer target with clang (incrementally, in its own build folder, or in the build folder of
# all targets that tests/fuzz/build_all.sh made) and runs it over its seed corpus. New inputs found during the run go to a scratch folder, never into the committed corpus. Extra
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

if [ -e "$build/kartolin-fuzz-all" ]; then
  # Built with every other target by ctest's fuzz_build, which runs before each smoke run (a fixture);
  # several smoke runs use the folder at once, so none of them builds in it.
  program="$build/bin/$target"
  [ -x "$program" ] || { echo "$program is missing: run tests/fuzz/build_all.sh (ctest's fuzz_build)" >&2; exit 1; }
else
  cmake -S "$harness" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" -DCMAKE_BUILD_TYPE=None >/dev/null
  cmake --build "$build" -j 2 --target "$target"
  program="$build/$target"
fi

# One scratch folder per target: several smoke runs share the build folder at once.
found="$build/found-$target"
rm -rf "$found" && mkdir -p "$found"
export ASAN_OPTIONS=detect_leaks=${LEAKS:-0}:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
cd "$build"
# FUZZ_MAX_LEN= (empty) lets libFuzzer take the largest seed's size.
max_len=()
if [ -n "${FUZZ_MAX_LEN-65536}" ]; then max_len=("-max_len=${FUZZ_MAX_LEN-65536}"); fi
exec "$program" -timeout=10 -rss_limit_mb=2048 "${max_len[@]}" -print_final_stats=1 "$@" "$found" "$corpus"
