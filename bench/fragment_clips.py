#!/usr/bin/env python3
"""Builds an image with no file system that holds clips in pieces, every piece on a cluster's
boundary and its last cluster filled up with random bytes, as a card's file system would leave
them.

usage: fragment_clips.py raw OUT.img CLIPS_DIR
       fragment_clips.py big OUT.img CLIPS_DIR
       fragment_clips.py cut OUT.img CLIPS_DIR
       fragment_clips.py big-cut OUT.img CLIPS_DIR

raw: random bytes holding 1280x720 clips of a few seconds (H.264 or HEVC with AAC, the moov box
     last or first, 1 to 20 Mbit/s) laid out in two pieces, in pieces reversed, in eight pieces
     out of order, with their first cluster after their media data, two clips in turns of four
     clusters, and one in one piece.
big: a sparse image of about 2.5 GB holding one clip of about 2 GB in eight pieces with holes
     between: a short clip of a high bit rate looped with a stream copy.
cut: random bytes on 32 KiB clusters holding, for each of H.264 and HEVC with AAC (1280x720,
     30 fps, moov last, one camera's settings each), a whole clip and two clips whose recording
     was cut off at 62% and 78% of their media data: the `mdat` size left at 0, nothing after
     the cut but random bytes. Each in one piece.
big-cut: a sparse image holding a whole H.264 clip and one of about 2 GB (looped as big's) cut
     off at 70% of its media data, followed by random bytes.

CLIPS_DIR keeps the clips ffmpeg makes, made once. Writes OUT.img.expected, one line a clip:
NAME SHA256 (of the bytes on the image). cut and big-cut also write OUT.img.frames, one line a
decoded picture that can come back: NAME MD5 (ffmpeg's framemd5 of the original, in its order),
every picture of a whole clip and those of a cut clip whose sample lies wholly before the cut.
"""

import hashlib
import json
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

# One camera's settings for each video coding: Mbit/s. The clips cut off and the whole one that
# may lend them its index differ in their pictures only.
CUT_CLUSTER = 32 * 1024
CUT_RATES = {"h264": 8, "hevc": 5}
CUT_SECONDS = 6
REFERENCE_SECONDS = 3
CUT_PERCENTS = (62, 78)
BIG_CUT_RATE = 60
BIG_CUT_SECONDS = 10
BIG_CUT_PERCENT = 70
BIG_CUT = "big-cut.mp4"
# On the sparse image: the holes around its clips, and the random bytes after the cut past the
# end of its last cluster.
BIG_CUT_HOLE_CLUSTERS = 1024
BIG_CUT_TAIL = 1 << 20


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


def camera_clip(folder, name, video, rate, seconds, pattern, seed):
    """A clip of the camera whose settings are `video` and `rate`, moov last; `pattern` (a
    lavfi test source) and `seed` (of the noise) make its pictures its own."""
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        run("ffmpeg", "-nostdin", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", f"{pattern}=size=1280x720:rate=30:duration={seconds}",
            "-f", "lavfi", "-i", f"sine=frequency={220 + 40 * seed}:duration={seconds}",
            "-vf", f"noise=alls=12:allf=t:all_seed={seed}", *VIDEO[video],
            "-b:v", f"{rate}M", "-maxrate", f"{rate}M", "-bufsize", f"{rate}M",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k", path + ".tmp.mp4")
        os.rename(path + ".tmp.mp4", path)
    return path


def media_data(f):
    """(first byte of the `mdat` box, end of the box) among the top-level boxes of file `f`."""
    size = os.fstat(f.fileno()).st_size
    at = 0
    while at + 8 <= size:
        f.seek(at)
        header = f.read(16)
        length = int.from_bytes(header[:4], "big")
        if length == 1:
            length = int.from_bytes(header[8:16], "big")
        elif length == 0:
            length = size - at
        if header[4:8] == b"mdat":
            return at, at + length
        if length < 8:
            break
        at += length
    fail(f"{f.name} has no mdat box")


def cut_point(f, percent):
    """The byte of file `f` where its recording stops at `percent` of its media data; the
    `mdat` header must be the 8-byte one whose size a camera leaves at 0."""
    start, end = media_data(f)
    f.seek(start)
    if int.from_bytes(f.read(4), "big") in (0, 1):
        fail(f"{f.name}'s mdat has no 32-bit size to clear")
    return start, start + 8 + (end - start - 8) * percent // 100


def cut_bytes(path, percent):
    """The clip at `path` as its recording cut off at `percent` of its media data would leave
    it, and the cut's place in the original."""
    with open(path, "rb") as f:
        start, cut = cut_point(f, percent)
        f.seek(0)
        data = bytearray(f.read(cut))
    data[start:start + 4] = bytes(4)
    return bytes(data), cut


def frames_before(path, cut):
    """MD5s of the clip's decoded pictures, in the decoder's order, whose samples lie wholly
    before byte `cut`: those a repair can give back. Timestamps as stored on both sides, so
    that a picture and its sample meet by their pts."""
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-ignore_editlist", "1", "-select_streams", "v:0",
         "-show_entries", "packet=pts,pos,size", "-of", "json", path],
        stdout=subprocess.PIPE, check=True)
    kept = {int(p["pts"]) for p in json.loads(probe.stdout)["packets"]
            if "pts" in p and int(p["pos"]) + int(p["size"]) <= cut}
    decoded = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-ignore_editlist", "1", "-copyts", "-i", path,
         "-map", "0:v:0", "-fps_mode", "passthrough", "-enc_time_base", "-1",
         "-f", "framemd5", "-"], stdout=subprocess.PIPE, check=True)
    frames = []
    for line in decoded.stdout.decode().splitlines():
        if line.startswith("#"):
            continue
        fields = [field.strip() for field in line.split(",")]
        if int(fields[2]) in kept:
            frames.append(fields[5])
    return frames


