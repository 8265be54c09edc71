#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package from a build folder, unpacks it into a scratch folder
# with dpkg -x, and checks that what it holds runs and lies where the desktop
# looks for it.
#
#   packaging/check-package.sh BUILD_FOLDER APP_ID
set -euo pipefail
build=$1
id=$2

for tool in cpack dpkg-deb dpkg-shlibdeps twolame ffmpeg update-mime-database; do
    if ! command -v "$tool" >/dev/null; then
        echo "missing tool: $tool (./build.sh test installs it)"
        exit 77
    fi
done

scratch=$(mktemp -d /tmp/korvane-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "one .deb expected, found: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

# The dependencies come from the programs' shared libraries.
info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
echo "Depends: $depends"
[ -n "$depends" ] || fail "the package names no dependencies"
# The package names alone, one a line, without their versions.
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libinih1 fonts-dejavu-core; do
    grep -Fqx "$library" <<<"$names" || fail "Depends lacks $library"
done
for stranger in libgtest libgmock libasan; do
    ! grep -q "$stranger" <<<"$depends" || fail "Depends names the test library $stranger"
done
grep -q '^ Package: korvane$' <<<"$info" || fail "the package is not named korvane"
grep -q '^ Architecture: ' <<<"$info" || fail "the package has no architecture"

root=$scratch/root
dpkg -x "$deb" "$root"
usr=$root/usr

# Where the desktop and the programs look.
expected=(
    bin/korvane
    bin/korvane-cli
    bin/korvane-help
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
)
for file in "${expected[@]}"; do
    [ -f "$usr/$file" ] || fail "the package lacks /usr/$file"
done
for program in korvane korvane-cli korvane-help; do
    [ -x "$usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done
# Nothing of the build or the tests comes along.
if dpkg-deb -c "$deb" | grep -Eq 'tests|fuzz|\.a$|/include/'; then
    fail "the package holds files of the build: $(dpkg-deb -c "$deb" | grep -E 'tests|fuzz|\.a$|/include/')"
fi

# The desktop entry starts the installed program and names the installed icon.
entry=$usr/share/applications/$id.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the installed entry"
grep -qx 'Exec=korvane %f' "$entry" || fail "the entry does not start korvane with the file"
grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"
appstreamcli validate --no-net "$usr/share/metainfo/$id.metainfo.xml" >/dev/null ||
    fail "appstreamcli refuses the installed metainfo"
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

# The installed programs run from there.
cli=$usr/bin/korvane-cli
"$cli" --version | grep -Eq '^korvane-cli [0-9]+\.[0-9]+\.[0-9]+$' || fail "korvane-cli --version: $("$cli" --version)"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/korvane" --version | grep -Eq '^korvane [0-9.]+$' ||
    fail "korvane --version without a display"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" \
    -ac 2 -c:a pcm_s16le "$scratch/tone.wav"
twolame --quiet -b 128 "$scratch/tone.wav" "$scratch/tone.mp2"
shown=$("$cli" info "$scratch/tone.mp2") || fail "korvane-cli info failed on a twolame file"
grep -q '^Audio type: Layer 2, ' <<<"$shown" || fail "korvane-cli info does not see Layer II: $shown"
grep -qx "Bytes: $(stat -c %s "$scratch/tone.mp2")" <<<"$shown" || fail "korvane-cli info gives the wrong size: $shown"
echo "the package installs and runs"
