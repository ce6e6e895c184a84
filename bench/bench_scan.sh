#!/usr/bin/env bash
# Scan benchmark: salvorin-cli against foremost and photorec on a card image,
# and against dd on an image with no signature in it.
set -euo pipefail
shopt -s inherit_errexit

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"

RUNS=5
SIZE_MIB=1024
# The signature-free image is larger: its scan is short, and the ratio to dd needs time to show.
BLANK_MIB=2048
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"

usage() {
  cat >&2 <<'EOF'
usage: bench/bench_scan.sh [--runs N] [--size-mib M] [--cli PATH]
  --runs N       timed runs per command, the best is reported (default 5)
  --size-mib M   image size (default 1024; photos and clips scale with it)
  --cli PATH     salvorin-cli binary (default $SALVORIN_CLI, else
                 build/src/cli/salvorin-cli)
Images are made once and kept in bench/work/.
EOF
  exit 2
}

die() { echo "bench_scan: $*" >&2; exit 1; }

parse_args() {
  while (( $# )); do
    (( $# >= 2 )) || usage
    case $1 in
      --runs) RUNS=$2 ;;
      --size-mib) SIZE_MIB=$2 ;;
      --cli) CLI=$2 ;;
      *) usage ;;
    esac
    shift 2
  done
  [[ $RUNS =~ ^[1-9][0-9]*$ ]] || die "--runs must be a positive number, got '$RUNS'"
  [[ $SIZE_MIB =~ ^[0-9]+$ ]] && (( SIZE_MIB >= 64 )) \
    || die "--size-mib must be a number of at least 64, got '$SIZE_MIB'"
}

require_tools() {
  local tool
  for tool in foremost photorec dd python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
  done
}

# The card holds 200 photos of 0.1-5 MB and 10 clips per GiB, half deleted.
make_card() {
  local card=$1
  [[ -f $card && -f $card.manifest ]] && return
  local photos=$(( 200 * SIZE_MIB / 1024 )) clips=$(( 10 * SIZE_MIB / 1024 ))
  (( clips >= 2 )) || clips=2
  echo "making $card ($photos photos, $clips clips); done once" >&2
  "$ROOT/tests/fixtures/make_card_image.sh" "$card" "$SIZE_MIB" \
    --photos "$photos" --photo-kib 100-4900 --clips "$clips" --clip-kib 1000-8000 --seed 7
}

make_blank() {
  local blank=$1
  [[ -f $blank ]] && return
  echo "making $blank; done once" >&2
  python3 "$ROOT/tests/fixtures/cardgen.py" noise --out "$blank.tmp" --size-mib "$BLANK_MIB"
  mv "$blank.tmp" "$blank"
}

# Sets CMD to the command line of tool $1 reading image $2 into dir $3.
command_for() {
  local tool=$1 image=$2 out=$3
  case $tool in
    salvorin) CMD=("$CLI" rescue --image "$image" --out "$out") ;;
    salvorin-whole) CMD=("$CLI" rescue --image "$image" --out "$out" --whole-files) ;;
    salvorin-check) CMD=("$CLI" rescue --image "$image" --out "$out" --whole-files --check) ;;
    foremost-q) CMD=(foremost -q -t jpg,avi -i "$image" -o "$out") ;;
    foremost) CMD=(foremost -t jpg,avi -i "$image" -o "$out") ;;
    photorec)
      CMD=(photorec /log /d "$out/recup" /cmd "$image"
           partition_none,fileopt,everything,disable,jpg,enable,riff,enable,wholespace,search) ;;
    dd) CMD=(dd "if=$image" of=/dev/null bs=4M status=none) ;;
    *) die "no command for tool '$tool'" ;;
  esac
}

# How many originals of the card's manifest are among the files under $1, byte for byte.
originals_found() {
  local manifest=$1 out=$2
  [[ -f $manifest ]] || { echo 0; return; }
  find "$out" -type f -print0 | xargs -0 -r sha256sum | awk '{ print $1 }' | sort -u >"$out.sums"
  grep -v '^#' "$manifest" | cut -f6 | sort -u | comm -12 - "$out.sums" | wc -l
  rm -f "$out.sums"
}

