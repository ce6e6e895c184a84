#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer; last, cross-builds the Windows program and
# runs its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure --parallel "$(nproc)"

scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSALVORIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"

# Last, the Windows program and its tests, cross-built and run under Wine.
scripts/test-windows.sh
