#!/usr/bin/env bash
# The check of a folder of mixed kinds, named or misnamed: each file is checked as what its own
# bytes say it is (a .jpg as a JPEG when they say nothing), and each class gets its line.
#   test_cli_check.sh <salvorin-cli> <fixtures>
set -uo pipefail
cli=$1
fixtures=$2
. "$(dirname "$0")/common.sh"
make_scratch
dir=$work/mixed
mkdir -p "$dir"

clip() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=96x64:rate=10 -t 1 \
    -c:v libx264 -preset veryfast "$@" || fail "ffmpeg could not make $*"
}
picture() { convert -size 96x64 -seed 5 plasma:fractal -depth 8 "$@" || fail "convert: $*"; }

picture "$dir/a.jpg"
picture ppm:- | cjpeg >"$work/whole.jpg"
head -c $(( $(stat -c %s "$work/whole.jpg") / 2 )) "$work/whole.jpg" >"$dir/b.jpg"
head -c 3000 /dev/urandom >"$dir/c.jpg"
picture "png:$dir/picture-named-dat.dat"
picture "$dir/d.gif"
python3 "$fixtures/make_dng.py" "$dir/e.dng"
clip "$dir/f.mp4"
clip "$work/moov-last.mp4"
head -c $(( $(stat -c %s "$work/moov-last.mp4") / 2 )) "$work/moov-last.mp4" >"$dir/g-no-moov.mp4"
ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=300 -t 1 "$dir/h.wav" ||
  fail "ffmpeg could not make h.wav"
head -c 3000 /dev/urandom >"$dir/noise.bin"

"$cli" check "$dir" >"$work/said" 2>&1 || fail "check: exit status $?"
cat >"$work/expected" <<EOT
Photos: 3 whole, 1 damaged, 1 not pictures
RAW: 1 whole, 0 damaged, 0 unreadable
Clips: 1 whole, 0 damaged, 1 unreadable
Sounds: 1 whole, 0 damaged, 0 unreadable
Damaged: $dir/b.jpg
Not pictures: $dir/c.jpg
Unreadable clips: $dir/g-no-moov.mp4
EOT
diff "$work/expected" "$work/said" >"$work/diff" || fail "check of a mixed folder: $(cat "$work/diff")"

echo "check: $((failures == 0 ? 1 : 0)) of 1 folders as expected"
exit $((failures > 0))
