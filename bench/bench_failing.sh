#!/usr/bin/env bash
# Failing-device benchmark: a 256 MiB card with 64 unreadable sectors in four runs, served by the
# failing-device fixture with every failing read delayed 5 ms. Compares, in one run:
#   salvorin-cli image --skip-unreadable --map  against  ddrescue -d (same device, fresh map);
#   salvorin-cli rescue --skip-unreadable of the device  against  the rescue of the image file,
#   plus the time the failing reads themselves take; and, since the fixture's file system serves
#   every read through a user-space process, against the rescue of the same device without
#   unreadable sectors plus the failing reads.
# Needs root (FUSE, losetup). Prints seconds and ratios.
set -euo pipefail

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"
readonly FIXTURES="$ROOT/tests/fixtures"
readonly BAD="20000-20015,120000-120015,250000-250015,400000-400015"
readonly DELAY_MS=5
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"
device=
clean=

die() { echo "bench_failing: $*" >&2; exit 1; }
cleanup() {
  [ -n "$device" ] && "$FIXTURES/failing_device.sh" stop "$device"
  [ -n "$clean" ] && "$FIXTURES/failing_device.sh" stop "$clean"
  rm -rf "$WORK/failing"
}
# Exit statuses are not the point here: a run with unreadable sectors ends with 3.
seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1 || true; }

main() {
  (( EUID == 0 )) || die "needs root"
  [ -x "$CLI" ] || die "no salvorin-cli at $CLI (build first)"
  command -v ddrescue >/dev/null || die "ddrescue is missing (scripts/setup.sh)"
  "$FIXTURES/failing_device.sh" check >/dev/null || die "no failing devices can be made here"
  local card="$WORK/card-256m.img"
  mkdir -p "$WORK"
  [ -f "$card" ] || "$FIXTURES/make_card_image.sh" "$card" 256 --photos 200 --clips 8 >/dev/null
  trap cleanup EXIT
  mkdir -p "$WORK/failing"
  device=$("$FIXTURES/failing_device.sh" start "$card" "$BAD" "$DELAY_MS")
  local number
  number=$(. "$ROOT/tests/cli/common.sh"; physical_number_of "$(basename "$device")")

  local ours peer scan_device scan_image scan_clean failing_reads
  ours=$(seconds "$CLI" image --physical "$number" --to "$WORK/failing/ours.img" --skip-unreadable \
    --map "$WORK/failing/ours.map")
  peer=$(seconds ddrescue -d -q "$device" "$WORK/failing/peer.img" "$WORK/failing/peer.map")
  cmp -s "$WORK/failing/ours.img" "$WORK/failing/peer.img" || echo "note: the images differ"
  scan_device=$(seconds "$CLI" rescue --physical "$number" --out "$WORK/failing/dev" --skip-unreadable)
  scan_image=$(seconds "$CLI" rescue --image "$card" --out "$WORK/failing/img")
  clean=$("$FIXTURES/failing_device.sh" start "$card" "")
  number=$(. "$ROOT/tests/cli/common.sh"; physical_number_of "$(basename "$clean")")
  scan_clean=$(seconds "$CLI" rescue --physical "$number" --out "$WORK/failing/clean")
  failing_reads=$(awk -v n=64 -v ms=$DELAY_MS 'BEGIN { printf "%.2f", n * ms / 1000 }')

  echo "imaging with skipping:   salvorin ${ours}s   ddrescue -d ${peer}s   ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }') (target <= 1.0)"
  echo "scan with skipping:      device ${scan_device}s   image file ${scan_image}s + failing reads ${failing_reads}s   ratio $(awk -v a="$scan_device" -v b="$scan_image" -v c="$failing_reads" 'BEGIN { printf "%.2f", a / (b + c) }') (target <= 1.2)"
  echo "                         against the device without unreadable sectors ${scan_clean}s + failing reads: ratio $(awk -v a="$scan_device" -v b="$scan_clean" -v c="$failing_reads" 'BEGIN { printf "%.2f", a / (b + c) }')"
}

main "$@"
