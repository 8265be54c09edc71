#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws resources/BACKGROUND.bmp, the picture behind Korvane's main window.

400 x 280 pixels, 4 bits a pixel with the standard 16-colour palette. The
information panel writes its texts into the two white boxes, so their places
are fixed; everything else is artwork:

  * a light gray field;
  * across the top the logo (a waveform cut by scissors on a navy tile) and
    the embossed title "Korvane" with a line about what the program does;
  * an etched frame from (4,79) to (395,245) around the two boxes: the name
    box (11,89)-(387,116) and the details box (11,124)-(387,235), each with
    a one-pixel black border on those coordinates and a white inside;

Run from anywhere: python3 resources/art/draw_background.py
The lettering needs ImageMagick's convert and the DejaVu fonts (Debian
packages imagemagick and fonts-dejavu-core).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from artlib import (  # noqa: E402
    BLACK, BLUE, CYAN, DARK_RED, GRAY, LIGHT_GRAY, NAVY, RED, TEAL, WHITE,
    PaletteCanvas, dilate, logo_parts, raster, rows_where, shifted, solid,
    text_coverage)

WIDTH, HEIGHT = 400, 280
FRAME = (4, 79, 395, 245)
NAME_BOX = (11, 89, 387, 116)
DETAILS_BOX = (11, 124, 387, 235)
OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "BACKGROUND.bmp")


def draw_logo(canvas, left, top):
    parts = logo_parts()
    box = (left - 2, top - 2, left + 68, top + 68)

    def cov(name):
        return raster(parts[name], box, 1.0, (left, top))

    tile = cov("tile")
    # A soft drop shadow, then the raised tile: white light from the top left,
    # black shade at the bottom right, navy face.
    canvas.paint(shifted(tile, 2, 2), GRAY)
    canvas.paint(tile, BLACK)
    canvas.paint(shifted(solid(tile, 0.99), -1, -1), WHITE, threshold=0.99)
    face = {k: c for k, c in tile.items()
            if tile.get((k[0] - 1, k[1] - 1), 0) >= 0.99
            and tile.get((k[0] + 1, k[1] + 1), 0) >= 0.99}
    canvas.paint(face, NAVY, threshold=0.99)
    bars = cov("bars")
    canvas.paint(rows_where(bars, lambda x, y: y >= top + parts["wave_centre"]), TEAL)
    canvas.paint(rows_where(bars, lambda x, y: y < top + parts["wave_centre"]), CYAN)
    canvas.paint(cov("cut"), WHITE)
    blades = cov("blades")
    canvas.paint(dilate(solid(blades, 0.4)), BLACK)
    canvas.paint(blades, WHITE, threshold=0.4)
    handles = cov("handles")
    canvas.paint(dilate(solid(handles, 0.45)), BLACK)
    canvas.paint(handles, RED, threshold=0.45)
    lower = top + parts["handle_centre"] + 1
    canvas.paint(rows_where(handles, lambda x, y: y > lower), DARK_RED, threshold=0.45)
    canvas.paint(cov("pivot"), GRAY, threshold=0.4)


def draw_title(canvas, letters, top, height):
    # Embossed lettering: a deep shadow, a white rim above and to the left,
    # and a face lit from above (blue over navy).
    canvas.paint(shifted(letters, 3, 3), GRAY)
    canvas.paint(shifted(letters, -1, -1), WHITE)
    canvas.paint(shifted(letters, 1, 1), BLACK)
    split = top + height * 0.48
    canvas.paint(rows_where(letters, lambda x, y: y < split), BLUE)
    canvas.paint(rows_where(letters, lambda x, y: y >= split), NAVY)


def draw_etched_frame(canvas, x0, y0, x1, y1):
    # The classic etched line: gray, with white one pixel below and right.
    canvas.frame_rect(x0 + 1, y0 + 1, x1, y1, WHITE)
    canvas.frame_rect(x0, y0, x1 - 1, y1 - 1, GRAY)


def draw_box(canvas, x0, y0, x1, y1):
    canvas.fill_rect(x0, y0, x1, y1, WHITE)
    canvas.frame_rect(x0, y0, x1, y1, BLACK)


def main():
    canvas = PaletteCanvas(WIDTH, HEIGHT, LIGHT_GRAY)
    letters, title_width, title_height = text_coverage(
        "Korvane", "DejaVuSerif-Bold.ttf", 50)
    tagline, tagline_width, _ = text_coverage(
        "cuts and joins MPEG audio, frame by frame", "DejaVuSans-Oblique.ttf", 12)
    # Logo and lettering stand as one group in the middle of the band.
    gap = 16
    text_width = max(title_width + 3, tagline_width)
    left = (WIDTH - (64 + gap + text_width)) // 2
    draw_logo(canvas, left, 7)
    text_left = left + 64 + gap
    draw_title(canvas, shifted(letters, text_left, 9), 9, title_height)
    canvas.paint(shifted(tagline, text_left + 2, 9 + title_height + 10),
                 BLACK, threshold=0.6, edge=GRAY, edge_from=0.3)
    draw_etched_frame(canvas, *FRAME)
    draw_box(canvas, *NAME_BOX)
    draw_box(canvas, *DETAILS_BOX)
    canvas.write_bmp(os.path.normpath(OUTPUT))


if __name__ == "__main__":
    main()
