#!/usr/bin/env bash
# A 5 GiB image scanned end to end: photos before the 4 GiB mark, one across it, others past it and
# one in the very last sectors. The rescued files, the report's offsets and sizes, the map, the
# progress line's percentages and byte counts and the closing words are exact, and the peak
# memory of the run is that of a 64 MiB image's.
#
# The image is sparse and lies on tmpfs, whose holes read as fast as memory: the scan itself is
# what takes the time.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77
# The peak resident memory of the 5 GiB run may pass the 64 MiB run's by this much (KiB): what a
# few more pages touched in the libraries cost, far below a buffer that grew with the source.
# AddressSanitizer's allocator keeps books of its own that grow slowly with the allocations made
# (1.4 MiB more for 5 GiB than for 64 MiB, 2.1 MiB for 20 GiB): it is given more.
RSS_SLACK_KIB=2048
ldd "$cli" 2>/dev/null | grep -q libasan && RSS_SLACK_KIB=4096

shm=/dev/shm
[ "$(stat -f -c %T "$shm" 2>/dev/null)" = tmpfs ] && [ -w "$shm" ] ||
  { echo "skipped: no writable tmpfs at $shm for the sparse 5 GiB image"; exit $SKIP; }
for tool in script /usr/bin/time /usr/bin/python3 cjpeg; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (run scripts/setup.sh)"; exit $SKIP; }
done

work=$(mktemp -d)
images=$(mktemp -d "$shm/salvorin-large.XXXXXX")
trap 'rm -rf "$work" "$images"' EXIT
. "$(dirname "$0")/common.sh"
# The progress line groups digits with the locale's separator.
export LC_ALL=C

/usr/bin/python3 "$fixtures/cardgen.py" photos --dir "$work/photos" --count 5 --kib 30-120 --seed 5 ||
  { echo "FAIL: photos"; exit 1; }
photos=("$work"/photos/IMG_000{1..5}.JPG)

# Places the photos at the given start sectors of a sparse image of SECTORS sectors; a start of
# "end" puts the photo in the image's last sectors. Prints the start sectors.
make_image() {
  local image=$1 sectors=$2
  shift 2
  /usr/bin/python3 - "$image" "$sectors" "$@" <<'PY'
import os, sys
image, sectors, starts = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
photos = [open(p, "rb").read() for p in os.environ["PHOTOS"].split("\n")]
with open(image, "wb") as out:
    out.truncate(sectors * 512)
    for photo, start in zip(photos, starts):
        at = sectors - (len(photo) + 511) // 512 if start == "end" else int(start)
        out.seek(at * 512)
        out.write(photo)
        print(at)
PY
}
export PHOTOS
PHOTOS=$(printf '%s\n' "${photos[@]}")
PHOTOS=${PHOTOS%$'\n'}

# 4 GiB is sector 8,388,608; the second photo starts 20 sectors before it.
readonly BIG_SECTORS=$((5 * 2 ** 21))
big_starts=$(make_image "$images/big.img" $BIG_SECTORS 2048 $((2 ** 23 - 20)) $((2 ** 23 + 100000)) \
  $((9 * 2 ** 20 + 1)) end) || { echo "FAIL: 5 GiB image"; exit 1; }
make_image "$images/small.img" $((2 ** 17)) 2048 60000 70000 100000 end >/dev/null ||
  { echo "FAIL: 64 MiB image"; exit 1; }

# Runs a rescue on a terminal, as a user would see it, keeping standard output, the terminal's
# text and the peak resident memory in KiB. Under AddressSanitizer, freed memory is not held back
# for checking: that hold grows with every allocation made, which is the checker's, not the run's.
rescue_on_terminal() {
  local name=$1 image=$2
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0" script -q -e -c \
    "exec /usr/bin/time -f %M -o '$work/$name.rss' '$cli' rescue --image '$image' \
      --out '$work/$name' --report '$work/$name.xml' --map '$work/$name.map' >'$work/$name.said'" \
    "$work/$name.terminal" >/dev/null 2>&1
}

