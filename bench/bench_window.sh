#!/usr/bin/env bash
# The rescue of a card image through the real window on a virtual X server, from the click on
# Start to the finish message, with the window of rescued files closed and open, taken in turns.
# Prints the best wall time of each and the processor time of the window's thread (which also
# runs the scan) in that run.
#   bench/bench_window.sh [--runs N] [--card IMAGE] [--program PATH]
# The default card is the one bench/bench_scan.sh makes.
set -euo pipefail
readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs=5
card=$ROOT/bench/work/card-1024m.img
program=$ROOT/build/src/app/salvorin
while (($#)); do
  case $1 in
    --runs) runs=$2 ;;
    --card) card=$2 ;;
    --program) program=$2 ;;
    *) echo "usage: bench/bench_window.sh [--runs N] [--card IMAGE] [--program PATH]" >&2; exit 2 ;;
  esac
  shift 2
done
[ -f "$card" ] || { echo "bench_window: no card $card; bench/bench_scan.sh makes it" >&2; exit 1; }
[ -x "$program" ] || { echo "bench_window: no window program $program (build first)" >&2; exit 1; }
for tool in Xvfb xdotool bc; do
  command -v $tool >/dev/null || { echo "bench_window: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
. "$ROOT/tests/fixtures/xvfb.sh"
trap 'stop_xvfb; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

cat >"$work/one_run.sh" <<'RUN'
# One rescue: prints "SECONDS CPU_SECONDS FILES".
set -u
program=$1 card=$2 work=$3 open=$4
rm -rf "$work/out" "$work/home"
mkdir -p "$work/home/Desktop" "$work/out"
HOME=$work/home QT_QPA_PLATFORMTHEME= "$program" >/dev/null 2>&1 &
pid=$!
# The window ends with this run, also when a step fails.
trap 'kill $pid 2>/dev/null; wait 2>/dev/null' EXIT
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^Salvorin \(Jpeg , AVI\)$' | head -n 1)
[ -n "$win" ] || { echo "bench_window: the window did not appear" >&2; exit 1; }
sleep 0.5
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; sleep 0.5; }
answer() { sleep 1; xdotool type --delay 5 "$1"; xdotool key Return; sleep 0.5; }
click 30 161; click 572 191; answer "$card"; click 567 257; answer "$work/out"
if [ "$open" = 1 ]; then click 510 39; sleep 0.5; fi
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/task/$pid/stat"; }
before=$(ticks)
start=$(date +%s.%N)
xdotool mousemove --window "$win" 84 361 click 1
deadline=$((SECONDS + 600))
until xdotool search --onlyvisible --name '^Information$' >/dev/null 2>&1; do
  (( SECONDS < deadline )) || { echo "bench_window: no finish message within 10 minutes" >&2; exit 1; }
  sleep 0.02
done
end=$(date +%s.%N)
cpu=$(echo "($(ticks) - $before) / $(getconf CLK_TCK)" | bc -l)
printf '%.2f %.2f %d\n' "$(echo "$end - $start" | bc)" "$cpu" "$(ls "$work/out" | wc -l)"
RUN

cat "$card" >/dev/null  # the first run should not pay for reading the card into the cache alone
start_xvfb "$work"
for run in $(seq "$runs"); do
  for open in 0 1; do
    bash "$work/one_run.sh" "$program" "$card" "$work" "$open" | sed "s/^/$open /" >>"$work/results"
  done
done
stop_xvfb
for open in 0 1; do
  label=$([ $open = 1 ] && echo open || echo closed)
  sort -k2 -n "$work/results" | awk -v o=$open -v l="$label" \
    '$1 == o { printf "window %-6s best %6.2f s (scan thread %.2f s of processor), %d files\n", l, $2, $3, $4; exit }'
done
echo "all runs (open, seconds, processor seconds, files):"
cat "$work/results"
