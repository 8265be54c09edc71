#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Korvane against the tools people use today, on the same real files made here:
# MP2 by twolame and by ffmpeg and MP3 by lame, each of 10 minutes and of 2 hours
# (the 10-minute stream repeated twelve times, which is still valid MPEG audio).
#
#   bench/peer/run.sh [REPETITIONS]
#
# For each file it times, in one run and alternating between the tools, with
# REPETITIONS rounds (default 5) and the median of each:
#
#   count    korvane-cli info     ffprobe -count_packets   mp3splt -P -f (walks every frame)
#   extract  korvane-cli extract  ffmpeg -ss -t -c copy    mpgtx -s            (10%..90%)
#   append   korvane-cli append   cat >>                   mpgtx -j            (+ the 10-minute file)
#
# and, with the exact frames (korvane-cli's default; the rows above use
# --frames=pattern, the window's rule):
#
#   exact-count    korvane-cli info     cat FILE > /dev/null     ffprobe -count_packets
#   exact-extract  korvane-cli extract --from --to (the last 10 minutes)   mpgtx -s (same range)
#
# with the goals: an exact count within 1.5 times cat and at least 10 times faster
# than ffprobe, an exact extraction at least as fast as mpgtx.
#
# BENCH_OPS chooses the rows: "pattern", "exact" or both (the default).
#
# And the floor of each Korvane operation: the same bytes read and written in calls
# of the same size (1000 bytes for the scanner, 2048 for copies), with the same flush
# and rename, and no work on the bytes. It prints each time as a ratio to Korvane's
# and each peak memory, then the goals: counting at least 2 times faster than
# ffprobe, every Korvane operation within 1.2 times its floor, and Korvane's peak
# memory the same for the 10-minute and the 2-hour file.
#
# Environment: BENCH_DIR, the work folder (default /dev/shm/korvane-bench, where the
# files are in memory as in a warm page cache; /tmp/korvane-bench without /dev/shm);
# KORVANE_BUILD, the benchmark's own build folder for korvane-cli, configured here
# without the tests and the window (default build-bench). The files are
# made once and kept there for later runs. This is not part of the tests.
#
# Korvane's count index is off: the files are made once and kept, so from the second
# run on every count would be read from it, and the rows would time the index, not
# the work.
set -euo pipefail
export KORVANE_COUNT_INDEX=off
root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/bench/peer
reps=${1:-5}
ops=${BENCH_OPS:-pattern exact}

# Debian's packages for the peers and the helpers, installed when missing.
packages=(ffmpeg twolame lame mpgtx mp3splt g++ python3 cmake ninja-build)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null
fi

build=${KORVANE_BUILD:-$root/build-bench}
# The build a user makes (the preset "release"), without the window.
(cd "$root" && cmake --preset release -B "$build" -DKORVANE_GUI=OFF >/dev/null)
cmake --build "$build" --target korvane-cli >/dev/null
korvane=$build/bin/korvane-cli

if [ -z "${BENCH_DIR:-}" ]; then
    if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((4 * 1024 * 1024)) ]; then
        BENCH_DIR=/dev/shm/korvane-bench
    else
        BENCH_DIR=/tmp/korvane-bench
    fi
fi
work=$BENCH_DIR
mkdir -p "$work/files" "$work/out"
g++ -O2 -std=c++20 -Wall -Wextra -Wpedantic -o "$work/floor" "$here/Floor.cpp"
g++ -O2 -std=c++20 -Wall -Wextra -Wpedantic -o "$work/measure" "$here/Measure.cpp"

# The files, made once.
files=$work/files
if [ ! -e "$files/done" ]; then
    echo "Making the files in $files ..."
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=600:sample_rate=44100" \
        -f lavfi -i "anoisesrc=duration=600:amplitude=0.1:seed=5:sample_rate=44100" \
        -filter_complex amix=inputs=2 -ac 2 -ar 44100 "$files/tone.wav"
    twolame --quiet -b 320 "$files/tone.wav" "$files/twolame-10min.mp2"
    ffmpeg -nostdin -v error -y -i "$files/tone.wav" -c:a mp2 -b:a 320k "$files/ffmpeg-10min.mp2"
    lame --quiet -t -b 320 "$files/tone.wav" "$files/lame-10min.mp3" # -t: no info frame, so copies join cleanly
    rm "$files/tone.wav"
    for f in twolame-10min.mp2 ffmpeg-10min.mp2 lame-10min.mp3; do
        long=${f/10min/2h}
        for _ in $(seq 12); do cat "$files/$f"; done > "$files/$long"
    done
    touch "$files/done"
