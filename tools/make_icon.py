#!/usr/bin/env python3
"""Draws Quillmore's icon and writes it as one .ico file.

usage: make_icon.py OUT.ico [OUT-preview.png]

The glyph is a blue rounded square holding a white "Q" whose tail sweeps out like a
brush stroke: the program that tidies a computer up. Every size is drawn from the same
shapes (signed distance functions), so each one is sharp rather than a scaled copy.
The 256-pixel image is stored PNG-compressed, the others as 32-bit BGRA bitmaps with an
AND mask, which is what every Windows version reads. Only the standard library is used.
"""
import math
import struct
import sys
import zlib

SIZES = (256, 128, 64, 48, 32, 24, 16)

TOP = (0x3B, 0x82, 0xF6)     # gradient of the square, top
BOTTOM = (0x1E, 0x40, 0xAF)  # and bottom
WHITE = (0xFF, 0xFF, 0xFF)


def rounded_box(px, py, cx, cy, half, radius):
    """Distance to a square centred on (cx, cy) with rounded corners; < 0 inside."""
    qx = abs(px - cx) - (half - radius)
    qy = abs(py - cy) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def ring(px, py, cx, cy, radius, width):
    return abs(math.hypot(px - cx, py - cy) - radius) - width / 2


def capsule(px, py, ax, ay, bx, by, width):
    """Distance to a round-capped stroke from a to b."""
    abx, aby = bx - ax, by - ay
    t = ((px - ax) * abx + (py - ay) * aby) / (abx * abx + aby * aby)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - ax - t * abx, py - ay - t * aby) - width / 2


def coverage(distance, size):
    """Anti-aliasing: the share of a pixel covered by a shape at this distance (unit coords)."""
    return min(max(0.5 - distance * size, 0.0), 1.0)


def render(size):
    """Returns rows of (r, g, b, a) tuples, top row first, straight (not premultiplied) alpha."""
    # Small sizes get a bolder stroke so the Q stays legible at 16 pixels.
    stroke = 0.095 if size >= 32 else 0.13
    half = 0.45 if size >= 32 else 0.47
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = (x + 0.5) / size, (y + 0.5) / size
            square = coverage(rounded_box(px, py, 0.5, 0.5, half, 0.2), size)
            if square <= 0.0:
                row.append((0, 0, 0, 0))
                continue
            t = py
            base = tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))
            glyph = min(
                ring(px, py, 0.48, 0.46, 0.22, stroke),
                capsule(px, py, 0.58, 0.58, 0.75, 0.76, stroke),
            )
            g = coverage(glyph, size)
            rgb = tuple(round(base[i] + (WHITE[i] - base[i]) * g) for i in range(3))
            row.append(rgb + (round(255 * square),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib(rows):
    size = len(rows)
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_stride * size, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bitmaps are stored bottom-up
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(rows) if size == 256 else dib(rows)))
        if size == 256 and len(argv) == 3:
            with open(argv[2], "wb") as f:
                f.write(images[-1][1])

    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 means 256 in an icon directory
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv)
