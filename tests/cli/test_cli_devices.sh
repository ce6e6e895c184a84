#!/usr/bin/env bash
# A card attached as a real block device: the rescue of the physical drive and of its volume gives
# the same files as the rescue of the image itself, the listing shows both, and the image of the
# drive equals the card byte for byte.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77
if (( EUID != 0 )); then echo "skipped: needs root to attach a loop device"; exit $SKIP; fi
command -v losetup >/dev/null || { echo "skipped: losetup is missing"; exit $SKIP; }

work=$(mktemp -d)
loop=
volumes=()
cleanup() {
  local device
  for device in $loop "${volumes[@]}"; do losetup -d "$device"; done
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/common.sh"

"$fixtures/make_card_image.sh" "$work/card.img" 41 --photos 8 --clips 1 --photo-kib 20-100 \
  --clip-kib 100-200 >/dev/null || { echo "FAIL: card image"; exit 1; }
label="T$$"
mlabel -i "$work/card.img" "::${label:0:11}" || { echo "FAIL: mlabel"; exit 1; }
loop=$(losetup --find --show --read-only "$work/card.img") || { echo "FAIL: losetup"; exit 1; }
number=$(physical_number_of "$(basename "$loop")")

"$cli" drives >"$work/drives" 2>&1 || fail "drives: $(cat "$work/drives")"
grep -q "^$number: Not model name ,Size:" "$work/drives" || fail "no line for drive $number: $(cat "$work/drives")"
letter=$(grep -E "^[A-Z]: FAT32,  Type:Fixed,  Size:.*  ,DiskLabel: ${label}\$" "$work/drives" | cut -c1)
[ -n "$letter" ] || fail "no volume line labelled $label: $(cat "$work/drives")"

"$cli" rescue --image "$work/card.img" --out "$work/image" >/dev/null || fail "rescue --image"
"$cli" rescue --physical "$number" --out "$work/physical" >/dev/null 2>"$work/err" ||
  fail "rescue --physical $number: $(cat "$work/err")"
diff -r "$work/image" "$work/physical" >/dev/null || fail "physical drive gave other files"
if [ -n "$letter" ]; then
  "$cli" rescue --volume "$letter" --out "$work/volume" >/dev/null 2>"$work/err" ||
    fail "rescue --volume $letter: $(cat "$work/err")"
  diff -r "$work/image" "$work/volume" >/dev/null || fail "volume gave other files"
fi
[ "$(ls "$work/image" | wc -l)" -eq 10 ] || fail "expected 9 rescued files and the test file"

# 41 MiB is not a whole number of 5,120,000-byte chunks: the tail must come along.
"$cli" image --physical "$number" --to "$work/copy.img" >/dev/null 2>"$work/err" ||
  fail "image --physical $number: $(cat "$work/err")"
cmp -s "$work/card.img" "$work/copy.img" || fail "the image of the drive differs from the drive"

# Volumes of each known file system are listed with their file system, type, size, sector count
# and label; a disk with no known file system is listed as a physical drive.
attach_volume() {
  local name=$1 mib=$2
  shift 2
  truncate -s "${mib}M" "$work/$name.img"
  "$@" "$work/$name.img" >/dev/null 2>&1 || { fail "cannot make $name"; return; }
  volumes+=("$(losetup --find --show --read-only "$work/$name.img")")
}
attach_volume fat12 4 mkfs.vfat -F 12 -n "L12$$"
attach_volume fat16 20 mkfs.vfat -F 16 -n "L16$$"
attach_volume ntfs 8 mkfs.ntfs -F -Q -L "LNT$$"
attach_volume blank 2 true
"$cli" drives >"$work/drives" 2>&1 || fail "drives: $(cat "$work/drives")"
for expected in "FAT12,  Type:Fixed,  Size:4,194,304 ,Sectors: 8,192  ,DiskLabel: L12$$" \
                "FAT16,  Type:Fixed,  Size:20,971,520 ,Sectors: 40,960  ,DiskLabel: L16$$" \
                "NTFS,  Type:Fixed,  Size:8,388,608 ,Sectors: 16,383  ,DiskLabel: LNT$$"; do
  grep -qE "^[A-Z]: ${expected}\$" "$work/drives" || fail "no line '$expected': $(cat "$work/drives")"
done
blank_number=$(physical_number_of "$(basename "${volumes[3]}")")
grep -q "^$blank_number: Not model name ,Size: ,Sectors: $" "$work/drives" ||
  fail "the blank disk $blank_number is not listed as a physical drive of no whole cylinder"

[ "$failures" -eq 0 ] && echo "device rescues and the drive image match the card"
exit $((failures > 0))
