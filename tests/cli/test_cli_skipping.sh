#!/usr/bin/env bash
# A card with runs of unreadable sectors, attached as a real failing block device and read with
# --skip-unreadable: the rescue gives the files of the same card with those sectors zeroed; the
# image equals the one ddrescue makes of the device, with the same bad sectors in both maps; and
# an imaging killed midway, run again with its map, ends with that same image.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77
readonly BAD="3000,5100-5115,9000,20000-20003"
reason=$("$fixtures/failing_device.sh" check) || { echo "skipped: $reason"; exit $SKIP; }
command -v ddrescue >/dev/null || { echo "skipped: ddrescue is missing"; exit $SKIP; }

work=$(mktemp -d)
failing=
cleanup() {
  stop_jobs
  [ -n "$failing" ] && "$fixtures/failing_device.sh" stop "$failing"
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/common.sh"

# The bad sectors of a map, one "first-sector count" a line, as ddrescuelog lists them.
bad_sectors() { ddrescuelog -b 512 -l- "$1" | sed 's/\s\+/ /g'; }

"$fixtures/make_card_image.sh" "$work/card.img" 41 --photos 16 --clips 2 --photo-kib 40-300 \
  --clip-kib 200-400 >/dev/null || { echo "FAIL: card image"; exit 1; }
cp "$work/card.img" "$work/zeroed.img"
for run in ${BAD//,/ }; do
  first=${run%-*}
  last=${run#*-}
  dd if=/dev/zero of="$work/zeroed.img" bs=512 seek="$first" count=$((last - first + 1)) \
    conv=notrunc status=none
done
"$cli" rescue --image "$work/zeroed.img" --out "$work/expected" >/dev/null ||
  fail "rescue of the zeroed card"

failing=$("$fixtures/failing_device.sh" start "$work/card.img" "$BAD") ||
  { echo "FAIL: failing device"; exit 1; }
number=$(physical_number_of "$(basename "$failing")")

"$cli" rescue --physical "$number" --out "$work/rescued" --skip-unreadable >"$work/out" 2>&1
status=$?
[ $status -eq 3 ] || fail "rescue with skipping: exit status $status, not 3"
expect_in "$work/out" "22 unreadable sectors were read as zeros, from sector 3000 to 20003" "rescue"
diff -r "$work/expected" "$work/rescued" >/dev/null ||
  fail "rescue with skipping: the files differ from those of the zeroed card"

"$cli" image --physical "$number" --to "$work/copy.img" --skip-unreadable --map "$work/copy.map" \
  >"$work/out" 2>&1
status=$?
[ $status -eq 3 ] || fail "image with skipping: exit status $status, not 3"
ddrescue -d -q "$failing" "$work/peer.img" "$work/peer.map" >/dev/null 2>&1
cmp -s "$work/peer.img" "$work/copy.img" || fail "image with skipping: differs from ddrescue's"
cmp -s "$work/zeroed.img" "$work/copy.img" || fail "image with skipping: differs from the zeroed card"
[ "$(bad_sectors "$work/copy.map")" = "$(bad_sectors "$work/peer.map")" ] ||
  fail "bad sectors: $(bad_sectors "$work/copy.map") against ddrescue's $(bad_sectors "$work/peer.map")"

# Killed once its map has been written midway, then taken up from the map. The slow run of
# unreadable sectors (16 s of failing reads) spans two chunks, so the map is rewritten after the
# first of them while the second still holds the imaging for seconds.
"$fixtures/failing_device.sh" stop "$failing"
failing=$("$fixtures/failing_device.sh" start "$work/card.img" "$BAD,39200-40799" 10) ||
  { echo "FAIL: slow failing device"; exit 1; }
number=$(physical_number_of "$(basename "$failing")")
cp "$work/zeroed.img" "$work/slow.img"
dd if=/dev/zero of="$work/slow.img" bs=512 seek=39200 count=1600 conv=notrunc status=none
"$cli" image --physical "$number" --to "$work/resumed.img" --skip-unreadable \
  --map "$work/resumed.map" >/dev/null 2>&1 &
imaging=$!
for _ in $(seq 1 200); do
  grep -q '  -$' "$work/resumed.map" 2>/dev/null && break  # written again midway
  sleep 0.1
done
kill -KILL $imaging
wait $imaging 2>/dev/null
grep -q '  ?$' "$work/resumed.map" || fail "the imaging had finished before it was killed"
"$cli" image --physical "$number" --to "$work/resumed.img" --skip-unreadable \
  --map "$work/resumed.map" >/dev/null 2>&1
status=$?
[ $status -eq 3 ] || fail "resumed image: exit status $status, not 3"
cmp -s "$work/slow.img" "$work/resumed.img" || fail "resumed image: differs from an uninterrupted one"
grep -q '  ?$' "$work/resumed.map" && fail "resumed map: still has sectors not tried"

exit $((failures > 0))
