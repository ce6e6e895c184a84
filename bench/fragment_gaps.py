#!/usr/bin/env python3
"""Builds card images of no file system, one for each kind of gap and layout, whose photos are
each cut in pieces around a gap: random bytes, 0xFF bytes, the coded data of another photo (no
header), English text or zeros. Cuts fall anywhere from 10% to 90% of a photo; two pieces in
order, three pieces, or the second piece before the first; in a few cases a piece is left out.
Layouts: pieces on 512-byte sectors, or on clusters of 32 KiB or 128 KiB (gaps whole clusters);
or on the clusters of a real file system's data area, FAT32 of 32 KiB or exFAT of 128 KiB, made
by mkfs.vfat and mkfs.exfat and then written as the 32 KiB and 128 KiB layouts are, its boot
sector, FATs and root directory left as made. Random filler lies between the photos. Everything
comes from fixed seeds.

usage: fragment_gaps.py OUT_DIR PHOTOS_DIR

PHOTOS_DIR keeps the photos (cjpeg and ImageMagick's convert of pictures ImageMagick draws, 60 KB
to 2 MB), made once. Writes OUT_DIR/GAP-LAYOUT.img and beside each GAP-LAYOUT.img.manifest, one
line a photo, tab-separated:
  CASE  GAP  LAYOUT  FRACTION  PIECES  ORDER  SHA256  EXPECTED  GAP_BYTES  RUNS  PHOTO
FRACTION is where each cut falls in the photo (comma-separated when there are two), EXPECTED
"whole" (all its bytes are on the image) or "gone" (a piece is not), RUNS the pieces on the image
as OFFSET+LENGTH in bytes, comma-separated, in the photo's order (a piece left out is not
there), PHOTO its file in PHOTOS_DIR. OUT_DIR/images, written once every image is, names them.
An image already in OUT_DIR is kept, so that layouts added later are made alone.
"""

import hashlib
import os
import random
import struct
import subprocess
import sys

SECTOR = 512
LAYOUTS = {"sector": SECTOR, "32k": 32 * 1024, "128k": 128 * 1024}
GAPS = ("random", "ff", "photo", "text", "zeros")

# The volumes' serial; mkfs.exfat takes its own from the clock, so it is set afterwards.
SERIAL = 0x5A1C0DE5
# Layouts on a file system: the layout of no file system whose clusters and gaps they share, the
# command that makes the file system on an image file, and the image's size in MiB, room for the
# largest photos a layout of that cluster may choose with their gaps and filler.
FILE_SYSTEMS = {
    "fat32-32k": ("32k", ["mkfs.vfat", "-F", "32", "-s", "64", "-S", "512", "--invariant",
                          "-i", f"{SERIAL:08x}"], 24),
    "exfat-128k": ("128k", ["mkfs.exfat", "-c", "128K"], 32),
}

# Gap sizes in units of the layout (sectors, or clusters): the first is the usual one.
GAP_UNITS = {"sector": (26, 1, 4, 128), "32k": (1, 2, 8, 3), "128k": (1, 2, 4, 3)}

# Photos start this many clusters past the root directory's, clear of the file system's tables.
CLUSTERS_AFTER_ROOT = 4

# Each image's cases: (name, cuts, order, gap size, piece left out). A cut of None falls where
# the image's random numbers say, between 10% and 90%; a gap size indexes GAP_UNITS.
CASES = [
    ("two", (0.10,), "in order", 0, None),
    ("two", (0.30,), "in order", 0, None),
    ("two", (0.50,), "in order", 0, None),
    ("two", (0.70,), "in order", 0, None),
    ("two", (0.90,), "in order", 0, None),
    ("two-gap", (None,), "in order", 1, None),
    ("two-gap", (None,), "in order", 2, None),
    ("three", (None, None), "in order", 0, None),
    ("three-gap", (None, None), "in order", 3, None),
    ("backward", (None,), "second first", 0, None),
    ("backward", (None,), "second first", 0, None),
    ("last-gone", (None,), "in order", 0, 1),
    ("middle-gone", (None, None), "in order", 0, 1),
]

