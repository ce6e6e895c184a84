#!/usr/bin/env bash
# Cross-builds the Windows program and the tests of its Qt-free parts with mingw-w64, then runs
# the tests under Wine in a fresh prefix inside the build folder. Ends with one line:
#   windows: N passed, M failed, K skipped
set -euo pipefail
cd "$(dirname "$0")/.."

readonly BUILD=build-mingw
# Debian's wine64 keeps its loader and server out of PATH.
readonly WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver

# --no-warn-unused-cli: a folder configured before keeps its toolchain and ignores the option.
scripts/build.sh "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli
windows_cli=$BUILD/src/cli/salvorin-cli.exe
kind=$(file -b "$windows_cli" 2>&1) || true
if [[ $kind != "PE32+ executable"* ]]; then
  echo "test-windows: $windows_cli is not a Windows x86-64 program: $kind" >&2
  exit 1
fi
echo "test-windows: cross-build made $windows_cli ($kind)"

# Headless and quiet: no Mono or Gecko installers, no debug channels.
export WINEPREFIX=$PWD/$BUILD/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
"$WINE" wineboot --init >/dev/null 2>&1
# The card of the card-image test: a Windows program cannot start the fixture script, so it is
# made here, with the test's arguments, and named by its Windows path (Wine's Z: is /).
card=$PWD/$BUILD/card/card.img
rm -rf "${card%/*}"
mkdir -p "${card%/*}"
tests/fixtures/make_card_image.sh "$card" 40 --photos 12 --clips 2 --photo-kib 20-200 \
  --clip-kib 100-300 >/dev/null
export SALVORIN_CARD_IMAGE="Z:${card//\//\\}"

# A test that hangs must not hold the run for ctest's default 25 minutes.
log=$BUILD/ctest-wine.log
status=0
ctest --test-dir "$BUILD" --output-on-failure --parallel "$(nproc)" --timeout 120 >"$log" 2>&1 ||
  status=$?

# The command line's end-to-end test, against the Windows program: the same expected files and
# messages as for the Linux build.
wine_cli=$PWD/$BUILD/salvorin-cli-wine
printf '#!/bin/sh\nexec %s %s "$@"\n' "$WINE" "$PWD/$windows_cli" >"$wine_cli"
chmod +x "$wine_cli"
cli_status=0
echo "== tests/cli/test_cli.sh under Wine" >>"$log"
tests/cli/test_cli.sh "$wine_cli" >>"$log" 2>&1 || cli_status=$?
"$WINESERVER" --kill 2>/dev/null || true

# ctest's line for each test ends in its result: "Passed", "***Skipped" or a failure; the lines
# of the skipped and the failed tests are shown.
results=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" || true)
passed=$(grep -cE ' Passed +[0-9.]+ sec$' <<<"$results" || true)
skipped=$(grep -cE '\*\*\*Skipped +[0-9.]+ sec$' <<<"$results" || true)
total=$(grep -c . <<<"$results" || true)
failed=$((total - passed - skipped))
if (( cli_status == 0 )); then
  passed=$((passed + 1))
else
  echo "tests/cli/test_cli.sh against $windows_cli under Wine failed"
  failed=$((failed + 1))
fi
grep -vE ' Passed +[0-9.]+ sec$' <<<"$results" || true
if (( status != 0 && total == 0 )); then
  tail -n 40 "$log" >&2
  failed=1
fi
(( failed == 0 )) || echo "test-windows: the failures' output is in $log"
echo "windows: $passed passed, $failed failed, $skipped skipped"
(( failed == 0 ))
