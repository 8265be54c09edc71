#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How fast korvane-cli's Layer III cuts are against another build of it (an older
# one, to see that exact cuts at any sample cost no time): a 10-minute lame VBR file,
# CUTS extractions of 20 seconds at random times, three of 5 minutes and a split
# into 30-second parts, each run by both programs in turn, the best of five rounds
# kept.
#
#   bench/layer3/speed.sh OTHER-CLI [CUTS]
#
# Prints the seconds each program took for each task, and the
# ratio (the other's time over this one's: above 1, this build is faster).
# KORVANE_CLI names this build's program (default build/bin/korvane-cli). Not part
# of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${KORVANE_CLI:-$root/build/bin/korvane-cli}
other=${1:?usage: speed.sh OTHER-CLI [CUTS]}
cuts=${2:-30}
for tool in lame ffmpeg python3 "$cli" "$other"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i \
    "aevalsrc=0.55*sin(2*PI*(180+60*sin(0.9*t))*t)+0.25*sin(2*PI*(2500+400*sin(3*t))*t):s=44100:d=600" \
    -f lavfi -i "anoisesrc=duration=600:amplitude=0.15:seed=11:sample_rate=44100" \
    -filter_complex amix=inputs=2:normalize=0 -ac 2 "$work/long.wav"
lame --quiet -V 2 "$work/long.wav" "$work/long.mp3"
rm "$work/long.wav"

python3 - "$cli" "$other" "$work" "$cuts" <<'PY'
import os, random, subprocess, sys, time
cli, other, work, cuts = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
source = os.path.join(work, "long.mp3")
starts = [random.Random(i).uniform(0, 570) for i in range(cuts)]

def run(program, args):
    subprocess.run([program] + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

def cut_all(program):
    begin = time.perf_counter()
    for i, t in enumerate(starts):
        run(program, ["extract", "--force", source, os.path.join(work, "cut.mp3"),
                      "--from", "%.3f" % t, "--to", "%.3f" % (t + 20)])
    return time.perf_counter() - begin

def long_cuts(program):
    begin = time.perf_counter()
    for t in (10.5, 150.25, 290.125):
        run(program, ["extract", "--force", source, os.path.join(work, "cut.mp3"),
                      "--from", "%.3f" % t, "--to", "%.3f" % (t + 300)])
    return time.perf_counter() - begin

def split(program):
    folder = os.path.join(work, "parts")
    os.makedirs(folder, exist_ok=True)
    begin = time.perf_counter()
    run(program, ["split", "--force", source, "--every", "30", "--dir", folder])
    return time.perf_counter() - begin

results = {}
for name, task in (("cuts", cut_all), ("long", long_cuts), ("split", split)):
    best = {cli: float("inf"), other: float("inf")}
    for _ in range(5):
        for program in (cli, other):
            best[program] = min(best[program], task(program))
    results[name] = best
    print("%-6s this %.3f s, other %.3f s, ratio %.2f" % (name, best[cli], best[other], best[other] / best[cli]))
PY
