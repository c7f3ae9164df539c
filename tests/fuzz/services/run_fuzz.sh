#!/usr/bin/env bash
# The outside-answer parsers' target over its seed corpus (see ../run_target.sh).
#   tests/fuzz/services/run_fuzz.sh BUILD_DIR [libFuzzer options...]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
exec "$here/../run_target.sh" "$here/harness" fuzz_services "$here/corpus" "$@"
