#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How fast korvane-cli cuts ranges out of a long file against cp of that file: a
# two-hour lame file (two minutes of noise and tones, joined sixty times over into
# one stream with one header frame), ten ranges removed, each round a cut and a cp
# run in turn (paired, the order swapped every round), the output on the same file
# system as the source and the source in the page cache.
#
#   bench/cut/run.sh [ROUNDS] [LAME-OPTIONS...]
#
# Prints each round's seconds and the ratio cut / cp, then the median ratios against
# cp and against cp followed by an fsync of the copy: a cut, as every output,
# reaches the disk before it takes its name, which plain cp does not wait for.
# KORVANE_CLI names the program (default build/bin/korvane-cli); BENCH_DIR the
# folder to work in (default a new one under $TMPDIR). Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${KORVANE_CLI:-$root/build/bin/korvane-cli}
rounds=${1:-7}
shift || true
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-b 128)
for tool in lame ffmpeg python3 cp "$cli"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/cut-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i \
    "aevalsrc=0.55*sin(2*PI*(180+60*sin(0.9*t))*t)+0.25*sin(2*PI*(2500+400*sin(3*t))*t):s=44100:d=120" \
    -f lavfi -i "anoisesrc=duration=120:amplitude=0.15:seed=11:sample_rate=44100" \
    -filter_complex amix=inputs=2:normalize=0 -ac 2 "$work/part.wav"
lame --quiet "${options[@]}" "$work/part.wav" "$work/part.mp3"
rm "$work/part.wav"
parts=()
for _ in $(seq 60); do parts+=("$work/part.mp3"); done
"$cli" join "${parts[@]}" -o "$work/long.mp3"
rm "$work/part.mp3"

python3 - "$cli" "$work" "$rounds" <<'PY'
import os, statistics, subprocess, sys, time
cli, work, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
source = os.path.join(work, "long.mp3")
out = os.path.join(work, "out.mp3")
ranges = []
for i in range(10):
    start = 300 + i * 680.25
    ranges += ["--remove", "%.3f-%.3f" % (start, start + 37.5 + i)]

def timed(command, sync=False):
    if os.path.exists(out):
        os.remove(out)
    begin = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    if sync:
        fd = os.open(out, os.O_RDONLY)
        os.fsync(fd)
        os.close(fd)
    return time.perf_counter() - begin

cut = [cli, "cut", source, "-o", out] + ranges
copy = ["cp", source, out]
with open(source, "rb") as f:  # into the page cache
    while f.read(1 << 24):
        pass
timed(cut), timed(copy)
size = os.path.getsize(source)
print(f"source {size / 1e6:.1f} MB, {len(ranges) // 2} ranges removed")
ratios, synced = [], []
for r in range(rounds):
    order = [("cut", cut, False), ("cp", copy, False), ("cp+fsync", copy, True)]
    if r % 2:
        order.reverse()
    took = {name: timed(command, sync) for name, command, sync in order}
    ratios.append(took["cut"] / took["cp"])
    synced.append(took["cut"] / took["cp+fsync"])
    print(f"round {r + 1}: cut {took['cut']:.3f} s, cp {took['cp']:.3f} s, cp+fsync {took['cp+fsync']:.3f} s")
print(f"median ratio cut / cp: {statistics.median(ratios):.2f}")
print(f"median ratio cut / (cp + fsync): {statistics.median(synced):.2f}")
PY
