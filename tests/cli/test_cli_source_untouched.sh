#!/usr/bin/env bash
# The source is never written: a card read as an image file, as a drive attached read-write with
# losetup and as the volume on that drive keeps its bytes (SHA-256) and its modification and
# change times through rescues and imagings, finished or cancelled, and no open of it, by any of
# its names, asks for write access (traced with strace), although the system would grant it.
#
# Access times are not compared: reading may set them, as the mount's atime option decides, and
# that is no write of the source.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77
if (( EUID != 0 )); then echo "skipped: needs root to attach a loop device"; exit $SKIP; fi
for tool in losetup strace /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (run scripts/setup.sh)"; exit $SKIP; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/common.sh"

"$fixtures/make_card_image.sh" "$work/card.img" 41 --photos 6 --clips 1 --photo-kib 20-100 \
  --clip-kib 100-200 >/dev/null || { echo "FAIL: card image"; exit 1; }
source="$work/card.img"
loop=$(losetup --find --show "$source") || { echo "FAIL: losetup"; exit 1; }
# strace ends the run it traces when it is ended itself.
trap 'stop_jobs; losetup -d "$loop"; rm -rf "$work"' EXIT
number=$(physical_number_of "$(basename "$loop")")
letter=$(volume_letter_of "$(basename "$loop")")

# What must not change: the card's bytes and the times of the file and of the device node.
state_of_source() {
  sha256sum "$source"
  stat -c '%n mtime %y ctime %z' "$source" "$loop"
}

# Runs salvorin-cli under strace and expects its exit status. With "cancel OUTPUT" before the
# arguments, the run's first write is held up for a while, and the run is interrupted once OUTPUT,
# which it makes after it has started, is there: it is still running then, whatever the machine's
# speed.
runs=0
traces=()
expect_run() {
  local expected=$1 what=$2 output= hold=()
  shift 2
  if [ "$1" = cancel ]; then
    output=$2
    shift 2
    hold=(-e trace=open,openat,openat2,creat,write -e inject=write:delay_enter=2000000:when=1)
  fi
  local trace="$work/trace.$((++runs))"
  traces+=("$trace")
  # LeakSanitizer cannot work under a tracer.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -s 0 -e trace=open,openat,openat2,creat "${hold[@]}" -o "$trace" "$cli" "$@" \
    >"$work/said" 2>&1 &
  local tracer=$! child=
  if [ -n "$output" ]; then
    for _ in $(seq 1000); do
      child=$(cat "/proc/$tracer/task/$tracer/children" 2>/dev/null)
      [ -n "$child" ] && [ -e "$output" ] && break
      kill -0 "$tracer" 2>/dev/null || break
      sleep 0.01
    done
    [ -n "$child" ] && kill -INT "$child"
  fi
  wait "$tracer"
  local status=$?
  [ "$status" = "$expected" ] || fail "$what: exit status $status, expected $expected: $(cat "$work/said")"
}

# One operation, finished and then cancelled: WHAT, its output option and the output's name in
# the work folder, then the arguments. A rescue begins its output folder with the test file "0".
finished_and_cancelled() {
  local what=$1 option=$2 name=$3
  shift 3
  local cancelled="$work/$name.cancelled"
  expect_run 0 "$what" "$@" "$option" "$work/$name"
  expect_run 130 "cancelled $what" cancel "$cancelled$([ "$option" = --out ] && echo /0)" \
    "$@" "$option" "$cancelled"
}

before=$(state_of_source)
expect_run 0 "list of drives" drives
finished_and_cancelled "rescue of the image file" --out r1 rescue --image "$source"
finished_and_cancelled "rescue of the drive" --out r2 rescue --physical "$number"
finished_and_cancelled "rescue of the volume" --out r3 rescue --volume "$letter"
finished_and_cancelled "image of the drive" --to i1.img image --physical "$number"
finished_and_cancelled "image of the volume" --to i2.img image --volume "$letter"
after=$(state_of_source)
[ "$before" = "$after" ] || fail "the source changed: $(diff <(echo "$before") <(echo "$after"))"
cmp -s "$work/i1.img" "$source" || fail "the image of the drive is not the card"
cmp -s "$work/i2.img" "$source" || fail "the image of the volume is not the card"

# Every open in every trace of a name that is one of the sources (the same file, or the same
# device) asks for reading only; and the sources were opened, so the check saw them.
/usr/bin/python3 - "$source" "$loop" -- \
  "${traces[@]}" >"$work/writes" <<'PY'
import os, re, stat, sys
split = sys.argv.index("--")
sources, traces = sys.argv[1:split], sys.argv[split + 1:]

def identity(path):
    try:
        st = os.stat(path)
    except OSError:
        return None
    return ("device", st.st_rdev) if stat.S_ISBLK(st.st_mode) else ("file", st.st_dev, st.st_ino)

wanted = {identity(s): s for s in sources}
opened = set()
call = re.compile(r'^\d+ +(open|openat|openat2|creat)\((?:[^,]+, )?"((?:[^"\\]|\\.)*)", ([A-Z_|]+|\{[^}]*\})')
for trace in traces:
    for line in open(trace, errors="replace"):
        found = call.search(line)
        if not found:
            continue
        source = wanted.get(identity(found.group(2)))
        if source is None:
            continue
        opened.add(source)
        flags = set(re.findall(r"O_[A-Z]+", found.group(3)))
        if found.group(1) == "creat" or flags & {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}:
            print(f"{os.path.basename(trace)}: {line.strip()}")
for source in sorted(set(sources) - opened):
    print(f"no trace opened {source}")
PY
[ -s "$work/writes" ] && fail "the source was opened for writing: $(cat "$work/writes")"

[ "$failures" -eq 0 ] && echo "no source was written or opened for writing"
exit $((failures > 0))
