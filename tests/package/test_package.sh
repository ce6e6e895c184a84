#!/usr/bin/env bash
# The Debian package as a user gets it: lintian finds no error in it, it installs with apt-get,
# the installed programs, menu entry, manual pages and launcher work, and it removes cleanly.
# Run as root on a test machine: it installs and purges the package salvorin.
# usage: test_package.sh salvorin_VERSION_ARCH.deb
set -uo pipefail
deb=$(realpath "$1")
fixtures=$(cd "$(dirname "$0")/../fixtures" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
checks=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { checks=$((checks + 1)); }

lintian_finds_no_error() {
  check
  lintian "$deb" >"$work/lintian" 2>&1
  if grep -q '^E:' "$work/lintian"; then fail "lintian: $(grep '^E:' "$work/lintian")"; fi
  grep '^W:' "$work/lintian" || true
}

installs_with_apt() {
  check
  if dpkg-query -W salvorin >/dev/null 2>&1; then apt-get purge -y -qq salvorin >/dev/null; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/apt" 2>&1 \
    || { fail "apt-get install $deb: $(cat "$work/apt")"; return 1; }
}

version_is_the_package_version() {
  check
  local expected
  expected="salvorin-cli $(dpkg-query -W -f='${Version}' salvorin)"
  [ "$(salvorin-cli --version 2>&1)" = "$expected" ] \
    || fail "salvorin-cli --version: '$(salvorin-cli --version 2>&1)', expected '$expected'"
}

# Every photo of a small card, deleted or not, begins one of the rescued .jpg files.
rescues_a_card() {
  check
  "$fixtures/make_card_image.sh" "$work/card.img" 33 --photos 4 --clips 1 --photo-kib 20-60 \
    --clip-kib 100-150 >/dev/null || { fail "make_card_image.sh failed"; return; }
  /usr/bin/salvorin-cli rescue --image "$work/card.img" --out "$work/rescued" >"$work/out" 2>&1 \
    || { fail "installed salvorin-cli rescue: $(cat "$work/out")"; return; }
  local photo rescued found
  for photo in "$work/card.img.originals"/*.JPG; do
    found=no
    for rescued in "$work/rescued"/*.jpg; do
      cmp -s -n "$(stat -c %s "$photo")" "$photo" "$rescued" && found=yes && break
    done
    [ "$found" = yes ] || fail "no rescued file begins with $(basename "$photo")"
  done
}

desktop_files_are_whole() {
  check
  local entry=/usr/share/applications/org.salvorin.Salvorin.desktop icon program
  desktop-file-validate --no-hints "$entry" || fail "desktop-file-validate $entry"
  program=$(sed -n 's/^Exec=//p' "$entry")
  [ "$(command -v "$program")" = /usr/bin/salvorin ] || fail "Exec=$program is not /usr/bin/salvorin"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 16x16 32x32 48x48 256x256; do
    [ -s "/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon $icon"
  done
  [ -s "/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
  appstreamcli validate --no-net /usr/share/metainfo/org.salvorin.Salvorin.metainfo.xml >/dev/null \
    || fail "appstreamcli validate of the installed metainfo"
  local page errors
  for page in salvorin salvorin-cli; do
    errors=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -Tutf8 -Z "$page" \
             2>&1 >/dev/null) && [ -z "$errors" ] || fail "man $page: $errors"
  done
}

# pkexec runs the window under our action only when the action names that very program.
polkit_action_names_the_window() {
  check
  local window policy=/usr/share/polkit-1/actions/org.salvorin.run-window.policy
  window=$(sed -n 's/^window=//p' /usr/bin/salvorin)
  [ -x "$window" ] || fail "the launcher's window program $window is not installed"
  python3 - "$policy" "$window" <<'PY' || fail "polkit action in $policy"
import sys, xml.etree.ElementTree as tree
action = tree.parse(sys.argv[1]).getroot().find("action[@id='org.salvorin.run-window']")
notes = {a.get("key"): a.text for a in action.findall("annotate")}
assert notes["org.freedesktop.policykit.exec.path"] == sys.argv[2], notes
assert notes["org.freedesktop.policykit.exec.allow_gui"] == "true", notes
PY
}

# The launcher, run by root, by a member of disk and by a user with no rights, against a pkexec
# that records its call and answers as told. A window that starts runs on the offscreen platform
# until the timeout ends it (status 124).
launcher_asks_only_without_rights() {
  local window
  window=$(sed -n 's/^window=//p' /usr/bin/salvorin)
  mkdir -p "$work/bin"
  local who pkexec_status expect_call expect_window call status
  while read -r who pkexec_status expect_call expect_window; do
    check
    rm -f "$work/pkexec-call"
    printf '#!/bin/sh\necho "$@" >%s\nexit %s\n' "$work/pkexec-call" "$pkexec_status" >"$work/bin/pkexec"
    chmod 755 "$work/bin/pkexec"
    chmod 777 "$work"
    local -a as=()
    case $who in
      disk) as=(runuser -u nobody -g disk --) ;;
      user) as=(runuser -u nobody --) ;;
    esac
    timeout 3 "${as[@]}" env PATH="$work/bin:$PATH" QT_QPA_PLATFORM=offscreen \
      XDG_RUNTIME_DIR="$work" /usr/bin/salvorin >/dev/null 2>&1
    status=$?
    chmod 755 "$work"
    call=$(cat "$work/pkexec-call" 2>/dev/null || echo -)
    [ "$call" = "$expect_call" ] || fail "launcher as $who: pkexec called with '$call', expected '$expect_call'"
    if [ "$expect_window" = yes ]; then
      [ "$status" = 124 ] || fail "launcher as $who: the window did not start (status $status)"
    else
      [ "$status" = 0 ] || fail "launcher as $who: status $status, expected pkexec's 0"
    fi
  done <<CASES
root 0 - yes
disk 0 - yes
user 0 $window no
user 126 $window yes
CASES
}

removes_cleanly() {
  check
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' >"$work/files"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq salvorin >"$work/apt" 2>&1 \
    || fail "apt-get purge salvorin: $(cat "$work/apt")"
  dpkg-query -W salvorin >/dev/null 2>&1 && fail "salvorin is still known to dpkg after purge"
  local file
  while read -r file; do
    [ ! -e "$file" ] || fail "$file is left after purge"
  done <"$work/files"
}

lintian_finds_no_error
if installs_with_apt; then
  version_is_the_package_version
  rescues_a_card
  desktop_files_are_whole
  polkit_action_names_the_window
  launcher_asks_only_without_rights
  removes_cleanly
fi
echo "package: $((checks - failures)) passed, $failures failed"
exit $((failures > 0))
