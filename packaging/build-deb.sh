#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package of a source tree the way a packager does, with
# dpkg-buildpackage, in a clean copy of the tree: the files git knows of (also
# those not committed yet) or, outside a git checkout, everything but the build
# folders. dpkg-buildpackage writes its results beside the tree it builds, so
# building a copy keeps them, and the build's own leftovers, out of the
# checkout and its parent folder.
#
#   packaging/build-deb.sh [--source] SOURCE_TREE OUTPUT_FOLDER [JOBS]
#
# OUTPUT_FOLDER gets the .deb, its debug symbols (korvane-dbgsym), the
# .buildinfo and .changes files, and build.log; with --source also the source
# package (.dsc and .tar.xz), made from the copy before it is built.
set -euo pipefail
with_source=false
if [ "${1:-}" = --source ]; then
    with_source=true
    shift
fi
source=$(cd "$1" && pwd)
out=$2
jobs=${3:-$(nproc)}

version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d "$out/.work-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/korvane-$version
mkdir "$tree"

if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1 &&
    [ "$(git -C "$source" rev-parse --show-toplevel)" = "$source" ]; then
    # Files deleted in the working tree but not yet in the index are left out.
    git -C "$source" ls-files -z --cached --others --exclude-standard |
        (cd "$source" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
        tar -C "$source" --null -T - -cf - | tar -C "$tree" -xf -
else
    tar -C "$source" --exclude=./build --exclude='./build-*' --exclude=./.git --exclude='./obj-*' -cf - . |
        tar -C "$tree" -xf -
fi

if $with_source; then
    (cd "$work" && dpkg-source --build "korvane-$version") >"$out/source.log" 2>&1 ||
        { cat "$out/source.log" >&2; echo "dpkg-source failed" >&2; exit 1; }
fi
echo "Building korvane $version in $tree with $jobs jobs (log: $out/build.log)"
if ! (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1; then
    tail -n 40 "$out/build.log" >&2
    echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
    exit 1
fi
find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.ddeb' -o -name '*.buildinfo' -o -name '*.changes' \
    -o -name '*.dsc' -o -name '*.tar.*' \) \
    -exec mv -t "$out" {} +