# The photos: (name, width, height, picture, encoder, options). Pictures are ImageMagick's
# plasma, gradients with noise, blurred shapes, and one nearly black; the encoders cjpeg and
# ImageMagick's convert, at every sampling, with and without restart markers, with optimised and
# with standard tables, as cameras and editors differ. Half are over 512 KB, so that 128 KiB
# clusters still cut them in three.
PHOTOS = [
    ("p01", 1024, 768, "plasma", "cjpeg", "-quality 85 -sample 2x2"),
    ("p02", 2048, 1536, "plasma", "cjpeg", "-quality 90 -sample 2x2 -optimize"),
    ("p03", 2048, 1536, "gradient", "cjpeg", "-quality 92 -sample 2x1 -restart 4"),
    ("p04", 1280, 960, "shapes", "cjpeg", "-quality 95 -sample 1x1"),
    ("p05", 2592, 1944, "plasma", "cjpeg", "-quality 88 -sample 2x1 -optimize"),
    ("p06", 2048, 1536, "shapes", "cjpeg", "-quality 90 -sample 1x1 -restart 16B"),
    ("p07", 1024, 768, "gradient", "convert", "-quality 80 -sampling-factor 2x2"),
    ("p08", 2048, 1536, "plasma", "convert", "-quality 92 -sampling-factor 2x1"),
    ("p09", 2272, 1704, "shapes", "convert", "-quality 94 -sampling-factor 1x1"),
    ("p10", 900, 2400, "plasma", "cjpeg", "-quality 90 -sample 2x2 -restart 2"),
    ("p11", 720, 1600, "shapes", "cjpeg", "-quality 85 -sample 2x1 -optimize"),
    ("p12", 3600, 1000, "gradient", "cjpeg", "-quality 92 -sample 2x2"),
    ("p13", 2800, 800, "plasma", "convert", "-quality 88 -sampling-factor 2x1"),
    ("p14", 2592, 1944, "dark", "cjpeg", "-quality 95 -sample 2x2"),
    ("p15", 3264, 2448, "plasma", "cjpeg", "-quality 80 -sample 2x2 -restart 8"),
    ("p16", 2048, 1536, "gradient", "cjpeg", "-quality 75 -sample 2x2 -optimize"),
    ("p17", 1024, 768, "shapes", "cjpeg", "-quality 92 -sample 2x1 -restart 1"),
    ("p18", 1280, 960, "plasma", "cjpeg", "-quality 97 -sample 1x1 -optimize"),
    ("p19", 2592, 1944, "gradient", "convert", "-quality 85 -sampling-factor 2x2"),
    ("p20", 3000, 2000, "shapes", "cjpeg", "-quality 85 -sample 2x2 -restart 32B"),
    ("p21", 2560, 1440, "plasma", "cjpeg", "-quality 93 -sample 2x1"),
    ("p22", 1200, 1600, "gradient", "convert", "-quality 90 -sampling-factor 1x1"),
    ("p23", 640, 480, "plasma", "cjpeg", "-quality 95 -sample 1x1"),
    ("p24", 2400, 1800, "shapes", "convert", "-quality 92 -sampling-factor 2x2"),
]

COLOURS = ["#2b4c7e", "#d9a441", "#8c2f39", "#4f7942", "#e6e2d3", "#556270", "#c06c84",
           "#f8b195", "#355c7d", "#99b898", "#2a363b", "#feceab", "#6c5b7b", "#ff847c"]


def fail(message):
    print(f"fragment_gaps: {message}", file=sys.stderr)
    sys.exit(1)


