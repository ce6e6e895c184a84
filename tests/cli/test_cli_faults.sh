#!/usr/bin/env bash
# Faults in the middle of a run of the real salvorin-cli: the output file system filling up inside
# a rescued file and inside an image, the output folder removed or made read-only, the image file
# cut short while it is scanned, and Ctrl-C or SIGTERM at the first sector, inside a file and at
# the last sector. After each, every file written holds exactly the bytes of the source up to
# where the run stopped, the message says what happened, and nothing is reported finished that
# was not. A rescue reads a FIFO that the test feeds, so that it acts at a known point of the
# source; an imaging reads a failing device whose reads wait at a chosen sector until let go.
set -uo pipefail
cli=$1
fixtures=$2
readonly SKIP=77
readonly MIB=1048576
readonly LOOKAHEAD=65536  # what the rescue shows a kind after a sector
readonly CHUNK=5120000  # the imaging copies in chunks of this size
readonly CARD_MIB=34
reason=$("$fixtures/failing_device.sh" check) || { echo "skipped: $reason"; exit $SKIP; }
command -v chattr >/dev/null || { echo "skipped: chattr is missing (install e2fsprogs)"; exit $SKIP; }

work=$(mktemp -d)
device=
mounts=()
cleanup() {
  local i
  # A run held at a sector of the device ends only once the sector is let go.
  [ -z "$device" ] || "$fixtures/failing_device.sh" release "$device"
  stop_jobs
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null; done
  [ -n "$device" ] && "$fixtures/failing_device.sh" stop "$device"
  chattr -R -i "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/common.sh"

scenarios=0
checked=0  # files compared byte for byte
status=0

wait_until() {
  for _ in $(seq 1000); do
    eval "$1" && return 0
    sleep 0.01
  done
  fail "timed out waiting until $1"
  return 1
}

last_file() { ls "$1" | grep -v '^0$' | sort -n | tail -1; }

# Every file of the first folder has the size of its namesake in the second.
same_sizes() {
  local file
  for file in "$1"/*; do
    [ "$(stat -c %s "$file")" = "$(stat -c %s "$2/${file##*/}" 2>/dev/null)" ] || return 1
  done
}

# The files of $2 are those of $1, byte for byte, and there are no others.
same_files() {
  diff -r "$1" "$2" >"$work/diff" 2>&1 || { fail "$3: $(cat "$work/diff")"; return; }
  checked=$((checked + $(ls "$2" | grep -vc '^0$')))
}

# The first $1 bytes of the source, rescued into $2 as a reference.
rescue_of() {
  rm -rf "$2"
  head -c "$1" "$work/source.img" >"$work/part.img"
  "$cli" rescue --image "$work/part.img" --out "$2" >/dev/null 2>&1 || fail "rescue of $1 bytes"
}

# A rescue of the source through a FIFO into $3: the first $1 bytes go in (a whole number of MiB,
# the reader's chunks), and once the rescue has written all it can of them, `$2 PID FOLDER` acts;
# then the rest goes in. The kinds are shown the 64 KiB after each sector, so the run waits for
# more before the last 64 KiB given: what it wrote is a rescue of the bytes before them (the
# files of $work/upto). Leaves the exit status in $status, the output in $work/out and
# $work/err.
feed_rescue() {
  local bytes=$1 action=$2 out=$3 pid
  rescue_of "$((bytes > LOOKAHEAD ? bytes - LOOKAHEAD : 0))" "$work/upto"
  rm -f "$work/fifo"
  mkfifo "$work/fifo"
  # The pipe has its writer (3) before the run opens it, so the run's reads wait for the bytes
  # rather than find the end at once. The reader 4 only lets that writer open without waiting;
  # once closed, the run is the pipe's one reader, and writing after it has ended fails at once.
  exec 4<>"$work/fifo"
  exec 3>"$work/fifo"
  "$cli" rescue --image "$work/fifo" --out "$out" >"$work/out" 2>"$work/err" 3>&- 4>&- &
  pid=$!
  wait_until "[ -e '$out/0' ]"  # the run has begun, its signal handlers in place
  wait_until "[ \"\$(readlink /proc/$pid/fd/* | grep -c '/fifo$')\" != 0 ]"
  exec 4>&-
  timeout 60 head -c "$bytes" "$work/source.img" >&3
  wait_until "same_sizes '$work/upto' '$out'"
  "$action" "$pid" "$out"
  timeout 60 tail -c +$((bytes + 1)) "$work/source.img" >&3 2>/dev/null
  exec 3>&-
  wait "$pid"
  status=$?
  scenarios=$((scenarios + 1))
}

