#!/usr/bin/env bash
# Clips whose recording was cut off (the media data cut short, its size left at 0, no index), on a
# card of random bytes with no file system, rescued in whole-files mode: beside a whole clip of the
# same camera each is repaired by its index and written beside the one found as "N repaired.mp4",
# which decodes to the original's pictures up to the cut; alone, it stays as found and the closing
# lines say what would repair it.
set -uo pipefail
cli=$1
readonly SKIP=77
for tool in ffmpeg ffprobe; do
  command -v $tool >/dev/null || { echo "no $tool"; exit $SKIP; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/common.sh"
readonly cluster=32768

clip() {  # source seconds out
  ffmpeg -loglevel error -y -f lavfi -i "$1=size=640x360:rate=30:duration=$2" \
    -f lavfi -i "sine=frequency=440:duration=$2" -vf noise=alls=12:allf=t -pix_fmt yuv420p \
    -b:v 2M -g 30 -c:v libx264 -c:a aac -shortest "$3"
}
clip testsrc2 2 "$work/reference.mp4" && clip testsrc 4 "$work/original.mp4" ||
  { echo "ffmpeg cannot make the clips"; exit $SKIP; }

# The original cut at 70% of its media data, the mdat size 0, nothing of its index.
/usr/bin/python3 - "$work/original.mp4" "$work/cut.mp4" <<'PY'
import sys
clip = open(sys.argv[1], "rb").read()
mdat = clip.find(b"mdat") - 4
moov = clip.find(b"moov", mdat) - 4
cut = bytearray(clip[: mdat + 8 + (moov - mdat - 8) * 7 // 10])
cut[mdat : mdat + 4] = bytes(4)
open(sys.argv[2], "wb").write(cut)
PY

# A card of random bytes, `$@` files each on a cluster boundary with clusters of noise between.
card() {
  local image=$1 at=4
  shift
  head -c $((200 * cluster)) /dev/urandom >"$image"
  for file in "$@"; do
    dd if="$file" of="$image" bs=$cluster seek=$at conv=notrunc status=none
    at=$((at + $(stat -c %s "$file") / cluster + 3))
  done
}

pictures() {  # the hashes of the decoded pictures of $1
  ffmpeg -loglevel error -ignore_editlist 1 -i "$1" -map 0:v -fps_mode passthrough -f framemd5 - |
    grep -v '^#' | awk -F, '{print $NF}'
}

card "$work/beside.img" "$work/reference.mp4" "$work/cut.mp4"
"$cli" rescue --image "$work/beside.img" --out "$work/beside" --whole-files --check --kinds mp4 \
  --report "$work/report.xml" >"$work/said" 2>&1 || fail "rescue beside a reference: exit status $?"
expect_in "$work/report.xml" "<index_from>1.mp4</index_from>" "the report's reference"
expect_in "$work/said" "Clips cut off without their index: 1 repaired by another clip's index" \
  "the closing lines"
repaired=$(ls "$work/beside" | grep ' repaired\.mp4$')
if [ -z "$repaired" ]; then
  fail "no repaired clip in: $(ls "$work/beside")"
else
  pictures "$work/beside/$repaired" >"$work/got"
  pictures "$work/original.mp4" >"$work/whole"
  got=$(wc -l <"$work/got")
  # The last pictures shown may wait for pictures past the cut.
  [ "$got" -gt 50 ] && cmp -s <(head -n $((got - 3)) "$work/got") <(head -n $((got - 3)) "$work/whole") ||
    fail "$repaired: $got pictures, not the original's up to the cut"
  [ -e "$work/beside/${repaired% repaired.mp4}.mp4" ] || fail "the clip as found is not kept"
fi

card "$work/alone.img" "$work/cut.mp4"
"$cli" rescue --image "$work/alone.img" --out "$work/alone" --whole-files --kinds mp4 \
  >"$work/said" 2>&1 || fail "rescue alone: exit status $?"
expect_in "$work/said" "Clips cut off without their index: 0 repaired by another clip's index, 1 not: a whole clip of the same camera rescued beside them would repair them" \
  "the closing lines without a reference"
ls "$work/alone" | grep -q ' repaired' && fail "a clip repaired with no reference"

exit $((failures > 0))
