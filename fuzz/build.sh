#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Configures and builds the libFuzzer programs, with clang, the address and the
# undefined-behaviour sanitizers and coverage of the engine, in their own build
# folder (default build-fuzz beside the sources), from the preset "fuzz".
#
#   fuzz/build.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fuzz}
if ! command -v clang++ >/dev/null; then
    echo "fuzz/build.sh: clang++ is missing (Debian packages clang, libclang-rt-14-dev)" >&2
    exit 1
fi
cd "$root"
cmake --preset fuzz -B "$dir" >/dev/null
cmake --build "$dir" --target korvane_fuzzers -j "${KORVANE_JOBS:-$(nproc)}"