rescue_on_terminal small "$images/small.img" || fail "64 MiB rescue: exit status $?"
rescue_on_terminal big "$images/big.img" || fail "5 GiB rescue: exit status $?"
grep -qxF "Finish: End rescue file" "$work/big.said" || fail "closing words: $(cat "$work/big.said")"
grep -qxF "Files started: 5 jpg, 0 avi, 0 custom (.xls)" "$work/big.said" ||
  fail "count of files: $(cat "$work/big.said")"

# Every file runs from its photo's sector to the next photo, its budget of 5 x 2000 sectors after
# its first or the end of the image; the report, the map and every progress line agree.
/usr/bin/python3 - "$work" "$images/big.img" $BIG_SECTORS $big_starts >"$work/mismatches" <<'PY'
import os, re, sys, xml.etree.ElementTree as tree
from fractions import Fraction

work, image, sectors, starts = sys.argv[1], sys.argv[2], int(sys.argv[3]), [int(s) for s in sys.argv[4:]]
size = sectors * 512
photos = os.environ["PHOTOS"].split("\n")
out = os.path.join(work, "big")
names = sorted(os.listdir(out))
if names != ["0", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"]:
    print(f"rescued files: {names}")
report = {f.findtext("filename"): f for f in tree.parse(os.path.join(work, "big.xml")).getroot().iter("fileobject")}
with open(image, "rb") as source:
    for n, start in enumerate(starts, 1):
        name = f"{n}.jpg"
        end = min([start + 10001, sectors] + [s for s in starts if s > start])
        source.seek(start * 512)
        expected = source.read((end - start) * 512)
        rescued = open(os.path.join(out, name), "rb").read()
        if rescued != expected:
            print(f"{name}: {len(rescued)} bytes, not sectors {start} to {end}")
        if not rescued.startswith(open(photos[n - 1], "rb").read()):
            print(f"{name}: does not begin with its photo")
        found = report.get(name)
        run = found.find("byte_runs/byte_run") if found is not None else None
        if run is None or run.get("img_offset") != str(start * 512) or run.get("len") != str(len(expected)) \
                or found.findtext("filesize") != str(len(expected)):
            print(f"{name}: the report does not give offset {start * 512} and size {len(expected)}")

map_text = open(os.path.join(work, "big.map")).read()
if not re.search(r"^0x140000000 +\+ ", map_text, re.M) or \
        not re.search(r"^0x00000000  0x140000000  \+$", map_text, re.M):
    print(f"map: {map_text}")

def percent(done):
    """done / size x 100 rounded to nearest, halves to even."""
    exact = Fraction(done * 100, size)
    whole, rest = divmod(exact, 1)
    return whole + (rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1))

lines = re.findall(r"(\d+)%  ([\d,]+) of ([\d,]+) bytes  (\d+) files",
                   open(os.path.join(work, "big.terminal"), errors="replace").read())
if not lines:
    print("no progress line on the terminal")
for shown, done, total, files in lines:
    done = int(done.replace(",", ""))
    # A line drawn at a hit already counts the file the hit starts, before the next refresh.
    started = [sum(1 for s in starts if s * 512 < end) for end in (done, done + 256 * 512)]
    # Refreshed after the 2nd, 258th, 514th ... sector; the line drawn at the start shows 0.
    if total != f"{size:,}" or int(shown) != percent(done) or \
            not started[0] <= int(files) <= started[1] or \
            (done != 0 and done % (256 * 512) != 1024):
        print(f"progress line {shown}% {done} of {total} bytes {files} files")
PY
[ -s "$work/mismatches" ] && fail "5 GiB rescue: $(cat "$work/mismatches")"

small_rss=$(cat "$work/small.rss")
big_rss=$(cat "$work/big.rss")
echo "peak resident memory: $small_rss KiB for 64 MiB, $big_rss KiB for 5 GiB"
(( big_rss <= small_rss + RSS_SLACK_KIB )) ||
  fail "memory grew with the source: $small_rss KiB for 64 MiB, $big_rss KiB for 5 GiB"

[ "$failures" -eq 0 ] && echo "the 5 GiB image gives exact files, report, map and progress"
exit $((failures > 0))
