#!/usr/bin/env bash
# Names that a shell or an option parser may take apart: blanks, quotes, Cyrillic, CJK, an emoji
# and leading dashes, as the image read, the output folder, the map and the report. Each rescue
# gives the files that a plainly named one gives, and the report records its command line so that
# a shell takes the same names back. As root, a card attached as a loop device is imaged under each
# name, and each image equals the card.
# With "windows" the program is the Windows one: Windows refuses " in names, so those runs must
# fail naming the folder, and that build neither checks photos nor writes reports.
#   test_cli_names.sh <salvorin-cli> [windows]
set -uo pipefail
cli=$1
windows=${2:-}
. "$(dirname "$0")/common.sh"
make_scratch
# Relative names, so that the dashes lead.
cd "$work" || exit 1

# 64 sectors of 0x5A: a JPEG at sector 3, an AVI at 20, an OLE document (the custom signature) at 40.
head -c $((64 * 512)) /dev/zero | tr '\0' 'Z' >card.img
put() { printf "$2" | dd of=card.img bs=1 seek="$1" conv=notrunc status=none; }
put $((3 * 512 + 6)) 'JFIF'
put $((20 * 512)) 'RIFF\0\0\0\0AVI '
put $((40 * 512)) '\320\317\021\340\241\261\032\341'
"$cli" rescue --image card.img --out plain >/dev/null 2>"$work/err" || fail "plain rescue: $(cat err)"
[ "$(ls plain | tr '\n' ' ')" = "0 1.jpg 2.avi 3.xls " ] || fail "plain rescue gave: $(ls plain)"

names=("with blanks" "it's" 'say "hi"' "Кириллица" "漢字" "emoji 🙂" "-dash" "--dashes")

rescue_under() {
  local name=$1 extra=(--map "$1.map")
  [ -n "$windows" ] || extra+=(--report "$1.xml")
  cp -- card.img "$name.img"
  "$cli" rescue --image "$name.img" --out "$name" "${extra[@]}" >out 2>err
  local status=$?
  if [[ -n $windows && $name == *'"'* ]]; then
    [ "$status" = 1 ] || fail "$name: exit status $status, expected 1 on Windows"
    expect_in err "Error create output folder $name" "$name"
    return
  fi
  [ "$status" = 0 ] || { fail "$name: exit status $status: $(cat err)"; return; }
  diff -r -- plain "$name" >/dev/null || fail "$name: other files than the plain rescue: $(ls -- "$name")"
  grep -q '^0x00000000  0x00008000  +$' <"$name.map" || fail "$name: no map of the whole card"
  [ -z "$windows" ] || return
  local line words
  line=$(sed -n 's:.*<command_line>\(.*\)</command_line>.*:\1:p' <"$name.xml")
  eval "words=($line)" 2>/dev/null || fail "$name: a shell cannot read the report's command line: $line"
  [ "${words[3]:-}" = "$name.img" ] && [ "${words[5]:-}" = "$name" ] ||
    fail "$name: the report's command line gives back other names: $line"
  "$cli" check -- "$name" >out 2>err || fail "check -- $name: $(cat err)"
  expect_in out "Photos: 0 whole, 0 damaged, 1 not pictures" "check -- $name"
}

for name in "${names[@]}"; do rescue_under "$name"; done
[ -n "$windows" ] || { "$cli" check ./-dash >/dev/null 2>err || fail "check ./-dash: $(cat err)"; }

if [[ -z $windows ]] && attach_card card.img; then
  for name in "${names[@]}"; do
    "$cli" image --physical "$drive" --to "$name.raw" >out 2>err || fail "image to $name.raw: $(cat err)"
    cmp -s -- card.img "$name.raw" || fail "the image $name.raw differs from the card"
  done
else
  echo "imaging skipped: it needs root to attach a loop device on Linux"
fi

[ "$failures" -eq 0 ] && echo "names with blanks, quotes, other scripts and leading dashes work"
exit $((failures > 0))
