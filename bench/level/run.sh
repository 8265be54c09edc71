#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How fast korvane-cli measures loudness and changes the gain of a long file, against
# its peers, on a 2-hour lame file (128 kbit/s, 44.1 kHz stereo: a 10-minute encode
# joined twelve times) in /tmp:
#
#   loudness   korvane-cli loudness   vs  loudgain (track gain, no tags)
#                                     vs  ffmpeg -af ebur128=peak=true
#   gain       korvane-cli gain --db -3 -o OUT   vs  cp SOURCE OUT
#              korvane-cli gain --db -3 (in place)  vs  mp3gain -g -2 (in place)
#                                                   and mp3gain -t -g -2 (a new file put in place)
#
#   bench/level/run.sh [ROUNDS]
#
# Each pair runs in turn in every round (the order alternating from round to round,
# so that neither always meets a warm or a cold cache), and the ratio of the two
# times is taken in each round; the median ratio of ROUNDS rounds (default 5) is
# printed with the median times. KORVANE_CLI names the program (default
# build/bin/korvane-cli); BENCH_DIR the work folder (default a new one under /tmp,
# removed at the end). Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${KORVANE_CLI:-$root/build/bin/korvane-cli}
rounds=${1:-5}
for tool in lame ffmpeg loudgain mp3gain python3 "$cli"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=${BENCH_DIR:-$(mktemp -d /tmp/korvane-level-bench-XXXXXX)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

long=$work/long.mp3
if [ ! -f "$long" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i \
        "aevalsrc=0.55*sin(2*PI*(180+60*sin(0.9*t))*t)+0.25*sin(2*PI*(2500+400*sin(3*t))*t)*abs(sin(0.05*t)):s=44100:d=600" \
        -f lavfi -i "anoisesrc=duration=600:amplitude=0.15:seed=11:sample_rate=44100" \
        -filter_complex amix=inputs=2:normalize=0 -ac 2 "$work/ten.wav"
    lame --quiet -b 128 "$work/ten.wav" "$work/ten.mp3"
    rm "$work/ten.wav"
    parts=()
    for _ in $(seq 12); do parts+=("$work/ten.mp3"); done
    "$cli" join "${parts[@]}" -o "$long" --force
    rm "$work/ten.mp3"
fi

python3 - "$cli" "$work" "$rounds" <<'PY'
import os, shutil, statistics, subprocess, sys, time
cli, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
long = os.path.join(work, "long.mp3")
out = os.path.join(work, "out.mp3")
inplace = os.path.join(work, "inplace.mp3")
shutil.copyfile(long, inplace)

def timed(command, before=None):
    if before:
        before()
    begin = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - begin

def fresh_copy():
    shutil.copyfile(long, inplace)

def remove_out():
    if os.path.exists(out):
        os.remove(out)

pairs = [
    ("loudness vs loudgain", [cli, "loudness", long], ["loudgain", "-q", long], None),
    ("loudness vs ffmpeg ebur128", [cli, "loudness", long],
     ["ffmpeg", "-nostdin", "-v", "error", "-i", long, "-af", "ebur128=peak=true", "-f", "null", "-"], None),
    ("gain -o vs cp", [cli, "gain", "--db", "-3", long, "-o", out, "--force"], ["cp", long, out], remove_out),
    ("gain in place vs mp3gain -g", [cli, "gain", "--db", "-3", inplace], ["mp3gain", "-q", "-g", "-2", inplace],
     fresh_copy),
    # mp3gain writing a new file and putting it in place, as Korvane always does
    # (but without its flush to the disk).
    ("gain in place vs mp3gain -t -g", [cli, "gain", "--db", "-3", inplace],
     ["mp3gain", "-q", "-t", "-g", "-2", inplace], fresh_copy),
]
print("%-30s %10s %10s %8s" % ("pair", "korvane s", "peer s", "peer/korvane"))
for name, ours, theirs, before in pairs:
    ratios, a, b = [], [], []
    for r in range(rounds):
        if r % 2 == 0:
            x = timed(ours, before); y = timed(theirs, before)
        else:
            y = timed(theirs, before); x = timed(ours, before)
        a.append(x); b.append(y); ratios.append(y / x)
    print("%-30s %10.3f %10.3f %8.2f" % (name, statistics.median(a), statistics.median(b), statistics.median(ratios)))
PY
