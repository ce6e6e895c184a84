#!/usr/bin/env bash
# Cross-builds the Windows program and the tests of its Qt-free parts with mingw-w64, then runs
# the tests under Wine in a fresh prefix inside the build folder. Ends with one line:
#   windows: N passed, M failed, K skipped
# or, when the tests cannot be run, with one that says why ("test-windows: ...").
# The Linux build's salvorin-cli in build/ is the reference of the command line's tests; it is
# brought up to date first, and so are the files its tests make with the build machine's tools. Whatever happens, the prefix's wineserver and every program of the
# prefix are ended before the script exits.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly BUILD=build-mingw LINUX_BUILD=build
# Debian's wine64 keeps its loader and server out of PATH.
readonly WINE=/usr/lib/wine/wine64 WINESERVER=/usr/lib/wine/wineserver
# Headless and quiet: no Mono or Gecko installers, no debug channels, and no menu entries made in
# this machine's home folder for the shortcuts the tests write (winemenubuilder).
export WINEPREFIX=$PWD/$BUILD/wineprefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

die() { echo "test-windows: $*" >&2; exit 1; }

# A wineserver or a service of the prefix left running would hold the caller's output open, and
# a reader of that output would wait for ever. The kill ends every program of the prefix, the
# desktop's keeper below among them, which is then reaped.
stop_wine() {
  "$WINESERVER" --kill 2>/dev/null || true
  timeout 60 "$WINESERVER" --wait || echo "test-windows: the wineserver of $WINEPREFIX did not end" >&2
  [ -z "${keeper_pid:-}" ] || kill "$keeper_pid" 2>/dev/null || true
  wait
}
trap stop_wine EXIT
trap 'echo "test-windows: stopped at line $LINENO, where this failed: $BASH_COMMAND" >&2' ERR

for program in "$WINE" "$WINESERVER"; do
  [ -x "$program" ] || die "$program is missing (scripts/setup.sh installs wine64)"
done
for tool in x86_64-w64-mingw32-g++-posix file cmake ctest; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh installs it)"
done

# The reference, built from this checkout so that both programs carry one version.
linux_cli=$LINUX_BUILD/src/cli/salvorin-cli
cmake -S . -B "$LINUX_BUILD" >/dev/null &&
  cmake --build "$LINUX_BUILD" --parallel "$(nproc)" --target salvorin-cli ||
  die "cannot build the Linux program $linux_cli, the reference of the tests"
version=$("$linux_cli" --version | cut -d' ' -f2)
[ -n "$version" ] || die "$linux_cli --version names no version"
# The files that tools of this machine make for the tests (cjpeg, ffmpeg, convert, the fixture
# scripts...), which a Windows program cannot start: the Linux tests that make them keep them in a
# folder, from which the Windows tests take them (tests/support/MadeFiles.h).
made=$PWD/$LINUX_BUILD/made-fixtures
made_log=$LINUX_BUILD/made-fixtures.log
cmake --build "$LINUX_BUILD" --parallel "$(nproc)" --target made_fixtures >"$made_log" 2>&1 ||
  die "the Linux tests did not keep the files of their makers; see $made_log"

# --no-warn-unused-cli: a folder configured before keeps its toolchain and ignores the option.
scripts/build.sh "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
  -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli
windows_cli=$BUILD/src/cli/salvorin-cli.exe
kind=$(file -b "$windows_cli" 2>&1) || true
[[ $kind == "PE32+ executable"* ]] || die "$windows_cli is not a Windows x86-64 program: $kind"
echo "test-windows: cross-build made $windows_cli ($kind)"

# A server of an earlier run in this prefix goes before its prefix does.
stop_wine
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One server for the whole run: without it every test program would start the server and the
# prefix's services again. Neither it nor the services get the caller's output.
wine_log=$BUILD/wine.log
"$WINESERVER" --persistent </dev/null >"$wine_log" 2>&1 ||
  die "the wineserver did not start: $(cat "$wine_log")"
"$WINE" wineboot --init </dev/null >>"$wine_log" 2>&1 ||
  die "wineboot --init failed in $WINEPREFIX; see $wine_log"
