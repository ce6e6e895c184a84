#!/usr/bin/env bash
# A FAT32 card whose larger photos were written into the holes deleted photos left, in two or
# three pieces each, then deleted, rescued in whole-files mode with the check and the report:
# every photo the card still holds comes back byte for byte, those in pieces rebuilt from them
# (the report's byte runs are the pieces' clusters), and the one whose last piece was overwritten
# is damaged, never passed off as whole.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77

# The card's 2,100 MiB are mostly holes: on tmpfs they cost nothing and read as fast as memory.
images=/dev/shm
[ "$(stat -f -c %T "$images" 2>/dev/null)" = tmpfs ] && [ -w "$images" ] || images=${TMPDIR:-/tmp}
work=$(mktemp -d "$images/salvorin-fragments.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/common.sh"

/usr/bin/python3 "$fixtures/fragmented_card.py" "$work/card.img"
status=$?
[ $status = $SKIP ] && exit $SKIP
[ $status = 0 ] || { echo "FAIL: card image"; exit 1; }

"$cli" rescue --image "$work/card.img" --out "$work/out" --whole-files --check \
  --report "$work/report.xml" >"$work/said" 2>&1 || fail "rescue: exit status $?"
whole=$(grep -c "	whole	" "$work/card.img.expected")
damaged=$(grep -c "	damaged	" "$work/card.img.expected")
grep -qxF "Photos: $whole whole, $damaged damaged, 0 not pictures" "$work/said" ||
  fail "check: $(cat "$work/said")"

# Each photo of the card against the report's file that begins at its first cluster.
/usr/bin/python3 "$(dirname "$0")/rescued_against_expected.py" "$work" >"$work/mismatches"
[ -s "$work/mismatches" ] && fail "rescued photos: $(cat "$work/mismatches")"

exit $((failures > 0))
