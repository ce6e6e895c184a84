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
mkdir -p "$WINEPREFIX"
# One server for the whole run: without it every test program would start the server and the
# prefix's services again.
"$WINESERVER" --persistent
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

# The shell tests of the command line against the Windows program, each as passed, failed or
# skipped (exit status 77); the Linux build's program, built before in build/, is the reference.
wine_cli=$PWD/$BUILD/salvorin-cli-wine
printf '#!/bin/sh\nexec %s %s "$@"\n' "$WINE" "$PWD/$windows_cli" >"$wine_cli"
chmod +x "$wine_cli"
linux_cli=build/src/cli/salvorin-cli
script_results=()
run_script() {
  local name=$1 code=0
  shift
  echo "== $name" >>"$log"
  "$@" >>"$log" 2>&1 || code=$?
  case $code in
    0) script_results+=("passed $name") ;;
    77) script_results+=("skipped $name") ;;
    *) script_results+=("failed $name") ;;
  esac
}
# Both programs are built from this checkout, so they carry one version: the Linux build's.
version=$("$linux_cli" --version | cut -d' ' -f2)
run_script "tests/cli/test_cli.sh under Wine" tests/cli/test_cli.sh "$wine_cli" "$version"
run_script "tests/cli/test_cli_names.sh under Wine" tests/cli/test_cli_names.sh "$wine_cli" windows
if [[ -x $linux_cli ]]; then
  run_script "tests/cli/test_cli_wine_volume.sh" \
    tests/cli/test_cli_wine_volume.sh "$linux_cli" "$wine_cli" tests/fixtures
else
  script_results+=("skipped tests/cli/test_cli_wine_volume.sh: no Linux build at $linux_cli")
fi
"$WINESERVER" --kill 2>/dev/null || true

# ctest's line for each test ends in its result: "Passed", "***Skipped" or a failure; the lines
# of the skipped and the failed tests are shown.
results=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" || true)
passed=$(grep -cE ' Passed +[0-9.]+ sec$' <<<"$results" || true)
skipped=$(grep -cE '\*\*\*Skipped +[0-9.]+ sec$' <<<"$results" || true)
total=$(grep -c . <<<"$results" || true)
failed=$((total - passed - skipped))
grep -vE ' Passed +[0-9.]+ sec$' <<<"$results" || true
if (( status != 0 && total == 0 )); then
  tail -n 40 "$log" >&2
  failed=1
fi
for result in "${script_results[@]}"; do
  case $result in
    passed*) passed=$((passed + 1)) ;;
    skipped*) skipped=$((skipped + 1)); echo "$result" ;;
    *) failed=$((failed + 1)); echo "$result" ;;
  esac
done
(( failed == 0 )) || echo "test-windows: the failures' output is in $log"
echo "windows: $passed passed, $failed failed, $skipped skipped"
(( failed == 0 ))
