#!/usr/bin/env bash
# The GPX targets over the GPX fixtures of the tests (see run_target.sh). FUZZ_TARGET names the target:
# fuzz_gpx (default), the reader, or fuzz_gpxtext, the track tools' GPX text.
#   tests/fuzz/run_fuzz.sh BUILD_DIR [libFuzzer options...]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/run_target.sh" "$here/harness" "${FUZZ_TARGET:-fuzz_gpx}" "$here/../data/gpx" "$@"
