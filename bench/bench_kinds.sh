#!/usr/bin/env bash
# Benchmark of the scan with every kind of file on: a whole-files rescue of the card of
# tests/fixtures/make_modern_card.sh against photorec with every file kind on (time and the
# originals each gives back byte for byte), the same rescue with the check of every file against
# the rescue alone, and the scan of a signature-free image against dd.
set -euo pipefail
shopt -s inherit_errexit

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"

CARD_RUNS=3
BLANK_RUNS=5
# The same signature-free image as bench_scan.sh, so one copy serves both.
BLANK_MIB=2048
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"

usage() {
  cat >&2 <<'EOF'
usage: bench/bench_kinds.sh [--card-runs N] [--blank-runs N] [--cli PATH]
  --card-runs N    timed runs per command on the card, the best is reported (default 3)
  --blank-runs N   timed runs per command on the signature-free image (default 5)
  --cli PATH       salvorin-cli binary (default $SALVORIN_CLI, else
                   build/src/cli/salvorin-cli)
Images are made once and kept in bench/work/.
EOF
  exit 2
}

die() { echo "bench_kinds: $*" >&2; exit 1; }

parse_args() {
  while (( $# )); do
    (( $# >= 2 )) || usage
    case $1 in
      --card-runs) CARD_RUNS=$2 ;;
      --blank-runs) BLANK_RUNS=$2 ;;
      --cli) CLI=$2 ;;
      *) usage ;;
    esac
    shift 2
  done
  [[ $CARD_RUNS =~ ^[1-9][0-9]*$ ]] || die "--card-runs must be a positive number, got '$CARD_RUNS'"
  [[ $BLANK_RUNS =~ ^[1-9][0-9]*$ ]] || die "--blank-runs must be a positive number, got '$BLANK_RUNS'"
  [[ -x $CLI ]] || die "salvorin-cli not found at $CLI: build it first (or pass --cli PATH)"
}

require_tools() {
  local tool
  for tool in photorec dd python3 sha256sum /usr/bin/time; do
    command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
  done
}

make_card() {
  local card=$1 made=$2
  [[ -f $card && -d $made/expected ]] && return
  echo "making $card; done once" >&2
  rm -rf "$made"
  "$ROOT/tests/fixtures/make_modern_card.sh" "$card.tmp" "$made"
  mv "$card.tmp" "$card"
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
    salvorin) CMD=("$CLI" rescue --image "$image" --out "$out/rescued" --whole-files --kinds all) ;;
    salvorin-check)
      CMD=("$CLI" rescue --image "$image" --out "$out/rescued" --whole-files --kinds all --check) ;;
    photorec)
      CMD=(photorec /log /d "$out/recup" /cmd "$image"
           partition_none,fileopt,everything,enable,wholespace,search) ;;
    dd) CMD=(dd "if=$image" of=/dev/null bs=4M status=none) ;;
    *) die "no command for tool '$tool'" ;;
  esac
}

# How many of the files in $1 equal, byte for byte, some file under $2.
originals_found() {
  local expected=$1 out=$2
  [[ -d $expected ]] || { echo 0; return; }
  find "$out" -type f -print0 | xargs -0 -r sha256sum | awk '{ print $1 }' | sort -u >"$out.sums"
  sha256sum "$expected"/* | awk '{ print $1 }' | sort -u | comm -12 - "$out.sums" | wc -l
  rm -f "$out.sums"
}

# Runs one command in an empty output dir; prints "seconds peak_kib files originals".
run_once() {
  local tool=$1 image=$2 expected=$3 out=$4 log=$5 start end
  command_for "$tool" "$image" "$out"
  rm -rf "$out"
  mkdir -p "$out"
  start=$EPOCHREALTIME
  # photorec writes its log into the working directory, so run in $out.
  (cd "$out" && /usr/bin/time -f %M -o "$log.mem" "${CMD[@]}" </dev/null >"$log" 2>&1) \
    || die "$tool failed on $image; see $log"
  end=$EPOCHREALTIME
  local files found
  files=$(find "$out" -type f ! -name photorec.log ! -name report.xml | wc -l)
  found=$(originals_found "$expected" "$out")
  awk -v s="$start" -v e="$end" -v m="$(tail -n1 "$log.mem")" -v f="$files" -v o="$found" \
    'BEGIN { printf "%.3f %d %d %d\n", e - s, m, f, o }'
}

# Runs tool $1 on image $2 $4 times; prints "best_seconds peak_kib files originals", counting
# the originals of folder $3.
bench() {
  local tool=$1 image=$2 expected=$3 runs=$4 i
  local out="$WORK/out/$tool" log="$WORK/logs/$tool-$(basename "$image").log"
  mkdir -p "$WORK/logs"
  for (( i = 0; i < runs; i++ )); do
    run_once "$tool" "$image" "$expected" "$out" "$log"
  done | sort -n | awk '
    { t[NR] = $1; if ($2 > peak) peak = $2; files = $3; found = $4 }
    END { print t[1], peak, files, found }'
  rm -rf "$out"
}

report_row() {
  local label=$1 image=$2 result=$3 seconds peak files found bytes
  read -r seconds peak files found <<<"$result"
  bytes=$(stat -c %s "$image")
  awk -v l="$label" -v s="$seconds" -v p="$peak" -v f="$files" -v o="$found" -v b="$bytes" 'BEGIN {
    printf "%-42s %8.3f s %8.1f MB/s %8.1f MiB %6d files %4d originals whole\n", l, s,
      b / 1e6 / s, p / 1024, f, o }'
}

ratio() {
  awk -v a="$2" -v b="$3" -v l="$1" -v t="${4:-}" 'BEGIN { printf "%-50s %5.2f  %s\n", l, a / b, t }'
}

main() {
  parse_args "$@"
  require_tools
  mkdir -p "$WORK"
  local card="$WORK/modern-card.img" made="$WORK/modern-card" blank="$WORK/blank-${BLANK_MIB}m.img"
  make_card "$card" "$made"
  make_blank "$blank"
  # Time scanning, not the first read from disk.
  cat "$card" "$blank" >/dev/null

  local expected="$made/expected" originals
  originals=$(find "$expected" -type f | wc -l)
  echo "card $card: $originals originals; best of $CARD_RUNS runs on the card, of $BLANK_RUNS" \
    "on the signature-free image; peak = max RSS"
  local -A result
  result[salvorin]=$(bench salvorin "$card" "$expected" "$CARD_RUNS")
  report_row "salvorin-cli --whole-files --kinds all" "$card" "${result[salvorin]}"
  result[salvorin-check]=$(bench salvorin-check "$card" "$expected" "$CARD_RUNS")
  report_row "  ... --check" "$card" "${result[salvorin-check]}"
  result[photorec]=$(bench photorec "$card" "$expected" "$CARD_RUNS")
  report_row "photorec, every file kind" "$card" "${result[photorec]}"
  result[dd]=$(bench dd "$blank" "" "$BLANK_RUNS")
  report_row "dd bs=4M (signature-free)" "$blank" "${result[dd]}"
  result[blank]=$(bench salvorin "$blank" "" "$BLANK_RUNS")
  report_row "salvorin-cli --kinds all (signature-free)" "$blank" "${result[blank]}"
  ratio "photorec time / salvorin time (card)" "${result[photorec]%% *}" "${result[salvorin]%% *}"
  ratio "with the check / rescue alone (card)" "${result[salvorin-check]%% *}" \
    "${result[salvorin]%% *}"
  ratio "salvorin time / dd time (signature-free)" "${result[blank]%% *}" "${result[dd]%% *}" \
    "(target <= 1.10)"
}

main "$@"