# The desktop. The first program that needs it starts its process (explorer) with that program's
# output, and the process stays while any program of the prefix runs; were that program a test,
# ctest would wait for the test's output to close until the test's timeout. So the desktop is
# started here, with its output in the log, and kept for the whole run by a program that waits on
# it: cmd reading a pipe that never ends, since cmd itself holds its writing end.
keeper=$BUILD/desktop-keeper
rm -f "$keeper" "$keeper.log"
mkfifo "$keeper"
"$WINE" cmd.exe /c "echo waiting & set /p x=" <>"$keeper" >"$keeper.log" 2>&1 &
keeper_pid=$!
for _ in $(seq 600); do
  grep -q waiting "$keeper.log" && break
  sleep 0.1
done
grep -q waiting "$keeper.log" || die "the desktop's keeper did not start; see $keeper.log"
"$WINE" rundll32.exe user32.dll,GetDesktopWindow </dev/null >>"$wine_log" 2>&1 ||
  die "the prefix's desktop did not start; see $wine_log"
# The folder of the made files by its Windows path (Wine's Z: is /).
export SALVORIN_MADE_FIXTURES="Z:${made//\//\\}"

# A test that hangs must not hold the run for ctest's default 25 minutes.
log=$BUILD/ctest-wine.log
status=0
ctest --test-dir "$BUILD" --verbose --parallel "$(nproc)" --timeout 300 >"$log" 2>&1 ||
  status=$?

# The shell tests of the command line against the Windows program, each as passed, failed or
# skipped (exit status 77).
wine_cli=$PWD/$BUILD/salvorin-cli-wine
printf '#!/bin/sh\nexec %s %s "$@"\n' "$WINE" "$PWD/$windows_cli" >"$wine_cli"
chmod +x "$wine_cli"
script_results=()
run_script() {
  local name=$1 code=0
  shift
  echo "== $name" >>"$log"
  "$@" </dev/null >>"$log" 2>&1 || code=$?
  case $code in
    0) script_results+=("passed $name") ;;
    77) script_results+=("skipped $name") ;;
    *) script_results+=("failed $name") ;;
  esac
}
run_script "tests/cli/test_cli.sh under Wine" tests/cli/test_cli.sh "$wine_cli" "$version"
run_script "tests/cli/test_cli_names.sh under Wine" tests/cli/test_cli_names.sh "$wine_cli" windows
run_script "tests/cli/test_cli_wine_volume.sh" \
  tests/cli/test_cli_wine_volume.sh "$linux_cli" "$wine_cli" tests/fixtures
stop_wine

# A test program runs all its cases, which GoogleTest reports one per line: "[       OK ] Case
# (N ms)", "[  SKIPPED ] ..." or "[  FAILED  ] ..."; ctest prefixes each line with the test's
# number. A program without such lines (a replay of fuzz inputs) counts once by ctest's result, and
# so does a program that failed without a failed case (a crash). Failed and skipped ones are named.
read -r passed failed skipped < <(awk '
  match($0, /^[0-9]+: /) {
    id = substr($0, 1, RLENGTH - 2); line = substr($0, RLENGTH + 1)
    if (line ~ /^\[ +(OK|SKIPPED|FAILED) +\] .* \([0-9]+ ms\)$/) {
      cases[id]++
      if (line ~ /^\[ +OK/) ok++
      else if (line ~ /^\[ +SKIPPED/) { skip++; print "skipped " substr(line, 14) > "/dev/stderr" }
      else { failedCases[id]++; bad++; print "failed " substr(line, 14) > "/dev/stderr" }
    }
    next
  }
  match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /) {
    id = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#/, "", id); sub(/:.*/, "", id)
    name = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
    passedProgram = $0 ~ / Passed +[0-9.]+ sec$/
    skippedProgram = $0 ~ /\*\*\*Skipped +[0-9.]+ sec$/
    results[id] = passedProgram ? "passed" : skippedProgram ? "skipped" : "failed"
    names[id] = name
  }
  END {
    for (id in results) {
      if (results[id] == "failed" && !failedCases[id]) { bad++; print "failed " names[id] > "/dev/stderr" }
      else if (!cases[id] && results[id] == "passed") ok++
      else if (!cases[id] && results[id] == "skipped") { skip++; print "skipped " names[id] > "/dev/stderr" }
    }
    print ok + 0, bad + 0, skip + 0
  }' "$log")
if (( status != 0 && passed + failed + skipped == 0 )); then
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
exit $((failed > 0))
