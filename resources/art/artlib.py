# SPDX-License-Identifier: GPL-2.0-or-later
"""Small raster toolkit shared by the scripts that draw Korvane's pictures.

Everything here is plain Python 3: shapes are predicates over design
coordinates, rasterised with supersampling into coverage maps, which are then
painted either onto a 16-colour palette canvas (the background bitmap) or onto
an RGBA canvas (the icons). Text comes from ImageMagick's `convert` rendering
the DejaVu fonts into a grey map, which is read back as coverage. The output
depends only on the inputs, so running a script twice gives the same bytes.
"""

import math
import os
import shutil
import struct
import subprocess
import zlib

# The standard 16-colour VGA palette in the order Windows keeps it.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 dark red
    (0x00, 0x80, 0x00),  # 2 dark green
    (0x80, 0x80, 0x00),  # 3 olive
    (0x00, 0x00, 0x80),  # 4 navy
    (0x80, 0x00, 0x80),  # 5 purple
    (0x00, 0x80, 0x80),  # 6 teal
    (0xC0, 0xC0, 0xC0),  # 7 light gray
    (0x80, 0x80, 0x80),  # 8 gray
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # 10 green
    (0xFF, 0xFF, 0x00),  # 11 yellow
    (0x00, 0x00, 0xFF),  # 12 blue
    (0xFF, 0x00, 0xFF),  # 13 magenta
    (0x00, 0xFF, 0xFF),  # 14 cyan
    (0xFF, 0xFF, 0xFF),  # 15 white
]
(BLACK, DARK_RED, DARK_GREEN, OLIVE, NAVY, PURPLE, TEAL, LIGHT_GRAY,
 GRAY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE) = range(16)

FONT_DIR = "/usr/share/fonts/truetype/dejavu"


# ---------------------------------------------------------------- shapes

def polygon(points):
    """Inside test of a closed polygon (even-odd rule)."""
    pts = list(points)

    def inside(x, y):
        hit = False
        j = len(pts) - 1
        for i in range(len(pts)):
            xi, yi = pts[i]
            xj, yj = pts[j]
            if (yi > y) != (yj > y):
                if x < xi + (y - yi) * (xj - xi) / (yj - yi):
                    hit = not hit
            j = i
        return hit
    return inside


def tapered(p0, p1, w0, w1):
    """A straight piece from p0 to p1 whose half width goes from w0 to w1."""
    (x0, y0), (x1, y1) = p0, p1
    length = math.hypot(x1 - x0, y1 - y0)
    nx, ny = -(y1 - y0) / length, (x1 - x0) / length
    return polygon([(x0 + nx * w0, y0 + ny * w0), (x1 + nx * w1, y1 + ny * w1),
                    (x1 - nx * w1, y1 - ny * w1), (x0 - nx * w0, y0 - ny * w0)])


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_outer, r_inner):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return r_inner * r_inner <= d <= r_outer * r_outer
    return inside


