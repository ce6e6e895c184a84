#!/usr/bin/env bash
# Gaps benchmark: salvorin-cli in whole-files mode with the check, which rebuilds photos cut by
# other data, against photorec, on one image for each kind of gap (random bytes, 0xFF bytes,
# another photo's coded data, English text, zeros) and each layout (bench/fragment_gaps.py):
# 512-byte sectors and 32 KiB and 128 KiB clusters with no file system, and the clusters of a
# FAT32 volume of 32 KiB and of an exFAT one of 128 KiB, whose boot sector gives them. For each:
# the photos each tool gives back byte for byte (SHA-256), the files the check calls whole that
# are no original (a wrong piece that decodes; there must be none), and each tool's wall time.
# Every photo salvorin-cli fails goes to bench/work/fragment-gaps.cases with what became of it,
# and the reports to bench/work/gaps-reports/, to pick a case from and debug it.
set -euo pipefail
shopt -s inherit_errexit

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"
readonly IMAGES="$WORK/gaps"
readonly CASES="$WORK/fragment-gaps.cases"
readonly REPORTS="$WORK/gaps-reports"
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"
SHOW_CASES=0
ONLY='*'

usage() {
  cat >&2 <<'EOF'
usage: bench/bench_fragment_gaps.sh [--cli PATH] [--only GLOB] [--cases]
  --cli PATH   salvorin-cli binary (default $SALVORIN_CLI, else build/src/cli/salvorin-cli)
  --only GLOB  only the images whose name matches, GAP-LAYOUT: 'text-*', '*-32k', zeros-sector,
               '*-fat32-32k', '*-exfat-128k'
  --cases      print the failed photos after the figures (they are always in
               bench/work/fragment-gaps.cases)
Images are made once and kept in bench/work/gaps/; a run makes those missing there.
EOF
  exit 2
}

die() { echo "bench_fragment_gaps: $*" >&2; exit 1; }

parse_args() {
  while (( $# )); do
    case $1 in
      --cases) SHOW_CASES=1; shift; continue ;;
      --cli|--only) (( $# >= 2 )) || usage ;;
      *) usage ;;
    esac
    case $1 in
      --cli) CLI=$2 ;;
      --only) ONLY=$2 ;;
    esac
    shift 2
  done
  [[ -x $CLI ]] || die "salvorin-cli not found at $CLI: build it first (or pass --cli PATH)"
}

require_tools() {
  local tool
  for tool in photorec python3 cjpeg convert mkfs.vfat mkfs.exfat; do
    command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
  done
}

# Makes the images not yet in $IMAGES; those there are kept.
make_images() {
  python3 "$ROOT/bench/fragment_gaps.py" "$IMAGES" "$WORK/gap-photos"
}

# Runs tool $1 on image $2 into $3 and prints its wall time in seconds.
timed_run() {
  local tool=$1 image=$2 out=$3 start end
  local -a command
  case $tool in
    salvorin)
      command=("$CLI" rescue --image "$image" --out "$out/files" --kinds jpeg --no-custom
               --whole-files --check --report "$out/report.xml") ;;
    photorec)
      command=(photorec /log /d "$out/recup" /cmd "$image"
               partition_none,fileopt,everything,disable,jpg,enable,wholespace,search) ;;
  esac
  rm -rf "$out"
  mkdir -p "$out"
  start=$(date +%s.%N)
  (cd "$out" && "${command[@]}" </dev/null >/dev/null 2>&1) || (( $? == 3 )) \
    || die "$tool failed on $image"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f\n", e - s }'
}

