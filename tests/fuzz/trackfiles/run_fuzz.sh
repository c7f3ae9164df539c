#!/usr/bin/env bash
# The track files read without GPSBabel (a KMZ file's KML, GPSBabel's GPX without its untimed points) over
# their seed corpus (see ../run_target.sh); the target is built by ../harness.
#   tests/fuzz/trackfiles/run_fuzz.sh BUILD_DIR [libFuzzer options...]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/../run_target.sh" "$here/../harness" fuzz_trackfiles "$here/corpus" "$@"