def clusters(data):
    """The clip's clusters, the last filled up to a cluster's end later."""
    return [data[at:at + CLUSTER] for at in range(0, len(data), CLUSTER)]


def pieces(count, length, rng):
    """`count` runs of a file of `length` clusters, as (first, end) cluster numbers."""
    cuts = sorted(rng.sample(range(1, length), count - 1))
    points = [0] + cuts + [length]
    return list(zip(points, points[1:]))


class RawImage:
    def __init__(self, rng, cluster=CLUSTER):
        self.rng = rng
        self.cluster = cluster
        self.bytes = bytearray()

    def put(self, runs):
        for run_ in runs:
            self.bytes += run_
            self.bytes += self.rng.randbytes(-len(run_) % self.cluster)

    def gap(self, count):
        self.bytes += self.rng.randbytes(count * self.cluster)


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


def build_cut(folder):
    """Each camera's whole clip, then its two clips cut off, one after another."""
    rng = random.Random(6278)
    image = RawImage(rng, CUT_CLUSTER)
    image.gap(8)
    data, frames = {}, {}
    for seed, (video, rate) in enumerate(CUT_RATES.items()):
        name = f"{video}-reference.mp4"
        path = camera_clip(folder, name, video, rate, REFERENCE_SECONDS, "testsrc", 10 * seed)
        with open(path, "rb") as f:
            data[name] = f.read()
        frames[name] = frames_before(path, len(data[name]))
        image.put([data[name]])
        for number, percent in enumerate(CUT_PERCENTS, 1):
            image.gap(rng.randrange(2, 7))
            name = f"{video}-cut{percent}.mp4"
            path = camera_clip(folder, f"{video}-uncut{percent}.mp4", video, rate, CUT_SECONDS,
                               "testsrc2", 10 * seed + number)
            data[name], cut = cut_bytes(path, percent)
            frames[name] = frames_before(path, cut)
            image.put([data[name]])
        image.gap(rng.randrange(2, 7))
    return image.bytes, data, frames


def build_big_cut(folder, path):
    """The whole clip and the looped one cut off at their places on a sparse image, holes
    around them; random bytes fill each one's last cluster and follow the cut."""
    rng = random.Random(7000)
    hole = BIG_CUT_HOLE_CLUSTERS * CUT_CLUSTER
    reference_name = "big-cut-reference.mp4"
    reference = camera_clip(folder, reference_name, "h264", BIG_CUT_RATE, REFERENCE_SECONDS,
                            "testsrc", 70)
    base = camera_clip(folder, "big-cut-base.mp4", "h264", BIG_CUT_RATE, BIG_CUT_SECONDS,
                       "testsrc2", 71)
    loops = -(-BIG_BYTES // os.path.getsize(base)) - 1
    looped = os.path.join(folder, BIG_CUT)
    run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-stream_loop", str(loops), "-i", base,
        "-c", "copy", looped)
    with open(reference, "rb") as f:
        reference_bytes = f.read()
    digest = hashlib.sha256()
    with open(looped, "rb") as source, open(path, "wb") as image:
        start, cut = cut_point(source, BIG_CUT_PERCENT)
        image.seek(hole)
        image.write(reference_bytes + rng.randbytes(-len(reference_bytes) % CUT_CLUSTER))
        image.seek(image.tell() + hole)
        source.seek(0)
        head = bytearray(source.read(start + 8))
        head[start:start + 4] = bytes(4)
        digest.update(head)
        image.write(head)
        left = cut - len(head)
        while left > 0:
            block = source.read(min(left, 64 << 20))
            digest.update(block)
            image.write(block)
            left -= len(block)
        image.write(rng.randbytes(-cut % CUT_CLUSTER + BIG_CUT_TAIL))
        image.truncate(image.tell() + hole)
    sums = {reference_name: hashlib.sha256(reference_bytes).hexdigest(),
            BIG_CUT: digest.hexdigest()}
    frames = {reference_name: frames_before(reference, len(reference_bytes)),
              BIG_CUT: frames_before(looped, cut)}
    os.remove(looped)
    return sums, frames


def write_frames(path, frames):
    with open(path, "w") as out:
        out.writelines(f"{name}\t{md5}\n" for name, md5s in frames.items() for md5 in md5s)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("raw", "big", "cut", "big-cut"):
        print("\n".join(l for l in __doc__.splitlines() if "fragment_clips.py" in l),
              file=sys.stderr)
        sys.exit(2)
    mode, image, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    if mode in ("raw", "cut"):
        if mode == "raw":
            content, data = build_raw(folder)
        else:
            content, data, frames = build_cut(folder)
            write_frames(image + ".frames", frames)
        with open(image + ".tmp", "wb") as out:
            out.write(content)
        sums = {name: hashlib.sha256(d).hexdigest() for name, d in data.items()}
    elif mode == "big":
        sums = build_big(folder, image + ".tmp")
    else:
        sums, frames = build_big_cut(folder, image + ".tmp")
        write_frames(image + ".frames", frames)
    os.rename(image + ".tmp", image)
    with open(image + ".expected", "w") as out:
        out.writelines(f"{name}\t{digest}\n" for name, digest in sums.items())


if __name__ == "__main__":
    main()
