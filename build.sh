#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Korvane's one entry point for people and CI.
#
#   ./build.sh run    installs what is missing, builds, and starts Korvane
#   ./build.sh test   installs what is missing, builds, and runs every test
#   ./build.sh package  installs what is missing, builds, and makes the Debian
#                       package in build/package/
#   ./build.sh quick  rebuilds and runs the quick tests (engine, program, CLI)
#
# Packages are installed with apt-get, directly as root or through sudo otherwise.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
    cmake ninja-build g++ pkg-config git
    qt6-base-dev libgl-dev libxcb1-dev libinih-dev libgtest-dev libgmock-dev
    libmpg123-dev libcue-dev libtag1-dev libebur128-dev qt6-multimedia-dev
    fonts-dejavu-core
)
# The Debian package is built by dpkg-buildpackage (dpkg-dev) with debhelper,
# checked by lintian and devscripts' hardening-check; the other build
# dependencies are read from debian/control (install_build_deps).
PACKAGE_PACKAGES=(dpkg-dev debhelper devscripts lintian fakeroot file python3)
TEST_PACKAGES=(
    clang libclang-rt-14-dev clang-format clang-tidy
    twolame lame ffmpeg mpg123 mp3splt mp3gain loudgain eyed3 python3-mutagen acl attr
    xvfb xauth xdotool x11-utils imagemagick python3
    pulseaudio pulseaudio-utils
    desktop-file-utils appstream bash-completion shared-mime-info
    "${PACKAGE_PACKAGES[@]}"
)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null
}

# What debian/control's Build-Depends names and is not installed yet, through
# apt-get build-dep on the source tree itself.
install_build_deps() {
    dpkg-checkbuilddeps >/dev/null 2>&1 && return 0
    echo "Installing the build dependencies of debian/control"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -q --no-install-recommends ./ </dev/null
}

build() { # preset
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1"
}

# The settings of a first run, written only when the user has no WIN.INI yet: the
# exact frames, whose window plays inside.
write_default_winini() {
    local folder="${XDG_DATA_HOME:-$HOME/.local/share}/korvane"
    mkdir -p "$folder"
    [ -e "$folder/WIN.INI" ] && return 0
    # Exact frames play inside the window: no player of the system is needed.
    printf '[Telvask]\nFrames=exact\n' > "$folder/WIN.INI"
    echo "Wrote $folder/WIN.INI:"
    sed 's/^/    /' "$folder/WIN.INI"
}

case "${1:-}" in
run)
    install_missing "${PACKAGES[@]}" ffmpeg
    build release
    write_default_winini
    exec build-release/bin/korvane
    ;;
test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    install_build_deps
    exec scripts/run-tests.sh
    ;;
package)
    install_missing "${PACKAGE_PACKAGES[@]}"
    install_build_deps
    rm -rf build/package
    packaging/build-deb.sh . build/package
    ls build/package/*.deb
    ;;
quick)
    exec scripts/quick.sh "${@:2}"
    ;;
*)
    echo "usage: $0 run|test|package|quick" >&2
    exit 2
    ;;
esac
