#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test: once optimised, with the Debian package
# built, installed, tried and removed; once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then fuzzes the parsers of outside bytes for a short while; last, cross-builds the Windows
# program, runs its tests under Wine and makes its ZIP. Ends with the time each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
# Runs a stage, a shell function named after it, and keeps how long it took.
stage() {
  local start=$SECONDS
  "$@"
  timings+=("$(printf '%-10s %4d s' "$1" $((SECONDS - start)))")
}

setup() { scripts/setup.sh; }

release() {
  scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
  ctest --test-dir build --output-on-failure --parallel "$(nproc)"
}

package() {
  local deb
  deb=$(scripts/package.sh build | tail -n 1)
  tests/package/test_package.sh "$deb"
}

# The tree of the preset "sanitize" (clang) also holds the fuzz targets, which the next stage runs.
sanitizers() {
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize --parallel "$(nproc)"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"
}

# A short fuzzing of every reader of outside bytes, two targets at a time on two processors,
# about a minute and a half; longer runs: scripts/fuzz.sh SECONDS.
fuzzing() { scripts/fuzz.sh 12; }

# Last, the Windows program and its tests, cross-built and run under Wine, and its ZIP.
windows() {
  scripts/test-windows.sh
  rm -f build-mingw/salvorin-*.zip
  (cd build-mingw && cpack -G ZIP >/dev/null)
  tests/package/test_windows_zip.py build-mingw/salvorin-*-win64.zip
}

start=$SECONDS
for name in setup release package sanitizers fuzzing windows; do stage "$name"; done
printf 'test: %s\n' "${timings[@]}" "$(printf '%-10s %4d s' all $((SECONDS - start)))"
