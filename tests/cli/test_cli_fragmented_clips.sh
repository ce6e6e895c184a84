#!/usr/bin/env bash
# A FAT32 card whose clips were written into the holes deleted photos left, in two to five pieces
# each, then deleted, rescued in whole-files mode with the check and the report: every clip and
# photo the card still holds comes back byte for byte, those in pieces rebuilt from them (the
# report's byte runs are the pieces' clusters), and the clip whose middle piece was overwritten is
# never passed off as whole. Prints one line for each file that does not come back so.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77

# The card's 2,100 MiB are mostly holes: on tmpfs they cost nothing and read as fast as memory.
images=/dev/shm
[ "$(stat -f -c %T "$images" 2>/dev/null)" = tmpfs ] && [ -w "$images" ] || images=${TMPDIR:-/tmp}
work=$(mktemp -d "$images/salvorin-clips.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/common.sh"

/usr/bin/python3 "$fixtures/fragmented_clips_card.py" "$work/card.img"
status=$?
[ $status = $SKIP ] && exit $SKIP
[ $status = 0 ] || { echo "FAIL: card image"; exit 1; }

"$cli" rescue --image "$work/card.img" --out "$work/out" --whole-files --check \
  --report "$work/report.xml" --kinds all >"$work/said" 2>&1 || fail "rescue: exit status $?"

# How many of the card's files have a name that matches $1 and are in state $2.
count() { awk -F'\t' -v name="$1" -v state="$2" '$1 ~ name && $3 == state' \
  "$work/card.img.expected" | wc -l; }
photos="Photos: $(count '\.JPG$' whole) whole, $(count '\.JPG$' damaged) damaged, 0 not pictures"
grep -qxF "$photos" "$work/said" || fail "photos' check: '$photos' not in: $(cat "$work/said")"
# A damaged clip may no longer open at all: it counts as damaged or as unreadable.
clips_whole=$(count '\.(MP4|MOV)$' whole)
clips_damaged=$(count '\.(MP4|MOV)$' damaged)
clips=()
for ((opens = 0; opens <= clips_damaged; opens++)); do
  clips+=(-e "Clips: $clips_whole whole, $opens damaged, $((clips_damaged - opens)) unreadable")
done
grep -qxF "${clips[@]}" "$work/said" ||
  fail "clips' check: $clips_whole whole and $clips_damaged damaged or unreadable expected in:" \
    "$(cat "$work/said")"

# The closing line counts the files rebuilt from two pieces or more.
in_pieces() { awk -F'\t' -v name="$1" '$1 ~ name && $3 == "whole" && $5 ~ /,/' \
  "$work/card.img.expected" | wc -l; }
rebuilt="Rebuilt from pieces: $(in_pieces '\.JPG$') photos, $(in_pieces '\.(MP4|MOV)$') clips"
grep -qxF "$rebuilt" "$work/said" || fail "'$rebuilt' not in: $(cat "$work/said")"

# Each clip and photo of the card against the report's file that begins at its first cluster.
/usr/bin/python3 "$(dirname "$0")/rescued_against_expected.py" "$work" >"$work/mismatches"
[ -s "$work/mismatches" ] && fail "rescued clips and photos:
$(cat "$work/mismatches")"

exit $((failures > 0))