def run(*command, **kwargs):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if done.returncode != 0:
        fail(f"{' '.join(command)}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


def picture(kind, width, height, seed):
    """A picture that looks like a photograph, as PPM."""
    rng = random.Random(seed)
    size = f"{width}x{height}"
    if kind == "plasma":
        # Plasma drawn small and enlarged has the soft detail of a landscape; drawn full size it
        # is close to noise.
        draw = [f"{width // 8}x{height // 8}", "plasma:fractal", "-resize", f"{size}!",
                "-attenuate", "0.25", "+noise", "Gaussian"]
        return run("convert", "-seed", str(seed), "-size", *draw, "ppm:-")
    if kind == "gradient":
        one, two = rng.sample(COLOURS, 2)
        draw = [size, f"gradient:{one}-{two}", "-swirl", str(rng.randint(30, 180)),
                "-attenuate", "0.3", "+noise", "Gaussian"]
        return run("convert", "-seed", str(seed), "-size", *draw, "ppm:-")
    if kind == "shapes":
        shapes = []
        for _ in range(rng.randint(8, 14)):
            x, y = rng.randrange(width), rng.randrange(height)
            r = rng.randint(min(width, height) // 12, min(width, height) // 3)
            shape = rng.choice(["circle", "rectangle", "ellipse"])
            if shape == "circle":
                form = f"circle {x},{y} {x + r},{y}"
            elif shape == "rectangle":
                form = f"rectangle {x},{y} {x + r * 2},{y + r}"
            else:
                form = f"ellipse {x},{y} {r},{r // 2} 0,360"
            shapes += ["-fill", rng.choice(COLOURS), "-draw", form]
        draw = [size, f"gradient:{rng.choice(COLOURS)}-{rng.choice(COLOURS)}", *shapes,
                "-blur", f"0x{max(width, height) // 200}", "-attenuate", "0.3", "+noise",
                "Gaussian"]
        return run("convert", "-seed", str(seed), "-size", *draw, "ppm:-")
    # Nearly black: a night shot, whose coded data is long runs of the same few codes.
    draw = [size, "xc:#060608", "-attenuate", "0.15", "+noise", "Gaussian", "-blur", "0x0.6"]
    return run("convert", "-seed", str(seed), "-size", *draw, "ppm:-")


def photo(folder, index, entry):
    name, width, height, kind, encoder, options = entry
    path = os.path.join(folder, name + ".jpg")
    if not os.path.exists(path):
        ppm = picture(kind, width, height, 1000 + index)
        if encoder == "cjpeg":
            coded = run("cjpeg", *options.split(), input=ppm)
        else:
            coded = run("convert", "ppm:-", *options.split(), "jpg:-", input=ppm)
        with open(path + ".tmp", "wb") as out:
            out.write(coded)
        os.rename(path + ".tmp", path)
    with open(path, "rb") as f:
        return f.read()


def coded_start(data):
    """The offset of the coded data: the byte after the first SOS header."""
    at = 2
    while at + 4 <= len(data):
        if data[at] != 0xFF:
            fail("a photo's segments do not follow each other")
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        at += 2 + length
        if marker == 0xDA:
            return at
    fail("a photo without SOS")


SUBJECTS = ["The committee", "Our neighbour", "The old harbour master", "A young teacher",
            "The morning train", "Everyone in the village", "The new librarian", "My sister",
            "The farmer down the road", "A small company from the north", "The children",
            "Nobody at the meeting"]
VERBS = ["visited", "painted", "described", "repaired", "remembered", "photographed",
         "discussed", "ordered", "left behind", "finished", "carried", "found"]
OBJECTS = ["the bridge over the river", "a letter to the council", "the garden behind the house",
           "three boxes of apples", "the report for next year", "an old map of the coast",
           "the kitchen window", "a bicycle with a broken chain", "the minutes of the last meeting",
           "a field of barley", "the blue boat", "two tickets to the city"]
TAILS = ["before the rain started", "on a quiet Sunday", "after a long day at work",
         "with great care", "without saying a word", "as the sun went down", "in the spring",
         "for the second time this year", "while the others waited outside", "at last"]


def text(rng, length):
    """Plain English sentences in paragraphs, as a letter or a notes file holds."""
    out = []
    size = 0
    while size < length:
        paragraph = " ".join(f"{rng.choice(SUBJECTS)} {rng.choice(VERBS)} {rng.choice(OBJECTS)} "
                             f"{rng.choice(TAILS)}." for _ in range(rng.randint(3, 7)))
        out.append(paragraph + "\n\n")
        size += len(out[-1])
    return "".join(out).encode()[:length]


class Card:
    def __init__(self, rng, unit, head=b""):
        self.rng = rng
        self.unit = unit
        self.bytes = bytearray(head)
        self.lines = []

    def put(self, data):
        """`data` from the next unit on, its last unit filled with random bytes."""
        self.bytes += data
        self.bytes += self.rng.randbytes(-len(data) % self.unit)

    def filler(self, units):
        self.put(self.rng.randbytes(units * self.unit))


def gap_bytes(kind, rng, length, donors):
    if kind == "random":
        return rng.randbytes(length)
    if kind == "ff":
        return b"\xff" * length
    if kind == "zeros":
        return bytes(length)
    if kind == "text":
        return text(rng, length)
    # Another photo's coded data, from right after its SOS header, as a piece of it that lies
    # apart from its first: more photos' when one is too short.
    out = bytearray()
    while len(out) < length:
        donor = rng.choice(donors)
        out += donor[coded_start(donor):]
    return bytes(out[:length])


def cuts(rng, data, fractions, unit):
    """Cut offsets on unit boundaries, in the coded data, each piece at least a unit long."""
    first = -(-coded_start(data) // unit) * unit
    last = (len(data) - 1) // unit * unit
    wanted = list(fractions)
    if wanted == [None]:
        wanted = [rng.uniform(0.1, 0.9)]
    elif wanted == [None, None]:
        # Apart enough that the middle piece is more than a unit or two.
        one = rng.uniform(0.1, 0.7)
        wanted = [one, rng.uniform(one + 0.15, 0.9)]
    points = []
    for f in wanted:
        point = round(len(data) * f / unit) * unit
        low = points[-1] + unit if points else first
        points.append(min(max(point, low), last))
    if points[0] < first or any(a >= b for a, b in zip(points, points[1:])):
        fail("a photo too small for its cuts")
    return points


def exfat_checksum(region):
    """The checksum of an exFAT boot region's first eleven sectors, which its twelfth repeats."""
    total = 0
    for at, byte in enumerate(region):
        # The volume flags and the percent in use change without the checksum changing.
        if at not in (106, 107, 112):
            total = ((((total & 1) << 31) | (total >> 1)) + byte) & 0xFFFFFFFF
    return total


def file_system(command, mib, path):
    """A fresh file system of `mib` MiB made by `command` on an image file, as bytes."""
    with open(path, "wb") as out:
        out.truncate(mib << 20)
    run(*command, path)
    with open(path, "rb") as f:
        volume = bytearray(f.read())
    os.remove(path)
    if volume[3:11] == b"EXFAT   ":
        sector = 1 << volume[108]
        for start in (0, 12 * sector):  # the boot region and its backup
            volume[start + 100:start + 104] = struct.pack("<I", SERIAL)
            checksum = exfat_checksum(volume[start:start + 11 * sector])
            volume[start + 11 * sector:start + 12 * sector] = (struct.pack("<I", checksum)
                                                               * (sector // 4))
    return volume


def geometry(volume):
    """From the boot sector: the cluster size, the offsets of the data area and of its end, and
    the root directory's cluster."""
    boot = bytes(volume[:512])
    if boot[3:11] == b"EXFAT   ":
        sector = 1 << boot[108]
        cluster = sector << boot[109]
        data, count, root = struct.unpack_from("<III", boot, 88)
        return cluster, data * sector, data * sector + count * cluster, root
    sector, per_cluster, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
    total = struct.unpack_from("<H", boot, 19)[0] or struct.unpack_from("<I", boot, 32)[0]
    per_fat, = struct.unpack_from("<I", boot, 36)
    root, = struct.unpack_from("<I", boot, 44)
    cluster = sector * per_cluster
    data = (reserved + fats * per_fat) * sector
    return cluster, data, data + (total * sector - data) // cluster * cluster, root


def build(gap, layout, photos, unit, gap_units, head=b""):
    """The card of `layout` for `gap`, its photos laid from the end of `head` on."""
    rng = random.Random(f"{gap}-{layout}")
    card = Card(rng, unit, head)
    # Photos of four units or more, so that each of three pieces has one and the cuts still vary.
    fit = [name for name, data in photos.items() if len(data) >= 4 * unit]
    if len(fit) < len(CASES):
        fail(f"{len(fit)} photos fit the {layout} layout, {len(CASES)} are needed")
    chosen = rng.sample(fit, len(CASES))
    card.filler(max(1, 64 * SECTOR // unit))
    for index, (case, fractions, order, gap_size, left_out) in enumerate(CASES):
        name = chosen[index]
        data = photos[name]
        points = cuts(rng, data, fractions, unit)
        pieces = [data[a:b] for a, b in zip([0] + points, points + [len(data)])]
        gap_length = gap_units[gap_size] * unit
        donors = [d for n, d in photos.items() if n != name]
        laid = list(enumerate(pieces))
        if order == "second first":
            laid[0], laid[1] = laid[1], laid[0]
        runs = []
        for place, (number, piece) in enumerate(laid):
            if place:
                card.put(gap_bytes(gap, rng, gap_length, donors))
            if number == left_out:
                # Overwritten by more of what the gap holds.
                card.put(gap_bytes(gap, rng, len(piece), donors))
                continue
            runs.append((number, f"{len(card.bytes)}+{len(piece)}"))
            card.put(piece)
        card.filler(rng.randint(*((8, 40) if unit == SECTOR else (1, 3))))
        fraction = ",".join(f"{p / len(data):.2f}" for p in points)
        expected = "gone" if left_out is not None else "whole"
        card.lines.append("\t".join([
            f"{gap}-{layout}-{index + 1:02d}-{case}", gap, layout, fraction, str(len(pieces)),
            order, hashlib.sha256(data).hexdigest(), expected, str(gap_length),
            ",".join(run for _, run in sorted(runs)), name + ".jpg"]) + "\n")
    return card


def card_on_file_system(gap, layout, photos, path):
    """The card of a layout on a file system: its photos laid on the clusters of the data area
    as on a card of no file system, and the rest of the volume as it was made."""
    base, command, mib = FILE_SYSTEMS[layout]
    volume = file_system(command, mib, path)
    unit, data, end, root = geometry(volume)
    if unit != LAYOUTS[base]:
        fail(f"{layout}: clusters of {unit} bytes, not {LAYOUTS[base]}")
    start = data + (root - 2 + CLUSTERS_AFTER_ROOT) * unit
    card = build(gap, layout, photos, unit, GAP_UNITS[base], volume[:start])
    if len(card.bytes) > end:
        fail(f"{layout}: the photos run past the last cluster; {mib} MiB is too small")
    card.bytes += volume[len(card.bytes):]
    return card


def main():
    if len(sys.argv) != 3:
        print(next(l for l in __doc__.splitlines() if l.startswith("usage:")), file=sys.stderr)
        sys.exit(2)
    out_dir, folder = sys.argv[1:]
    layouts = [*LAYOUTS, *FILE_SYSTEMS]
    names = [f"{gap}-{layout}.img" for layout in layouts for gap in GAPS]
    missing = [(gap, layout) for layout in layouts for gap in GAPS
               if not os.path.exists(os.path.join(out_dir, f"{gap}-{layout}.img"))]
    os.makedirs(out_dir, exist_ok=True)
    if missing:
        print(f"fragment_gaps: making {len(missing)} images in {out_dir}; done once",
              file=sys.stderr)
        os.makedirs(folder, exist_ok=True)
        # One thread, so that ImageMagick's noise comes out the same from its seed on every
        # machine.
        os.environ["MAGICK_THREAD_LIMIT"] = "1"
        photos = {entry[0]: photo(folder, index, entry) for index, entry in enumerate(PHOTOS)}
    for gap, layout in missing:
        image = os.path.join(out_dir, f"{gap}-{layout}.img")
        if layout in FILE_SYSTEMS:
            card = card_on_file_system(gap, layout, photos, image + ".fs")
        else:
            card = build(gap, layout, photos, LAYOUTS[layout], GAP_UNITS[layout])
        with open(image + ".tmp", "wb") as out:
            out.write(card.bytes)
        with open(image + ".manifest", "w") as out:
            out.write("# case\tgap\tlayout\tfraction\tpieces\torder\tsha256\texpected"
                      "\tgap_bytes\truns\tphoto\n")
            out.writelines(card.lines)
        os.rename(image + ".tmp", image)
    with open(os.path.join(out_dir, "images"), "w") as out:
        out.writelines(name + "\n" for name in names)


if __name__ == "__main__":
    main()