fi

results=$work/results.tsv
: > "$results"
# run FILE OPERATION TOOL COMMAND...: one timed run, one line of results.
run() {
    local file=$1 op=$2 tool=$3
    shift 3
    local measured
    measured=$("$work/measure" "$@" 2>"$work/stderr")
    echo "$file $op $tool $measured" >> "$results"
    local status=${measured##* }
    if [ "$status" -ne 0 ]; then
        echo "warning: $tool $op on $file ended with status $status:" >&2
        cat "$work/stderr" >&2
    fi
}

out=$work/out
sources=(twolame-10min.mp2 twolame-2h.mp2 ffmpeg-10min.mp2 ffmpeg-2h.mp2 lame-10min.mp3 lame-2h.mp3)
declare -A first last from length ss duration range tail_from
for f in "${sources[@]}"; do
    src=$files/$f
    n=$("$korvane" info --frames=pattern "$src" | sed -n 's/^Frames: //p')
    first[$f]=$((n / 10))
    last[$f]=$((n * 9 / 10))
    # The bytes the extraction writes after its lead 0xFF, and where they lie.
    rm -f "$out/probe.part"
    "$korvane" extract --frames=pattern "$src" "$out/probe.part" "${first[$f]}" "${last[$f]}"
    read -r from[$f] length[$f] < <(python3 - "$src" "$out/probe.part" <<'PY'
import sys
source = open(sys.argv[1], "rb").read()
part = open(sys.argv[2], "rb").read()[1:]
print(source.find(part[:4096]), len(part))
PY
)
    if [[ $f == *10min* ]]; then
        ss[$f]=60; duration[$f]=480; range[$f]="[1:00-9:00]"; tail_from[$f]=0:00
    else
        ss[$f]=720; duration[$f]=5760; range[$f]="[12:00-1:48:00]"; tail_from[$f]=1:50:00
    fi
done

echo "Timing $reps rounds in $work (load average now: $(cut -d' ' -f1-3 /proc/loadavg)) ..."
for rep in $(seq "$reps"); do
    for f in "${sources[@]}"; do
        src=$files/$f
        ext=${f##*.}
        addition=$files/${f/2h/10min}
        fmt=$([ "$ext" = mp3 ] && echo mp3 || echo mp2)

        if [[ " $ops " == *" exact "* ]]; then
            run "$f" exact-count korvane "$korvane" info "$src"
            run "$f" exact-count cat sh -c 'cat "$1" > /dev/null' sh "$src"
            run "$f" exact-count ffprobe ffprobe -v error -count_packets -select_streams a \
                -show_entries stream=nb_read_packets -of csv=p=0 "$src"
            rm -f "$out"/tail.*
            # From the start of the last 10 minutes to the end.
            run "$f" exact-extract korvane "$korvane" extract "$src" "$out/tail.k.$ext" --from "${tail_from[$f]}"
            run "$f" exact-extract mpgtx mpgtx -N -f -s "$src" "[${tail_from[$f]}-]" -b "$out/tail.m"
            rm -f "$out"/tail.*
        fi
        [[ " $ops " == *" pattern "* ]] || continue

        run "$f" count korvane "$korvane" info --frames=pattern "$src"
        run "$f" count ffprobe ffprobe -v error -count_packets -select_streams a \
            -show_entries stream=nb_read_packets -of csv=p=0 "$src"
        run "$f" count mp3splt mp3splt -Q -P -f "$src" 0.0 EOF
        run "$f" count floor "$work/floor" read "$src" 1000

        rm -f "$out"/part.*
        run "$f" extract korvane "$korvane" extract --frames=pattern "$src" "$out/part.k.$ext" \
            "${first[$f]}" "${last[$f]}"
        run "$f" extract ffmpeg ffmpeg -nostdin -v error -y -ss "${ss[$f]}" -t "${duration[$f]}" -i "$src" \
            -c copy -f "$fmt" "$out/part.f.$ext"
        run "$f" extract mpgtx mpgtx -N -f -s "$src" "${range[$f]}" -b "$out/part.m"
        run "$f" extract floor "$work/floor" read "$src" 1000 + copy "$src" "$out/part.l.$ext" 1000 \
            "${from[$f]}" "${length[$f]}"
        rm -f "$out"/part.*

        target=$out/target.$ext
        cp "$src" "$target"
        run "$f" append korvane "$korvane" append --frames=pattern "$addition" "$target"
        cp "$src" "$target"
        run "$f" append cat sh -c 'cat "$1" >> "$2"' sh "$addition" "$target"
        run "$f" append mpgtx mpgtx -N -f -j "$src" "$addition" -o "$out/joined.$ext"
        rm -f "$out/joined.$ext"
        cp "$src" "$target"
        run "$f" append floor "$work/floor" copy "$target" "$out/work.$ext" 2048 + append "$addition" \
            "$out/work.$ext" 2048 + replace "$out/work.$ext" "$target"
        rm -f "$target"
    done
    echo "  round $rep of $reps done"
done

python3 - "$results" <<'PY'
import statistics, sys
from collections import defaultdict

times, peaks = defaultdict(list), defaultdict(list)
order = []
for line in open(sys.argv[1]):
    f, op, tool, seconds, kib, status = line.split()
    key = (f, op, tool)
    if key not in times:
        order.append(key)
    times[key].append(float(seconds))
    peaks[key].append(int(kib))

median = {k: statistics.median(v) for k, v in times.items()}
best = {k: min(v) for k, v in times.items()}
peak = {k: max(v) for k, v in peaks.items()}

print()
print(f"{'file':<18} {'operation':<8} {'tool':<8} {'median s':>9} {'x Korvane':>10} {'best s':>8} {'peak MiB':>9}")
previous = None
for f, op, tool in order:
    if (f, op) != previous and previous is not None:
        print()
    previous = (f, op)
    k = median[(f, op, "korvane")]
    print(f"{f:<18} {op:<8} {tool:<8} {median[(f, op, tool)]:>9.3f} {median[(f, op, tool)] / k:>10.2f} "
          f"{best[(f, op, tool)]:>8.3f} {peak[(f, op, tool)] / 1024:>9.1f}")

files = list(dict.fromkeys(f for f, _, _ in order))
print("\n'x Korvane' is the tool's median time over Korvane's: above 1 the tool is slower.")
print("\nGoals (on the medians)")


def verdict(met):
    return "met" if met else "MISSED"


for f in files:
    if (f, "exact-count", "korvane") not in median:
        continue
    k = median[(f, "exact-count", "korvane")]
    to_cat = k / median[(f, "exact-count", "cat")]
    to_ffprobe = median[(f, "exact-count", "ffprobe")] / k
    to_mpgtx = median[(f, "exact-extract", "mpgtx")] / median[(f, "exact-extract", "korvane")]
    print(f"  exact count   {f:<18} {to_cat:5.2f} x cat (at most 1.50)                 {verdict(to_cat <= 1.5)}")
    print(f"  exact count   {f:<18} {to_ffprobe:5.2f} x faster than ffprobe (at least 10) {verdict(to_ffprobe >= 10)}")
    print(f"  exact extract {f:<18} {to_mpgtx:5.2f} x faster than mpgtx -s (at least 1) {verdict(to_mpgtx >= 1)}")
for f in files:
    if (f, "count", "korvane") not in median:
        continue
    ratio = median[(f, "count", "ffprobe")] / median[(f, "count", "korvane")]
    print(f"  counting {f:<18} {ratio:5.2f} x faster than ffprobe -count_packets   {'met' if ratio >= 2 else 'MISSED'}")
for f in files:
    if (f, "count", "korvane") not in median:
        continue
    for op in ("count", "extract", "append"):
        ratio = median[(f, op, "korvane")] / median[(f, op, "floor")]
        print(f"  {op:<8} {f:<18} {ratio:5.2f} x its floor (at most 1.20)        {'met' if ratio <= 1.2 else 'MISSED'}")
for f in files:
    if "10min" not in f or (f, "count", "korvane") not in median:
        continue
    long = f.replace("10min", "2h")
    for op in ("count", "extract", "append"):
        short_kib, long_kib = peak[(f, op, "korvane")], peak[(long, op, "korvane")]
        same = abs(long_kib - short_kib) <= 256
        print(f"  memory   {op:<8} {f.split('-')[0]:<8} 10 min {short_kib:>6} KiB, 2 h {long_kib:>6} KiB"
              f"          {'met' if same else 'MISSED'}")
PY