interrupt() { kill -INT "$1"; }
terminate() { kill -TERM "$1"; }
remove_folder() { rm -rf "$2"; }
# Root ignores mode bits: the folder is covered by a read-only bind mount of itself. The file
# being written stays open through the mount below.
make_folder_read_only() {
  mount --bind "$2" "$2" && mounts+=("$2") && mount -o remount,bind,ro "$2" ||
    fail "cannot make $2 read-only"
}
make_file_read_only() { chattr +i "$2/$(last_file "$2")" || fail "chattr +i in $2"; }

# A folder of the reference rescue's files named as those of $1, whole; prints its name.
whole_files_of() {
  local file
  rm -rf "$work/expected"
  mkdir "$work/expected"
  for file in "$1"/*; do cp "$work/full/${file##*/}" "$work/expected/"; done
  echo "$work/expected"
}

# How far the process $1 has read the file $2; 0 before it opens it.
read_position() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [ "$(readlink "$fd")" = "$2" ] || continue
    awk '/^pos:/ { print $2 }' "/proc/$1/fdinfo/${fd##*/}"
    return
  done
  echo 0
}

# The file the run was writing when it stopped is cut there, not whole: the fault came inside it.
expect_cut() {
  local name
  name=$(last_file "$1")
  [ -n "$name" ] && [ "$(stat -c %s "$1/$name")" -lt "$(stat -c %s "$work/full/$name")" ] ||
    fail "$2: no file was being written at that point"
}

