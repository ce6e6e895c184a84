#!/usr/bin/env bash
# A rescue of a real card in whole-files mode with the check and the report: every photo is
# whole, and the report names every rescued file with the offset on the card that it came from,
# where the card's own layout puts the original that the file equals.
set -uo pipefail
cli=$1
fixtures=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/common.sh"

"$fixtures/make_card_image.sh" "$work/card.img" 40 --photos 12 --clips 2 --photo-kib 20-200 \
  --clip-kib 100-300 >/dev/null || { echo "FAIL: card image"; exit 1; }
"$cli" rescue --image "$work/card.img" --out "$work/out" --whole-files --check \
  --report "$work/report.xml" >"$work/said" 2>&1 || fail "rescue: exit status $?"
grep -qxF "Photos: 12 whole, 0 damaged, 0 not pictures" "$work/said" ||
  fail "check: $(cat "$work/said")"

# Each original of the manifest (start sector, name) against the report's file at that offset.
/usr/bin/python3 - "$work" >"$work/mismatches" <<'PY'
import hashlib, os, sys, xml.etree.ElementTree as tree
work = sys.argv[1]
by_offset = {}
for fileobject in tree.parse(os.path.join(work, "report.xml")).getroot().iter("fileobject"):
    run = fileobject.find("byte_runs/byte_run")
    by_offset[int(run.get("img_offset"))] = fileobject
for line in open(os.path.join(work, "card.img.manifest")):
    if line.startswith("#"):
        continue
    sector, name, kind, size, state, digest = line.split("\t")[:6]
    found = by_offset.get(int(sector) * 512)
    if found is None:
        print(f"{name}: no rescued file from sector {sector}")
        continue
    rescued = os.path.join(work, "out", found.findtext("filename"))
    if hashlib.sha256(open(rescued, "rb").read()).hexdigest() != digest.strip():
        print(f"{name}: {found.findtext('filename')} is not the original")
    if found.findtext("hashdigest") != digest.strip() or found.findtext("filesize") != size:
        print(f"{name}: the report's digest or size is not the original's")
PY
[ -s "$work/mismatches" ] && fail "report: $(cat "$work/mismatches")"

# The check of a folder tells damaged and not-pictures apart from whole photos.
photo=$(ls "$work/out"/*.jpg | head -n 1)
head -c $(( $(stat -c %s "$photo") / 2 )) "$photo" >"$work/out/cut.jpg"
head -c 5000 /dev/urandom >"$work/out/noise.jpg"
"$cli" check "$work/out" >"$work/said" 2>&1 || fail "check: exit status $?"
grep -qxF "Photos: 12 whole, 1 damaged, 1 not pictures" "$work/said" || fail "check: $(cat "$work/said")"
grep -qF "Damaged: $work/out/cut.jpg" "$work/said" || fail "check: $(cat "$work/said")"

exit $((failures > 0))
