#!/usr/bin/env bash
# Imaging benchmark: salvorin-cli image of a loop-attached card image against dd with the same
# chunk size, and the start-up probing of every drive number and letter. Needs root for losetup.
set -euo pipefail

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"
RUNS=${RUNS:-3}
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"
loop=

die() { echo "bench_image: $*" >&2; exit 1; }
cleanup() { [ -n "$loop" ] && losetup -d "$loop"; rm -f "$WORK/image-dd.img" "$WORK/image-salvorin.img"; }

# The drive number of a whole disk, counted as the drive lists count them.
physical_number_of() {
  local name=$1 n=0 base
  for base in $(ls /sys/block | sort); do
    case $base in ram*|zram*|sr*) continue ;; esac
    [ "$(cat "/sys/block/$base/size")" -gt 0 ] || continue
    [ "$base" = "$name" ] && { echo "$n"; return; }
    n=$((n + 1))
  done
}

# Median wall time in seconds of RUNS runs of a command.
median_seconds() {
  local i
  for ((i = 0; i < RUNS; i++)); do
    /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | awk '{ t[NR] = $1 } END { print NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

main() {
  (( EUID == 0 )) || die "needs root to attach a loop device"
  [ -x "$CLI" ] || die "no salvorin-cli at $CLI (build first)"
  local card="$WORK/card-1024m.img"
  [ -f "$card" ] || "$ROOT/bench/bench_scan.sh" --runs 1 >/dev/null || die "cannot make $card"
  trap cleanup EXIT
  loop=$(losetup --find --show --read-only "$card")
  local number size
  number=$(physical_number_of "$(basename "$loop")")
  size=$(blockdev --getsize64 "$loop")
  cat "$loop" >/dev/null

  local dd_time cli_time probe_time
  dd_time=$(median_seconds dd if="$loop" of="$WORK/image-dd.img" bs=5120000 status=none)
  cli_time=$(median_seconds "$CLI" image --physical "$number" --to "$WORK/image-salvorin.img")
  cmp -s "$WORK/image-dd.img" "$WORK/image-salvorin.img" || die "the two images differ"
  probe_time=$(median_seconds "$CLI" drives)

  awk -v size="$size" -v dd="$dd_time" -v cli="$cli_time" -v probe="$probe_time" -v runs="$RUNS" 'BEGIN {
    printf "%s bytes from %s, median of %d runs\n", size, "'"$loop"'", runs
    printf "dd bs=5120000            %7.3f s  %8.1f MB/s\n", dd, size / dd / 1e6
    printf "salvorin-cli image       %7.3f s  %8.1f MB/s\n", cli, size / cli / 1e6
    printf "throughput salvorin / dd          %.2f\n", dd / cli
    printf "start-up probing (drives)  %.3f s\n", probe
  }'
}

main "$@"
