#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The developer's inner loop: rebuilds what the quick tests need in the development
# build (the folder build/) and runs them: the engine, the program on the recording
# backend, and korvane-cli. Arguments go to ctest, e.g. scripts/quick.sh -R Probe.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || cmake --preset dev >/dev/null
cmake --build --preset quick -j "${KORVANE_JOBS:-$(nproc)}"
exec ctest --preset quick -j "${KORVANE_JOBS:-$(nproc)}" "$@"
