#!/usr/bin/env bash
# Fragmented photos benchmark: salvorin-cli in whole-files mode, which rebuilds photos cut by
# other data, against photorec, on three images in one run:
#   scenarios   random bytes with no file system holding the JPEG scenarios of the public 2006
#               carving challenge, three pieces, pieces out of order, two photos with the same
#               tables intertwined and a photo whose last piece is gone (bench/fragment_scenarios.py)
#   fragmented  the FAT32 card of 32 KiB clusters whose larger photos filled the holes deleted
#               ones left (tests/fixtures/fragmented_card.py, as the command line's test makes it)
#   card        the 1 GiB card of bench_scan.sh: 200 photos and 10 clips, half deleted
# For each: the originals each tool gives back byte for byte (SHA-256), its wall and processor
# time, and for salvorin-cli the share of its run after its scan read the image's last byte:
# the rebuild.
set -euo pipefail
shopt -s inherit_errexit

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"

usage() {
  cat >&2 <<'EOF'
usage: bench/bench_fragments.sh [--cli PATH]
  --cli PATH   salvorin-cli binary (default $SALVORIN_CLI, else build/src/cli/salvorin-cli)
Images are made once and kept in bench/work/.
EOF
  exit 2
}

die() { echo "bench_fragments: $*" >&2; exit 1; }

parse_args() {
  while (( $# )); do
    (( $# >= 2 )) || usage
    case $1 in
      --cli) CLI=$2 ;;
      *) usage ;;
    esac
    shift 2
  done
  [[ -x $CLI ]] || die "salvorin-cli not found at $CLI: build it first (or pass --cli PATH)"
}

require_tools() {
  local tool
  for tool in photorec python3 cjpeg convert mkfs.vfat mcopy mshowfat ffmpeg; do
    command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
  done
}

make_images() {
  if [[ ! -f $WORK/scenarios.img.scenarios ]]; then
    echo "making $WORK/scenarios.img; done once" >&2
    python3 "$ROOT/bench/fragment_scenarios.py" "$WORK/scenarios.img" "$WORK/scenario-photos"
  fi
  if [[ ! -f $WORK/fragmented.img.expected ]]; then
    echo "making $WORK/fragmented.img; done once" >&2
    python3 "$ROOT/tests/fixtures/fragmented_card.py" "$WORK/fragmented.img"
  fi
  if [[ ! -f $WORK/card-1024m.img.manifest ]]; then
    echo "making $WORK/card-1024m.img (as bench_scan.sh does); done once" >&2
    "$ROOT/tests/fixtures/make_card_image.sh" "$WORK/card-1024m.img" 1024 --photos 200 \
      --photo-kib 100-4900 --clips 10 --clip-kib 1000-8000 --seed 7 >/dev/null
  fi
}

# The originals of image $1, one line each: GROUP SHA256 (whole|gone).
originals_of() {
  local image=$1
  if [[ -f $image.scenarios ]]; then
    awk -F'\t' '{ gsub(" ", "_", $1); print $1, $3, $4 }' "$image.scenarios"
  elif [[ -f $image.expected ]]; then
    awk -F'\t' '{ print "card", $2, ($3 == "whole" ? "whole" : "gone") }' "$image.expected"
  else
    grep -v '^#' "$image.manifest" | awk -F'\t' '$3 ~ /^jpeg/ { print "card", $6, "whole" }'
  fi
}

# Runs tool $1 on image $2 into $3; prints "wall cpu rebuild_share" (the share is that of the
# run after the image's last byte was first read, polled every 10 ms).
timed_run() {
  local tool=$1 image=$2 out=$3
  local -a command
  case $tool in
    salvorin) command=("$CLI" rescue --image "$image" --out "$out/files" --whole-files) ;;
    photorec)
      command=(photorec /log /d "$out/recup" /cmd "$image"
               partition_none,fileopt,everything,disable,jpg,enable,wholespace,search) ;;
  esac
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && python3 - "$image" "${command[@]}" <<'PY'
import os, resource, subprocess, sys, time
image, command = sys.argv[1], sys.argv[2:]
size = os.path.getsize(image)
start = time.monotonic()
child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
scanned = None
while child.poll() is None:
    try:
        with open(f"/proc/{child.pid}/io") as io:
            read = int(next(line for line in io if line.startswith("rchar")).split()[1])
        if scanned is None and read >= size:
            scanned = time.monotonic()
    except (OSError, StopIteration):
        pass
    time.sleep(0.01)
end = time.monotonic()
if child.returncode not in (0, 3):
    sys.exit(f"{command[0]} failed with status {child.returncode}")
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
share = (end - scanned) / (end - start) if scanned else 0.0
print(f"{end - start:.2f} {usage.ru_utime + usage.ru_stime:.2f} {share:.3f}")
PY
  )
}

