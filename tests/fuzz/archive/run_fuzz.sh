#!/usr/bin/env bash
# The archive target over its seed corpus (see ../run_target.sh); it stops on leaks too.
#   tests/fuzz/archive/run_fuzz.sh BUILD_DIR [libFuzzer options...]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
LEAKS=1 exec "$here/../run_target.sh" "$here/harness" fuzz_archive "$here/corpus" "$@"