def capsule(x0, y0, x1, y1, r):
    """A thick line segment with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1e-9

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx - x, y0 + t * dy - y
        return px * px + py * py <= r * r
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def intersection(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def raster(shape, box, scale=1.0, origin=(0, 0), ss=4):
    """Coverage (0..1) of `shape` for each pixel of box = (x0, y0, x1, y1).

    Pixel (px, py) looks at design point ((px - ox + sub) / scale, ...), so a
    design drawn in 64 units lands on 64 pixels at scale 1 and on 32 at 0.5.
    """
    x0, y0, x1, y1 = box
    ox, oy = origin
    cov = {}
    step = 1.0 / ss
    total = ss * ss
    for py in range(y0, y1):
        for px in range(x0, x1):
            n = 0
            for j in range(ss):
                dy = (py - oy + (j + 0.5) * step) / scale
                for i in range(ss):
                    if shape((px - ox + (i + 0.5) * step) / scale, dy):
                        n += 1
            if n:
                cov[(px, py)] = n / total
    return cov


def dilate(cov, radius=1):
    """Grow a coverage map by `radius` pixels in all eight directions."""
    out = dict(cov)
    for (x, y), c in cov.items():
        for dy in range(-radius, radius + 1):
            for dx in range(-radius, radius + 1):
                key = (x + dx, y + dy)
                if out.get(key, 0.0) < c:
                    out[key] = c
    return out


def shifted(cov, dx, dy):
    return {(x + dx, y + dy): c for (x, y), c in cov.items()}


def solid(cov, threshold=0.5):
    """The pixels of a coverage map that count as fully inside."""
    return {k: 1.0 for k, c in cov.items() if c >= threshold}


def rows_where(cov, predicate):
    return {(x, y): c for (x, y), c in cov.items() if predicate(x, y)}


# ---------------------------------------------------------------- text

def find_convert():
    """ImageMagick's converter: Debian names the real binary convert-im6.q16."""
    for name in (os.environ.get("KORVANE_CONVERT"), "convert-im6.q16", "convert"):
        if name and shutil.which(name):
            return shutil.which(name)
    raise SystemExit("ImageMagick's convert is needed to render the lettering "
                     "(Debian package imagemagick)")


def text_coverage(text, font, pointsize, origin=(0, 0)):
    """Render `text` in a DejaVu font and return its ink as a coverage map
    whose top left ink pixel sits at `origin`, with the ink's width and height."""
    cmd = [find_convert(), "-background", "white", "-fill", "black",
           "-font", os.path.join(FONT_DIR, font), "-pointsize", str(pointsize),
           "-density", "72"]
    cmd += ["label:" + text, "-colorspace", "Gray", "-depth", "8", "pgm:-"]
    data = subprocess.run(cmd, check=True, capture_output=True).stdout
    width, height, pixels = parse_pgm(data)
    ink = {}
    for y in range(height):
        for x in range(width):
            c = (255 - pixels[y * width + x]) / 255.0
            if c > 0.0:
                ink[(x, y)] = c
    xs = [x for x, _ in ink]
    ys = [y for _, y in ink]
    left, top = min(xs), min(ys)
    ox, oy = origin
    cov = {(x - left + ox, y - top + oy): c for (x, y), c in ink.items()}
    return cov, max(xs) - left + 1, max(ys) - top + 1


def parse_pgm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P5" or int(fields[3]) != 255:
        raise SystemExit("unexpected output from convert")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos:pos + width * height]


# ---------------------------------------------------------------- canvases

def nearest(rgb):
    r, g, b = rgb
    return min(range(16), key=lambda i: (PALETTE[i][0] - r) ** 2
               + (PALETTE[i][1] - g) ** 2 + (PALETTE[i][2] - b) ** 2)


