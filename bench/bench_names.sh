#!/usr/bin/env bash
# Original names benchmark: salvorin-cli rescue with --names against without, on the card and the
# signature-free image of bench_scan.sh (made here the same way when missing), and on a 1 GiB
# FAT32 card of N files (bench_directories.sh's). Prints the best time and the peak memory of each
# and the ratios; --names reads the card's directories from the scan's own bytes. The renames
# and times come right after the files were written: on a journalling output file system they
# wait for the rescued data to be written first, which --out on a tmpfs (/dev/shm) leaves out.
set -euo pipefail

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"
RUNS=5
FILES=10000
OUT=$WORK/out

usage() {
  echo "usage: bench/bench_names.sh [--runs N] [--files N] [--cli PATH] [--out PARENT]" >&2
  exit 2
}

die() { echo "bench_names: $*" >&2; exit 1; }

while (( $# )); do
  (( $# >= 2 )) || usage
  case $1 in
    --runs) RUNS=$2 ;;
    --files) FILES=$2 ;;
    --cli) CLI=$2 ;;
    --out) OUT=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "--runs must be a positive number"
[[ -x $CLI ]] || die "salvorin-cli not found at $CLI: build it first (or pass --cli PATH)"
for tool in python3 /usr/bin/time mkfs.vfat mcopy mdel; do
  command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
done

mkdir -p "$WORK"
card=$WORK/card-1024m.img
blank=$WORK/blank-2048m.img
if [[ ! -f $card || ! -f $card.manifest ]]; then
  echo "making $card; done once" >&2
  "$ROOT/tests/fixtures/make_card_image.sh" "$card" 1024 --photos 200 --photo-kib 100-4900 \
    --clips 10 --clip-kib 1000-8000 --seed 7 >/dev/null
fi
if [[ ! -f $blank ]]; then
  echo "making $blank; done once" >&2
  python3 "$ROOT/tests/fixtures/cardgen.py" noise --out "$blank.tmp" --size-mib 2048
  mv "$blank.tmp" "$blank"
fi
entries=$WORK/directories-${FILES}-1g.img
[[ -f $entries ]] || "$ROOT/bench/bench_directories.sh" --files "$FILES" --size-gib 1 >/dev/null ||
  die "bench_directories.sh could not make $entries (build bench_directories: -DSALVORIN_BENCH=ON)"

# Best seconds and the largest peak of RUNS runs: "seconds peak_kib".
best_of() {
  local image=$1 out=$OUT/names i start end
  shift
  for (( i = 0; i < RUNS; i++ )); do
    rm -rf "$out"
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$WORK/names.mem" "$CLI" rescue --image "$image" --out "$out" "$@" \
      >/dev/null 2>&1 || die "salvorin-cli failed on $image $*"
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" -v m="$(tail -n1 "$WORK/names.mem")" 'BEGIN { printf "%.3f %d\n", e - s, m }'
  done | sort -n | awk '{ t[NR] = $1; if ($2 > peak) peak = $2 } END { print t[1], peak }'
  rm -rf "$out"
}

echo "best of $RUNS runs; peak = max RSS; rescued files written under $OUT"
for image in "$blank" "$card" "$entries"; do
  cat "$image" >/dev/null
  read -r plain plainPeak <<<"$(best_of "$image")"
  read -r named namedPeak <<<"$(best_of "$image" --names)"
  awk -v i="$(basename "$image")" -v p="$plain" -v n="$named" -v pm="$plainPeak" -v nm="$namedPeak" \
    'BEGIN { printf "%-28s without %8.3f s %7.1f MiB   --names %8.3f s %7.1f MiB   ratio %.3f\n",
             i, p, pm / 1024, n, nm / 1024, n / p }'
done
