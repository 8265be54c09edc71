#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Splitting a two-hour recording at its pauses: korvane-cli split --silence against
# mp3splt -s, with the same threshold (-48 dB) and minimum pause (1 s), both writing
# their parts, and against the floor of the work: one decode of the recording by
# mpg123, spread over as many processes as there are cores, each decoding its share
# of the frames. In REPETITIONS rounds (default 5), alternating between the three,
# it prints the medians, their ratios, and whether both found the same pauses (each
# Korvane cut inside a pause mp3splt found, as many of them).
#
#   bench/silence/run.sh [KORVANE_CLI] [REPETITIONS]   (default build-release/bin/korvane-cli)
#
# The recording (tones of 3 min 58 s, each followed by 2 s of digital silence, with a
# little noise over all of it, lame at 128 kbit/s) is made once in BENCH_DIR (default
# build/bench-silence; where fsync waits for a disk, Korvane pays for keeping its
# parts safe and mp3splt does not: /dev/shm compares the work alone).
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-build-release/bin/korvane-cli}")
reps=${2:-5}
work=${BENCH_DIR:-build/bench-silence}
mkdir -p "$work"
work=$(realpath "$work")
source="$work/show.mp3"
if [ ! -s "$source" ]; then
    echo "making a two-hour recording in $source ..." >&2
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "aevalsrc='if(lt(mod(t\,240)\,238)\,0.3*sin(2*PI*(300+20*floor(t/240))*t)\,0)':s=44100:d=7200" \
        -ac 2 -f wav - | lame --quiet -b 128 - "$source"
fi

seconds() { # COMMAND...: its wall-clock seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

# The floor: the frames decoded by mpg123 in as many processes as there are cores.
frames=$("$cli" info "$source" | sed -n 's/^Frames: //p')
cores=$(nproc)
floor() {
    local share=$(((frames + cores - 1) / cores))
    for i in $(seq 0 $((cores - 1))); do
        mpg123 -q -t -k $((i * share)) -n "$share" "$source" &
    done
    wait
}

: >"$work/times"
for _ in $(seq "$reps"); do
    rm -rf "$work/korvane" "$work/mp3splt"
    mkdir -p "$work/mp3splt"
    k=$(seconds "$cli" split "$source" --silence --dir "$work/korvane" --no-tags)
    m=$(cd "$work/mp3splt" && seconds mp3splt -q -s -p th=-48,min=1 -d "$work/mp3splt" "$source")
    f=$(seconds floor)
    echo "$k $m $f" >>"$work/times"
done
"$cli" split "$source" --silence --dry-run --json --dir "$work/korvane" >"$work/korvane.json"

python3 - "$work/korvane.json" "$work/mp3splt/mp3splt.log" "$work/times" <<'PY'
import json, statistics, sys
parts = json.load(open(sys.argv[1]))
cuts = [p["start"] for p in parts[1:]]
lines = open(sys.argv[2]).read().split("\n")[2:]
pauses = sorted(tuple(map(float, l.split()[:2])) for l in lines if l.strip())
# mp3splt counts a pause at the very end too, which cuts nothing off.
end = parts[-1]["start"] + parts[-1]["duration"]
pauses = [p for p in pauses if p[1] < end - 0.05]
inside = len(cuts) == len(pauses) and all(a <= c <= b for c, (a, b) in zip(cuts, pauses))
rows = [tuple(map(float, l.split())) for l in open(sys.argv[3]) if l.strip()]
k, m, f = (statistics.median(r[i] for r in rows) for i in range(3))
print(f"korvane-cli split --silence: {k:.3f} s, {len(cuts)} pauses (median of {len(rows)})")
print(f"mp3splt -s:                  {m:.3f} s, {len(pauses)} pauses")
print(f"floor (mpg123 on every core): {f:.3f} s")
print(f"mp3splt / korvane-cli:       {m / k:.1f}  (goal >= 20)")
print(f"korvane-cli / floor:         {k / f:.2f}")
print("same pauses:                 " + ("yes" if inside else "no"))
PY
