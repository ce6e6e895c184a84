#!/usr/bin/env python3
"""Draws the glyphs of the message dialogs and the login form as PNG files.

Each glyph is a strip of two images side by side: the normal picture and its disabled form (grey,
faded). The shapes are drawn at 4x4 samples per pixel for smooth edges. Run again after changing a
picture: scripts/make_dialog_glyphs.py [output folder]
"""
import math
import pathlib
import struct
import sys
import zlib

SAMPLES = 4

GREEN = (34, 150, 52)
DARK_GREEN = (16, 96, 30)
RED = (208, 40, 36)
DARK_RED = (128, 16, 16)
BLUE = (40, 98, 196)
DARK_BLUE = (18, 52, 120)
ORANGE = (226, 140, 20)
DARK_ORANGE = (150, 84, 6)
GREY = (96, 96, 96)
WHITE = (255, 255, 255)
GOLD = (222, 176, 40)
DARK_GOLD = (130, 96, 10)


# Shapes: each answers whether a sample point (x, y), in pixels, lies inside it.
def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def stroke(points, width):
    """A polyline of the given width with round joins and ends."""
    half = width / 2

    def inside(x, y):
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= half * half:
                return True
        return False

    return inside


def arc(cx, cy, r, start_deg, end_deg, width):
    """A circular stroke from start to end angle, counter-clockwise, y pointing down."""
    steps = 24
    points = []
    for i in range(steps + 1):
        a = math.radians(start_deg + (end_deg - start_deg) * i / steps)
        points.append((cx + r * math.cos(a), cy - r * math.sin(a)))
    return stroke(points, width)


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def render(size, layers):
    """layers: (shape, colour) pairs, painted in order. Returns rows of RGBA tuples."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for shape, colour in layers:
                hits = sum(
                    shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    for sy in range(SAMPLES)
                    for sx in range(SAMPLES)
                )
                cover = hits / (SAMPLES * SAMPLES)
                if cover == 0:
                    continue
                # "over" compositing, premultiplied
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


def disabled(rows):
    """The greyed form: luminance lifted towards light grey, half transparent."""
    out = []
    for row in rows:
        new_row = []
        for r, g, b, a in row:
            grey = round(0.299 * r + 0.587 * g + 0.114 * b)
            grey = round(128 + grey * 0.45)
            new_row.append((grey, grey, grey, a // 2))
        out.append(new_row)
    return out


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


def strip(size, layers):
    normal = render(size, layers)
    grey = disabled(normal)
    return [n + d for n, d in zip(normal, grey)]


def outlined_stroke(points, width, colour, edge):
    return [(stroke(points, width + 1.6), edge), (stroke(points, width), colour)]


def check(dx=0.0, dy=0.0, scale=1.0):
    pts = [(3.0, 8.5), (6.5, 12.0), (13.0, 4.0)]
    pts = [(dx + x * scale, dy + y * scale) for x, y in pts]
    return outlined_stroke(pts, 2.6 * scale, GREEN, DARK_GREEN)


def no_sign(cx, cy, r):
    return [
        (disc(cx, cy, r), DARK_RED),
        (disc(cx, cy, r - 0.8), RED),
        (disc(cx, cy, r - 2.6), WHITE),
        (stroke([(cx - r * 0.62, cy + r * 0.62), (cx + r * 0.62, cy - r * 0.62)], 2.4), RED),
    ]


def cross(colour, edge, inset=3.5, size=16):
    a, b = inset, size - inset
    return outlined_stroke([(a, a), (b, b)], 2.8, colour, edge) + outlined_stroke(
        [(a, b), (b, a)], 2.8, colour, edge)


def octagon(cx, cy, r):
    return [(cx + r * math.cos(math.radians(22.5 + 45 * i)),
             cy + r * math.sin(math.radians(22.5 + 45 * i))) for i in range(8)]


def arrow_head(tip, direction_deg, length, half_width):
    a = math.radians(direction_deg)
    ux, uy = math.cos(a), -math.sin(a)
    bx, by = tip[0] - ux * length, tip[1] - uy * length
    return polygon([tip, (bx - uy * half_width, by + ux * half_width),
                    (bx + uy * half_width, by - ux * half_width)])


GLYPHS_16 = {
    "DLG_OK": check(),
    "DLG_NO": no_sign(8, 8, 7),
    "DLG_CANCEL": cross(RED, DARK_RED),
    "DLG_ABORT": [
        (polygon(octagon(8, 8, 7.6)), DARK_RED),
        (polygon(octagon(8, 8, 6.6)), RED),
        (rect(4.0, 7.0, 12.0, 9.2), WHITE),
    ],
    "DLG_RETRY": [
        (arc(8, 8.5, 5.0, 110, 380, 3.4), DARK_BLUE),
        (arc(8, 8.5, 5.0, 110, 380, 2.2), BLUE),
        (arrow_head((14.6, 10.8), -70, 5.2, 3.4), DARK_BLUE),
        (arrow_head((14.0, 10.0), -70, 4.0, 2.4), BLUE),
    ],
    "DLG_IGNORE": [
        (rect(7.0, 9.5, 9.0, 15.0), GREY),
        (arc(8, 12.0, 5.6, 180, 25, 3.2), DARK_ORANGE),
        (arc(8, 12.0, 5.6, 180, 25, 2.0), ORANGE),
        (arrow_head((14.8, 10.8), -75, 4.8, 3.0), DARK_ORANGE),
        (arrow_head((14.2, 10.2), -75, 3.6, 2.0), ORANGE),
    ],
    "DLG_YESTOALL": check(dx=-0.6, dy=-1.8, scale=0.85) + check(dx=2.2, dy=2.4, scale=0.85),
    "DLG_NOTOALL": no_sign(6, 6, 5.2) + no_sign(10.5, 10.5, 5.2),
    "DLG_HELP": [
        (disc(8, 8, 7.5), DARK_BLUE),
        (disc(8, 8, 6.6), BLUE),
        (arc(8, 6.2, 2.5, 160, -90, 2.0), WHITE),
        (stroke([(8, 8.7), (8, 9.8)], 2.0), WHITE),
        (disc(8, 12.4, 1.2), WHITE),
    ],
    "DLG_CLOSE": [
        (rect(1.5, 1.5, 14.5, 14.5), GREY),
        (rect(2.5, 2.5, 13.5, 13.5), WHITE),
        (rect(1.5, 1.5, 14.5, 4.0), BLUE),
    ] + outlined_stroke([(5.5, 7.0), (10.5, 12.0)], 2.0, RED, DARK_RED)
      + outlined_stroke([(5.5, 12.0), (10.5, 7.0)], 2.0, RED, DARK_RED),
}

TIMER_26 = [
    (disc(13, 14, 11.5), DARK_BLUE),
    (disc(13, 14, 10.3), WHITE),
    (rect(11.0, 0.5, 15.0, 2.8), DARK_BLUE),
    (stroke([(13, 2.5), (13, 3.6)], 2.0), DARK_BLUE),
] + [
    (stroke([(13 + 8.3 * math.cos(math.radians(a)), 14 - 8.3 * math.sin(math.radians(a))),
             (13 + 9.6 * math.cos(math.radians(a)), 14 - 9.6 * math.sin(math.radians(a)))], 1.3),
     DARK_BLUE)
    for a in range(0, 360, 30)
] + [
    (stroke([(13, 14), (13, 6.5)], 1.8), RED),
    (stroke([(13, 14), (18.0, 17.0)], 1.8), DARK_BLUE),
    (disc(13, 14, 1.6), DARK_BLUE),
]

# The login form: a key beside the caption, and the glyphs of its two buttons (18×18 images).
KEY_32 = [
    (disc(10, 16, 7.5), DARK_GOLD),
    (disc(10, 16, 6.3), GOLD),
    (disc(10, 16, 2.4), DARK_GOLD),
    (rect(16.0, 14.0, 30.0, 18.4), DARK_GOLD),
    (rect(16.5, 14.8, 29.2, 17.6), GOLD),
    (rect(23.0, 17.0, 25.6, 22.5), DARK_GOLD),
    (rect(27.0, 17.0, 29.6, 21.0), DARK_GOLD),
]


def scaled(layers, factor):
    return [((lambda s: lambda x, y: s(x / factor, y / factor))(shape), colour)
            for shape, colour in layers]


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        pathlib.Path(__file__).resolve().parent.parent / "src" / "dialogs" / "resources")
    out.mkdir(parents=True, exist_ok=True)
    for name, layers in GLYPHS_16.items():
        write_png(out / f"{name}.png", strip(16, layers))
    write_png(out / "DLG_TIMER.png", strip(26, TIMER_26))
    write_png(out / "LOGIN_KEY.png", render(32, KEY_32))
    write_png(out / "LOGIN_OK.png", strip(18, scaled(GLYPHS_16["DLG_OK"], 18 / 16)))
    write_png(out / "LOGIN_CANCEL.png", strip(18, scaled(GLYPHS_16["DLG_CANCEL"], 18 / 16)))


if __name__ == "__main__":
    main()
