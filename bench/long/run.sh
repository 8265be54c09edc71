#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Cuts and splits of long files against the cost of their bytes: a 16-hour file (a
# 10-minute lame encode repeated 96 times, about 920 MB) and a 2-hour one (12 times).
#
#   bench/long/run.sh [REPETITIONS]
#
# Times, alternating between the tools in each of REPETITIONS rounds (default 7),
# the median of each:
#
#   cut-5h     korvane-cli extract --from 5:00:00 --to 5:10:00   dd of the same bytes
#              cold (no count index: the whole file is counted first) and warm (the
#              file's count is taken from the count index)
#   cut-15h    korvane-cli extract --from 15:00:00 --to 15:10:00
#   split-16h  korvane-cli split --every 10m                      cp of the file, and cp
#                                                                 with a sync of the copy
#   cut-2h     korvane-cli extract --from 55:00 --to 1:05:00      dd of the same bytes
#   count-16h  korvane-cli info (the count every exact cut makes of the whole file first)
#
# and prints the ratios with the goals: the cut at 5 h within 1.3 times the one at
# 15 h and within 2 times dd, cold and warm, the split within 1.3 times cp. Every run
# but the warm cut is made with the count index off (KORVANE_COUNT_INDEX=off); the
# warm cut keeps its index in a folder of the work folder's own, never the user's. korvane-cli makes every
# part durable (fsync) before it takes its name; cp does not, so where a sync waits
# for a disk the copy with its sync is the fair floor.
#
# Environment: BENCH_DIR, the work folder (default /tmp/korvane-long; on a file
# system whose fsync waits for a disk, every tool that keeps its outputs safe pays
# that wait and cp does not: /dev/shm compares the work alone); KORVANE_BUILD, the
# benchmark's own build folder for korvane-cli (default build-bench). The files are
# made once and kept. This is not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
reps=${1:-7}
work=${BENCH_DIR:-/tmp/korvane-long}
mkdir -p "$work/out"

build=${KORVANE_BUILD:-$root/build-bench}
(cd "$root" && cmake --preset release -B "$build" -DKORVANE_GUI=OFF >/dev/null)
cmake --build "$build" --target korvane-cli >/dev/null
korvane=$build/bin/korvane-cli
g++ -O2 -std=c++20 -Wall -Wextra -Wpedantic -o "$work/measure" "$root/bench/peer/Measure.cpp"

ten=$work/ten.mp3
if [ ! -s "$work/long16.mp3" ]; then
    echo "Making the files in $work ..." >&2
    ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=d=600:c=pink:a=0.2" -f lavfi -i "sine=f=440:d=600" \
        -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" -ar 44100 -f wav - |
        lame --quiet -b 128 - "$ten"
    for _ in $(seq 12); do cat "$ten"; done >"$work/long2.mp3"
    for _ in $(seq 96); do cat "$ten"; done >"$work/long16.mp3"
fi
long16=$work/long16.mp3
long2=$work/long2.mp3
out=$work/out
export KORVANE_COUNT_INDEX=off
index=$work/cache