# Runs one command in an empty output dir; prints "seconds peak_kib files originals".
run_once() {
  local tool=$1 image=$2 out=$3 log=$4 start end
  command_for "$tool" "$image" "$out"
  rm -rf "$out"
  mkdir -p "$out"
  start=$EPOCHREALTIME
  # photorec writes its log into the working directory, so run in $out.
  (cd "$out" && /usr/bin/time -f %M -o "$log.mem" "${CMD[@]}" </dev/null >"$log" 2>&1) \
    || die "$tool failed on $image; see $log"
  end=$EPOCHREALTIME
  local files found
  files=$(find "$out" -type f ! -name audit.txt ! -name photorec.log ! -name report.xml | wc -l)
  found=$(originals_found "$image.manifest" "$out")
  awk -v s="$start" -v e="$end" -v m="$(tail -n1 "$log.mem")" -v f="$files" -v o="$found" \
    'BEGIN { printf "%.3f %d %d %d\n", e - s, m, f, o }'
}

# Runs a tool RUNS times; prints "best_seconds peak_kib files originals".
bench() {
  local tool=$1 image=$2 i
  local out="$WORK/out/$tool" log="$WORK/logs/$tool-$(basename "$image").log"
  mkdir -p "$WORK/logs"
  for (( i = 0; i < RUNS; i++ )); do
    run_once "$tool" "$image" "$out" "$log"
  done | sort -n | awk '
    { t[NR] = $1; if ($2 > peak) peak = $2; files = $3; found = $4 }
    END {
      print t[1], peak, files, found
    }'
  rm -rf "$out"
}

report_row() {
  local label=$1 image=$2 result=$3 seconds peak files found bytes
  read -r seconds peak files found <<<"$result"
  bytes=$(stat -c %s "$image")
  awk -v l="$label" -v s="$seconds" -v p="$peak" -v f="$files" -v o="$found" -v b="$bytes" 'BEGIN {
    printf "%-38s %9.3f s %9.1f MB/s %9.1f MiB %7d files %5d originals whole\n", l, s,
      b / 1e6 / s, p / 1024, f, o }'
}

ratio() {
  awk -v a="$2" -v b="$3" -v l="$1" 'BEGIN { printf "%-50s %.2f\n", l, a / b }'
}

main() {
  parse_args "$@"
  require_tools
  mkdir -p "$WORK"
  local card="$WORK/card-${SIZE_MIB}m.img" blank="$WORK/blank-${BLANK_MIB}m.img"
  make_card "$card"
  make_blank "$blank"
  # Time scanning, not the first read from disk.
  cat "$card" "$blank" >/dev/null

  local have_cli=1
  if [[ ! -x $CLI ]]; then
    have_cli=0
    echo "salvorin-cli not found at $CLI: build it first (or pass --cli PATH);" \
      "its rows and ratios are skipped" >&2
  fi

  local expected
  expected=$(grep -vc '^#' "$card.manifest")
  echo "card $card: $expected originals; best of $RUNS runs; peak = max RSS"
  local -A result
  local tool
  for tool in foremost-q foremost photorec; do
    result[$tool]=$(bench "$tool" "$card")
    report_row "$tool (card)" "$card" "${result[$tool]}"
  done
  if (( have_cli )); then
    result[salvorin]=$(bench salvorin "$card")
    report_row "salvorin-cli rescue (card)" "$card" "${result[salvorin]}"
    result[salvorin-whole]=$(bench salvorin-whole "$card")
    report_row "salvorin-cli rescue --whole-files" "$card" "${result[salvorin-whole]}"
    result[salvorin-check]=$(bench salvorin-check "$card")
    report_row "  ... --whole-files --check" "$card" "${result[salvorin-check]}"
  fi
  result[dd]=$(bench dd "$blank")
  report_row "dd bs=4M (signature-free)" "$blank" "${result[dd]}"
  if (( have_cli )); then
    result[salvorin-blank]=$(bench salvorin "$blank")
    report_row "salvorin-cli rescue (signature-free)" "$blank" "${result[salvorin-blank]}"
    ratio "foremost -q time / salvorin time (card)" \
      "${result[foremost-q]%% *}" "${result[salvorin]%% *}"
    ratio "salvorin time / dd time (signature-free)" \
      "${result[salvorin-blank]%% *}" "${result[dd]%% *}"
    ratio "whole-files time / default time (card)" \
      "${result[salvorin-whole]%% *}" "${result[salvorin]%% *}"
    ratio "whole-files with check / whole-files time (card)" \
      "${result[salvorin-check]%% *}" "${result[salvorin-whole]%% *}"
  fi
}

main "$@"
