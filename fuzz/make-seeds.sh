#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the fuzz targets' seed corpus in FOLDER (one subfolder per target): slices
# of real MPEG audio made here by twolame, lame and ffmpeg, and hand-made inputs at
# the edges of each routine's rules. Nothing of it is kept in the repository; the
# inputs that once broke something live in fuzz/regressions/ instead.
#
#   fuzz/make-seeds.sh FOLDER
set -euo pipefail
out=${1:?usage: make-seeds.sh FOLDER}
for tool in ffmpeg twolame lame; do
    command -v "$tool" >/dev/null || { echo "make-seeds.sh: $tool is missing (Debian package $tool)" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out"/{probe_header,frame_scanner,text_to_number,nth_field,stream_walker,typed_time,cue_sheet,name_template}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two seconds of a tone with some noise, at each sampling frequency of MPEG-1.
for rate in 44100 48000 32000; do
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=2:sample_rate=$rate" \
        -f lavfi -i "anoisesrc=duration=2:amplitude=0.05:seed=3:sample_rate=$rate" \
        -filter_complex amix=inputs=2 -ac 2 -ar "$rate" "$work/tone-$rate.wav"
done
ffmpeg -nostdin -loglevel error -y -i "$work/tone-44100.wav" -ac 1 "$work/mono-44100.wav"

twolame --quiet -b 192 "$work/tone-44100.wav" "$work/twolame-192.mp2"
twolame --quiet -b 64 -m m "$work/mono-44100.wav" "$work/twolame-mono.mp2"
twolame --quiet -b 256 --protect --private-ext "$work/tone-48000.wav" "$work/twolame-crc-48k.mp2"
twolame --quiet -b 128 --non-original --copyright "$work/tone-32000.wav" "$work/twolame-32k.mp2"
lame --quiet -b 128 "$work/tone-44100.wav" "$work/lame-128.mp3"
lame --quiet -V 2 "$work/tone-48000.wav" "$work/lame-vbr-48k.mp3"
ffmpeg -nostdin -loglevel error -y -i "$work/tone-44100.wav" -c:a mp2 -b:a 160k "$work/ffmpeg-160.mp2"
ffmpeg -nostdin -loglevel error -y -i "$work/tone-32000.wav" -c:a libmp3lame -b:a 96k "$work/ffmpeg-32k.mp3"

# put TARGET NAME: standard input becomes one seed.
put() { cat > "$out/$1/$2"; }
# The scanner's inputs begin with a raw range (first, last: 32-bit little-endian)
# and two folding bytes.
range() { # first last fold0 fold1
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $1 & 255 )) $(( ($1 >> 8) & 255 )) \
        $(( ($1 >> 16) & 255 )) $(( ($1 >> 24) & 255 )))"
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $2 & 255 )) $(( ($2 >> 8) & 255 )) \
        $(( ($2 >> 16) & 255 )) $(( ($2 >> 24) & 255 )))"
    printf "$(printf '\\x%02x\\x%02x' "$3" "$4")"
}

