#!/usr/bin/env python3
"""Draws the pictures the program-icon tests look for, one multi-size .ico each.

  make_test_icons.py OUTDIR     writes OUTDIR/<name>.ico for every name below

The four pictures differ in shape, colour and letter, so a test that compares pixels can
tell which source an icon came from. The drawing is the demo icons' own (same sizes, same
32-bit images with an AND mask). Standard library only.
"""
import os
import sys

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import make_demo_icons  # noqa: E402

# name: (shape, fill colour, letter, letter colour)
DESIGNS = {
    "first":  ("square",  (0xC6, 0x28, 0x28), "A", (255, 255, 255)),  # group 1 of icon_pair.exe
    "second": ("circle",  (0x15, 0x65, 0xC0), "B", (255, 235, 59)),   # group 101 of icon_pair.exe
    "other":  ("diamond", (0x55, 0x8B, 0x2F), "U", (255, 255, 255)),  # icon_single.exe
    "loose":  ("hexagon", (0x6A, 0x1B, 0x9A), "F", (255, 213, 79)),   # the loose .ico file
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_test_icons.py OUTDIR\n")
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, design in DESIGNS.items():
        with open(os.path.join(argv[1], name + ".ico"), "wb") as f:
            f.write(make_demo_icons.ico(design))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
