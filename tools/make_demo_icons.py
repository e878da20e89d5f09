#!/usr/bin/env python3
"""Draws the icons of the demo programs: one multi-size .ico per program.

Each demo program gets its own colour, shape and letter, so that a program list filled
from the demo installation visibly shows different icons. Every .ico holds 16, 20, 24, 32
and 48 pixel images as 32-bit BGRA DIBs with an AND mask, the form LoadImage and the
resource compiler both read.

  make_demo_icons.py --list     prints the program stems, separated by ';' (for CMake)
  make_demo_icons.py OUTDIR     writes OUTDIR/<stem>.ico for every stem

Standard library only.
"""
import os
import struct
import sys

SIZES = (16, 20, 24, 32, 48)

# stem: (shape, fill colour, letter, letter colour). The stems are the executable names
# the demo set refers to; "demo_uninstaller" is the stub copied as unins000.exe.
DESIGNS = {
    "inkpad":           ("square",   (0x2E, 0x7D, 0x32), "I", (255, 255, 255)),
    "zipbox":           ("square",   (0x8D, 0x4E, 0x24), "Z", (255, 220, 120)),
    "qnpdf":            ("square",   (0xC6, 0x28, 0x28), "P", (255, 255, 255)),
    "skyline":          ("circle",   (0x15, 0x65, 0xC0), "S", (255, 255, 255)),
    "nwsync":           ("circle",   (0x00, 0x83, 0x8F), "N", (255, 255, 255)),
    "fjordmail":        ("diamond",  (0x28, 0x35, 0x93), "M", (255, 255, 255)),
    "fjordcal":         ("diamond",  (0xE6, 0x51, 0x00), "C", (255, 255, 255)),
    "kestrel":          ("hexagon",  (0x4E, 0x34, 0x2E), "K", (255, 204, 128)),
    "pixelmoor":        ("circle",   (0x6A, 0x1B, 0x9A), "P", (255, 235, 59)),
    "starfall":         ("shield",   (0x1A, 0x23, 0x7E), "S", (255, 213, 79)),
    "terminest":        ("square",   (0x21, 0x21, 0x21), "T", (105, 240, 174)),
    "mossmusic":        ("ring",     (0x55, 0x8B, 0x2F), "M", (255, 255, 255)),
    "codelantern":      ("hexagon",  (0x01, 0x57, 0x9B), "L", (255, 255, 255)),
    "foxtrans":         ("triangle", (0xF5, 0x7C, 0x00), "F", (255, 255, 255)),
    "driftwood":        ("shield",   (0x00, 0x69, 0x5C), "D", (255, 255, 255)),
    "tidalnotes":       ("circle",   (0x00, 0x97, 0xA7), "T", (255, 255, 255)),
    "printjet":         ("square",   (0x54, 0x6E, 0x7A), "J", (255, 255, 255)),
    "orbitrec":         ("ring",     (0xD3, 0x2F, 0x2F), "O", (255, 255, 255)),
    "kiwiime":          ("circle",   (0x7C, 0xB3, 0x42), "K", (255, 255, 255)),
    "harbor":           ("hexagon",  (0x37, 0x47, 0x4F), "H", (129, 212, 250)),
    "lumen":            ("diamond",  (0xFB, 0xC0, 0x2D), "L", (0x5D, 0x40, 0x37)),
    "ember":            ("triangle", (0xBF, 0x36, 0x0C), "E", (255, 255, 255)),
    "sparrow":          ("ring",     (0x5E, 0x35, 0xB1), "F", (255, 255, 255)),
    "granite":          ("shield",   (0x61, 0x61, 0x61), "G", (0xFF, 0x52, 0x52)),
    "cobalt3d":         ("hexagon",  (0x0D, 0x47, 0xA1), "C", (0xFF, 0xAB, 0x40)),
    "juniper":          ("square",   (0x1B, 0x5E, 0x20), "X", (255, 255, 255)),
    "demo_uninstaller": ("square",   (0xCF, 0xD8, 0xDC), "X", (0xC6, 0x28, 0x28)),
}

