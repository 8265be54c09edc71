#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The overview's levels of a 2-hour file against a peer that decodes the same file
# to nothing (ffmpeg -f null), the least any full-file level picture costs with one
# decoder. The 2-hour MP3 is a 10-minute lame file (128 kbit/s, without the LAME
# header frame, which would speak for the first ten minutes only) repeated twelve
# times, made once in BENCH_DIR (default /dev/shm/korvane-bench-overview).
#
#   bench/overview/run.sh
#
# Goal: the first full picture within 1 s.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${BENCH_DIR:-/dev/shm/korvane-bench-overview}
build=${KORVANE_BUILD:-$root/build-bench}
mkdir -p "$dir"

if [ ! -s "$dir/two-hours-cbr.mp3" ]; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=600" -ac 2 -ar 44100 "$dir/ten.wav"
    lame --quiet -t -b 128 "$dir/ten.wav" "$dir/ten.mp3"
    for _ in $(seq 12); do cat "$dir/ten.mp3"; done > "$dir/two-hours-cbr.mp3"
    rm -f "$dir/ten.wav"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BENCH=ON -DKORVANE_TESTS=OFF \
    -DKORVANE_GUI=OFF >/dev/null
cmake --build "$build" --target korvane-bench-levels -j 8 >/dev/null

echo "korvane overview levels of $dir/two-hours-cbr.mp3:"
"$build/bin/korvane-bench-levels" "$dir/two-hours-cbr.mp3" | tee "$dir/levels.txt"
start=$(date +%s.%N)
ffmpeg -nostdin -loglevel error -i "$dir/two-hours-cbr.mp3" -f null -
peer=$(echo "$(date +%s.%N) - $start" | bc -l)
first=$(awk '/first full picture/ {print $4}' "$dir/levels.txt")
refined=$(awk '/refined/ {print $2}' "$dir/levels.txt")
printf 'ffmpeg full decode %.3f s\n' "$peer"
printf 'first full picture: %.3f s (goal 1 s), %.1f times sooner than the peer\n' \
    "$first" "$(echo "$peer / $first" | bc -l)"
printf 'refined picture: %.1f times sooner than the peer\n' "$(echo "$peer / $refined" | bc -l)"
