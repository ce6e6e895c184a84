#!/usr/bin/env python3
"""Builds an image with no file system that holds clips in pieces, every piece on a 128 KiB
cluster's boundary and its last cluster filled up with random bytes, as a card's file system
would leave them.

usage: fragment_clips.py raw OUT.img CLIPS_DIR
       fragment_clips.py big OUT.img CLIPS_DIR

raw: random bytes holding 1280x720 clips of a few seconds (H.264 or HEVC with AAC, the moov box
     last or first, 1 to 20 Mbit/s) laid out in two pieces, in pieces reversed, in eight pieces
     out of order, with their first cluster after their media data, two clips in turns of four
     clusters, and one in one piece.
big: a sparse image of about 2.5 GB holding one clip of about 2 GB in eight pieces with holes
     between: a short clip of a high bit rate looped with a stream copy.

CLIPS_DIR keeps the clips ffmpeg makes, made once. Writes OUT.img.expected, one line a clip:
NAME SHA256.
"""

import hashlib
import os
import random
import subprocess
import sys

CLUSTER = 128 * 1024
BIG_BYTES = 2 * 10**9
BIG_IMAGE_BYTES = 5 * 10**9 // 2
BIG_PIECES = 8

VIDEO = {
    "h264": ["-c:v", "libx264", "-preset", "veryfast"],
    "hevc": ["-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1",
             "-x265-params", "log-level=error"],
}

# name: (video, Mbit/s, seconds, moov first). Noise over the test pattern keeps the encoder at
# the bit rate asked for.
CLIPS = {
    "two-pieces.mp4": ("h264", 4, 4, False),
    "reversed.mp4": ("hevc", 2, 4, False),
    "eight-pieces.mp4": ("h264", 12, 4, True),
    "first-after.mp4": ("h264", 20, 3, False),
    "turns-a.mp4": ("h264", 6, 3, True),
    "turns-b.mp4": ("hevc", 3, 4, False),
    "contiguous.mp4": ("hevc", 1, 5, True),
}
BIG_BASE = ("big-base.mp4", ("h264", 60, 10, False))
BIG = "big.mp4"


def fail(message):
    print(f"fragment_clips: {message}", file=sys.stderr)
    sys.exit(1)


def run(*command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        fail(f"{' '.join(command)}: {done.stderr.decode(errors='replace').strip()}")


def clip(folder, name, how, seed):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        video, rate, seconds, moov_first = how
        run("ffmpeg", "-nostdin", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", f"testsrc2=size=1280x720:rate=30:duration={seconds}",
            "-f", "lavfi", "-i", f"sine=frequency={220 + 40 * seed}:duration={seconds}",
            "-vf", "noise=alls=16:allf=t+u", *VIDEO[video],
            "-b:v", f"{rate}M", "-maxrate", f"{rate}M", "-bufsize", f"{rate}M",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
            *(["-movflags", "+faststart"] if moov_first else []), path + ".tmp.mp4")
        os.rename(path + ".tmp.mp4", path)
    return path


def clusters(data):
    """The clip's clusters, the last filled up to a cluster's end later."""
    return [data[at:at + CLUSTER] for at in range(0, len(data), CLUSTER)]


def pieces(count, length, rng):
    """`count` runs of a file of `length` clusters, as (first, end) cluster numbers."""
    cuts = sorted(rng.sample(range(1, length), count - 1))
    points = [0] + cuts + [length]
    return list(zip(points, points[1:]))


class RawImage:
    def __init__(self, rng):
        self.rng = rng
        self.bytes = bytearray()

    def put(self, runs):
        for run_ in runs:
            self.bytes += run_
            self.bytes += self.rng.randbytes(-len(run_) % CLUSTER)

    def gap(self, count):
        self.bytes += self.rng.randbytes(count * CLUSTER)


def build_raw(folder):
    rng = random.Random(2024)
    data = {}
    for seed, (name, how) in enumerate(CLIPS.items()):
        with open(clip(folder, name, how, seed), "rb") as f:
            data[name] = f.read()
    c = {name: clusters(d) for name, d in data.items()}
    image = RawImage(rng)
    image.gap(8)

    first, second = pieces(2, len(c["two-pieces.mp4"]), rng)
    image.put(c["two-pieces.mp4"][slice(*first)])
    image.gap(5)
    image.put(c["two-pieces.mp4"][slice(*second)])
    image.gap(7)

    first, second = pieces(2, len(c["reversed.mp4"]), rng)
    image.put(c["reversed.mp4"][slice(*second)])
    image.gap(3)
    image.put(c["reversed.mp4"][slice(*first)])
    image.gap(6)

    runs = pieces(8, len(c["eight-pieces.mp4"]), rng)
    order = list(range(8))
    while order == sorted(order):
        rng.shuffle(order)
    for index in order:
        image.put(c["eight-pieces.mp4"][slice(*runs[index])])
        image.gap(rng.randrange(1, 7))
    image.gap(4)

    image.put(c["first-after.mp4"][1:])
    image.gap(2)
    image.put(c["first-after.mp4"][:1])
    image.gap(9)

    a, b = c["turns-a.mp4"], c["turns-b.mp4"]
    for at in range(0, max(len(a), len(b)), 4):
        image.put(a[at:at + 4])
        image.put(b[at:at + 4])
    image.gap(5)

    image.put(c["contiguous.mp4"])
    image.gap(8)
    return image.bytes, data


def build_big(folder, path):
    """The looped clip written in pieces at their places on a sparse image; the clip itself is
    not kept."""
    base = clip(folder, *BIG_BASE, 0)
    loops = -(-BIG_BYTES // os.path.getsize(base)) - 1
    looped = os.path.join(folder, BIG)
    run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-stream_loop", str(loops), "-i", base,
        "-c", "copy", looped)
    rng = random.Random(2500)
    size = os.path.getsize(looped)
    length = -(-size // CLUSTER)
    holes = (BIG_IMAGE_BYTES - length * CLUSTER) // CLUSTER // BIG_PIECES
    if holes < 1:
        fail(f"{looped} is {size} bytes, too large for the image")
    digest = hashlib.sha256()
    with open(looped, "rb") as source, open(path, "wb") as image:
        at = rng.randrange(holes // 2, holes) * CLUSTER
        for first, end in pieces(BIG_PIECES, length, rng):
            data = source.read((end - first) * CLUSTER)
            digest.update(data)
            image.seek(at)
            image.write(data)
            at += (end - first) * CLUSTER + rng.randrange(holes // 2, holes) * CLUSTER
        image.truncate(at)
    os.remove(looped)
    return {BIG: digest.hexdigest()}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("raw", "big"):
        print("\n".join(l for l in __doc__.splitlines() if "fragment_clips.py" in l),
              file=sys.stderr)
        sys.exit(2)
    mode, image, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    if mode == "raw":
        content, data = build_raw(folder)
        with open(image + ".tmp", "wb") as out:
            out.write(content)
        sums = {name: hashlib.sha256(d).hexdigest() for name, d in data.items()}
    else:
        sums = build_big(folder, image + ".tmp")
    os.rename(image + ".tmp", image)
    with open(image + ".expected", "w") as out:
        out.writelines(f"{name}\t{digest}\n" for name, digest in sums.items())


if __name__ == "__main__":
    main()
