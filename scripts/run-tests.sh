#!/usr/bin/env bash
# Every test: the normal build, the same tests under ASan and UBSan, the fuzz
# targets' short runs and the end-to-end suite in a real X server, on both builds.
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
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE 'e2e|fuzz|large|package'

echo "== fuzz targets, a few seconds each (clang's libFuzzer)"
fuzz/build.sh build-fuzz
ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz

echo "== end to end, in Xvfb (screenshots and logs in build/e2e-artifacts)"
ctest --test-dir build --output-on-failure -j "$jobs" -L e2e --no-tests=error
echo "== end to end with sanitizers (the time limits stretched threefold)"
KORVANE_E2E_TIME_SCALE=3 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L e2e --no-tests=error
echo "== all tests passed"
