#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each for SECONDS (default 30) from its kept inputs. An input that makes a target fail is
# kept beside its inputs, so that the ordinary suite replays it from then on; the exit status is
# then 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
folder=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALVORIN_FUZZ=ON \
  >/dev/null
targets=$(sed -n 's/^set(fuzz_targets \(.*\))$/\1/p' tests/fuzz/CMakeLists.txt)
cmake --build "$folder" --parallel "$(nproc)" --target $(printf 'fuzz_%s ' $targets) >/dev/null

failed=0
for target in $targets; do
  kept=tests/fuzz/corpus/$target
  work=$(mktemp -d)
  cp "$kept"/* "$work"/
  if "$folder/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$work/failure-" "$work" >"$folder/fuzz_$target.log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$folder/fuzz_$target.log")
    echo "fuzz: $target: $runs runs, no failure"
  else
    for input in "$work"/failure-*; do
      [ -e "$input" ] && cp "$input" "$kept/regression-$(sha1sum "$input" | cut -c1-12)"
    done
    echo "fuzz: $target: FAILED; see $folder/fuzz_$target.log; the input is kept in $kept" >&2
    failed=1
  fi
  rm -rf "$work"
done
exit $failed
