#!/usr/bin/env bash
# End-to-end runs of salvorin-cli: exit status, messages and output files.
set -uo pipefail
cli=$1
version=$2
work=$(mktemp -d)
# A run left in the background by a check that stopped early ends with the test.
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_status() { [ "$1" = "$2" ] || fail "$3: exit status $1, expected $2"; }
expect_in() { grep -qF -- "$2" "$1" || fail "$3: '$2' not in $1: $(cat "$1")"; }

# An image of 8 sectors of 0xAA with a JFIF header at sector 3.
make_image() {
  head -c 4096 /dev/zero | tr '\0' '\252' >"$1"
  printf 'JFIF' | dd of="$1" bs=1 seek=$((3 * 512 + 6)) conv=notrunc status=none
}

usage_errors() {
  local option range
  while read -r option range; do
    "$cli" rescue --image "$work/x.img" --out "$work/o" "$option" "$range" >"$work/out" 2>"$work/err"
    expect_status $? 2 "$option $range"
    expect_in "$work/err" "$option" "$option $range"
  done <<'CASES'
--jpeg 31
--jpeg 0
--avi 1001
--custom-budget 0
--jpeg five
CASES
  "$cli" >/dev/null 2>&1
  expect_status $? 2 "no command"
  "$cli" rescue --out "$work/o" >/dev/null 2>"$work/err"
  expect_status $? 2 "missing --image"
  expect_in "$work/err" "--image" "missing --image"
}

# --version answers without a subcommand, on standard output, with status 0.
version_names_the_build() {
  "$cli" --version >"$work/out" 2>"$work/err"
  expect_status $? 0 "--version"
  # A Windows program ends its lines with CR LF.
  [ "$(tr -d '\r' <"$work/out")" = "salvorin-cli $version" ] \
    || fail "--version printed '$(cat "$work/out")', expected 'salvorin-cli $version'"
  [ ! -s "$work/err" ] || fail "--version wrote to standard error: $(cat "$work/err")"
}

rescue_makes_nested_folder_and_reports() {
  make_image "$work/card.img"
  "$cli" rescue --image "$work/card.img" --out "$work/a/b/c" >"$work/out" 2>"$work/err"
  expect_status $? 0 "rescue"
  expect_in "$work/out" "Finish: End rescue file" "rescue"
  expect_in "$work/out" "Files started: 1 jpg, 0 avi, 0 custom (.xls)" "rescue"
  [ ! -s "$work/err" ] || fail "rescue wrote to standard error: $(cat "$work/err")"
  tail -c $((5 * 512)) "$work/card.img" | cmp -s - "$work/a/b/c/1.jpg" || fail "1.jpg differs"
  [ -f "$work/a/b/c/0" ] && [ ! -s "$work/a/b/c/0" ] || fail "test file 0 missing or not empty"
}

errors_name_what_failed() {
  "$cli" rescue --image "$work/none.img" --out "$work/o" >"$work/out" 2>"$work/err"
  expect_status $? 1 "missing image"
  expect_in "$work/err" "Error initianalize source data " "missing image"

  touch "$work/plainfile"
  make_image "$work/card.img"
  "$cli" rescue --image "$work/card.img" --out "$work/plainfile/sub" >"$work/out" 2>"$work/err"
  expect_status $? 1 "uncreatable folder"
  expect_in "$work/err" "$work/plainfile/sub" "uncreatable folder"
}

interrupt_cancels_and_keeps_the_test_file() {
  truncate -s 200G "$work/huge.img"
  "$cli" rescue --image "$work/huge.img" --out "$work/big" >"$work/out" 2>"$work/err" &
  local pid=$!
  sleep 1
  kill -INT "$pid"
  wait "$pid"
  expect_status $? 130 "interrupt"
  expect_in "$work/err" "Cancel rescue" "interrupt"
  [ -f "$work/big/0" ] || fail "interrupt: test file missing"
}

usage_errors
version_names_the_build
rescue_makes_nested_folder_and_reports
errors_name_what_failed
interrupt_cancels_and_keeps_the_test_file
[ "$failures" -eq 0 ] && echo "all command-line checks passed"
exit $((failures > 0))