# A 5x7 capital alphabet; each row is five bits, the leftmost pixel first.
FONT = {
    "A": ("01110", "10001", "10001", "11111", "10001", "10001", "10001"),
    "B": ("11110", "10001", "10001", "11110", "10001", "10001", "11110"),
    "C": ("01110", "10001", "10000", "10000", "10000", "10001", "01110"),
    "D": ("11100", "10010", "10001", "10001", "10001", "10010", "11100"),
    "E": ("11111", "10000", "10000", "11110", "10000", "10000", "11111"),
    "F": ("11111", "10000", "10000", "11110", "10000", "10000", "10000"),
    "G": ("01110", "10001", "10000", "10111", "10001", "10001", "01111"),
    "H": ("10001", "10001", "10001", "11111", "10001", "10001", "10001"),
    "I": ("01110", "00100", "00100", "00100", "00100", "00100", "01110"),
    "J": ("00111", "00010", "00010", "00010", "00010", "10010", "01100"),
    "K": ("10001", "10010", "10100", "11000", "10100", "10010", "10001"),
    "L": ("10000", "10000", "10000", "10000", "10000", "10000", "11111"),
    "M": ("10001", "11011", "10101", "10101", "10001", "10001", "10001"),
    "N": ("10001", "10001", "11001", "10101", "10011", "10001", "10001"),
    "O": ("01110", "10001", "10001", "10001", "10001", "10001", "01110"),
    "P": ("11110", "10001", "10001", "11110", "10000", "10000", "10000"),
    "Q": ("01110", "10001", "10001", "10001", "10101", "10010", "01101"),
    "R": ("11110", "10001", "10001", "11110", "10100", "10010", "10001"),
    "S": ("01111", "10000", "10000", "01110", "00001", "00001", "11110"),
    "T": ("11111", "00100", "00100", "00100", "00100", "00100", "00100"),
    "U": ("10001", "10001", "10001", "10001", "10001", "10001", "01110"),
    "V": ("10001", "10001", "10001", "10001", "10001", "01010", "00100"),
    "W": ("10001", "10001", "10001", "10101", "10101", "10101", "01010"),
    "X": ("10001", "10001", "01010", "00100", "01010", "10001", "10001"),
    "Y": ("10001", "10001", "10001", "01010", "00100", "00100", "00100"),
    "Z": ("11111", "00001", "00010", "00100", "01000", "10000", "11111"),
}


def inside(shape, x, y):
    """Whether the point (x, y), in units where the icon spans -1..1, lies in the shape."""
    ax, ay = abs(x), abs(y)
    if shape == "circle":
        return x * x + y * y <= 0.94 ** 2
    if shape == "ring":
        r2 = x * x + y * y
        return 0.70 ** 2 <= r2 <= 0.94 ** 2 or r2 <= 0.52 ** 2
    if shape == "square":  # rounded corners
        e, r = 0.90, 0.28
        if ax > e or ay > e:
            return False
        cx, cy = max(ax - (e - r), 0.0), max(ay - (e - r), 0.0)
        return cx * cx + cy * cy <= r * r
    if shape == "diamond":
        return ax + ay <= 0.98
    if shape == "hexagon":
        return ay <= 0.82 and ax * 0.866 + ay * 0.5 <= 0.84
    if shape == "triangle":  # pointing up
        return -0.86 <= y <= 0.78 and ax <= (y + 0.86) * 0.62
    if shape == "shield":
        if y < -0.9 or ax > 0.82:
            return False
        if y <= 0.1:
            return True
        t = (y - 0.1) / 0.85
        return t < 1.0 and ax <= 0.82 * (1.0 - t) ** 0.7
    raise ValueError("unknown shape " + shape)


def render(design, size):
    """Rows of (b, g, r, a) pixels, top row first."""
    shape, fill, letter, ink = design
    glyph = FONT[letter]
    # Whole pixels per glyph cell keep the letter crisp at every size. A triangle is
    # narrow at the top, so its letter is smaller and sits lower.
    share, drop = (45, size // 8) if shape == "triangle" else (60, 0)
    cell = max(1, (size * share // 100) // 7)
    gw, gh = 5 * cell, 7 * cell
    gx, gy = (size - gw) // 2, (size - gh) // 2 + drop
    ss = 4  # sub-samples per axis for the shape's anti-aliased edge
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            hits = 0
            for sy in range(ss):
                for sx in range(ss):
                    x = ((px + (sx + 0.5) / ss) / size) * 2.0 - 1.0
                    y = ((py + (sy + 0.5) / ss) / size) * 2.0 - 1.0
                    if inside(shape, x, y):
                        hits += 1
            alpha = hits * 255 // (ss * ss)
            # A light top and a dark bottom give the flat shape some depth.
            shade = 1.15 - 0.3 * py / max(size - 1, 1)
            r, g, b = (min(255, int(c * shade)) for c in fill)
            lx, ly = px - gx, py - gy
            if 0 <= lx < gw and 0 <= ly < gh and glyph[ly // cell][lx // cell] == "1":
                r, g, b = ink
                alpha = 255
            row.append((b, g, r, alpha))
        rows.append(row)
    return rows


def dib(rows):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA pixels, bottom-up AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for b, g, r, a in row:
            # Premultiplying is not wanted here: icon DIBs carry straight alpha.
            pixels += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:  # 1 = transparent for programs that ignore the alpha channel
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def ico(design):
    images = [dib(render(design, s)) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for s, img in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        out += img
    return bytes(out)


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        sys.stdout.write(";".join(DESIGNS))
        return 0
    if len(argv) != 2:
        sys.stderr.write("usage: make_demo_icons.py --list | OUTDIR\n")
        return 2
    outdir = argv[1]
    os.makedirs(outdir, exist_ok=True)
    for stem, design in DESIGNS.items():
        path = os.path.join(outdir, stem + ".ico")
        with open(path, "wb") as f:
            f.write(ico(design))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
