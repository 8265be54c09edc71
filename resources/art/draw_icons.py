#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws Korvane's two 32 x 32 icons, PNG with transparency:

  resources/ICON.png     the application: the logo of the background bitmap,
                         a waveform on a navy tile cut by a pair of scissors;
  resources/QUILLAN.png  the publisher's mark: a white quill with its nib
                         over a stroke of navy ink.

Run from anywhere: python3 resources/art/draw_icons.py (pure Python 3).

With --application SIZE PATH it draws only the application icon, SIZE pixels
square, into PATH: the build makes the desktop's icon sizes this way.
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from artlib import (  # noqa: E402
    BLACK, CYAN, DARK_RED, GRAY, NAVY, RED, TEAL, WHITE,
    RgbaCanvas, capsule, dilate, intersection, logo_parts, polygon, raster,
    rounded_rect, rows_where, solid, union)

SIZE = 32
SCALE = SIZE / 64.0
HERE = os.path.dirname(os.path.abspath(__file__))
BOX = (0, 0, SIZE, SIZE)


def cover(shape, scale=SCALE, origin=(0, 0)):
    return raster(shape, BOX, scale, origin, ss=8)


# The quill is drawn a little smaller than the tile, with its nib off the bottom
# rows: in the About dialog it stands just above the application icon, and a
# full-height quill would touch it.
QUILL_SCALE = 29 / 64.0
QUILL_ORIGIN = (2, 0)


def cover_quill(shape):
    return cover(shape, QUILL_SCALE, QUILL_ORIGIN)


def draw_application_icon(path, size=SIZE):
    parts = logo_parts()
    canvas = RgbaCanvas(size, size)
    box = (0, 0, size, size)
    scale = size / 64.0

    def cover(shape):
        # Large sizes need fewer samples a pixel for the same smoothness.
        return raster(shape, box, scale, (0, 0), ss=8 if size <= 64 else 4)

    # The tile: a black rim, a white inner light at the top left, navy face.
    canvas.paint(cover(parts["tile"]), BLACK)
    canvas.paint(cover(rounded_rect(3, 3, 61, 61, 8)), WHITE)
    canvas.paint(cover(rounded_rect(5, 5, 61, 61, 7)), NAVY)
    bars = cover(parts["bars"])
    middle = parts["wave_centre"] * scale
    canvas.paint(rows_where(bars, lambda x, y: y >= middle), TEAL)
    canvas.paint(rows_where(bars, lambda x, y: y < middle), CYAN)
    canvas.paint(cover(parts["cut"]), WHITE)
    # At small sizes an outline would swallow the blades: white on navy is enough.
    canvas.paint(cover(parts["blades"]), WHITE)
    handles = cover(parts["handles"])
    canvas.paint(handles, RED)
    lower = parts["handle_centre"] * scale + 0.5 * scale / SCALE
    canvas.paint(rows_where(handles, lambda x, y: y > lower), DARK_RED, 0.8)
    canvas.paint(cover(parts["pivot"]), GRAY)
    canvas.write_png(path)


def quill_shapes():
    """The quill in 64 design units, lying from the nib at the bottom left to
    the feather's tip at the top right."""
    # The shaft follows a gentle curve; the vane is wide in its upper half and
    # narrows to nothing at the tip and at the bare quill above the nib.
    def spine(t):
        # Quadratic curve from the nib end to the tip.
        p0, p1, p2 = (15.0, 50.0), (30.0, 24.0), (58.0, 5.0)
        u = 1.0 - t
        return (u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0],
                u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1])

    samples = [spine(i / 120.0) for i in range(121)]

    def frame_at(x, y):
        """Nearest point of the spine: its parameter and the signed distance
        (positive on the upper left side of the shaft)."""
        best = None
        for i, (sx, sy) in enumerate(samples):
            d = (x - sx) ** 2 + (y - sy) ** 2
            if best is None or d < best[0]:
                best = (d, i)
        i = best[1]
        a = samples[max(i - 1, 0)]
        b = samples[min(i + 1, len(samples) - 1)]
        tx, ty = b[0] - a[0], b[1] - a[1]
        norm = math.hypot(tx, ty) or 1.0
        side = ((x - samples[i][0]) * ty - (y - samples[i][1]) * tx) / norm
        return i / 120.0, side, math.sqrt(best[0])

    def vane_width(t, upper):
        if t < 0.22 or t > 1.0:
            return 0.0
        s = (t - 0.22) / 0.78
        # Rises fast, stays full, then curves in to the tip.
        w = math.sin(math.pi * s ** 0.8) ** 0.7
        return w * (9.5 if upper else 6.0)

    def vane(x, y):
        t, side, dist = frame_at(x, y)
        if t >= 0.999 and dist > 0.5:
            return False
        return abs(side) <= vane_width(t, side > 0)

    def notches(x, y):
        # Two splits in the vane, as a real feather has, on its lower side.
        t, side, _ = frame_at(x, y)
        return side < -1.0 and (abs(t - 0.55) < 0.03 or abs(t - 0.75) < 0.025)

    def barbs(x, y):
        t, side, _ = frame_at(x, y)
        if t < 0.3 or t > 0.93 or abs(side) < 1.2:
            return False
        phase = (t * 26.0 + abs(side) * 0.05) % 1.0
        return phase < 0.3

    shaft_line = union(*[capsule(*samples[i], *samples[i + 6], 1.1)
                         for i in range(22, 114, 6)])
    barrel = capsule(*samples[6], *samples[27], 1.7)
    nib = polygon([(9.5, 60.5), (12.0, 48.0), (19.5, 53.0)])
    ink = union(capsule(3.0, 60.5, 10.0, 59.0, 2.0),
                capsule(10.0, 59.0, 21.0, 61.0, 1.8),
                capsule(21.0, 61.0, 31.0, 59.5, 1.4))
    return {
        "vane": lambda x, y: vane(x, y) and not notches(x, y),
        "barbs": lambda x, y: barbs(x, y) and vane(x, y) and not notches(x, y),
        "shade": lambda x, y: vane(x, y) and frame_at(x, y)[1] < 0,
        "shaft": shaft_line,
        "barrel": barrel,
        "nib": nib,
        "ink": ink,
    }


def draw_publisher_icon(path):
    q = quill_shapes()
    canvas = RgbaCanvas(SIZE, SIZE)
    canvas.paint(cover_quill(q["ink"]), NAVY)
    vane = cover_quill(q["vane"])
    # A dark rim keeps the white feather visible on a light gray dialog.
    canvas.paint(dilate(solid(vane, 0.35)), GRAY)
    canvas.paint(vane, WHITE)
    canvas.paint(cover_quill(intersection(q["shade"], q["vane"])), (0xDC, 0xDC, 0xDC))
    canvas.paint(cover_quill(q["barbs"]), GRAY, 0.45)
    canvas.paint(cover_quill(q["barrel"]), (0xE8, 0xE0, 0xB0))
    canvas.paint(cover_quill(q["shaft"]), (0x60, 0x60, 0x60))
    canvas.paint(cover_quill(q["nib"]), BLACK)
    canvas.write_png(path)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--application":
        draw_application_icon(sys.argv[3], int(sys.argv[2]))
        return
    draw_application_icon(os.path.normpath(os.path.join(HERE, "..", "ICON.png")))
    draw_publisher_icon(os.path.normpath(os.path.join(HERE, "..", "QUILLAN.png")))


if __name__ == "__main__":
    main()