# Weighs what both tools made of image $1 (salvorin's run in $2, photorec's in $3) against its
# manifest. Prints "photos salvorin wrong_whole photorec" and adds the failed photos to $CASES.
judge() {
  python3 - "$1.manifest" "$2/report.xml" "$3" "$CASES" <<'PY'
import hashlib, os, sys
import xml.etree.ElementTree as ET

manifest, report, recup, cases = sys.argv[1:]


def first_byte(runs):
    return runs.split("+")[0]


photos = [line.rstrip("\n").split("\t") for line in open(manifest) if not line.startswith("#")]
originals = {p[6] for p in photos if p[7] == "whole"}

files = []
for node in ET.parse(report).getroot().iter("fileobject"):
    pieces = node.findall("byte_runs/byte_run")
    files.append({"name": node.findtext("filename"), "sha": node.findtext("hashdigest"),
                  "class": node.findtext("photo_class") or "unchecked", "pieces": len(pieces),
                  "start": pieces[0].get("img_offset"),
                  "runs": ",".join(f"{p.get('img_offset')}+{p.get('len')}" for p in pieces)})
salvorin = {f["sha"] for f in files}
by_start = {f["start"]: f for f in files}

photorec = set()
for folder, _, names in os.walk(recup):
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            photorec.add(hashlib.sha256(f.read()).hexdigest())

failed = []
for case, gap, layout, fraction, pieces, order, sha, expected, gap_bytes, runs, _ in photos:
    if expected == "whole" and sha in salvorin:
        continue
    rescued = by_start.get(first_byte(runs))
    if rescued is None:
        what, name = "no file starts there", "-"
    elif expected == "gone" and rescued["class"] != "whole":
        continue
    else:
        name = rescued["name"]
        if rescued["pieces"] == 1:
            what = f"not rebuilt, called {rescued['class']}"
        else:
            what = f"rebuilt wrong from {rescued['pieces']} pieces, called {rescued['class']}"
    seen = "photorec: byte for byte" if sha in photorec else "photorec: no"
    failed.append([case, gap, layout, fraction, pieces, order, gap_bytes, expected, what, name,
                   runs, seen])
# A file called whole that is no original and is no case's first piece either.
cases_at = {first_byte(p[9]) for p in photos}
for f in files:
    if f["class"] == "whole" and f["sha"] not in originals and f["start"] not in cases_at:
        failed.append(["-", photos[0][1], photos[0][2], "-", "-", "-", "-", "-",
                       "called whole, is no original", f["name"], f["runs"], "-"])
with open(cases, "a") as out:
    out.writelines("\t".join(line) + "\n" for line in failed)

wrong_whole = sum(1 for f in files if f["class"] == "whole" and f["sha"] not in originals)
print(len(originals), len(originals & salvorin), wrong_whole, len(originals & photorec))
PY
}

main() {
  parse_args "$@"
  require_tools
  mkdir -p "$WORK"
  make_images
  echo "salvorin-cli rescue --whole-files --check against photorec (JPEG only, whole space)"
  echo "photorec: $(photorec -v 2>/dev/null | grep -m1 -i photorec || echo '?')"
  echo "photos given back byte for byte of those whole on the image; 'wrong whole': files the"
  echo "check calls whole that are no original (photos with a piece left out included)"
  echo
  printf '%-8s %-10s %10s %12s %10s %11s %11s\n' gap layout salvorin 'wrong whole' photorec \
    'salvorin s' 'photorec s'
  local -a header=(case gap layout fraction pieces order gap_bytes expected salvorin file runs
                   photorec)
  (IFS=$'\t'; echo "# ${header[*]}") >"$CASES"
  mkdir -p "$REPORTS"
  local name image label gap layout sal_time pr_time result photos sal wrong pr
  local total=0 total_sal=0 total_wrong=0 total_pr=0 total_sal_time=0 total_pr_time=0
  while read -r name; do
    label=${name%.img}
    # $ONLY unquoted: it is a pattern.
    [[ $label == $ONLY ]] || continue
    image=$IMAGES/$name
    # No gap's name has a dash; a layout's may (fat32-32k).
    gap=${label%%-*}
    layout=${label#*-}
    # Time the rescue, not the first read from disk.
    cat "$image" >/dev/null
    sal_time=$(timed_run salvorin "$image" "$WORK/out/salvorin-gaps")
    pr_time=$(timed_run photorec "$image" "$WORK/out/photorec-gaps")
    result=$(judge "$image" "$WORK/out/salvorin-gaps" "$WORK/out/photorec-gaps/recup")
    read -r photos sal wrong pr <<<"$result"
    cp "$WORK/out/salvorin-gaps/report.xml" "$REPORTS/$label.xml"
    rm -rf "$WORK/out/salvorin-gaps" "$WORK/out/photorec-gaps"
    printf '%-8s %-10s %5d of %-2d %12d %5d of %-2d %11.2f %11.2f\n' "$gap" "$layout" "$sal" \
      "$photos" "$wrong" "$pr" "$photos" "$sal_time" "$pr_time"
    (( total += photos, total_sal += sal, total_wrong += wrong, total_pr += pr )) || true
    total_sal_time=$(awk -v a="$total_sal_time" -v b="$sal_time" 'BEGIN { print a + b }')
    total_pr_time=$(awk -v a="$total_pr_time" -v b="$pr_time" 'BEGIN { print a + b }')
  done <"$IMAGES/images"
  printf '%-19s %4d of %-3d %11d %4d of %-3d %11.2f %11.2f\n' all "$total_sal" "$total" \
    "$total_wrong" "$total_pr" "$total" "$total_sal_time" "$total_pr_time"
  echo
  echo "failed photos: $(awk '!/^#/' "$CASES" | wc -l) in $CASES; reports in $REPORTS/"
  if (( SHOW_CASES )); then
    echo
    column -t -s $'\t' "$CASES"
  fi
}

main "$@"
