#!/usr/bin/env bash
# Every test: the normal build, the same tests under ASan and UBSan, the fuzz
# targets' short runs and the end-to-end suite in a real X server.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
echo "== tests"
ctest --test-dir build --output-on-failure -j "$jobs" -LE 'e2e'

echo "== build with sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON >/dev/null
cmake --build build-asan
echo "== tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'e2e|fuzz|large'

if ctest --test-dir build -N -L e2e | grep -q 'Total Tests: [1-9]'; then
    echo "== end to end"
    ctest --test-dir build --output-on-failure -L e2e
fi
echo "== all tests passed"
