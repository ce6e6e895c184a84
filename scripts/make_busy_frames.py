#!/usr/bin/env python3
"""Draws the busy animation's frames as PNG files: eight 16x16 pictures of a ring of dots in which
the bright dot goes round once. Run again after changing the picture:
scripts/make_busy_frames.py [output folder]
"""
import math
import pathlib
import struct
import sys
import zlib

SIZE = 16
DOTS = 8
SAMPLES = 4
BRIGHT = (29, 79, 160)
TRAIL = (120, 160, 220)
DIM = (200, 208, 220)


def png(pixels):
    """RGBA rows to PNG bytes."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dot_colour(dot, lit):
    behind = (lit - dot) % DOTS
    return BRIGHT if behind == 0 else TRAIL if behind == 1 else DIM


def frame(lit):
    centres = [(7.5 + 5.2 * math.cos(2 * math.pi * d / DOTS - math.pi / 2),
                7.5 + 5.2 * math.sin(2 * math.pi * d / DOTS - math.pi / 2)) for d in range(DOTS)]
    pixels = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            colour, cover = (0, 0, 0), 0
            for d, (cx, cy) in enumerate(centres):
                hits = sum(1 for sy in range(SAMPLES) for sx in range(SAMPLES)
                           if (x + (sx + .5) / SAMPLES - .5 - cx) ** 2
                           + (y + (sy + .5) / SAMPLES - .5 - cy) ** 2 <= 1.9 ** 2)
                if hits > cover:
                    colour, cover = dot_colour(d, lit), hits
            row.append((*colour, round(255 * cover / SAMPLES ** 2)))
        pixels.append(row)
    return png(pixels)


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src/app/resources")
    folder.mkdir(parents=True, exist_ok=True)
    for lit in range(DOTS):
        (folder / f"busy_{lit}.png").write_bytes(frame(lit))


if __name__ == "__main__":
    main()
