#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package from a clean copy of the source tree as a packager
# would (packaging/build-deb.sh, dpkg-buildpackage), checks it with lintian and
# hardening-check, unpacks it into a scratch root with dpkg -x, and checks that
# what it holds runs and lies where the desktop and the programs look for it,
# the window (in Xvfb) finding its help viewer among them.
#
#   packaging/check-package.sh SOURCE_TREE APP_ID
#
# KORVANE_PACKAGE_JOBS sets the jobs of the build inside (4 unless told).
set -euo pipefail
source=$(cd "$1" && pwd)
id=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in dpkg-buildpackage dpkg-checkbuilddeps dh lintian hardening-check readelf \
    twolame lame ffmpeg desktop-file-validate appstreamcli update-mime-database Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing tool: $tool (./build.sh test installs it)"
        exit 77
    fi
done
if ! unmet=$(cd "$source" && dpkg-checkbuilddeps 2>&1); then
    echo "$unmet"
    echo "the build dependencies are not installed (./build.sh test installs them)"
    exit 77
fi

scratch=$(mktemp -d /tmp/korvane-package-XXXXXX)
started=()
finish() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap finish EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits up to SECONDS for COMMAND to succeed.
poll() { # seconds command...
    local tries=$(($1 * 20))
    shift
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}

bash "$here/build-deb.sh" --source "$source" "$scratch/out" "${KORVANE_PACKAGE_JOBS:-4}" ||
    fail "the package could not be built"
debs=("$scratch"/out/korvane_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "one korvane .deb expected, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

dscs=("$scratch"/out/korvane_*.dsc)
[ -f "${dscs[0]}" ] || fail "no source package was made"

# Lintian's errors and warnings, on the binary package and on the source
# package (debian/ itself), are faults; its pedantic and informational tags
# are advice, shown but not failed on.
report=$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" "${dscs[0]}" 2>&1 |
    grep -v 'running with root privileges' || true)
[ -z "$report" ] || sed 's/^/lintian: /' <<<"$report"
! grep -q '^[EW]: ' <<<"$report" || fail "lintian reports errors or warnings"

info=$(dpkg-deb -I "$deb")
grep -q '^ Package: korvane$' <<<"$info" || fail "the package is not named korvane"
grep -q '^ Version: [0-9]*\.[0-9]*\.[0-9]*$' <<<"$info" || fail "the version is not a native one"
grep -Eq '^ Maintainer: .*<[^@>]+@[^@>]+\.[a-z]+>$' <<<"$info" || fail "the maintainer has no mail address"
grep -qx ' Recommends: ffmpeg | mpg123 | mpv' <<<"$info" || fail "the player is not recommended"
# The dependencies come from the programs' shared libraries.
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
echo "Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libinih1 fonts-dejavu-core; do
    grep -Fqx "$library" <<<"$names" || fail "Depends lacks $library"
done
for stranger in libgtest libgmock libasan libubsan; do
    ! grep -q "$stranger" <<<"$depends" || fail "Depends names the test library $stranger"
done

root=$scratch/root
dpkg -x "$deb" "$root"
usr=$root/usr

