#!/usr/bin/env bash
# Rescues with --names. Real FAT16, FAT32 and exFAT cards (tests/fixtures/named_card.py: photos in
# nested folders, some deleted, a deleted folder, long and non-ASCII names, and cards formatted
# again so that only their folders' own clusters are left): every photo comes back as
# "N NAME" with the time its entry gave it, and the report says where it was and whether it
# was deleted. A card of hostile names: none leaves the output folder. Files no entry names: the
# day their Exif or their movie header records. Without --names nothing changes.
#   test_cli_original_names.sh <salvorin-cli> <fixtures>
set -uo pipefail
cli=$1
fixtures=$2
. "$(dirname "$0")/common.sh"
make_scratch
# The cards' FAT times are the local times of a writer two hours east of UTC.
export TZ=XYZ-2

# The report and the folder against what the card's directories hold.
check_named() {
  /usr/bin/python3 - "$1" "$2" 2>&1 <<'PY' || echo "the report of $1 does not read: exit status $?"
import calendar, datetime, os, re, sys, xml.etree.ElementTree as tree
card, out = sys.argv[1], sys.argv[2]
by_offset = {}
for fileobject in tree.parse(out + ".xml").getroot().iter("fileobject"):
    by_offset[int(fileobject.find("byte_runs/byte_run").get("img_offset"))] = fileobject
checked = 0
for line in open(card + ".expected", encoding="utf-8"):
    f = line.rstrip("\n").split("\t")
    if f[0] != "entry" or f[1] != "file" or not f[3].lower().endswith(".jpg"):
        continue
    if "ILLER" in f[3] or f[3] == "SPLIT.JPG":
        continue  # random bytes, no photo
    path, name, offset, modified, deleted = f[2], f[3], int(f[5]), f[6], f[8] == "1"
    found = by_offset.get(offset)
    if found is None:
        print(f"{name}: no rescued file from byte {offset}")
        continue
    rescued = found.findtext("filename")
    if not re.fullmatch(r"[0-9]+ " + re.escape(name), rescued):
        print(f"{name}: rescued as {rescued!r}")
        continue
    local = datetime.datetime.strptime(modified, "%Y-%m-%d %H:%M:%S")
    want = calendar.timegm(local.timetuple()) - 120 * 60
    got = os.stat(os.path.join(out, rescued)).st_mtime
    if abs(got - want) > 0.001:
        print(f"{rescued}: time {got}, written {want}")
    original = found.findtext("original_filename")
    if path.startswith("*"):
        ok = re.fullmatch(r"lost-[0-9]+" + re.escape(path[1:] + "/" + name), original or "")
    else:
        ok = original == (path + "/" + name if path else name)
    if not ok:
        print(f"{rescued}: original path {original!r}, listed under {path!r}")
    if (found.find("unalloc") is not None) != deleted or not found.findtext("mtime"):
        print(f"{rescued}: deleted {deleted}, the report's alloc, unalloc or mtime differ")
    checked += 1
if checked < 10:
    print(f"only {checked} photos checked")
PY
}

for kind in fat16 fat32 exfat fat32-reformatted exfat-reformatted; do
  card=$work/$kind.img
  python3 "$fixtures/named_card.py" "$kind" "$card" 2>"$work/why"
  status=$?
  if [ $status = 77 ]; then
    echo "skipped $kind: $(cat "$work/why")"
    continue
  fi
  [ $status = 0 ] || { fail "$kind card: $(cat "$work/why")"; continue; }
  "$cli" rescue --image "$card" --out "$work/$kind" --names --no-custom \
    --report "$work/$kind.xml" >"$work/said" 2>&1 || fail "$kind rescue: exit status $?: $(cat "$work/said")"
  mismatches=$(check_named "$card" "$work/$kind")
  [ -z "$mismatches" ] || fail "$kind: $mismatches"
done

# Without --names: the same files by number alone, of the same sizes.
if [ -e "$work/fat16.img" ]; then
  "$cli" rescue --image "$work/fat16.img" --out "$work/plain" --no-custom >/dev/null 2>&1 ||
    fail "plain rescue: exit status $?"
  plain=$(cd "$work/plain" && for f in *; do echo "${f%%.*} $(stat -c %s "$f")"; done | sort)
  named=$(cd "$work/fat16" && for f in *; do n=${f%% *}; echo "${n%%.*} $(stat -c %s "$f")"; done | sort)
  [ "$plain" = "$named" ] || fail "without --names: $plain; with: $named"
  ls "$work/plain" | grep -q ' ' && fail "without --names a file took a name: $(ls "$work/plain")"
