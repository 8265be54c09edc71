#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Every test, with warnings as errors: the development build (GCC) with every test,
# the GCC and Clang Release builds with their quick tests (each compiler and its
# optimiser warn of their own things), the same tests under ASan and UBSan, the
# fuzz targets' short runs, and the end-to-end suite in a real X server on both the
# development and the sanitizer builds; beside them the format of every C++ file and
# clang-tidy's checks of the engine. The build configurations are the presets of
# CMakePresets.json. KORVANE_JOBS (the number of cores unless set) sizes the stages:
# each test stage runs that many tests at once, each build two thirds as many jobs.
#
# The stages run side by side wherever one does not need another: the builds in two
# chains at a lower priority, and each build's tests as soon as that build is done,
# while the next ones build; the end-to-end suites after their build's other tests.
# Each stage writes its own log into build/test-logs/; the console has a line for
# each stage, and the end of the log of each stage that failed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${KORVANE_JOBS:-$(nproc)}
# Each end-to-end scenario is a real X server and a program driven by keys in real
# time: a few at once, so that a loaded machine cannot starve one past its limits.
e2e_jobs=$(( jobs < 4 ? jobs : 4 ))
build_jobs=$(( (2 * jobs + 2) / 3 ))
started=$SECONDS
logs=build/test-logs
rm -rf "$logs" build/e2e-artifacts build-asan/e2e-artifacts
mkdir -p "$logs"

configure() { # preset
    cmake --preset "$1"
}

build() { # preset
    nice -n 10 cmake --build --preset "$1" -j "$build_jobs"
}

tests() { # ctest arguments...
    ctest --output-on-failure --no-tests=error "$@"
}

sanitized() {
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 "$@"
}

sanitized_e2e() {
    KORVANE_E2E_TIME_SCALE=3 sanitized tests -j "$e2e_jobs" --test-dir build-asan -L e2e
}

# Every C++ file of the tree as .clang-format lays it out.
format_check() {
    git ls-files -z --cached --others --exclude-standard '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}

# The checks of .clang-tidy on the engine's, the window's and korvane-cli's files,
# compiled as the development build compiles them; any finding fails. No stage waits for it, so it runs at a priority
# lower still than the builds'.
tidy_check() {
    git ls-files -z --cached --others --exclude-standard 'src/engine/*.cpp' 'src/program/*.cpp' 'src/cli/*.cpp' |
        xargs -0 -n 4 -P "$jobs" nice -n 15 clang-tidy -p build --quiet --warnings-as-errors='*'
}

# The stages: a name, the stages it comes after (a leading "+" for one that must
# also have passed), and its command. A stage starts once those have ended.
names=()
declare -A after command
stage() { # name, "stages it comes after", command...
    names+=("$1")
    after[$1]=$2
    command[$1]=$(printf '%q ' "${@:3}")
}

for preset in asan dev gcc-release clang-release fuzz; do
    stage "configure-$preset" "" configure "$preset"
done
stage format "" format_check
stage tidy "+configure-dev" tidy_check
# Two chains of builds, each with two thirds of the jobs: one build alone leaves
# cores idle while it links and lists its tests, and the two chains fill them.
stage build-asan "+configure-asan" build asan
stage build-dev "+configure-dev" build dev
stage build-clang-release "+configure-clang-release build-asan" build clang-release
stage build-gcc-release "+configure-gcc-release build-dev" build gcc-release
stage build-fuzz "+configure-fuzz build-clang-release" build fuzz

stage tests-asan "+build-asan" sanitized tests -j "$jobs" --test-dir build-asan -LE 'e2e|fuzz|large|package'
stage tests-dev "+build-dev" tests -j "$jobs" --test-dir build -LE 'e2e|package'
# The Debian package is built from a clean copy of the tree, so it needs no build
# of ours and starts at once.
stage package "+configure-dev" tests --test-dir build -L package
stage tests-gcc-release "+build-gcc-release" tests -j "$jobs" --test-dir build-gcc-release -LE 'e2e|large|package'
stage tests-clang-release "+build-clang-release" tests -j "$jobs" --test-dir build-clang-release -LE 'e2e|large|package'
stage tests-fuzz "+build-fuzz" tests -j "$jobs" --test-dir build-fuzz -L fuzz
# Screenshots and logs of the end-to-end suites are kept in build/e2e-artifacts and
# build-asan/e2e-artifacts; the sanitizers' time limits are stretched threefold.
stage e2e-asan "+build-asan tests-asan" sanitized_e2e
stage e2e-dev "+build-dev tests-dev" tests -j "$e2e_jobs" --test-dir build -L e2e

log_of() { echo "$logs/$1.log"; }
took() { printf '%dm%02ds' $(( $1 / 60 )) $(( $1 % 60 )); }

declare -A state pid_stage began
for name in "${names[@]}"; do state[$name]=waiting; done

# "yes" when every stage `name` comes after has ended, "never" when one it needs
# failed or was not run, "no" otherwise.
ready() { # name
    local dep needed
    for dep in ${after[$1]}; do
        needed=${dep:0:1}
        dep=${dep#+}
        case ${state[$dep]} in
        waiting | running) echo no; return ;;
        failed | skipped) [ "$needed" = + ] && { echo never; return; } ;;
        esac
    done
    echo yes
}

