#!/usr/bin/env bash
# A whole-files rescue of a card holding every kind of file: each original comes back byte for
# byte with the extension of its kind. The card holds a file of every kind the kinds command
# names, an unknown name is a usage error, and without --kinds a rescue looks for photos and clips only, as it always did.
set -uo pipefail
cli=$1
fixtures=$2

. "$(dirname "$0")/common.sh"
make_scratch

"$fixtures/make_modern_card.sh" "$work/card.img" "$work" >/dev/null || { echo "FAIL: card image"; exit 1; }

# The names of the expected files (of the extensions given, of all when none) that no file with
# their extension in folder $1 equals.
missing_from() {
  local out=$1 expected ext rescued
  shift
  for expected in "$work"/expected/*; do
    ext=${expected##*.}
    (( $# == 0 )) || [[ " $* " == *" $ext "* ]] || continue
    for rescued in "$out"/*."$ext" ""; do
      [ -n "$rescued" ] && cmp -s "$expected" "$rescued" && break
    done
    [ -n "$rescued" ] || echo -n "$(basename "$expected") "
  done
}

rescue() {
  local out=$1
  shift
  "$cli" rescue --image "$work/card.img" --out "$out" --whole-files --no-custom "$@" \
    >"$out.said" 2>&1
}

# The card holds a file of every kind the program lists, so that a kind added to the program
# without a file on the card fails here.
every_listed_kind_is_on_the_card() {
  "$cli" kinds >"$work/kinds" 2>&1
  expect_status $? 0 "kinds"
  local kind extensions ext uncovered=
  while IFS=$'\t' read -r kind _ extensions _; do
    [ "$kind" != custom ] || continue
    for ext in $extensions ""; do
      [ -n "$ext" ] && compgen -G "$work/expected/*$ext" >/dev/null && break
    done
    [ -n "$ext" ] || uncovered+="$kind "
  done <"$work/kinds"
  [ -n "$(cut -f1 "$work/kinds")" ] || fail "kinds lists nothing"
  [ -z "$uncovered" ] || fail "the card holds no file of $uncovered"
}

unknown_kind_is_a_usage_error() {
  local list
  for list in bogus jpeg,bogus,png; do
    rescue "$work/bad" --kinds "$list"
    expect_status $? 2 "--kinds $list"
    expect_in "$work/bad.said" bogus "--kinds $list"
    [ ! -e "$work/bad" ] || fail "--kinds $list: the run began"
  done
  # No kind and no custom signature: nothing would be rescued.
  rescue "$work/bad" --kinds ""
  expect_status $? 2 "--kinds ''"
  expect_in "$work/bad.said" "Nothing to look for" "--kinds ''"
  [ ! -e "$work/bad" ] || fail "--kinds '': the run began"
}

every_kind_comes_back_whole() {
  rescue "$work/all" --kinds all
  expect_status $? 0 "--kinds all: $(cat "$work/all.said")"
  local missing
  missing=$(missing_from "$work/all")
  [ -z "$missing" ] ||
    fail "--kinds all: not rescued whole with their extension: $missing(rescued: $(ls "$work/all" | tr '\n' ' '))"
}

photos_and_clips_by_default() {
  rescue "$work/default"
  expect_status $? 0 "without --kinds: $(cat "$work/default.said")"
  local others missing
  others=$(ls "$work/default" | grep -vxE '0|[0-9]+\.(jpg|avi)' | tr '\n' ' ')
  [ -z "$others" ] || fail "without --kinds: files of other kinds: $others"
  missing=$(missing_from "$work/default" jpg avi)
  [ -z "$missing" ] || fail "without --kinds: not rescued whole: $missing"
}

every_listed_kind_is_on_the_card
unknown_kind_is_a_usage_error
every_kind_comes_back_whole
photos_and_clips_by_default

exit $((failures > 0))
