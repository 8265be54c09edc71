#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Joining the parts of a 19 MB lame file: korvane-cli join against cat of the same
# parts into a file, for 2, 20, 80 and 1000 parts, in paired runs (the two in turn,
# ROUNDS rounds, the median of each kept). Also counts the bytes each join hands to
# write calls (the wchar of /proc/PID/io, which a shell collects from the children
# it waits for), to show that a join writes its output once: at most the output's
# size plus 64 KiB, for any number of parts.
#
#   bench/join/run.sh [KORVANE_CLI] [ROUNDS]   (default build/bin/korvane-cli, 7)
#
# The source (20 minutes of tones over noise, lame at 128 kbit/s) and its parts are
# made once in build/bench-join. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$(realpath "${1:-build/bin/korvane-cli}")
rounds=${2:-7}
for tool in lame ffmpeg python3 "$cli"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=build/bench-join
mkdir -p "$work"
work=$(realpath "$work")
source="$work/source.mp3"
if [ ! -s "$source" ]; then
    echo "making a 19 MB recording in $source ..." >&2
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "aevalsrc=0.4*sin(2*PI*(220+30*sin(0.5*t))*t):s=44100:d=1200" \
        -f lavfi -i "anoisesrc=duration=1200:amplitude=0.1:seed=5:sample_rate=44100" \
        -filter_complex amix=inputs=2:normalize=0 -ac 2 -f wav - | lame --quiet -b 128 - "$source"
fi
for parts in 2 20 80 1000; do
    folder="$work/parts-$parts"
    if [ ! -s "$folder/done" ]; then
        rm -rf "$folder"
        every=$(python3 -c "print(1200.0 / $parts + 1e-6)")
        "$cli" split "$source" --every "$every" --no-tags --dir "$folder" --name '{n:04}' >/dev/null
        echo ok >"$folder/done"
    fi
done

python3 - "$cli" "$work" "$rounds" <<'PY'
import glob, os, statistics, subprocess, sys, time
cli, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
out = os.path.join(work, "joined.mp3")

def written(command):
    """The seconds COMMAND takes and the bytes it hands to write calls."""
    shell = 'start=$(date +%s.%N); "$@"; end=$(date +%s.%N); echo "$start $end"; grep wchar /proc/$$/io'
    begin = time.perf_counter()
    result = subprocess.run(["sh", "-c", shell, "sh"] + command, check=True, capture_output=True, text=True)
    seconds = time.perf_counter() - begin
    lines = result.stdout.split("\n")
    wchar = int([l for l in lines if l.startswith("wchar")][0].split()[1])
    return seconds, wchar

print("parts  join s   cat s    join/cat  output bytes  join wrote  excess")
for parts in (2, 20, 80, 1000):
    inputs = sorted(glob.glob(os.path.join(work, "parts-%d" % parts, "*.mp3")))
    assert len(inputs) == parts, (parts, len(inputs))
    join, cat, wrote = [], [], 0
    for _ in range(rounds):
        seconds, wrote = written([cli, "join", "--force", "-o", out] + inputs)
        join.append(seconds)
        seconds, _ = written(["sh", "-c", 'cat "$@" > ' + out + ".cat", "cat"] + inputs)
        cat.append(seconds)
    size = os.path.getsize(out)
    j, c = statistics.median(join), statistics.median(cat)
    # The shell's own writes (the two times) are a few dozen bytes.
    print("%5d  %7.3f  %7.3f  %8.2f  %12d  %10d  %6d" % (parts, j, c, j / c, size, wrote, wrote - size))
PY
