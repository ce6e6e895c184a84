#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in the sanitizers' tree (the preset "sanitize", which the suite's run under the sanitizers
# builds too), and runs each for SECONDS (default 30) from its kept inputs, as many at a time as
# there are processors. An input that makes a target fail is kept beside its inputs, so that the
# ordinary suite replays it from then on; the exit status is then 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
folder=build-sanitize
cmake --preset sanitize >/dev/null
read -r -a targets <"$folder/tests/fuzz/targets.txt"
cmake --build --preset sanitize --parallel "$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}") \
  >/dev/null

results=$(mktemp -d)
# Each target runs as a job in a process group of its own, so that a run that stops early, on a
# failure or a signal, ends every fuzzer still going and waits for it.
stop_fuzzers() {
  local job
  for job in $(jobs -p); do kill -- "-$job" 2>/dev/null || true; done
  wait
}
trap 'stop_fuzzers; rm -rf "$results"' EXIT
trap 'echo "fuzz: stopped at line $LINENO, where this failed: $BASH_COMMAND" >&2' ERR

# Writes the target's line of the report to $results/<target>, with FAILED in it on a failure.
fuzz_target() {
  local target=$1 kept=tests/fuzz/corpus/$1 log=$folder/fuzz_$1.log work
  work=$(mktemp -d)
  cp "$kept"/* "$work"/
  if "$folder/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$work/failure-" "$work" >"$log" 2>&1; then
    echo "fuzz: $target: $(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs, no failure" \
      >"$results/$target"
  else
    for input in "$work"/failure-*; do
      [ -e "$input" ] && cp "$input" "$kept/regression-$(sha1sum "$input" | cut -c1-12)"
    done
    echo "fuzz: $target: FAILED; see $log; the input is kept in $kept" >"$results/$target"
  fi
  rm -rf "$work"
}

for target in "${targets[@]}"; do
  while (( $(jobs -rp | wc -l) >= $(nproc) )); do wait -n; done
  set -m
  fuzz_target "$target" &
  set +m
done
wait

failed=0
for target in "${targets[@]}"; do
  if grep -q FAILED "$results/$target"; then
    cat "$results/$target" >&2
    failed=1
  else
    cat "$results/$target"
  fi
done
exit $failed
