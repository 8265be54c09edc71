#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs every fuzz target at once, for as long as one likes, and sums up what each did.
#
#   fuzz/run-long.sh [SECONDS] [BUILD_DIR]
#
# SECONDS is each target's time (default 600). The build folder (default build-fuzz)
# is configured and built first. The corpus each target grows is kept in
# BUILD_DIR/long/NAME/corpus and taken up again by the next long run; an input that
# breaks an invariant lands in BUILD_DIR/long/NAME/artifacts, and the run then ends
# with status 1. Such an input belongs in fuzz/regressions/NAME once the fault is
# fixed, so that every later test run replays it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-600}
dir=${2:-$here/../build-fuzz}

"$here/build.sh" "$dir"
"$here/make-seeds.sh" "$dir/long-seeds" >/dev/null
targets=(probe_header frame_scanner text_to_number nth_field stream_walker typed_time cue_sheet name_template)

echo "fuzzing ${targets[*]} for $seconds s each, in parallel"
pids=()
for name in "${targets[@]}"; do
    mkdir -p "$dir/long/$name"
    "$here/run-one.sh" "$dir/bin/fuzz_$name" "$name" "$seconds" "$dir/long-seeds" "$dir/long" \
        >"$dir/long/$name/log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || failed=1
done

printf '\n%-16s %10s %14s %10s %8s %10s\n' target seconds runs "runs/s" corpus broken
for name in "${targets[@]}"; do
    log=$dir/long/$name/log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    corpus=$(find "$dir/long/$name/corpus" -type f | wc -l)
    broken=$(find "$dir/long/$name/artifacts" -type f | wc -l)
    printf '%-16s %10s %14s %10s %8s %10s\n' "$name" "${took:-?}" "${runs:-?}" \
        "$(( ${runs:-0} / (${took:-1} > 0 ? ${took:-1} : 1) ))" "$corpus" "$broken"
done
if [ "$failed" -ne 0 ]; then
    echo "a target found an input that breaks an invariant; see $dir/long/*/log and artifacts/" >&2
    exit 1
fi
