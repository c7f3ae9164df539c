#!/usr/bin/env bash
# Kartolin / rotaq_cui set-up: installs what is missing, builds, then runs the program or the tests.
#   tools/setup.sh run     install, build and start Kartolin
#   tools/setup.sh test    install, build and run every test (ctest)
#   tools/setup.sh build   install and build only
# Idempotent: packages already present are not touched, the build is incremental.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KARTOLIN_BUILD_DIR:-$here/build}
mode=${1:-build}

packages=(
  cmake g++ ninja-build pkg-config git
  qt6-base-dev qt6-webengine-dev qt6-charts-dev libqt6sql6-sqlite libqt6svg6 libgl-dev qt6-translations-l10n
  xvfb xauth fonts-ipafont libjs-leaflet xdg-utils
  libimage-exiftool-perl gpsbabel geographiclib-tools libgeographiclib-dev libarchive-dev libsqlite3-dev
  libjpeg-turbo-progs libgtest-dev clang libclang-rt-14-dev python3
  desktop-file-utils dpkg-dev ccache
  # The photo-kind tests make their HEIC, MP4 and MOV fixtures with these.
  ffmpeg libheif-examples
)

# Each phase prints its wall-clock and processor time (user + system, with its child processes) on stderr.
TIMEFORMAT="setup.sh: %R s wall, %U s user + %S s system"
phase() { echo "setup.sh: $1" >&2; }

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  phase "installing packages"
  time {
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
  }
fi

jobs=$(nproc 2>/dev/null || echo 2)
# ccache keeps a second build (a fresh clone, the sanitizer build folder) from compiling everything again.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
phase "building $build"
time {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
}

case "$mode" in
  run)
    if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/bin/kartolin"
    fi
    exec "$build/bin/kartolin"
    ;;
  test)
    export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
           QT_LOGGING_RULES="qt.webenginecontext.info=false" TZ=Asia/Tokyo
    status=0
    # The core and its tests once more with AddressSanitizer and UndefinedBehaviorSanitizer, in a build
    # folder of their own (incremental like the main one). It is built while the main tests run: they
    # leave the processors partly idle (waiting for ExifTool, the web view, servers), the build fills them.
    asan=${KARTOLIN_ASAN_BUILD_DIR:-$here/build-asan}
    asan_log="$asan/setup-build.log"
    mkdir -p "$asan"
    phase "building $asan in the background (output: $asan_log) while the tests run"
    (
      time {
        cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARTOLIN_SANITIZE=ON \
              "${launcher[@]}" >/dev/null &&
        nice cmake --build "$asan" -j "$jobs" --target kartolin_core_tests
      }
    ) >"$asan_log" 2>&1 &
    asan_build=$!
    phase "ctest in $build"
    time { (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900) || status=$?; }
    phase "waiting for the sanitizer build"
    if wait "$asan_build"; then
      tail -n 1 "$asan_log" >&2
      phase "ctest -L core in $asan"
      time {
        (cd "$asan" && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
                       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
                       ctest -L '^core$' --output-on-failure -j "$jobs" --timeout 900) || status=$?
      }
    else
      tail -n 60 "$asan_log" >&2
      echo "setup.sh: the sanitizer build failed (whole output: $asan_log)" >&2
      status=1
    fi
    exit "$status"
    ;;
  build) ;;
  *) echo "usage: $0 [run|test|build]" >&2; exit 2 ;;
esac
