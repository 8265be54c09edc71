#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every test, with warnings as errors: the development build (GCC) with every test,
# the GCC and Clang Release builds with their quick tests (each compiler and its
# optimiser warn of their own things), the same tests under ASan and UBSan, the
# fuzz targets' short runs, and the end-to-end suite in a real X server on both the
# development and the sanitizer builds. The build configurations are the presets
# of CMakePresets.json. KORVANE_JOBS sets how many jobs run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KORVANE_JOBS:-$(nproc)}
# Each end-to-end scenario is a real X server and a program driven by keys in real
# time: a few at once, so that a loaded machine cannot starve one past its limits.
e2e_jobs=$(( jobs < 4 ? jobs : 4 ))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
started=$SECONDS

build() { # preset
    echo "== build: $1"
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

run_tests() { # what, ctest arguments...
    local what=$1
    shift
    echo "== tests: $what"
    # ctest's own list of the tests that did not run is kept for the summary.
    ctest --output-on-failure --no-tests=error -j "${test_jobs:-$jobs}" "$@" | tee "$logs/$what.log"
}

sanitized() {
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$@"
}

build dev
run_tests dev --test-dir build -LE 'e2e'

build gcc-release
run_tests gcc-release --test-dir build-gcc-release -LE 'e2e|large|package'

build clang-release
run_tests clang-release --test-dir build-clang-release -LE 'e2e|large|package'

build asan
sanitized run_tests asan --test-dir build-asan -LE 'e2e|fuzz|large|package'

echo "== fuzz targets, a few seconds each (clang's libFuzzer)"
fuzz/build.sh build-fuzz
run_tests fuzz --test-dir build-fuzz -L fuzz

echo "== end to end, in Xvfb (screenshots and logs in build/e2e-artifacts)"
rm -rf build/e2e-artifacts build-asan/e2e-artifacts
test_jobs=$e2e_jobs run_tests e2e --test-dir build -L e2e
echo "== end to end with sanitizers (the time limits stretched threefold)"
KORVANE_E2E_TIME_SCALE=3 test_jobs=$e2e_jobs sanitized run_tests e2e-asan --test-dir build-asan -L e2e

# Whatever did not run is said here, where it cannot scroll away.
skipped=$(grep -h '(Skipped)$\|(Not Run)$' "$logs"/*.log | sed 's/^[[:space:]]*[0-9]* - //; s/  # GetParam() = .* (/ (/' | sort -u || true)
scenarios=$(find build/e2e-artifacts build-asan/e2e-artifacts -name skipped.txt 2>/dev/null | sort |
            while read -r file; do
                echo "$(basename "$(dirname "$file")"): $(cat "$file")"
            done)
minutes=$(( (SECONDS - started) / 60 ))
seconds=$(( (SECONDS - started) % 60 ))
if [ -z "$skipped$scenarios" ]; then
    echo "== all tests passed (${minutes}m ${seconds}s)"
else
    echo "== all tests that ran passed (${minutes}m ${seconds}s), but these were SKIPPED:"
    [ -z "$skipped" ] || sed 's/^/   /' <<<"$skipped"
    [ -z "$scenarios" ] || sed 's/^/   end to end: /' <<<"$scenarios"
fi