# The bytes a cut writes after its header frame and warm-up are a stretch of the
# source: where it lies, in 64 KiB blocks for dd.
blocks() { # SOURCE CUT: skip and count for dd
    python3 - "$1" "$2" <<'PY'
import sys
with open(sys.argv[2], "rb") as f:
    part = f.read()
probe = part[len(part) // 2:len(part) // 2 + 4096]
with open(sys.argv[1], "rb") as f:
    f.seek(0)
    source = f.read()
at = source.find(probe) - len(part) // 2
print(max(at, 0) // 65536, len(part) // 65536 + 1)
PY
}
"$korvane" extract "$long16" "$out/probe.mp3" --from 5:00:00 --to 5:10:00 --force
read -r skip16 count16 < <(blocks "$long16" "$out/probe.mp3")
"$korvane" extract "$long2" "$out/probe.mp3" --from 55:00 --to 1:05:00 --force
read -r skip2 count2 < <(blocks "$long2" "$out/probe.mp3")
rm -f "$out/probe.mp3"

results=$work/results.tsv
: >"$results"
run() { # OPERATION TOOL COMMAND...
    local op=$1 tool=$2
    shift 2
    local measured
    measured=$("$work/measure" "$@" 2>"$work/stderr")
    echo "$op $tool $measured" >>"$results"
    if [ "${measured##* }" -ne 0 ]; then
        echo "warning: $tool $op ended with status ${measured##* }:" >&2
        cat "$work/stderr" >&2
    fi
}

cat "$long16" "$long2" >/dev/null
# A warm cut takes the count the first cut left in the index (the files were made
# long before, so they are at rest).
warm() { (
    unset KORVANE_COUNT_INDEX
    export XDG_CACHE_HOME=$index
    "$@"
); }
rm -rf "$index"
warm "$korvane" extract "$long16" "$out/cut.mp3" --from 5:00:00 --to 5:10:00 --force
[ -n "$(ls -A "$index/korvane/counts" 2>/dev/null)" ] || echo "warning: the count index kept no entry" >&2
echo "Timing $reps rounds in $work (load average now: $(cut -d' ' -f1-3 /proc/loadavg)) ..." >&2
for rep in $(seq "$reps"); do
    run cut-5h korvane "$korvane" extract "$long16" "$out/cut.mp3" --from 5:00:00 --to 5:10:00 --force
    warm run cut-5h-warm korvane "$korvane" extract "$long16" "$out/cut.mp3" --from 5:00:00 --to 5:10:00 --force
    run cut-5h dd dd if="$long16" of="$out/dd.out" bs=64k skip="$skip16" count="$count16" status=none
    run count-16h korvane "$korvane" info "$long16"
    run cut-15h korvane "$korvane" extract "$long16" "$out/cut.mp3" --from 15:00:00 --to 15:10:00 --force
    run cut-2h korvane "$korvane" extract "$long2" "$out/cut.mp3" --from 55:00 --to 1:05:00 --force
    run cut-2h dd dd if="$long2" of="$out/dd.out" bs=64k skip="$skip2" count="$count2" status=none
    rm -rf "$out/parts" "$out/copy.mp3"
    run split-16h korvane "$korvane" split "$long16" --every 10m --dir "$out/parts" --no-tags
    run split-16h cp cp "$long16" "$out/copy.mp3"
    rm -f "$out/copy.mp3"
    run split-16h cp+sync sh -c 'cp "$1" "$2" && sync "$2"' sh "$long16" "$out/copy.mp3"
    rm -rf "$out/parts" "$out/copy.mp3" "$out/cut.mp3" "$out/dd.out"
    echo "  round $rep of $reps done" >&2
done

python3 - "$results" <<'PY'
import statistics, sys
from collections import defaultdict
times, peaks = defaultdict(list), defaultdict(list)
for line in open(sys.argv[1]):
    op, tool, seconds, kib, status = line.split()
    times[(op, tool)].append(float(seconds))
    peaks[(op, tool)].append(int(kib))
m = {k: statistics.median(v) for k, v in times.items()}
for (op, tool), t in sorted(m.items()):
    print(f"{op:11} {tool:8} {t:8.4f} s  {max(peaks[(op, tool)]) / 1024:6.1f} MB")
def goal(text, value, limit):
    print(f"{text:44} {value:5.2f}  (goal <= {limit}: {'met' if value <= limit else 'NOT met'})")
goal("cut at 5 h / cut at 15 h", m[("cut-5h", "korvane")] / m[("cut-15h", "korvane")], 1.3)
goal("cut at 5 h / dd of its bytes, cold", m[("cut-5h", "korvane")] / m[("cut-5h", "dd")], 2.0)
goal("cut at 5 h / dd of its bytes, warm", m[("cut-5h-warm", "korvane")] / m[("cut-5h", "dd")], 2.0)
goal("split of 16 h every 10 min / cp", m[("split-16h", "korvane")] / m[("split-16h", "cp")], 1.3)
print(f"{'split of 16 h every 10 min / cp with sync':44} {m[('split-16h', 'korvane')] / m[('split-16h', 'cp+sync')]:5.2f}")
print(f"{'(cut at 5 h - count of 16 h) / dd of its bytes':44} "
      f"{(m[('cut-5h', 'korvane')] - m[('count-16h', 'korvane')]) / m[('cut-5h', 'dd')]:5.2f}")
print(f"{'cut at 1 h of 2 h / dd of its bytes':44} {m[('cut-2h', 'korvane')] / m[('cut-2h', 'dd')]:5.2f}")
PY