for encoded in "$work"/*.mp2 "$work"/*.mp3; do
    name=$(basename "$encoded")
    # The start of the file, where the probe looks and the encoders put their tags,
    # and a stretch from the middle that begins inside a frame.
    head -c 3000 "$encoded" | put probe_header "$name.head"
    dd if="$encoded" bs=1 skip=2222 count=1500 status=none | put probe_header "$name.middle"
    { range 2 4 3 5; head -c 12000 "$encoded"; } | put frame_scanner "$name.head"
    { range 1 1 1 200; dd if="$encoded" bs=1 skip=5000 count=6000 status=none; } | put frame_scanner "$name.middle"
    # The walker's inputs begin with a byte that chooses its block size.
    { printf '\x00'; head -c 9000 "$encoded"; } | put stream_walker "$name.head"
    { printf '\x07'; dd if="$encoded" bs=1 skip=3001 count=7000 status=none; } | put stream_walker "$name.middle"
done
lame --quiet --resample 22.05 -b 32 "$work/mono-44100.wav" "$work/lame-mpeg2.mp3"
lame --quiet --resample 8 -b 8 "$work/mono-44100.wav" "$work/lame-mpeg25.mp3"
for encoded in "$work"/lame-mpeg2.mp3 "$work"/lame-mpeg25.mp3; do
    { printf '\x02'; head -c 6000 "$encoded"; } | put stream_walker "$(basename "$encoded").head"
done
# Free format (Layer II, bit-rate index 0): frames of 500 and 501 bytes.
free_frame() { printf "\xff\xfd$1\x00"; head -c "$2" /dev/zero; }
{ printf '\x01'; free_frame '\x00' 496; free_frame '\x02' 497; free_frame '\x00' 496; } | put stream_walker free-format
# A tag in front, junk, and an ID3v1 tag cutting into the last frame.
{ printf '\x00ID3\x03\x00\x00\x00\x00\x00\x08'; printf '\xff%.0s' 1 2 3 4 5 6 7 8;
  head -c 3000 "$work/twolame-192.mp2"; printf 'TAG'; head -c 125 /dev/zero; } | put stream_walker tags-and-cut

# The probe's edges.
printf '\xff\xfb\x90\x64' | put probe_header layer3-header
printf '\xff\xfd\x80\x44' | put probe_header layer2-unprotected
printf '\xff\xfc\x80\x44' | put probe_header layer2-protected
{ head -c 2028 /dev/zero; printf '\xff\xfc\x80\x44'; } | put probe_header skip-limit-last-accepted
{ head -c 2029 /dev/zero; printf '\xff\xfc\x80\x44'; } | put probe_header skip-limit-first-refused
printf '\xff\x00\xf3\x11\x22' | put probe_header bytes-between-ff-and-sync
printf '\xf3\xff\xfb\x11\x22' | put probe_header sync-byte-before-any-ff
printf '\xff\xff\xfb\x11\x22' | put probe_header two-ff
printf '\xff\xf0\x11\x22' | put probe_header reserved-layer
head -c 3000 /dev/zero | tr '\0' '\377' | put probe_header only-ff
printf '\xff\xfb' | put probe_header ends-after-second-byte
printf '\xff\xfb\x90' | put probe_header ends-after-third-byte
: | put probe_header empty

# The scanner's edges, from the examples of its rule.
{ range 1 1 0 0; printf '\xff\xfb\x11\x22\xff\xfb\x33\x44'; } | put frame_scanner two-frames-first
{ range 2 2 0 0; printf '\xff\xfb\x11\x22\xff\xfb\x33\x44'; } | put frame_scanner two-frames-second
{ range 1 1 0 0; printf '\x11\xff\xfb\x22'; } | put frame_scanner byte-before-first-start
{ range 1 1 0 0; printf '\xff\x00\xfb\xff\xff\xfb\xff\xfb\xfb\xfb\xff'; } | put frame_scanner rule-examples
{ range 3 1 0 0; printf '\xff\xfb\x11\xff\xfb\x22\xff\xfb'; } | put frame_scanner first-above-last
{ range -2147483648 2147483647 255 255; printf '\xff\xfb\x11\xff\xfb\x22'; } | put frame_scanner widest-range
{ range 1 1 63 64; head -c 999 /dev/zero; printf '\xff\xfb'; head -c 500 /dev/zero; } |
    put frame_scanner start-across-buffer-edge
{ range 1 1 64 1; head -c 63 /dev/zero; printf '\xff'; head -c 1936 /dev/zero; printf '\xfb'; } |
    put frame_scanner flag-across-blocks
{ range 1 1 0 0; head -c 3000 /dev/zero | tr '\0' '\377'; } | put frame_scanner only-ff
{ range 1 1 0 0; } | put frame_scanner empty-source

# TextToNumber's examples, right and wrong.
for text in '  42' '+7' '-0' '$1f' '-$10' '32767' '-32768' '' '   ' '+' '$' '42 ' '4 2' '12a' '32768' \
    '70000' '-32769' '$7FFF' '-$8000' '$8000' '0000000000000000000100000' '                    1' \
    '   -$00000000000007fff' '99999999999999999999' '$FFFFFFFFFFFFFFFFFFF' '+-1' '--1' '$-1' '1$'; do
    printf '%s' "$text" | put text_to_number "$(printf '%s' "$text" | od -An -tx1 | tr -d ' \n' | head -c 60)x"
done

# ParseTypedTime's examples, right and wrong.
i=0
for text in '90' '90.123456' '90s' '1500ms' '10m' '1h30m' '1:30' '1:30.25' '1:02:03.5' '1h2m3.5s' '0.1h' \
    '116192643:26:55.648' '99999999999999999999999' ' 7ms ' '1:60' '1m1h' '1.5m3s' '5.' '.5' '1:3' '-1' ''; do
    i=$((i + 1))
    printf '%s' "$text" | put typed_time "example-$i"
done

# NthField's examples: separator, field number (32-bit little-endian), text.
nth() { # separator n text
    printf '%s' "$1"
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $2 & 255 )) $(( ($2 >> 8) & 255 )) \
        $(( ($2 >> 16) & 255 )) $(( ($2 >> 24) & 255 )))"
    printf '%s' "$3"
}
nth '\' 3 'C:\DIR\FILE.M1A' | put nth_field path-third
nth '\' 4 'C:\DIR\FILE.M1A' | put nth_field path-beyond
nth ';' 3 'a;;b' | put nth_field empty-middle-field
nth ';' 2 'a;' | put nth_field empty-last-field
nth ';' 1 ';a' | put nth_field empty-first-field
nth '/' 2 'no separator' | put nth_field no-separator
nth '/' 1 '' | put nth_field empty-text
nth '/' -1 '/home/user/music/take.mp2' | put nth_field negative-n
nth '/' 7 '//////' | put nth_field only-separators

# Cue sheets: a whole album, a sheet in Windows-1252, a pregap, and the edges the
# reader refuses (a time of many thousand digits, 100 tracks, two files, no sheet).
cue_head='REM GENRE "Ambient"\nREM DATE 1999\nPERFORMER "The Band"\nTITLE "An Album"\nFILE "album.mp3" MP3\n'
printf "$cue_head"'  TRACK 01 AUDIO\n    TITLE "One"\n    PERFORMER "Singer"\n    ISRC USABC9900001\n'\
'    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE "Two"\n    INDEX 00 00:02:50\n    INDEX 01 00:03:00\n' |
    put cue_sheet album
printf 'TITLE "Caf\xe9 \x80"\r\nFILE "a.mp3" MP3\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n' |
    put cue_sheet windows-1252
{ printf 'FILE "a.mp3" MP3\n  TRACK 01 AUDIO\n    INDEX 01 '; head -c 50000 /dev/zero | tr '\0' 7;
  printf ':00:00\n'; } | put cue_sheet index-of-many-digits
{ printf 'FILE "a.mp3" MP3\n'; for i in $(seq 1 100); do printf '  TRACK %d AUDIO\n    INDEX 01 %d:00:00\n' "$i" "$i"; done; } |
    put cue_sheet hundred-tracks
printf 'FILE "a.mp3" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE "b.mp3" MP3\n  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n' |
    put cue_sheet two-files
printf 'FILE "a.mp3" MP3\n  TRACK 01 AUDIO\n    INDEX 01 17:61\n' | put cue_sheet two-fields
printf 'FILE "a.mp3" MP3\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n' | put cue_sheet no-index-one
printf 'hello\nworld\n' | put cue_sheet no-sheet

# Name templates: the width byte, then the template, title, artist, album and stem,
# each ended by a newline, then the part's number.
printf '\x03{track:02} - {title}\nLow/High\nSinger\nAn Album\nalbum\n\x00\x07' | put name_template cue-default
printf '\x00{stem}-{n:03}\n\n\n\nshow\n\x01\x00' | put name_template split-default
printf '\x00{n:99} {title}.mp3\n.hidden\n\n\n.mp3\n\x05' | put name_template widest-number-and-extension
printf '\x00{n}: {artist}?\nA<b>c\nd"e\\f|g*\n\x01\x7f\nx\n\x02' | put name_template refused-characters
printf '\x00{n\n\n\n\n\n' | put name_template open-brace
printf '\x00-{title}\n\n\n\n\n' | put name_template leading-dash

count=$(find "$out" -type f | wc -l)
echo "make-seeds.sh: $count seeds in $out"
