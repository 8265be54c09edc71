#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How exactly korvane-cli's Layer III cuts decode: for a table of lame settings
# (CBR, VBR at several qualities, ABR; 8 to 48 kHz; mono and stereo; with and
# without CRC; --nores; a low-rate VBR file whose reservoir reaches several frames
# back), it cuts CUTS random sample ranges [A, B) of a 10-second loud source with
# --from/--to and compares each cut's decode with samples [A, B) of the gapless
# decode of the whole source: ffmpeg's bit for bit, mpg123's within 1e-5.
#
#   bench/layer3/run.sh [CUTS]
#
# One line per setting: the cuts bit-exact in ffmpeg (of those it judges: not free
# format, not a cut within one frame, whose start skip ffmpeg ignores), those within
# 1e-5 in mpg123,
# the most frames a cut put before FIRST, and the cuts that warned. KORVANE_CLI
# names the program (default build/bin/korvane-cli); BENCH_DIR the work folder
# (default a temporary one, removed at the end). This is not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${KORVANE_CLI:-$root/build/bin/korvane-cli}
cuts=${1:-20}
for tool in lame ffmpeg mpg123 python3 "$cli"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=${BENCH_DIR:-$(mktemp -d)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

# name rate channels lame-options
settings=(
    "cbr128-44k 44100 2 -b 128"
    "cbr128-crc-44k 44100 2 -b 128 -p"
    "vbr0-48k 48000 2 -V 0"
    "vbr2-44k 44100 2 -V 2"
    "vbr5-crc-48k 48000 2 -V 5 -p"
    "vbr9-32k 32000 2 -V 9"
    "abr160-48k 48000 2 --abr 160"
    "cbr64-mono-32k 32000 1 -b 64 -m m"
    "nores-44k 44100 2 -b 192 --nores"
    "free-format-44k 44100 2 --freeformat -b 400"
    "mpeg2-vbr-22k 22050 2 -V 4"
    "mpeg2-crc-22k 22050 2 -b 64 -p"
    "mpeg2-mono-16k 16000 1 -b 32 -m m"
    "mpeg2-mono-8kbps-16k 16000 1 -b 8 -m m"
    "mpeg25-vbr9-8k 8000 1 -V 9 -m m"
    "mpeg25-mono-11k 11025 1 -b 16 -m m"
)

json() { sed -n "s/.*\"$2\": \([^,}]*\).*/\1/p" <<<"$1"; }

printf '%-22s %12s %12s %8s %6s\n' setting ffmpeg-exact mpg123-1e-5 before warned
for line in "${settings[@]}"; do
    read -r name rate channels options <<<"$line"
    wav=$work/$name.wav src=$work/$name.mp3
    ffmpeg -nostdin -v error -y -f lavfi -i \
        "aevalsrc=0.55*sin(2*PI*(180+60*t)*t)+0.25*sin(2*PI*(2500+400*sin(3*t))*t)*abs(sin(2*PI*0.9*t)):s=$rate:d=10" \
        -f lavfi -i "anoisesrc=duration=10:amplitude=0.15:seed=11:sample_rate=$rate" \
        -filter_complex amix=inputs=2:normalize=0 -ac "$channels" "$wav"
    # shellcheck disable=SC2086
    lame --quiet --resample "$(python3 -c "print($rate/1000)")" $options "$wav" "$src"
    free=$([[ $options == *freeformat* ]] && echo 1 || echo 0)
    [ "$free" = 1 ] || ffmpeg -v error -f mp3 -i "$src" -f f32le - >"$work/whole.f32"
    mpg123 -q -e f32 -s "$src" >"$work/whole.mpg123.f32"
    info=$("$cli" info --json "$src")
    n=$(json "$info" samplesPerFrame) duration=$(json "$info" durationSeconds) delay=$(json "$info" encoderDelay)
    skip=$([ "$delay" = null ] && echo 0 || echo $((delay + 529)))
    playable=$(python3 -c "print(round($duration * $rate))")
    exact=0 close=0 most=0 warned=0 judged=0
    for ((i = 1; i <= cuts; i++)); do
        read -r a b <<<"$(python3 -c "
import random; r = random.Random($i * 7919 + $rate)
a, b = sorted(r.sample(range(1, $playable), 2)); print(a, b)")"
        out=$work/cut.mp3
        said=$("$cli" extract --force "$src" "$out" --from "$(python3 -c "print('%.9f' % ($a / $rate))")" \
            --to "$(python3 -c "print('%.9f' % ($b / $rate))")" 2>&1 >/dev/null) ||
            { echo "$name: $said" >&2; continue; }
        [ -z "$said" ] || warned=$((warned + 1))
        frames=$(json "$("$cli" info --json "$out")" frameCount)
        mpg123 -q -e f32 -s "$out" >"$work/cut.mpg123.f32" 2>/dev/null || true
        [ "$free" = 1 ] || ffmpeg -v error -f mp3 -i "$out" -f f32le - >"$work/cut.f32" 2>/dev/null || true
        read -r e c j <<<"$(python3 - "$work" "$a" "$b" "$channels" "$free" "$skip" "$n" <<'PY'
import array, sys
work, a, b, ch, free, skip, n = sys.argv[1], *map(int, sys.argv[2:8])
# ffmpeg ignores the start skip of a stream whose asked samples lie in one frame.
judged = int(not free and (a + skip) // n != (b - 1 + skip) // n)
def floats(path):
    x = array.array("f"); x.frombytes(open(path, "rb").read()); return x
exact = 0
if judged:
    whole = open(work + "/whole.f32", "rb").read()
    exact = int(open(work + "/cut.f32", "rb").read() == whole[a * ch * 4 : b * ch * 4])
ref, got = floats(work + "/whole.mpg123.f32")[a * ch : b * ch], floats(work + "/cut.mpg123.f32")
close = int(len(ref) == len(got) and all(abs(x - y) <= 1e-5 for x, y in zip(ref, got)))
print(exact, close, judged)
PY
)"
        exact=$((exact + e)) close=$((close + c)) judged=$((judged + j))
        # Frames before FIRST: all the cut's frames but those holding [A, B).
        first_last=$((((b - 1 + skip) / n) - ((a + skip) / n) + 1))
        before=$((frames - first_last))
        ((before > most)) && most=$before
    done
    [ "$free" = 1 ] && shown="-" || shown="$exact/$judged"
    printf '%-22s %12s %12s %8s %6s\n' "$name" "$shown" "$close/$cuts" "$most" "$warned"
done
