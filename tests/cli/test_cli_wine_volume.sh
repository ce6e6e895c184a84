#!/usr/bin/env bash
# The Windows program reads a card as the volume "\\.\D:" through the Windows backend: under Wine
# the prefix's "d::" links to a loop device holding the card. The listing names its file system,
# size and sector count, the rescue of the volume gives the files that the Linux build rescues from
# the image, and the image of the volume equals the card. Wine takes the volume's size from the
# folder "d:" links to, so that folder is a tmpfs of the card's size.
#   test_cli_wine_volume.sh <Linux salvorin-cli> <salvorin-cli under Wine> <fixtures>
# WINEPREFIX names the prefix; its D: must be free. The prefix's wineserver is the caller's when
# one runs (scripts/test-windows.sh keeps one); else the test starts its own and ends it.
set -uo pipefail
linux_cli=$1
wine_cli=$2
fixtures=$3
readonly SKIP=77 MIB=41
readonly WINESERVER=/usr/lib/wine/wineserver
if (( EUID != 0 )); then echo "skipped: needs root to attach a loop device"; exit $SKIP; fi
command -v losetup >/dev/null || { echo "skipped: losetup is missing"; exit $SKIP; }
dosdevices=$WINEPREFIX/dosdevices
[ ! -e "$dosdevices/d:" ] || { echo "FAIL: D: of $WINEPREFIX is taken"; exit 1; }

work=$(mktemp -d)
loop=
mounted=
own_server=
cleanup() {
  if [ -n "$own_server" ]; then
    "$WINESERVER" --kill 2>/dev/null
    timeout 60 "$WINESERVER" --wait
  fi
  rm -f "$dosdevices/d:" "$dosdevices/d::"
  [ -z "$mounted" ] || umount "$work/d"
  [ -z "$loop" ] || losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
# Status 2: a server of the prefix runs already.
"$WINESERVER" --persistent </dev/null >/dev/null 2>&1 && own_server=1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$fixtures/make_card_image.sh" "$work/card.img" "$MIB" --photos 8 --clips 1 --photo-kib 20-100 \
  --clip-kib 100-200 >/dev/null || { echo "FAIL: card image"; exit 1; }
loop=$(losetup --find --show --read-only "$work/card.img") || { echo "FAIL: losetup"; exit 1; }
mkdir "$work/d"
mount -t tmpfs -o "size=${MIB}m" tmpfs "$work/d" || { echo "FAIL: cannot mount a tmpfs"; exit 1; }
mounted=1
ln -s "$work/d" "$dosdevices/d:"
ln -s "$loop" "$dosdevices/d::"

# A Windows program ends its lines with CR LF. No pipe: the services Wine starts keep the first
# program's output open.
"$wine_cli" drives >"$work/listing" 2>&1 || fail "drives: $(cat "$work/listing")"
tr -d '\r' <"$work/listing" >"$work/drives"
# The label is not compared: Wine gives it in a fresh prefix, but none after the test programs
# have run in it.
sectors=$(sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<$((MIB * 2048)))
grep -qE "^D: FAT32,  Type:Fixed,  Size:.* ,Sectors: ${sectors}  ,DiskLabel: " \
  "$work/drives" || fail "no line for D: with $sectors sectors: $(cat "$work/drives")"

"$linux_cli" rescue --image "$work/card.img" --out "$work/image" >/dev/null ||
  fail "Linux rescue --image"
"$wine_cli" rescue --volume D --out "$work/volume" >"$work/out" 2>"$work/err" ||
  fail "rescue --volume D: $(cat "$work/err")"
grep -qF "Finish: End rescue file" "$work/out" || fail "rescue --volume D did not finish: $(cat "$work/out")"
diff -r "$work/image" "$work/volume" >/dev/null || fail "volume D gave other files than the image"
[ "$(ls "$work/image" | wc -l)" -eq 10 ] || fail "expected 9 rescued files and the test file"

# The whole volume into an image whose name no ANSI code page holds.
image="$work/образ 漢字 🙂.img"
"$wine_cli" image --volume D --to "$image" >"$work/out" 2>"$work/err" ||
  fail "image --volume D: $(cat "$work/err")"
cmp -s "$work/card.img" "$image" || fail "the image of D: under a non-ASCII name differs from the card"

[ "$failures" -eq 0 ] && echo "the volume D: under Wine gives the Linux build's files and image"
exit $((failures > 0))