fi

# ---- a card of hostile names, a clip, a custom file whose entry gives its end --------------

if ! command -v mkfs.vfat >/dev/null || ! command -v mcopy >/dev/null || ! command -v ffmpeg >/dev/null; then
  echo "skipped the hostile card: mkfs.vfat, mtools or ffmpeg missing"
  exit $((failures > 0))
fi
python3 "$fixtures/cardgen.py" photos --dir "$work/photos" --count 5 --kib 8-16 --seed 3 >/dev/null ||
  fail "photos"
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=96x64:rate=10 -t 2 -pix_fmt yuv420p \
  -metadata creation_time=2020-01-02T03:04:05Z "$work/clip.mp4" || fail "clip"
# The custom signature's document, 3000 bytes, then whatever the card held before it.
{ printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1'; head -c 2992 /dev/urandom; } >"$work/doc.xls"
# 254 characters: with its number the name is cut to 255 bytes before its extension.
long=$(printf 'a%.0s' $(seq 1 250)).jpg
card=$work/hostile.img
head -c $((16 * 1024 * 1024)) /dev/urandom >"$card"
mkfs.vfat -F 16 -s 4 -n HOSTILE "$card" >/dev/null || fail "mkfs.vfat"
# Known local times for each entry.
stamp=0
put() {
  stamp=$((stamp + 1))
  touch -d "2021-03-0$stamp 12:00:00" "$1"
  mcopy -m -i "$card" "$1" "::/$2" || fail "mcopy $2"
}
mmd -i "$card" ::/DCIM ::/DCIM/CLIPS
put "$work/photos/IMG_0001.JPG" "DCIM/$long"
put "$work/photos/IMG_0002.JPG" "DCIM/evilname1.jpg"
put "$work/photos/IMG_0003.JPG" "DCIM/dotdotdot.jpg"
put "$work/clip.mp4" "DCIM/CLIPS/Holiday clip.mp4"
put "$work/photos/IMG_0004.JPG" "DCIM/GONE.JPG"
put "$work/doc.xls" "DCIM/budget.xls"
mdel -i "$card" "::/DCIM/GONE.JPG"
# Written where the deleted one began, in another folder: two entries name that cluster.
put "$work/photos/IMG_0005.JPG" "NEWER.JPG"
# Two long names of one entry each (13 characters) rewritten: separators, a control character, a
# parent's name; and nothing but dots.
python3 - "$card" <<'PY'
import sys
card = sys.argv[1]
data = bytearray(open(card, "rb").read())
def rewrite(old, new):
    at = data.find(old[:5].encode("utf-16-le"))
    assert at > 0 and data[at - 1 + 11] == 0x0F, old
    entry = at - 1
    chars = [ord(c) for c in new]
    for i, c in enumerate(chars):
        pos = entry + (1 + 2 * i if i < 5 else 14 + 2 * (i - 5) if i < 11 else 28 + 2 * (i - 11))
        data[pos:pos + 2] = c.to_bytes(2, "little")
rewrite("evilname1.jpg", "../a\x01b\\cd.jpg")
rewrite("dotdotdot.jpg", ".............")
open(card, "wb").write(data)
PY
cd "$work" || exit 1
"$cli" rescue --image "$card" --out "$work/hostile" --names --whole-files --kinds jpeg,mp4 \
  --report "$work/hostile.xml" >"$work/said" 2>&1 || fail "hostile rescue: exit status $?: $(cat "$work/said")"
names=$(ls "$work/hostile")
for name in "1 ${long:0:249}.jpg" "2 .._a_b_cd.jpg" "3.jpg" "4 Holiday clip.mp4" "5 NEWER.JPG" \
            "6 budget.xls"; do
  grep -qxF -- "$name" <<<"$names" || fail "hostile card: no '$name' in: $names"
done
[ "$(stat -c %s "$work/hostile/6 budget.xls")" = 3000 ] ||
  fail "the custom file's entry gives its end: $(stat -c %s "$work/hostile/6 budget.xls") bytes"
[ "$(date -d @"$(stat -c %Y "$work/hostile/4 Holiday clip.mp4")" '+%F %T')" = "2021-03-04 12:00:00" ] ||
  fail "the clip's entry time: $(stat -c %y "$work/hostile/4 Holiday clip.mp4")"
# The live entry wins over the deleted one, and the report lists both.
python3 - "$work/hostile.xml" >"$work/mismatches" 2>&1 <<'PY' || fail "the hostile card's report: $(cat "$work/mismatches")"
import sys, xml.etree.ElementTree as tree
for fileobject in tree.parse(sys.argv[1]).getroot().iter("fileobject"):
    if fileobject.findtext("filename") != "5 NEWER.JPG":
        continue
    originals = [(o.text, o.get("unalloc")) for o in fileobject.iter("original_filename")]
    if originals != [("NEWER.JPG", None), ("DCIM/_ONE.JPG", "1")]:
        print(f"entries of 5 NEWER.JPG: {originals}")
    if fileobject.find("alloc") is None or not fileobject.findtext("mtime", "").startswith("2021-03-07T12:00:00"):
        print("5 NEWER.JPG: not the live entry's time or allocation")
    break
else:
    print("no 5 NEWER.JPG in the report")
PY
[ -s "$work/mismatches" ] && fail "$(cat "$work/mismatches")"
# Nothing outside the output folder: only what the test made is in the scratch folder.
extra=$(ls -A "$work" | grep -vxE 'photos|clip.mp4|doc.xls|exif.jpg|raw(\.img)?|hostile(\.img|\.xml)?|said|why|mismatches|plain|(fat16|fat32|exfat|fat32-reformatted|exfat-reformatted)(\.img|\.img\.expected|\.xml)?')
[ -z "$extra" ] || fail "outside the output folder: $extra"
find "$work/hostile" -mindepth 1 ! -type f | grep -q . && fail "not a plain file: $(find "$work/hostile" -mindepth 1 ! -type f)"

# ---- no file system: the photo's Exif and the clip's movie header give the day ---------------

python3 - "$work/photos/IMG_0001.JPG" "$work/exif.jpg" <<'PY'
import struct, sys
jpeg = open(sys.argv[1], "rb").read()
assert jpeg[:4] == b"\xff\xd8\xff\xe0"
rest = jpeg[4 + struct.unpack(">H", jpeg[4:6])[0]:]
date = b"2018:05:06 07:08:09\0"
# IFD0: the Exif IFD's pointer; the Exif IFD: DateTimeOriginal.
ifd0 = struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, 26) + struct.pack("<I", 0)
exif = struct.pack("<H", 1) + struct.pack("<HHII", 0x9003, 2, len(date), 44) + struct.pack("<I", 0)
tiff = b"II*\0" + struct.pack("<I", 8) + ifd0 + exif + date
payload = b"Exif\0\0" + tiff
open(sys.argv[2], "wb").write(b"\xff\xd8\xff\xe1" + struct.pack(">H", 2 + len(payload)) + payload + rest)
PY
# Each file on a sector of its own.
python3 - "$work/exif.jpg" "$work/clip.mp4" "$work/raw.img" <<'PY'
import sys
photo, clip = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
pad = lambda b: b + bytes(-len(b) % 512 + 4096)
open(sys.argv[3], "wb").write(pad(photo) + pad(clip))
PY
"$cli" rescue --image "$work/raw.img" --out "$work/raw" --names --no-custom --kinds jpeg,mp4 \
  >"$work/said" 2>&1 || fail "raw rescue: exit status $?: $(cat "$work/said")"
[ "$(date -d @"$(stat -c %Y "$work/raw/1.jpg")" '+%F %T')" = "2018-05-06 07:08:09" ] ||
  fail "the photo's Exif date: $(stat -c %y "$work/raw/1.jpg" 2>&1)"
[ "$(stat -c %Y "$work/raw/2.mp4")" = "$(date -u -d '2020-01-02 03:04:05' +%s)" ] ||
  fail "the clip's creation time: $(stat -c %y "$work/raw/2.mp4" 2>&1)"
rm -rf "$work/raw"
"$cli" rescue --image "$work/raw.img" --out "$work/raw" --no-custom --kinds jpeg,mp4 >/dev/null 2>&1
[ "$(date -d @"$(stat -c %Y "$work/raw/1.jpg")" +%Y)" != 2018 ] || fail "without --names the Exif date was taken"

exit $((failures > 0))