# The bytes a map marks read: one run from the start, as a copy that stopped makes.
map_read_bytes() {
  local pos size state first=1 read=0
  while read -r pos size state; do
    [[ $pos == \#* ]] && continue
    if ((first)); then first=0; continue; fi  # the line of the current position
    [ "$state" = + ] || continue
    ((pos == read)) || { echo "a gap before $pos"; return; }
    read=$((read + size))
  done <"$1"
  echo "$read"
}

# An imaging of the failing device into $2 with the map $3 while reads of sector $1 are held;
# `$4 PID` acts while one waits there, then the reads go on.
image_held() {
  local sector=$1 image=$2 map=$3 action=$4 pid
  "$fixtures/failing_device.sh" hold "$device" "$sector"
  "$cli" image --physical "$(drive_number)" --to "$image" --map "$map" >"$work/out" 2>"$work/err" &
  pid=$!
  "$fixtures/failing_device.sh" wait-held "$device" || fail "the imaging never read sector $sector"
  "$action" "$pid" "$image"
  "$fixtures/failing_device.sh" release "$device"
  wait "$pid"
  status=$?
  scenarios=$((scenarios + 1))
}

fill_output() { dd if=/dev/zero of="$(dirname "$2")/filler" bs=64k status=none 2>/dev/null; }

# The image holds the first $1 bytes of the drive and its map says that much was read.
expect_image_of() {
  local image=$2 bytes=$1
  cmp -s "$image" <(head -c "$bytes" "$work/drive.img") ||
    fail "$3: the image ($(stat -c %s "$image") bytes) is not the first $bytes bytes of the drive"
  [ "$(map_read_bytes "$4")" = "$bytes" ] ||
    fail "$3: the map marks $(map_read_bytes "$4") bytes read, not $bytes: $(cat "$4")"
  checked=$((checked + 1))
}

# The source of the rescues: a card of real photos and a clip, then one more photo that runs on to
# the last sector, one sector past a whole number of MiB.
"$fixtures/make_card_image.sh" "$work/card.img" $CARD_MIB --photos 8 --clips 1 \
  --photo-kib 60-200 --clip-kib 100-200 >/dev/null || { echo "FAIL: card image"; exit 1; }
{
  cat "$work/card.img" "$(ls "$work"/card.img.originals/*.JPG | head -1)"
  head -c $((2 * MIB)) /dev/urandom
} | head -c $(((CARD_MIB + 1) * MIB + 512)) >"$work/source.img"
readonly SIZE=$(stat -c %s "$work/source.img")
rescue_of "$SIZE" "$work/full"

# Ctrl-C and SIGTERM stop a rescue at the next sector: before the first one, inside a file, and
# before the last one.
while read -r action where bytes expected; do
  name="rescue, $action at the $where"
  feed_rescue "$bytes" "$action" "$work/$action-$where"
  expect_status $status "$expected" "$name"
  expect_in "$work/err" "Cancel rescue" "$name"
  expect_not_in "$work/out" "Finish" "$name"
  same_files "$work/upto" "$work/$action-$where" "$name"
  [ "$where" = first-sector ] || expect_cut "$work/upto" "$name"
done <<CASES
interrupt first-sector 0 130
interrupt middle-of-a-file $((4 * MIB)) 130
interrupt last-sector $((SIZE - 512)) 130
terminate first-sector 0 143
terminate middle-of-a-file $((4 * MIB)) 143
terminate last-sector $((SIZE - 512)) 143
CASES

# The output folder removed inside a file, followed by another or the last: the writes into the
# open file went nowhere, which the run finds when it closes the file, at the next hit or at the
# end.
while read -r where bytes; do
  name="output folder removed inside the $where"
  feed_rescue "$bytes" remove_folder "$work/gone"
  expect_status $status 1 "$name"
  expect_in "$work/err" \
    "Error close file $work/gone/$(last_file "$work/upto"): it was removed while it was written" \
    "$name"
  expect_not_in "$work/out" "Finish" "$name"
done <<CASES
file-before-another $((4 * MIB))
last-file $((SIZE - 512))
CASES

# The output folder, or the file being written, made read-only inside a file: the next file
# cannot be made, or the next write fails, and the run says which.
out=$work/read-only
feed_rescue $((4 * MIB)) make_folder_read_only "$out"
next=$(($(last_file "$work/upto" | cut -d. -f1) + 1))
expect_status $status 1 "output folder read-only"
expect_in "$work/err" "Error create rescue file $out/$next." "output folder read-only"
expect_in "$work/err" "Read-only file system" "output folder read-only"
expect_not_in "$work/out" "Finish" "output folder read-only"
# The file being written was finished through its open handle and closed at the next hit.
[ "$(last_file "$out")" = "$(last_file "$work/upto")" ] || fail "output folder read-only: $(ls "$out")"
same_files "$(whole_files_of "$out")" "$out" "output folder read-only"

out=$work/file-read-only
feed_rescue $((4 * MIB)) make_file_read_only "$out"
expect_status $status 1 "file read-only"
expect_in "$work/err" "Error write rescue file $out/$(last_file "$work/upto"):" "file read-only"
expect_in "$work/err" "Operation not permitted" "file read-only"
expect_not_in "$work/out" "Finish" "file read-only"
chattr -i "$out/$(last_file "$out")"
same_files "$work/upto" "$out" "file read-only"

# The output file system fills up inside a rescued file: the files before it are whole, it holds
# what fitted, and the run names it.
mkdir "$work/small"
mount -t tmpfs -o size=1m tmpfs "$work/small" && mounts+=("$work/small") || fail "cannot mount a tmpfs"
"$cli" rescue --image "$work/source.img" --out "$work/small/out" >"$work/out" 2>"$work/err"
status=$?
scenarios=$((scenarios + 1))
name=$(last_file "$work/small/out")
expect_status $status 1 "full output"
expect_in "$work/err" "Error write rescue file $work/small/out/$name:" "full output"
expect_in "$work/err" "No space left on device" "full output"
expect_not_in "$work/out" "Finish" "full output"
expected=$(whole_files_of "$work/small/out")
head -c "$(stat -c %s "$work/small/out/$name")" "$work/full/$name" >"$expected/$name"
same_files "$expected" "$work/small/out" "full output"
expect_cut "$work/small/out" "full output"

# The image file cut short while it is scanned, ahead of the scan: the run stops where the data
# ends, names that sector, and keeps the files a rescue of what is left gives. Photos stand every
# 32 MiB in a sparse tail of 64 GiB, so that one is being written where the image ends.
cp --sparse=always "$work/source.img" "$work/big.img"
truncate -s 64G "$work/big.img"
python3 - "$work/big.img" "$(ls "$work"/card.img.originals/*.JPG | head -1)" <<'PLACE'
import sys
image, photo = sys.argv[1:]
head = open(photo, "rb").read(512)
with open(image, "r+b") as out:
    for position in range(32 << 20, 64 << 30, 32 << 20):
        out.seek(position)
        out.write(head)
PLACE
"$cli" rescue --image "$work/big.img" --out "$work/cut" --jpeg 1 >"$work/out" 2>"$work/err" &
pid=$!
wait_until "[ \$(read_position $pid '$work/big.img') -ge $((32 * MIB)) ]"
cut_at=$((($(read_position $pid "$work/big.img") / (32 * MIB) + 6) * 32 * MIB + 300 * 1024 + 100))
truncate -s "$cut_at" "$work/big.img"
wait "$pid"
status=$?
scenarios=$((scenarios + 1))
expect_status $status 1 "image cut short"
expect_in "$work/err" \
  "Error read source at sector $((cut_at / 512)): the source ended before its size of $((64 << 30)) bytes" \
  "image cut short"
expect_not_in "$work/out" "Finish" "image cut short"
"$cli" rescue --image "$work/big.img" --out "$work/cut-expected" --jpeg 1 >/dev/null 2>&1
same_files "$work/cut-expected" "$work/cut" "image cut short"
[ "$(stat -c %s "$work/cut/$(last_file "$work/cut")")" -eq $((300 * 1024 + 100)) ] ||
  fail "image cut short: the last file does not end where the image does"
rm -f "$work/big.img"

# Imaging a drive of noise, 20 MiB and a sector, which reports the size of its geometry,
# 16,450,560 bytes: the chunks from sector 30000 lie past it.
head -c $((20 * MIB + 512)) /dev/urandom >"$work/drive.img"
readonly DRIVE_SIZE=$(stat -c %s "$work/drive.img")
device=$("$fixtures/failing_device.sh" start "$work/drive.img" "") ||
  { echo "FAIL: failing device"; exit 1; }
# Asked each time: other loop devices may come and go meanwhile.
drive_number() { physical_number_of "$(basename "$device")"; }

# Ctrl-C and SIGTERM while a chunk is being read: that chunk is still written, then the copy stops.
# At the last sector that completes the image, which is then finished. A stopped copy taken up
# from its map ends with the whole drive, also one stopped past the size the drive reports.
while read -r action sector bytes expected; do
  name="image, $action while reading sector $sector"
  image=$work/copy-$action-$sector.img
  image_held "$sector" "$image" "$image.map" "$action"
  expect_status $status "$expected" "$name"
  if [ "$bytes" = all ]; then
    expect_in "$work/out" "Finish: Disc copy to file" "$name"
    bytes=$DRIVE_SIZE
  else
    expect_in "$work/err" 'Cancel operation "Disk to File"' "$name"
    expect_not_in "$work/out" "Finish" "$name"
  fi
  expect_image_of "$bytes" "$image" "$name" "$image.map"
  [ "$bytes" = "$DRIVE_SIZE" ] && continue
  "$cli" image --physical "$(drive_number)" --to "$image" --map "$image.map" >"$work/out" 2>"$work/err"
  expect_status $? 0 "$name, taken up"
  expect_image_of "$DRIVE_SIZE" "$image" "$name, taken up" "$image.map"
done <<CASES
interrupt 0 $CHUNK 130
interrupt 30000 $((4 * CHUNK)) 130
terminate 30000 $((4 * CHUNK)) 143
terminate $((DRIVE_SIZE / 512 - 1)) all 0
CASES

# The output file system fills up inside an image: the image keeps the chunks written, the map
# marks only those, and a run taken up from the map once there is room ends with the whole drive.
mkdir "$work/room"
mount -t tmpfs -o size=24m tmpfs "$work/room" && mounts+=("$work/room") || fail "cannot mount a tmpfs"
image_held 30000 "$work/room/copy.img" "$work/room.map" fill_output
expect_status $status 1 "image into a full file system"
expect_in "$work/err" "Error copy data to $work/room/copy.img: No space left on device" \
  "image into a full file system"
expect_not_in "$work/out" "Finish" "image into a full file system"
expect_image_of $((3 * CHUNK)) "$work/room/copy.img" "image into a full file system" "$work/room.map"
rm "$work/room/filler"
"$cli" image --physical "$(drive_number)" --to "$work/room/copy.img" --map "$work/room.map" \
  >"$work/out" 2>"$work/err"
expect_status $? 0 "image taken up after the disk was full"
expect_image_of "$DRIVE_SIZE" "$work/room/copy.img" "image taken up after the disk was full" \
  "$work/room.map"

echo "faults: $scenarios scenarios run, $checked files checked byte for byte, $failures failures"
exit $((failures > 0))
