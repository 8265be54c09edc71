#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs one libFuzzer target for a given time from the seed corpus and the committed
# regressions, and prints libFuzzer's closing statistics (runs, seconds).
#
#   fuzz/run-one.sh PROGRAM NAME SECONDS SEEDS WORK [libFuzzer options...]
#
# NAME is the target's name (probe_header, frame_scanner, text_to_number, nth_field,
# stream_walker, typed_time, cue_sheet, name_template),
# SEEDS the folder make-seeds.sh made, WORK a folder of this run's own: the corpus
# the run grows and any crashing input it finds land there.
set -euo pipefail
program=${1:?}; name=${2:?}; seconds=${3:?}; seeds=${4:?}; work=${5:?}
shift 5
here=$(cd "$(dirname "$0")" && pwd)

case "$name" in
    probe_header) max_len=4096 ;;   # past the probe's skip limit, a few buffers deep
    frame_scanner) max_len=16384 ;; # many 1000-byte buffers and 64-byte blocks
    text_to_number) max_len=64 ;;   # well past the 20 characters that count
    nth_field) max_len=1024 ;;
    stream_walker) max_len=16384 ;; # frames, a free-format search and tags across many blocks
    typed_time) max_len=64 ;;       # a typed time is a few characters
    cue_sheet) max_len=65536 ;;     # a sheet of many tracks, or a time of many thousand digits
    name_template) max_len=1024 ;;  # a template and four fields
    *) echo "run-one.sh: unknown target $name" >&2; exit 2 ;;
esac

mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
corpora=("$work/$name/corpus" "$seeds/$name")
[ -d "$here/regressions/$name" ] && corpora+=("$here/regressions/$name")

# libcue's own leak on a sheet it refuses is not reported (lsan.supp).
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" "$@" "${corpora[@]}"
