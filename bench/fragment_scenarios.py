#!/usr/bin/env python3
"""Builds a card image of random bytes, with no file system, that holds photos laid out as the
JPEG scenarios of the public 2006 carving challenge lay theirs, and four more: three pieces,
pieces out of order, two photos with the same tables intertwined, a photo whose last piece is
gone. Every piece starts on a 512-byte sector, as there.

usage: fragment_scenarios.py OUT.img PHOTOS_DIR

PHOTOS_DIR keeps the photos (cjpeg of pictures ImageMagick draws), made once. Writes
OUT.img.scenarios, one line a photo, tab-separated: SCENARIO  NAME  SHA256  EXPECTED, where EXPECTED is "whole"
(it is all on the card) or "gone" (a piece of it is not).
"""

import hashlib
import os
import random
import subprocess
import sys

SECTOR = 512

# One photo for each place it takes, so that each scenario's are its own: (width, height, cjpeg
# options). 3b is over the default 5 MB budget, 3i over twice that; the two photos of "same
# tables" are coded alike, as two photos of one camera are.
PHOTOS = {
    "3a": (800, 600, "-quality 80"),
    "3b": (4000, 3000, "-quality 95 -sample 2x1"),
    "3c": (1024, 768, "-quality 85 -sample 2x1"),
    "3d": (1152, 864, "-quality 92"),
    "3e": (960, 720, "-quality 90 -sample 2x1 -restart 4"),
    "3f": (1200, 900, "-quality 88 -optimize"),
    "3g": (1280, 960, "-quality 90"),
    "3g-inside": (640, 480, "-quality 85"),
    "3h-first": (1024, 768, "-quality 85 -sample 2x1"),
    "3h-second": (1280, 960, "-quality 93"),
    "3i": (5600, 4200, "-quality 97 -sample 2x1"),
    "3j": (1200, 900, "-quality 88"),
    "three": (1280, 960, "-quality 93 -sample 2x1"),
    "backward": (1152, 864, "-quality 92"),
    "same-first": (1280, 960, "-quality 90"),
    "same-second": (1280, 960, "-quality 90"),
    "gone": (960, 720, "-quality 90 -sample 2x1"),
}

def fail(message):
    print(f"fragment_scenarios: {message}", file=sys.stderr)
    sys.exit(1)


