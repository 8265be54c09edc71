#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Stands in for the MPEG audio player: Korvane starts it as
#   recording_player.sh RECORD_DIR [options...] FILE
# and it writes one record per start into RECORD_DIR: its working directory, then
# every argument after RECORD_DIR, each ended by a NUL byte. The record is written
# under a temporary name and then renamed, so a reader never sees half of it.
set -eu
dir=$1
shift
record="$dir/start-$(date +%s%N)-$$"
printf '%s\0' "$PWD" "$@" > "$record.part"
mv "$record.part" "$record"
