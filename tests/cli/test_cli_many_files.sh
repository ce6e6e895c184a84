#!/usr/bin/env bash
# 10,000 small photos on one card: every one is rescued byte for byte, in the default mode and as
# whole files with the check and the report, with no more than 64 files open at a time, so that a
# handle left open by any file would stop the run.
set -uo pipefail
cli=$1
fixtures=$2
readonly COUNT=10000
# In memory where a tmpfs is at hand: removing 10,000 files from a disk can take longer than the
# rescues that made them.
work=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/common.sh"

python3 "$fixtures/cardgen.py" many --out "$work/many.img" --count $COUNT ||
  { echo "FAIL: card image"; exit 1; }
ulimit -n 64

# Each file runs from its photo to the next: together they are the card.
"$cli" rescue --image "$work/many.img" --out "$work/default" >"$work/out" 2>"$work/err"
expect_status $? 0 "default mode"
expect_in "$work/out" "Finish: End rescue file" "default mode"
expect_in "$work/out" "Files started: $COUNT jpg, 0 avi, 0 custom (.xls)" "default mode"
[ ! -s "$work/err" ] || fail "default mode: $(cat "$work/err")"
cat $(seq -f "$work/default/%g.jpg" $COUNT) | cmp -s - "$work/many.img" ||
  fail "default mode: the files are not the card"
[ "$(ls "$work/default" | wc -l)" = $((COUNT + 1)) ] || fail "default mode: other files beside them"

# Each file is its photo.
"$cli" rescue --image "$work/many.img" --out "$work/whole" --whole-files --check \
  --report "$work/report.xml" >"$work/out" 2>"$work/err"
expect_status $? 0 "whole files"
expect_in "$work/out" "Photos: $COUNT whole, 0 damaged, 0 not pictures" "whole files"
[ ! -s "$work/err" ] || fail "whole files: $(cat "$work/err")"
cat $(seq -f "$work/whole/%g.jpg" $COUNT) | cmp -s - "$work/many.img.photos" ||
  fail "whole files: the files are not the photos"
[ "$(grep -c "<fileobject>" "$work/report.xml")" = $COUNT ] ||
  fail "whole files: the report lists $(grep -c "<fileobject>" "$work/report.xml") files"

echo "many files: $((2 * COUNT)) files checked byte for byte, $failures failures"
exit $((failures > 0))
