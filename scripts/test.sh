#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test: once optimised, with the Debian package
# built, installed, tried and removed; once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then fuzzes the parsers of outside bytes for a short while; last, cross-builds the Windows
# program and its ZIP.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
package=$(scripts/package.sh build | tail -n 1)
tests/package/test_package.sh "$package"

scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSALVORIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"

# A short fuzzing of the parsers of outside bytes; longer runs: scripts/fuzz.sh SECONDS.
scripts/fuzz.sh 15

# --no-warn-unused-cli: a folder configured before keeps its toolchain and ignores the option.
scripts/build.sh build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli
windows_cli=build-mingw/src/cli/salvorin-cli.exe
kind=$(file -b "$windows_cli" 2>&1) || true
if [[ $kind != "PE32+ executable"* ]]; then
  echo "test: $windows_cli is not a Windows x86-64 program: $kind" >&2
  exit 1
fi
echo "test: Windows cross-build made $windows_cli ($kind)"
rm -f build-mingw/salvorin-*.zip
(cd build-mingw && cpack -G ZIP >/dev/null)
tests/package/test_windows_zip.py build-mingw/salvorin-*-win64.zip