def run(*command, **kwargs):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if done.returncode != 0:
        fail(f"{' '.join(command)}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def photo(folder, name, seed):
    path = os.path.join(folder, name + ".jpg")
    if not os.path.exists(path):
        width, height, options = PHOTOS[name]
        picture = run("convert", "-seed", str(seed), "-size", f"{width // 8}x{height // 8}",
                      "plasma:fractal", "-resize", f"{width}x{height}!", "-attenuate", "0.6",
                      "+noise", "Gaussian", "ppm:-")
        with open(path + ".tmp", "wb") as out:
            out.write(run("cjpeg", *options.split(), input=picture))
        os.rename(path + ".tmp", path)
    with open(path, "rb") as f:
        return f.read()


def cut(data, *fractions):
    """The photo in pieces at the sectors at or before the fractions of its length."""
    points = [0] + [int(len(data) * f) // SECTOR * SECTOR for f in fractions] + [len(data)]
    return [data[a:b] for a, b in zip(points, points[1:])]


class Card:
    def __init__(self, rng):
        self.rng = rng
        self.bytes = bytearray()
        self.lines = []

    def put(self, data):
        """`data` from the next sector on, its last sector filled with random bytes."""
        self.bytes += data
        self.bytes += self.rng.randbytes(-len(data) % SECTOR)

    def gap(self, sectors):
        self.put(self.rng.randbytes(sectors * SECTOR))

    def expect(self, scenario, name, data, expected):
        self.lines.append(f"{scenario}\t{name}\t{hashlib.sha256(data).hexdigest()}\t{expected}\n")


def text(rng, length):
    words = ["the", "meeting", "agreed", "budget", "figures", "quarter", "minutes", "report",
             "of", "and", "present", "members", "approved", "next", "year"]
    out = []
    while sum(len(w) + 1 for w in out) < length:
        out.append(rng.choice(words))
    return " ".join(out).encode()[:length]


def office_file(rng, length):
    """The header of an OLE compound document (a spreadsheet of an office suite), then its body."""
    header = bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16) + bytes.fromhex("3E000300FEFF0900")
    return header + rng.randbytes(length - len(header))


def build(folder):
    rng = random.Random(2006)
    p = {name: photo(folder, name, index + 1) for index, name in enumerate(PHOTOS)}
    card = Card(rng)

    def whole(scenario, *names):
        for name in names:
            card.expect(scenario, name, p[name], "whole")
        card.gap(40)

    card.gap(64)
    # 3a: in one piece; 3b: over the default budget.
    card.put(p["3a"])
    whole("3a contiguous", "3a")
    card.put(p["3b"])
    whole("3b over the budget", "3b")
    # 3c: right after a sector that begins FFD8.
    card.put(b"\xff\xd8" + rng.randbytes(SECTOR - 2))
    card.put(p["3c"])
    whole("3c after an FFD8 sector", "3c")
    # 3d: split around text.
    one, two = cut(p["3d"], 0.45)
    card.put(one)
    card.put(text(rng, 48 * SECTOR))
    card.put(two)
    whole("3d around text", "3d")
    # 3e: split around an office file.
    one, two = cut(p["3e"], 0.6)
    card.put(one)
    card.put(office_file(rng, 80 * SECTOR))
    card.put(two)
    whole("3e around an office file", "3e")
    # 3f: split around random data.
    one, two = cut(p["3f"], 0.3)
    card.put(one)
    card.gap(100)
    card.put(two)
    whole("3f around random data", "3f")
    # 3g: split around another whole photo.
    one, two = cut(p["3g"], 0.5)
    card.put(one)
    card.put(p["3g-inside"])
    card.put(two)
    whole("3g around a whole photo", "3g", "3g-inside")
    # 3h: two photos intertwined, each in two pieces.
    b1, b2 = cut(p["3h-first"], 0.5)
    f1, f2 = cut(p["3h-second"], 0.4)
    for piece in (b1, f1, b2, f2):
        card.put(piece)
    whole("3h two intertwined", "3h-first", "3h-second")
    # 3i: over twice the default budget.
    card.put(p["3i"])
    whole("3i very large", "3i")
    # 3j: split around one sector that begins FFD9.
    one, two = cut(p["3j"], 0.7)
    card.put(one)
    card.put(b"\xff\xd9" + rng.randbytes(SECTOR - 2))
    card.put(two)
    whole("3j around an FFD9 sector", "3j")
    # Three pieces, with random data between.
    one, two, three = cut(p["three"], 0.3, 0.65)
    card.put(one)
    card.gap(30)
    card.put(two)
    card.gap(50)
    card.put(three)
    whole("three pieces", "three")
    # Pieces out of order: the second before the first.
    one, two = cut(p["backward"], 0.55)
    card.put(two)
    card.gap(20)
    card.put(one)
    whole("pieces out of order", "backward")
    # Two photos with the same tables intertwined.
    a1, a2 = cut(p["same-first"], 0.35)
    t1, t2 = cut(p["same-second"], 0.6)
    for piece in (a1, t1, a2, t2):
        card.put(piece)
    whole("intertwined, same tables", "same-first", "same-second")
    # The last piece gone: nothing may pass for the photo.
    one, _ = cut(p["gone"], 0.5)
    card.put(one)
    card.gap(60)
    card.expect("last piece gone", "gone", p["gone"], "gone")
    card.gap(64)
    return card

def main():
    if len(sys.argv) != 3:
        print(next(l for l in __doc__.splitlines() if l.startswith("usage:")), file=sys.stderr)
        sys.exit(2)
    image, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    card = build(folder)
    with open(image + ".tmp", "wb") as out:
        out.write(card.bytes)
    with open(image + ".scenarios", "w") as out:
        out.writelines(card.lines)
    os.rename(image + ".tmp", image)


if __name__ == "__main__":
    main()