# Prints, per group of image $1's originals, "group found total" for the photos under $2: the
# originals still whole on the image, and how many of them are there byte for byte.
count_found() {
  local image=$1 out=$2
  find "$out" -type f -name '*.jpg' -print0 | xargs -0 -r sha256sum | awk '{ print $1 }' \
    | sort -u >"$out.sums"
  originals_of "$image" | awk -v sums="$out.sums" '
    BEGIN { while ((getline s < sums) > 0) have[s] = 1 }
    { if (!($1 in order)) { order[$1] = ++groups; name[groups] = $1 }
      if ($3 == "whole") { total[$1]++; if ($2 in have) found[$1]++ } }
    END { for (g = 1; g <= groups; g++) print name[g], found[name[g]] + 0, total[name[g]] + 0 }'
  rm -f "$out.sums"
}

bench_image() {
  local label=$1 image=$2 tool result wall cpu share
  local -A counts
  echo
  echo "== $label: $image"
  for tool in salvorin photorec; do
    result=$(timed_run "$tool" "$image" "$WORK/out/$tool-$label")
    read -r wall cpu share <<<"$result"
    counts[$tool]=$(count_found "$image" "$WORK/out/$tool-$label")
    awk -v t="$tool" -v w="$wall" -v c="$cpu" -v s="$share" -v n="${counts[$tool]}" 'BEGIN {
      split(n, lines, "\n"); found = 0; total = 0
      for (i in lines) { split(lines[i], f, " "); found += f[2]; total += f[3] }
      printf "%-10s %4d of %4d originals byte for byte  %8.2f s wall %8.2f s CPU", t, found,
        total, w, c
      if (t == "salvorin") printf "  (rebuild %.1f%% of the wall time)", 100 * s
      printf "\n" }'
  done
  if [[ $label == scenarios ]]; then
    printf '%-34s %8s %8s\n' scenario salvorin photorec
    paste -d' ' <(echo "${counts[salvorin]}") <(echo "${counts[photorec]}") | awk '{
      g = $1; gsub("_", " ", g)
      if ($3 == 0) printf "%-34s %8s %8s\n", g, "-", "-"
      else printf "%-34s %5d/%-2d %5d/%-2d\n", g, $2, $3, $5, $6 }'
  fi
  rm -rf "$WORK/out/salvorin-$label" "$WORK/out/photorec-$label"
}

main() {
  parse_args "$@"
  require_tools
  mkdir -p "$WORK"
  make_images
  echo "salvorin-cli rescue --whole-files against photorec (JPEG only, whole space)"
  echo "photorec: $(photorec -v 2>/dev/null | grep -m1 -i photorec || echo '?')"
  local label
  for label in scenarios fragmented card; do
    case $label in
      scenarios) image=$WORK/scenarios.img ;;
      fragmented) image=$WORK/fragmented.img ;;
      card) image=$WORK/card-1024m.img ;;
    esac
    # Time the rescue, not the first read from disk.
    cat "$image" >/dev/null
    bench_image "$label" "$image"
  done
}

main "$@"
