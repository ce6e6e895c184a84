#!/usr/bin/env bash
# Directory reading benchmark: a FAT32 card of SIZE GiB (sparse) holding N files in folders of
# 100, every tenth deleted, read by bench_directories as the scan would feed it. Prints the time
# and the peak memory.
set -euo pipefail

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"
BENCH="${SALVORIN_BENCH_DIRECTORIES:-$ROOT/build/bench/bench_directories}"
FILES=10000
SIZE_GIB=64

usage() {
  echo "usage: bench/bench_directories.sh [--files N] [--size-gib G] [--bench PATH]" >&2
  exit 2
}

die() { echo "bench_directories: $*" >&2; exit 1; }

while (( $# )); do
  (( $# >= 2 )) || usage
  case $1 in
    --files) FILES=$2 ;;
    --size-gib) SIZE_GIB=$2 ;;
    --bench) BENCH=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ $FILES =~ ^[1-9][0-9]*$ ]] || die "--files must be a positive number"
[[ $SIZE_GIB =~ ^[1-9][0-9]*$ ]] || die "--size-gib must be a positive number"
[[ -x $BENCH ]] || die "$BENCH is not built (cmake -DSALVORIN_BENCH=ON, target bench_directories)"
for tool in mkfs.vfat mcopy mdel python3; do
  command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
done

mkdir -p "$WORK"
image="$WORK/directories-${FILES}-${SIZE_GIB}g.img"
if [[ ! -f $image ]]; then
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  # Small files: the directories and the FAT are what the reader keeps, not the photos.
  python3 - "$tree" "$FILES" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
for i in range(count):
    folder = os.path.join(root, "DCIM", f"{100 + i // 100:03d}CARD")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"Photo taken on holiday number {i:05d}.jpg"), "wb") as f:
        f.write(rng.randbytes(rng.randint(1000, 40000)))
PY
  truncate -s "${SIZE_GIB}G" "$image.tmp"
  mkfs.vfat -F 32 "$image.tmp" >/dev/null
  mcopy -s -i "$image.tmp" "$tree/DCIM" ::/
  mapfile -t doomed < <(cd "$tree" && find DCIM -type f | sort | awk 'NR % 10 == 0 { print "::/" $0 }')
  mdel -i "$image.tmp" "${doomed[@]}"
  mv "$image.tmp" "$image"
fi
"$BENCH" "$image"
