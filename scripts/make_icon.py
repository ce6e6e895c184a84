#!/usr/bin/env python3
"""Draws the program's icon, a flash card with a lifebuoy over it, as one SVG and PNG sizes.

The same shapes give both: the SVG names them, the PNGs are sampled from them at 4x4 samples per
pixel for smooth edges. Run again after changing the picture:
scripts/make_icon.py [hicolor folder]   (default data/icons/hicolor)
"""
import math
import pathlib
import struct
import sys
import zlib

NAME = "org.salvorin.Salvorin"
CANVAS = 64
PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 4


class Polygon:
    def __init__(self, points, colour):
        self.points, self.colour = points, colour
        xs, ys = [x for x, _ in points], [y for _, y in points]
        self.box = (min(xs), min(ys), max(xs), max(ys))

    def inside(self, x, y):
        result = False
        j = len(self.points) - 1
        for i, (xi, yi) in enumerate(self.points):
            xj, yj = self.points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    def svg(self):
        points = " ".join(f"{x:g},{y:g}" for x, y in self.points)
        return f'<polygon points="{points}" fill="{hex_colour(self.colour)}"/>'


class RingSector:
    """The part of a ring between two radii and two angles (degrees, clockwise from +x, y down)."""

    def __init__(self, centre, inner, outer, colour, start=0.0, end=360.0):
        self.centre, self.inner, self.outer, self.colour = centre, inner, outer, colour
        self.start, self.end = start, end
        cx, cy = centre
        self.box = (cx - outer, cy - outer, cx + outer, cy + outer)

    def inside(self, x, y):
        dx, dy = x - self.centre[0], y - self.centre[1]
        if not self.inner ** 2 <= dx * dx + dy * dy <= self.outer ** 2:
            return False
        angle = math.degrees(math.atan2(dy, dx)) % 360
        return (angle - self.start) % 360 <= self.end - self.start

    def svg(self):
        fill = hex_colour(self.colour)
        cx, cy = self.centre
        if self.end - self.start >= 360:
            circles = "".join(
                f"M{cx + r:g},{cy:g}A{r:g},{r:g} 0 1 1 {cx - r:g},{cy:g}"
                f"A{r:g},{r:g} 0 1 1 {cx + r:g},{cy:g}Z" for r in (self.outer, self.inner))
            return f'<path d="{circles}" fill="{fill}" fill-rule="evenodd"/>'

        def at(r, degrees):
            a = math.radians(degrees)
            return f"{cx + r * math.cos(a):.3f},{cy + r * math.sin(a):.3f}"

        large = 1 if self.end - self.start > 180 else 0
        o, i = self.outer, self.inner
        path = (f"M{at(o, self.start)}A{o:g},{o:g} 0 {large} 1 {at(o, self.end)}"
                f"L{at(i, self.end)}A{i:g},{i:g} 0 {large} 0 {at(i, self.start)}Z")
        return f'<path d="{path}" fill="{fill}"/>'


def hex_colour(colour):
    return "#%02x%02x%02x" % colour


CARD_EDGE = (28, 40, 54)
CARD = (62, 88, 116)
CARD_LABEL = (92, 122, 152)
GOLD = (226, 180, 52)
RING_EDGE = (96, 22, 22)
RING_RED = (214, 44, 40)
RING_WHITE = (250, 250, 250)


def card():
    contacts = [Polygon([(x, 8), (x + 3, 8), (x + 3, 17), (x, 17)], GOLD)
                for x in (17.5, 22.0, 26.5, 31.0, 35.5)]
    return [
        Polygon([(12, 3), (42, 3), (52, 13), (52, 61), (12, 61)], CARD_EDGE),
        Polygon([(14, 5), (41.2, 5), (50, 13.8), (50, 59), (14, 59)], CARD),
        Polygon([(17, 21), (47, 21), (47, 30), (17, 30)], CARD_LABEL),
    ] + contacts


def lifebuoy(centre=(41.0, 45.0)):
    layers = [RingSector(centre, 7.2, 18.8, RING_EDGE), RingSector(centre, 8.4, 17.6, RING_WHITE)]
    for middle in (45, 135, 225, 315):
        layers.append(RingSector(centre, 8.4, 17.6, RING_RED, middle - 24, middle + 24))
    return layers


LAYERS = card() + lifebuoy()


def render(size):
    """Rows of RGBA tuples, the layers painted in order with "over" compositing."""
    scale = CANVAS / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for layer in LAYERS:
                x0, y0, x1, y1 = layer.box
                if px * scale > x1 or (px + 1) * scale < x0 or py * scale > y1 or (py + 1) * scale < y0:
                    continue
                hits = sum(
                    layer.inside((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    for sy in range(SAMPLES)
                    for sx in range(SAMPLES))
                cover = hits / (SAMPLES * SAMPLES)
                if cover == 0:
                    continue
                colour = layer.colour
                r = colour[0] * cover + r * (1 - cover)
                g = colour[1] * cover + g * (1 - cover)
                b = colour[2] * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            if a > 0:
                row.append((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    path.write_bytes(png)


def write_svg(path):
    body = "\n".join("  " + layer.svg() for layer in LAYERS)
    path.write_text(f'<svg xmlns="http://www.w3.org/2000/svg" width="{CANVAS}" height="{CANVAS}" '
                    f'viewBox="0 0 {CANVAS} {CANVAS}">\n{body}\n</svg>\n')


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "data/icons/hicolor")
    scalable = root / "scalable" / "apps"
    scalable.mkdir(parents=True, exist_ok=True)
    write_svg(scalable / f"{NAME}.svg")
    for size in PNG_SIZES:
        folder = root / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        write_png(folder / f"{NAME}.png", render(size))


if __name__ == "__main__":
    main()
