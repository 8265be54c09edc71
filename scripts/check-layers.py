#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks that the include arrows of src/ run one way, and that only platform/qt
includes Qt.

Each folder may include only itself and the folders listed for it (a listed
folder stands for everything under it). A new folder must be given its row here
before it builds its first file."""
import pathlib
import re
import sys

ENGINE_BASE = ["engine/support"]
ALLOWED = {
    "engine/support": [],
    "engine/mpeg": ENGINE_BASE,
    "engine/pattern": ENGINE_BASE + ["engine/mpeg"],
    "engine/exact": ENGINE_BASE + ["engine/mpeg"],
    "engine/layer3": ENGINE_BASE + ["engine/mpeg", "engine/exact"],
    "engine/files": ENGINE_BASE,
    "engine/decode": ENGINE_BASE,
    "engine/tracks": ENGINE_BASE + ["engine/exact", "engine/decode"],
    "engine/edit": ENGINE_BASE + ["engine/exact", "engine/layer3", "engine/files", "engine/tracks"],
    "engine/level": ENGINE_BASE + ["engine/exact", "engine/layer3", "engine/decode", "engine/tracks", "engine/edit"],
    "engine/frames": ENGINE_BASE + ["engine/mpeg", "engine/pattern", "engine/exact", "engine/files", "engine/edit"],
    "platform": ["resources"],
    "platform/recording": ["platform", "resources"],
    "platform/qt": ["platform", "resources"],
    "platform/qt/helpviewer": ["platform/qt"],
    "program/document": ["engine", "platform", "resources"],
    "program/transfer": ["program/document", "engine", "platform", "resources"],
    "program/ui": ["program/transfer", "program/document", "engine", "platform", "resources"],
    "program/app": ["program", "engine", "platform", "resources"],
    "cli": ["engine"],
}

root = pathlib.Path(__file__).resolve().parent.parent / "src"
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for path in sorted(root.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    folder = path.parent.relative_to(root).as_posix()
    if folder not in ALLOWED:
        faults.append(f"{path.relative_to(root)}: the folder {folder} has no row in {sys.argv[0]}")
        continue
    text = path.read_text(errors="replace")
    if not folder.startswith("platform/qt") and re.search(r'^\s*#\s*include\s+<Q', text, re.M):
        faults.append(f"{path.relative_to(root)} includes Qt, which only platform/qt may")
    for name in include.findall(text):
        if "/" not in name:
            continue  # a header beside the file
        target = name.rsplit("/", 1)[0]
        if target != folder and not any(target == a or target.startswith(a + "/") for a in ALLOWED[folder]):
            faults.append(f"{path.relative_to(root)} includes {name}, which {folder} ranks below")
for fault in faults:
    print(fault)
if faults:
    sys.exit(1)
print("the include arrows run one way")