# Each stage runs in a process group of its own, which an interruption ends.
set -m
trap 'for p in "${!pid_stage[@]}"; do kill -- "-$p" 2>/dev/null || true; done' EXIT
trap 'exit 130' INT TERM HUP
failed=()
while :; do
    for name in "${names[@]}"; do
        [ "${state[$name]}" = waiting ] || continue
        case $(ready "$name") in
        no) continue ;;
        never)
            state[$name]=skipped
            failed+=("$name")
            echo "== $name: not run, since a stage it needs failed"
            continue
            ;;
        esac
        ( eval "${command[$name]}" ) >"$(log_of "$name")" 2>&1 </dev/null &
        pid_stage[$!]=$name
        began[$name]=$SECONDS
        state[$name]=running
    done
    [ ${#pid_stage[@]} -gt 0 ] || break
    finished=
    status=0
    wait -n -p finished "${!pid_stage[@]}" || status=$?
    name=${pid_stage[$finished]}
    unset "pid_stage[$finished]"
    when=$(took $(( SECONDS - started )))
    summary=$(grep -h -E '^[0-9]+% tests passed' "$(log_of "$name")" | tail -n 1 || true)
    if [ "$status" -eq 0 ]; then
        state[$name]=passed
        echo "== $name: passed in $(took $(( SECONDS - began[$name] ))), at $when${summary:+: $summary}"
    else
        state[$name]=failed
        failed+=("$name")
        # A build's fault is where ninja says FAILED, whatever it built after it.
        if grep -q '^FAILED: ' "$(log_of "$name")"; then
            echo "== $name: FAILED in $(took $(( SECONDS - began[$name] ))), at $when; from $(log_of "$name"):"
            sed -n '/^FAILED: /,$p' "$(log_of "$name")" | head -n 100 | sed 's/^/   /'
        else
            echo "== $name: FAILED in $(took $(( SECONDS - began[$name] ))), at $when; the end of $(log_of "$name"):"
            tail -n 100 "$(log_of "$name")" | sed 's/^/   /'
        fi
    fi
done
trap - EXIT

minutes=$(( (SECONDS - started) / 60 ))
seconds=$(( (SECONDS - started) % 60 ))
if [ ${#failed[@]} -gt 0 ]; then
    echo "== FAILED (${minutes}m ${seconds}s): ${failed[*]}; the logs are in $logs/"
    exit 1
fi

# Whatever did not run is said here, where it cannot scroll away.
skipped=$(cat "$logs"/tests-*.log "$logs"/e2e-*.log | grep '(Skipped)$\|(Not Run)$' |
          sed 's/^[[:space:]]*[0-9]* - //; s/  # GetParam() = .* (/ (/' | sort -u || true)
scenarios=$(find build/e2e-artifacts build-asan/e2e-artifacts -name skipped.txt 2>/dev/null | sort |
            while read -r file; do
                echo "$(basename "$(dirname "$file")"): $(cat "$file")"
            done || true)
if [ -z "$skipped$scenarios" ]; then
    echo "== all tests passed (${minutes}m ${seconds}s)"
else
    echo "== all tests that ran passed (${minutes}m ${seconds}s), but these were SKIPPED:"
    [ -z "$skipped" ] || sed 's/^/   /' <<<"$skipped"
    [ -z "$scenarios" ] || sed 's/^/   end to end: /' <<<"$scenarios"
fi
