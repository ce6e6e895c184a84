#!/usr/bin/env python3
"""Draws the busy animation's frames as PNG files: eight 16x16 pictures of a ring of dots in which
the bright dot goes round once. Uses the dialog glyphs' renderer. Run again after changing the
picture: scripts/make_busy_frames.py [output folder]
"""
import math
import pathlib
import sys

from make_dialog_glyphs import disc, render, write_png

SIZE = 16
DOTS = 8
BRIGHT = (29, 79, 160)
TRAIL = (120, 160, 220)
DIM = (200, 208, 220)


def dot_colour(dot, lit):
    behind = (lit - dot) % DOTS
    return BRIGHT if behind == 0 else TRAIL if behind == 1 else DIM


def frame(lit):
    layers = []
    for d in range(DOTS):
        angle = 2 * math.pi * d / DOTS - math.pi / 2
        layers.append((disc(8 + 5.2 * math.cos(angle), 8 + 5.2 * math.sin(angle), 1.9), dot_colour(d, lit)))
    return render(SIZE, layers)


def main():
    here = pathlib.Path(__file__).resolve().parent
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "src/app/resources"
    folder.mkdir(parents=True, exist_ok=True)
    for lit in range(DOTS):
        write_png(folder / f"busy_{lit}.png", frame(lit))


if __name__ == "__main__":
    main()
