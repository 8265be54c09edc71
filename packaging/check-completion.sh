#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs korvane-cli's bash completion on a few command lines and checks the words
# it offers.
#
#   packaging/check-completion.sh COMPLETION_SCRIPT
set -uo pipefail
script=$1
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
    echo "missing $framework (package bash-completion; ./build.sh test installs it)"
    exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$script"

folder=$(mktemp -d /tmp/korvane-completion-XXXXXX)
trap 'rm -rf "$folder"' EXIT
touch "$folder/take.mp2" "$folder/show.MP3" "$folder/notes.txt" "$folder/album.cue"
mkdir "$folder/parts"
cd "$folder" || exit 1

failures=0
# The words offered for a command line whose last word is being typed.
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}
expect() { # name, expected words, command line...
    local name=$1 want=$2
    shift 2
    local got
    got=$(offered "$@")
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name: offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "the commands" "--help --version append cut extract gain info join loudness split" korvane-cli ""
expect "commands by prefix" "extract" korvane-cli ex
expect "the options of info" "-- --frames= --help --json --progress" korvane-cli info --
expect "the options of extract" "-- --fade-curve --fade-in --fade-out --force --frames= --from --help --progress --to" \
    korvane-cli extract take.mp2 --
expect "the options of append" "-- --force --frames= --help --progress" korvane-cli append --
expect "the options of split" "-- --at --cue --dir --dry-run --every --force --frames= --help --json --min-pause --name --no-source-tags --no-tags --progress --silence --threshold" korvane-cli split --
expect "the options of join" "-- --force --frames= --help --output --progress" korvane-cli join a.mp3 --
expect "cue sheets (and folders) for --cue" "album.cue parts" korvane-cli split take.mp2 --cue ""
expect "no file names for a template" "" korvane-cli split take.mp2 --name ""
expect "the frame rules" "exact pattern" korvane-cli info --frames ""
expect "the frame rules after =" "pattern" korvane-cli info --frames=p
expect "folders for --dir" "parts" korvane-cli split take.mp2 --dir ""
expect "no file names for a time" "" korvane-cli extract take.mp2 part.mp2 --from ""
expect "MPEG files first, and folders" "parts show.MP3 take.mp2" korvane-cli info ""
expect "any file where none matches" "notes.txt" korvane-cli append take.mp2 no
expect "no file names for frame numbers" "" korvane-cli extract take.mp2 part.mp2 ""
expect "frame numbers after an option's value" "" korvane-cli extract --frames pattern take.mp2 part.mp2 ""
expect "one source to split" "" korvane-cli split take.mp2 --every 60 ""
expect "the options of cut" "-- --dry-run --fade-curve --fade-in --fade-out --force --frames= --help --json --keep --min-pause --output --progress --remove --threshold --trim-silence" korvane-cli cut take.mp2 --
expect "no file names for a range" "" korvane-cli cut take.mp2 --remove ""
expect "one source to cut" "" korvane-cli cut take.mp2 --remove 1-2 ""
expect "any file name for the output" "album.cue notes.txt parts show.MP3 take.mp2" korvane-cli cut take.mp2 -o ""
expect "the options of loudness" "-- --album --frames= --help --json --progress" korvane-cli loudness take.mp2 --
expect "the options of gain" "-- --album --allow-clipping --db --fade-curve --fade-in --fade-out --force --frames= --help --normalize --output --progress --tag-only --target --undo" korvane-cli gain take.mp2 --
expect "the fade curves" "amplitude db" korvane-cli gain take.mp2 --fade-curve ""
expect "no file names for dB" "" korvane-cli gain --db ""
expect "MPEG files to gain" "parts show.MP3 take.mp2" korvane-cli gain --db 3 ""
[ $failures -eq 0 ] && echo "korvane-cli's completion offers the expected words"
exit $((failures > 0))