# Where the desktop, the programs and Debian look.
expected=(
    bin/korvane
    bin/korvane-cli
    libexec/korvane/korvane-help
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/mime/packages/$id.xml
    share/icons/hicolor/48x48/apps/$id.png
    share/icons/hicolor/128x128/apps/$id.png
    share/icons/hicolor/256x256/apps/$id.png
    share/man/man1/korvane.1.gz
    share/man/man1/korvane-cli.1.gz
    share/korvane/help/korvane.html
    share/korvane/help/WINHELP.HLP
    share/bash-completion/completions/korvane-cli
    share/doc/korvane/copyright
    share/doc/korvane/changelog.gz
)
for file in "${expected[@]}"; do
    [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
[ ! -e "$usr/bin/korvane-help" ] || fail "the help viewer is in the PATH"
# Nothing of the build or the tests comes along.
if dpkg-deb -c "$deb" | grep -Eq 'tests|fuzz|\.a$|/include/'; then
    fail "the package holds files of the build: $(dpkg-deb -c "$deb" | grep -E 'tests|fuzz|\.a$|/include/')"
fi
grep -q '^License: GPL-2+$' "$usr/share/doc/korvane/copyright" || fail "the copyright file names no GPL-2+ licence"
zcat "$usr/share/doc/korvane/changelog.gz" | head -n 1 | grep -q '^korvane (' || fail "changelog.gz is not the package's changelog"

# Every program is hardened. Control-flow protection marks a program only when
# every object linked into it is marked, the C library's start files included;
# where those are not (Debian 12), no program can have it and it is not asked for.
programs=()
while IFS= read -r -d '' file; do
    readelf -h "$file" >/dev/null 2>&1 && programs+=("$file")
done < <(find "$usr" -type f -perm -u+x -print0)
[ ${#programs[@]} -eq 3 ] || fail "three programs expected, found: ${programs[*]#"$root"}"
options=()
start_file=$(g++ -print-file-name=Scrt1.o 2>/dev/null || true)
if [ -f "$start_file" ] && ! readelf -n "$start_file" | grep -q 'x86 feature: IBT, SHSTK'; then
    echo "hardening-check: control-flow protection not asked for ($start_file is not marked for it)"
    options+=(--nocfprotection)
fi
hardening-check "${options[@]}" "${programs[@]}" || fail "hardening-check refuses a program"
for program in "${programs[@]}"; do
    if readelf -S -W "$program" | grep -Eq ' \.(debug_[a-z]+|comment) '; then
        fail "${program#"$root"} keeps sections it does not need: $(readelf -S -W "$program" | grep -Eo '\.debug_[a-z]+|\.comment' | sort -u | tr '\n' ' ')"
    fi
done

# The desktop entry starts the installed program and names the installed icon.
entry=$usr/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the installed entry"
grep -qx 'Exec=korvane %f' "$entry" || fail "the entry does not start korvane with the file"
grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "appstreamcli refuses the installed metainfo"
grep -q '<project_license>GPL-2.0-or-later</project_license>' "$usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo names no project licence"
file "$usr/share/icons/hicolor/48x48/apps/$id.png" | grep -q 'PNG image data, 48 x 48' ||
    fail "the 48x48 icon is not a 48 x 48 PNG"
# The MIME globs make .m1a and .mpa files MPEG audio, as the entry opens them.
mkdir -p "$scratch/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$usr/share/mime/packages/$id.xml" "$scratch/mime/packages/"
update-mime-database "$scratch/mime" >/dev/null 2>&1 || fail "update-mime-database refuses the MIME globs"
for glob in m1a mpa; do
    grep -q "^[0-9]*:audio/mpeg:\*\.$glob$" "$scratch/mime/globs2" || fail "*.$glob is not audio/mpeg"
done
for page in korvane korvane-cli; do
    zcat "$usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1" || fail "the $page manual page is not one"
done

# The installed programs run from there, on files real encoders make now.
cli=$usr/bin/korvane-cli
"$cli" --version | grep -Eq '^korvane-cli [0-9]+\.[0-9]+\.[0-9]+$' || fail "korvane-cli --version: $("$cli" --version)"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/korvane" --version | grep -Eq '^korvane [0-9.]+$' ||
    fail "korvane --version without a display"
status=0
viewer=$("$usr/libexec/korvane/korvane-help" 2>&1) || status=$?
[ "$status" -eq 2 ] && [ "$viewer" = "usage: korvane-help FILE" ] || fail "korvane-help without a file: $status $viewer"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" \
    -ac 2 -c:a pcm_s16le "$scratch/tone.wav"
twolame --quiet -b 128 "$scratch/tone.wav" "$scratch/tone.mp2"
lame --quiet -b 128 "$scratch/tone.wav" "$scratch/tone.mp3"
shown=$("$cli" info "$scratch/tone.mp2") || fail "korvane-cli info failed on a twolame file"
grep -q '^Audio type: Layer 2, ' <<<"$shown" || fail "korvane-cli info does not see Layer II: $shown"
grep -qx "Bytes: $(stat -c %s "$scratch/tone.mp2")" <<<"$shown" || fail "korvane-cli info gives the wrong size: $shown"
shown=$("$cli" info "$scratch/tone.mp3") || fail "korvane-cli info failed on a lame file"
grep -q '^Audio type: Layer 3, ' <<<"$shown" || fail "korvane-cli info does not see Layer III: $shown"
grep -q '^Header frame: Info, LAME' <<<"$shown" || fail "korvane-cli info misses lame's header frame: $shown"

# The installed window finds the help viewer in libexec and the pages in share:
# Using help (Alt+F1) starts the unpacked viewer on the unpacked WINHELP.HLP.
exec {display_fd}>"$scratch/display"
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 >"$scratch/xvfb.log" 2>&1 &
started+=($!)
exec {display_fd}>&-
poll 10 grep -q '[0-9]' "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=:$(head -n 1 "$scratch/display")
# The number is written when the server listens; a client is started only once the
# server answers one, so that a server that went away is told as such.
answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }
poll 10 answers || fail "Xvfb on $DISPLAY does not answer: $(cat "$scratch/xvfb.log")"
home=$scratch/home
mkdir -p "$home/data/korvane" "$home/runtime"
chmod 700 "$home/runtime"
printf '[Telvask]\nPlayer=true\n' >"$home/data/korvane/WIN.INI"
start_window() {
    env -i PATH="$PATH" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
        QT_QPA_PLATFORM=xcb "$usr/bin/korvane" >"$scratch/korvane.log" 2>&1 &
    started+=($!)
}
start_window
window() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
# No window manager runs here: the keys go to the window given the focus.
press() { # title keys...
    xdotool windowfocus --sync "$(window "$1")" && xdotool key --delay 60 "${@:2}"
}
shown() { [ -n "$(window "$1")" ]; }
gone() { [ -z "$(window "$1")" ]; }
# On a machine loaded by the other test stages the fresh server has once refused
# the window's first connection although it had answered xdotool; a window that
# ended for want of its display is started once more, after the server answers.
if ! poll 15 shown About && grep -q 'connect to display\|open the display' "$scratch/korvane.log"; then
    echo "the window could not reach $DISPLAY at first: $(cat "$scratch/korvane.log"); starting it again"
    poll 10 answers || fail "Xvfb on $DISPLAY does not answer any more: $(cat "$scratch/xvfb.log")"
    start_window
fi
poll 15 shown About ||
    fail "the installed korvane shows no About dialog: $(cat "$scratch/korvane.log"; cat "$scratch/xvfb.log")"
press About Return
poll 10 gone About || fail "the About dialog does not close"
press Korvane alt+F1
viewer_started() {
    local pid
    for pid in $(pgrep -x korvane-help); do
        [ "$(readlink "/proc/$pid/exe")" = "$usr/libexec/korvane/korvane-help" ] || continue
        started+=("$pid")
        tr '\0' '\n' <"/proc/$pid/cmdline" | tail -n 1 >"$scratch/viewer-file"
        return 0
    done
    return 1
}
poll 10 viewer_started || fail "Using help did not start /usr/libexec/korvane/korvane-help: $(cat "$scratch/korvane.log")"
[ "$(realpath "$(cat "$scratch/viewer-file")")" = "$usr/share/korvane/help/WINHELP.HLP" ] ||
    fail "the viewer was given $(cat "$scratch/viewer-file"), not the installed WINHELP.HLP"
echo "the package builds, passes lintian and hardening-check, and runs"
