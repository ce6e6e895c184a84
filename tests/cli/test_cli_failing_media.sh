#!/usr/bin/env bash
# A card with one unreadable sector, attached as a real failing block device: the rescue stops at
# exactly that sector and names it, and the image keeps every byte before it, for the physical
# drive and for its volume. Then an output folder or an image file on the drive being read (an
# ext4 file system mounted from a loop device) is refused before anything is written there.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77
readonly BAD_SECTOR=5100
reason=$("$fixtures/failing_device.sh" check) || { echo "skipped: $reason"; exit $SKIP; }
command -v mkfs.ext4 >/dev/null || { echo "skipped: mkfs.ext4 is missing"; exit $SKIP; }

work=$(mktemp -d)
failing=
ext4=
mounted=
cleanup() {
  [ -n "$mounted" ] && umount "$mounted"
  [ -n "$ext4" ] && losetup -d "$ext4"
  [ -n "$failing" ] && "$fixtures/failing_device.sh" stop "$failing"
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/common.sh"

"$fixtures/make_card_image.sh" "$work/card.img" 41 --photos 12 --clips 1 --photo-kib 20-100 \
  --clip-kib 100-200 >/dev/null || { echo "FAIL: card image"; exit 1; }
failing=$("$fixtures/failing_device.sh" start "$work/card.img" $BAD_SECTOR) ||
  { echo "FAIL: failing device"; exit 1; }
number=$(physical_number_of "$(basename "$failing")")
letter=$(volume_letter_of "$(basename "$failing")")
bytes_before=$((BAD_SECTOR * 512))
head -c $bytes_before "$work/card.img" >"$work/readable.img"
"$cli" rescue --image "$work/readable.img" --out "$work/expected" >/dev/null ||
  fail "rescue of the readable part"

for source in "--physical $number" "--volume $letter"; do
  name=${source// /_}
  "$cli" rescue $source --out "$work/rescue$name" >"$work/out" 2>&1 && fail "rescue $source did not fail"
  expect_in "$work/out" "Error read source at sector $BAD_SECTOR:" "rescue $source"
  diff -r "$work/expected" "$work/rescue$name" >/dev/null ||
    fail "rescue $source: the files before sector $BAD_SECTOR differ from those of the readable part"

  "$cli" image $source --to "$work/copy$name.img" >"$work/out" 2>&1 && fail "image $source did not fail"
  expect_in "$work/out" "Error read source at byte $bytes_before:" "image $source"
  cmp -s "$work/readable.img" "$work/copy$name.img" ||
    fail "image $source: holds $(stat -c %s "$work/copy$name.img") bytes, not the $bytes_before before the bad sector"
done

# Output on the drive being read: an ext4 file system made on the whole device and mounted.
truncate -s 16M "$work/ext4.img"
mkfs.ext4 -q -F "$work/ext4.img" || { echo "FAIL: mkfs.ext4"; exit 1; }
ext4=$(losetup --find --show "$work/ext4.img") || { echo "FAIL: losetup"; exit 1; }
mkdir "$work/mnt"
mount "$ext4" "$work/mnt" || { echo "FAIL: mount"; exit 1; }
mounted=$work/mnt
mkdir "$work/mnt/out"
number=$(physical_number_of "$(basename "$ext4")")
letter=$(volume_letter_of "$(basename "$ext4")")
for source in "--physical $number" "--volume $letter"; do
  for out in "$work/mnt/out" "$work/mnt/out/new folder"; do
    "$cli" rescue $source --out "$out" >"$work/out" 2>&1 && fail "rescue $source into $out was not refused"
    expect_in "$work/out" "The output folder is on the drive being rescued; choose a folder on another drive" \
      "rescue $source into $out"
  done
  [ -e "$work/mnt/out/0" ] && fail "rescue $source created the test file on the drive being rescued"
  "$cli" image $source --to "$work/mnt/copy.img" >"$work/out" 2>&1 && fail "image $source onto it was not refused"
  expect_in "$work/out" "The image file is on the drive being copied; choose a file on another drive" \
    "image $source"
  [ -e "$work/mnt/copy.img" ] && fail "image $source created the image file on the drive being copied"
done
# Another drive is no reason to refuse: the failing card is read into the mounted file system.
"$cli" rescue --physical "$(physical_number_of "$(basename "$failing")")" --out "$work/mnt/out" \
  >"$work/out" 2>&1
expect_in "$work/out" "Error read source at sector $BAD_SECTOR:" "rescue of another drive into it"

exit $((failures > 0))
