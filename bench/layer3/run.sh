#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How exactly korvane-cli's Layer III cuts decode: for a table of lame settings
# (CBR, VBR, ABR; 32, 44.1, 48 kHz and MPEG-2 22.05 and 16 kHz; mono and joint
# stereo; with and without CRC; --nores), it cuts frames FIRST..FIRST+LENGTH-1 at
# CUTS points spread over a 10-second loud source and measures each cut against the
# decode of the whole source with compare_decodes.py (ffmpeg decodes both).
#
#   bench/layer3/run.sh [CUTS] [LENGTH]
#
# It prints one line per setting: the cuts that pass, the warm-up frames the cuts
# took (smallest..largest), the cuts that said their reservoir reaches beyond the
# delay field, and the worst first-frame SDR. KORVANE_CLI names the program (default
# build/bin/korvane-cli); BENCH_DIR the work folder (default a temporary one, removed
# at the end). This is not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cli=${KORVANE_CLI:-$root/build/bin/korvane-cli}
compare=$root/bench/layer3/compare_decodes.py
cuts=${1:-12}
length=${2:-15}
for tool in lame ffmpeg python3 "$cli"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
work=${BENCH_DIR:-$(mktemp -d)}
[ -n "${BENCH_DIR:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

# name rate channels lame-options
settings=(
    "cbr128-44k 44100 2 -b 128"
    "cbr128-crc-44k 44100 2 -b 128 -p"
    "vbr2-44k 44100 2 -V 2"
    "vbr0-48k 48000 2 -V 0"
    "abr160-48k 48000 2 --abr 160"
    "cbr64-mono-32k 32000 1 -b 64 -m m"
    "nores-44k 44100 2 -b 192 --nores"
    "mpeg2-vbr-22k 22050 2 -V 4"
    "mpeg2-crc-22k 22050 2 -b 64 -p"
    "mpeg2-mono-16k 16000 1 -b 32 -m m"
    "mpeg2-mono-8kbps-16k 16000 1 -b 8 -m m"
)

json() { sed -n "s/.*\"$2\": \([^,}]*\).*/\1/p" <<<"$1"; }

printf '%-22s %8s %8s %8s %14s\n' setting passed warm-up beyond worst-first-dB
for line in "${settings[@]}"; do
    read -r name rate channels options <<<"$line"
    wav=$work/$name.wav src=$work/$name.mp3
    ffmpeg -nostdin -v error -y -f lavfi -i \
        "aevalsrc=0.55*sin(2*PI*(180+60*t)*t)+0.25*sin(2*PI*(2500+400*sin(3*t))*t)*abs(sin(2*PI*0.9*t)):s=$rate:d=10" \
        -f lavfi -i "anoisesrc=duration=10:amplitude=0.15:seed=11:sample_rate=$rate" \
        -filter_complex amix=inputs=2:normalize=0 -ac "$channels" "$wav"
    # shellcheck disable=SC2086
    lame --quiet --resample "$(python3 -c "print($rate/1000)")" $options "$wav" "$src"
    ffmpeg -v error -f mp3 -i "$src" -f f32le - >"$work/whole.f32"
    info=$("$cli" info --json "$src")
    frames=$(json "$info" frameCount) n=$(json "$info" samplesPerFrame) delay=$(json "$info" encoderDelay)
    dropped=$([ "$delay" = null ] && echo 0 || echo $((delay + 529)))
    passed=0 beyond=0 least=99 most=0 worst=inf
    for ((i = 1; i <= cuts; i++)); do
        first=$((2 + (frames - length - 2) * i / (cuts + 1)))
        last=$((first + length - 1))
        out=$work/cut.mp3
        said=$("$cli" extract --force "$src" "$out" "$first" "$last" 2>&1 >/dev/null)
        [ -z "$said" ] || beyond=$((beyond + 1))
        warm=$(($(json "$("$cli" info --json "$out")" frameCount) - length))
        ((warm < least)) && least=$warm
        ((warm > most)) && most=$warm
        ffmpeg -v error -f mp3 -i "$out" -f f32le - >"$work/cut.f32"
        result=$(python3 "$compare" "$work/whole.f32" "$work/cut.f32" "$channels" "$n" "$dropped" \
                         "$first" "$last" || true)
        [[ $result == pass* ]] && passed=$((passed + 1))
        head=$(sed -n 's/.*first-frame sdr \([^ ]*\) dB.*/\1/p' <<<"$result")
        worst=$(python3 -c "import math,sys; a,b=(float(x) for x in sys.argv[1:]); print(min(a,b))" \
                        "$worst" "${head:--inf}")
    done
    printf '%-22s %5s/%-2s %5s..%-2s %8s %14s\n' "$name" "$passed" "$cuts" "$least" "$most" "$beyond" "$worst"
done
