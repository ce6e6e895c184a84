# Sourced by the end-to-end tests of the command line: counting failures, the numbers and letters
# that salvorin-cli gives the devices of /sys/block, a scratch folder and a card attached as a drive.

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_in() { grep -qF -- "$2" "$1" || fail "$3: '$2' not in: $(cat "$1")"; }
expect_not_in() { ! grep -qF -- "$2" "$1" || fail "$3: '$2' in: $(cat "$1")"; }
expect_status() { [ "$1" = "$2" ] || fail "$3: exit status $1, expected $2"; }

# The n-th whole disk of /sys/block, counting as the drive numbers do.
physical_number_of() {
  local name=$1 n=0 entry
  for entry in $(ls /sys/block | LC_ALL=C sort); do
    case $entry in ram*|zram*|sr*) continue ;; esac
    [ "$(cat /sys/block/$entry/size)" -gt 0 ] || continue
    [ "$entry" = "$name" ] && { echo "$n"; return; }
    n=$((n + 1))
  done
}

# The letter of a volume: letters go from C to every partition and every disk without
# partitions, in /sys/class/block name order.
volume_letter_of() {
  local name=$1 letters=CDEFGHIJKLMNOPQRSTUVWXYZ n=0 entry disk
  for entry in $(ls /sys/class/block | LC_ALL=C sort); do
    disk=$entry
    if [ -e "/sys/class/block/$entry/partition" ]; then
      disk=$(basename "$(dirname "$(readlink -f "/sys/class/block/$entry")")")
    elif compgen -G "/sys/class/block/$entry/$entry*/partition" >/dev/null; then
      continue
    fi
    case $disk in ram*|zram*|sr*) continue ;; esac
    [ "$(cat "/sys/class/block/$entry/size")" -gt 0 ] || continue
    [ "$entry" = "$name" ] && { echo "${letters:$n:1}"; return; }
    n=$((n + 1))
  done
}

# Ends the runs a test started in the background and waits for them. The tests' exit traps call
# it before they take away what those runs use, so that a test that stops early leaves none.
stop_jobs() {
  local running
  running=$(jobs -p)
  [ -z "$running" ] || kill $running 2>/dev/null
  wait 2>/dev/null
}

# A scratch folder in $work, removed at exit together with the loop device in $loop, if any.
make_scratch() {
  work=$(mktemp -d)
  loop=
  trap 'stop_jobs; [ -z "$loop" ] || losetup -d "$loop"; rm -rf "$work"' EXIT
}

# As root, attaches the image $1 read-only as $loop and sets $drive to its drive number; fails
# quietly elsewhere.
attach_card() {
  (( EUID == 0 )) && command -v losetup >/dev/null &&
    loop=$(losetup --find --show --read-only "$1" 2>/dev/null) &&
    drive=$(physical_number_of "$(basename "$loop")")
}