class PaletteCanvas:
    """Pixels as indices into PALETTE."""

    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.px = bytearray([fill]) * (width * height)

    def get(self, x, y):
        return self.px[y * self.width + x]

    def set(self, x, y, index):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y * self.width + x] = index

    def fill_rect(self, x0, y0, x1, y1, index):
        """Fill the rectangle whose corner pixels are (x0,y0) and (x1,y1)."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, index)

    def frame_rect(self, x0, y0, x1, y1, index):
        """One-pixel outline through the corner pixels (x0,y0) and (x1,y1)."""
        for x in range(x0, x1 + 1):
            self.set(x, y0, index)
            self.set(x, y1, index)
        for y in range(y0, y1 + 1):
            self.set(x0, y, index)
            self.set(x1, y, index)

    def paint(self, cov, index, threshold=0.5, edge=None, edge_from=0.25):
        """Pixels at least `threshold` covered take `index`; with an `edge`
        colour, the partly covered ones above `edge_from` take that instead."""
        for (x, y), c in cov.items():
            if c >= threshold:
                self.set(x, y, index)
            elif edge is not None and c >= edge_from:
                self.set(x, y, edge)

    def blend(self, cov, index):
        """Mix the colour into what lies below by coverage, then take the
        nearest palette colour: a gentle anti-aliasing within 16 colours."""
        fr, fg, fb = PALETTE[index]
        for (x, y), c in cov.items():
            if 0 <= x < self.width and 0 <= y < self.height:
                br, bg, bb = PALETTE[self.get(x, y)]
                mixed = (br + (fr - br) * c, bg + (fg - bg) * c, bb + (fb - bb) * c)
                self.set(x, y, nearest(mixed))

    def write_bmp(self, path):
        """A Windows BMP: BITMAPINFOHEADER, bottom-up rows, 4 bits a pixel."""
        row_bytes = ((self.width * 4 + 31) // 32) * 4
        image_size = row_bytes * self.height
        offset = 14 + 40 + 16 * 4
        out = bytearray()
        out += b"BM" + struct.pack("<IHHI", offset + image_size, 0, 0, offset)
        out += struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 4, 0,
                           image_size, 3780, 3780, 16, 16)
        for r, g, b in PALETTE:
            out += bytes((b, g, r, 0))
        for y in range(self.height - 1, -1, -1):
            row = bytearray(row_bytes)
            for x in range(self.width):
                v = self.get(x, y)
                if x % 2 == 0:
                    row[x // 2] = v << 4
                else:
                    row[x // 2] |= v
            out += row
        with open(path, "wb") as f:
            f.write(out)


class RgbaCanvas:
    """Straight (not premultiplied) RGBA pixels, 0..255 floats."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def paint(self, cov, rgb, opacity=1.0):
        if isinstance(rgb, int):
            rgb = PALETTE[rgb]
        for (x, y), c in cov.items():
            if not (0 <= x < self.width and 0 <= y < self.height):
                continue
            a = c * opacity
            p = self.px[y * self.width + x]
            da = p[3] / 255.0
            out_a = a + da * (1.0 - a)
            if out_a <= 0.0:
                continue
            for k in range(3):
                p[k] = (rgb[k] * a + p[k] * da * (1.0 - a)) / out_a
            p[3] = out_a * 255.0

    def write_png(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                raw += bytes(int(round(v)) for v in self.px[y * self.width + x])

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
        png += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(png)


# ---------------------------------------------------------------- the logo

def logo_parts():
    """Korvane's mark in 64 design units: a waveform on a navy tile, cut in
    two by a dashed line, with an open pair of scissors at the cut.

    Returns the named shapes so each picture can colour them its own way."""
    tile = rounded_rect(1, 1, 63, 63, 9)
    # Bars of an audio level display, four each side of the cut; the design
    # keeps bar widths and gaps on even units so they stay crisp at 32 pixels.
    centre = 45
    halves = [(8, 5), (14, 10), (20, 14), (26, 8), (38, 13), (44, 6), (50, 11), (56, 4)]
    bars = union(*[rounded_rect(x - 2, centre - h, x + 2, centre + h, 1.6)
                   for x, h in halves])
    cut = union(*[rounded_rect(32, y, 34, y + 4, 0.6) for y in range(41, 62, 7)])
    pivot = (32, 26)
    # Each half of the scissors is one straight piece from its ring through the
    # pivot to its blade tip; the blades open downwards around the cut line.
    left_blade = tapered((21.0, 13.0), (40.5, 41.0), 2.6, 0.5)
    right_blade = tapered((43.0, 13.0), (23.5, 41.0), 2.6, 0.5)
    handles = union(ring(18.5, 11.5, 6.5, 3.4), ring(45.5, 11.5, 6.5, 3.4))
    return {
        "wave_centre": centre,
        "handle_centre": 11.5,
        "tile": tile,
        "bars": bars,
        "cut": cut,
        "blades": union(left_blade, right_blade),
        "handles": handles,
        "pivot": disc(pivot[0], pivot[1], 1.8),
    }
