#!/usr/bin/env bash
# Fragmented clips benchmark: salvorin-cli in whole-files mode, which rebuilds MP4 and MOV clips
# in pieces from their own index, against photorec with every file type, on three images in one
# run:
#   clips-card  the FAT32 card of 32 KiB clusters whose clips filled the holes deleted photos
#               left, in two to five pieces (tests/fixtures/fragmented_clips_card.py, as the
#               command line's test makes it)
#   clips-raw   random bytes with no file system holding 1280x720 clips of ffmpeg's, H.264 and
#               HEVC with AAC, moov last and first, 1 to 20 Mbit/s, on 128 KiB clusters: in two
#               pieces, pieces reversed, eight pieces out of order, the first cluster after the
#               media data, two clips in turns of four clusters, one in one piece
#               (bench/fragment_clips.py raw)
#   big-clip    a sparse image of about 2.5 GB holding one clip of about 2 GB in eight pieces
#               (bench/fragment_clips.py big)
#   cut-clips   random bytes on 32 KiB clusters holding, for each of H.264 and HEVC with AAC
#               (1280x720, 30 fps, moov last, 8 and 5 Mbit/s), a whole clip and two of the same
#               camera whose recording was cut off at 62% and 78% of their media data, `mdat`
#               size 0 and random bytes from the cut on, each in one piece
#               (bench/fragment_clips.py cut)
#   big-cut     a sparse image holding a whole H.264 clip and one of about 2 GB of the same
#               camera cut off at 70% (bench/fragment_clips.py big-cut)
# For each: the clips each tool gives back byte for byte (SHA-256 of every file it wrote against
# the originals), its wall and processor time, and for salvorin-cli the share of its run after
# its scan read the image's last byte: the rebuild. A clip cut off cannot come back byte for
# byte: on cut-clips and big-cut the pictures count instead. Every file a tool wrote that
# ffmpeg reads as MP4 or MOV is decoded (framemd5, edit lists ignored, every frame passed
# through); "back" counts its pictures, "equal" those in the order of the original's pictures
# whose samples lie wholly before the cut, the file taken for the clip it has most of. There
# the time of reading the image once (cat, from the page cache) is printed beside.
#
# Measured on 2 shared cores of an AMD EPYC (23 GiB, images in the page cache), Release build of
# 7a97ef1, photorec 7.1, ffmpeg 5.1:
# == clips-card
# salvorin  8 of 8 clips byte for byte    0.77 s wall    1.00 s CPU  (rebuild 34.7% of the wall time)
# photorec  2 of 8 clips byte for byte    0.99 s wall    1.20 s CPU
# clip                   salvorin photorec
# W001.MP4                    yes      yes
# W002.MP4                    yes      yes
# C001.MP4                    yes       no
# C002.MP4                    yes       no
# C003.MP4                    yes       no
# C004.MOV                    yes       no
# C005.MP4                    yes       no
# G001.MP4                    yes       no
# == clips-raw
# salvorin  7 of 7 clips byte for byte    1.02 s wall    1.24 s CPU  (rebuild 89.8% of the wall time)
# photorec  1 of 7 clips byte for byte    0.10 s wall    0.35 s CPU
# clip                   salvorin photorec
# two-pieces.mp4              yes       no
# reversed.mp4                yes       no
# eight-pieces.mp4            yes       no
# first-after.mp4             yes       no
# turns-a.mp4                 yes       no
# turns-b.mp4                 yes       no
# contiguous.mp4              yes      yes
# == big-clip
# salvorin  1 of 1 clips byte for byte   10.06 s wall    9.34 s CPU  (rebuild 68.5% of the wall time)
# photorec  0 of 1 clips byte for byte    4.24 s wall    4.47 s CPU
# == cut-clips (read once in 0.007 s)
# salvorin     666 pictures back,    646 equal    0.42 s wall    0.66 s CPU  (rebuild 80.1% of the wall time)
# photorec     180 pictures back,    180 equal    0.09 s wall    0.29 s CPU
# clip                   up to cut      salvorin      photorec
# h264-reference.mp4            90     90 of   90     90 of   90
# h264-cut62.mp4               109    109 of  110      0 of    0
# h264-cut78.mp4               139    121 of  139      0 of    0
# hevc-reference.mp4            90     90 of   90     90 of   90
# hevc-cut62.mp4               110    110 of  111      0 of    0
# hevc-cut78.mp4               138    126 of  126      0 of    0
# == big-cut (read once in 0.160 s)
# salvorin      91 pictures back,     91 equal   27.64 s wall   27.95 s CPU  (rebuild 99.0% of the wall time)
# photorec      90 pictures back,     90 equal    1.29 s wall    1.50 s CPU
# clip                   up to cut      salvorin      photorec
# big-cut-reference.mp4         90     90 of   90     90 of   90
# big-cut.mp4                 5450      1 of    1      0 of    0
# On the card photorec gives back only the two clips in one piece. Of the clips cut off, the
# pictures up to the cut come back but for three walks: h264-cut78 loses a P picture of one slice
# between two runs of sound (the pictures after it spoiled up to the next key frame), hevc-cut78's
# walk stops 12 pictures before the cut, and big-cut keeps only its first key frame: the next, one
# slice of 877 KB followed by sound, is not taken (a start inside so large a slice looks like a
# rival), and looking for the video to go on after it is nearly all of the run.
set -euo pipefail
shopt -s inherit_errexit

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly WORK="$ROOT/bench/work"
CLI="${SALVORIN_CLI:-$ROOT/build/src/cli/salvorin-cli}"

usage() {
  cat >&2 <<'EOF'
usage: bench/bench_clips.sh [--cli PATH]
  --cli PATH   salvorin-cli binary (default $SALVORIN_CLI, else build/src/cli/salvorin-cli)
Images are made once and kept in bench/work/.
EOF
  exit 2
}

die() { echo "bench_clips: $*" >&2; exit 1; }

parse_args() {
  while (( $# )); do
    (( $# >= 2 )) || usage
    case $1 in
      --cli) CLI=$2 ;;
      *) usage ;;
    esac
    shift 2
  done
  [[ -x $CLI ]] || die "salvorin-cli not found at $CLI: build it first (or pass --cli PATH)"
}

require_tools() {
  local tool
  for tool in photorec python3 cjpeg convert mkfs.vfat mmd mcopy mdel mshowfat ffmpeg \
      ffprobe; do
    command -v "$tool" >/dev/null || die "$tool is not installed (run scripts/setup.sh)"
  done
}

image_of() {
  echo "$WORK/$1.img"
}

make_images() {
  if [[ ! -f $(image_of clips-card).expected ]]; then
    echo "making $(image_of clips-card); done once" >&2
    python3 "$ROOT/tests/fixtures/fragmented_clips_card.py" "$(image_of clips-card)"
  fi
  if [[ ! -f $(image_of clips-raw).expected ]]; then
    echo "making $(image_of clips-raw); done once" >&2
    python3 "$ROOT/bench/fragment_clips.py" raw "$(image_of clips-raw)" "$WORK/clips"
  fi
  if [[ ! -f $(image_of big-clip).expected ]]; then
    echo "making $(image_of big-clip); done once, in a few minutes" >&2
    python3 "$ROOT/bench/fragment_clips.py" big "$(image_of big-clip)" "$WORK/clips"
  fi
  if [[ ! -f $(image_of cut-clips).frames ]]; then
    echo "making $(image_of cut-clips); done once" >&2
    python3 "$ROOT/bench/fragment_clips.py" cut "$(image_of cut-clips)" "$WORK/clips"
  fi
  if [[ ! -f $(image_of big-cut).frames ]]; then
    echo "making $(image_of big-cut); done once, in a few minutes" >&2
    python3 "$ROOT/bench/fragment_clips.py" big-cut "$(image_of big-cut)" "$WORK/clips"
  fi
}

# The clips of image $1, one line each: NAME SHA256 (whole|gone). On the card, a clip a piece of
# which was overwritten counts as gone: no tool can give it back.
originals_of() {
  local image=$1
  if [[ $(awk -F'\t' '{ print NF; exit }' "$image.expected") == 5 ]]; then
    awk -F'\t' '$1 ~ /\.(MP4|MOV)$/ { print $1, $2, ($3 == "whole" ? "whole" : "gone") }' \
      "$image.expected"
  else
    awk -F'\t' '{ print $1, $2, "whole" }' "$image.expected"
  fi
}

# Runs tool $1 on image $2 into $3; prints "wall cpu rebuild_share" (the share is that of the
# run after the image's last byte was first read, polled every 10 ms).
timed_run() {
  local tool=$1 image=$2 out=$3
  local -a command
  case $tool in
    salvorin)
      command=("$CLI" rescue --image "$image" --out "$out/files" --whole-files --kinds all) ;;
    photorec)
      command=(photorec /log /d "$out/recup" /cmd "$image"
               partition_none,fileopt,everything,enable,wholespace,search) ;;
  esac
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && python3 - "$image" "${command[@]}" <<'PY'
import os, resource, subprocess, sys, time
image, command = sys.argv[1], sys.argv[2:]
size = os.path.getsize(image)
start = time.monotonic()
child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
scanned = None
while child.poll() is None:
    try:
        with open(f"/proc/{child.pid}/io") as io:
            read = int(next(line for line in io if line.startswith("rchar")).split()[1])
        if scanned is None and read >= size:
            scanned = time.monotonic()
    except (OSError, StopIteration):
        pass
    time.sleep(0.01)
end = time.monotonic()
if child.returncode not in (0, 3):
    sys.exit(f"{command[0]} failed with status {child.returncode}")
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
share = (end - scanned) / (end - start) if scanned else 0.0
print(f"{end - start:.2f} {usage.ru_utime + usage.ru_stime:.2f} {share:.3f}")
PY
  )
}

# Prints "name 1|0" for each clip of image $1 still whole on it: whether a file under $2 is it
# byte for byte.
count_found() {
  local image=$1 out=$2
  find "$out" -type f -print0 | xargs -0 -r sha256sum | awk '{ print $1 }' | sort -u >"$out.sums"
  originals_of "$image" | awk -v sums="$out.sums" '
    BEGIN { while ((getline s < sums) > 0) have[s] = 1 }
    $3 == "whole" { print $1, ($2 in have) ? 1 : 0 }'
  rm -f "$out.sums"
}

bench_image() {
  local label=$1 image=$2 tool result wall cpu share
  local -A found
  echo
  echo "== $label: $image ($(du -h --apparent-size "$image" | cut -f1))"
  for tool in salvorin photorec; do
    result=$(timed_run "$tool" "$image" "$WORK/out/$tool-$label")
    read -r wall cpu share <<<"$result"
    found[$tool]=$(count_found "$image" "$WORK/out/$tool-$label")
    awk -v t="$tool" -v w="$wall" -v c="$cpu" -v s="$share" -v n="${found[$tool]}" 'BEGIN {
      total = split(n, lines, "\n"); back = 0
      for (i in lines) { split(lines[i], f, " "); back += f[2] }
      printf "%-9s %d of %d clips byte for byte %7.2f s wall %7.2f s CPU", t, back, total, w, c
      if (t == "salvorin") printf "  (rebuild %.1f%% of the wall time)", 100 * s
      printf "\n" }'
  done
  if (( $(wc -l <<<"${found[salvorin]}") > 1 )); then
    printf '%-22s %8s %8s\n' clip salvorin photorec
    paste -d' ' <(echo "${found[salvorin]}") <(echo "${found[photorec]}") | awk '{
      printf "%-22s %8s %8s\n", $1, ($2 ? "yes" : "no"), ($4 ? "yes" : "no") }'
  fi
  rm -rf "$WORK/out/salvorin-$label" "$WORK/out/photorec-$label"
}

# Prints "FILE<tab>MD5" for each picture of each file under $1 that ffmpeg reads as MP4 or MOV,
# decoded as fragment_clips.py decodes the originals.
clip_frames() {
  local file
  find "$1" -type f -print0 | sort -z | while IFS= read -r -d '' file; do
    [[ $(ffprobe -v quiet -show_entries format=format_name -of default=nw=1:nk=1 "$file" \
           </dev/null) == mov,* ]] || continue
    ffmpeg -nostdin -v quiet -ignore_editlist 1 -i "$file" -map 0:v:0 -fps_mode passthrough \
      -f framemd5 - | awk -F', *' -v f="$file" '!/^#/ { print f "\t" $6 }' || true
  done
}

# Compares the pictures $2 (clip_frames) with those that can come back, $1 (IMAGE.frames).
# Prints "back equal", then "NAME wanted equal decoded" for each clip, by the file that has most
# of it; equal pictures are those of the longest matches in order.
compare_frames() {
  python3 - "$1" "$2" <<'PY'
import collections, difflib, sys
def read(path):
    lists = collections.defaultdict(list)
    with open(path) as lines:
        for line in lines:
            name, md5 = line.rstrip("\n").rsplit("\t", 1)
            lists[name].append(md5)
    return lists
wanted, found = read(sys.argv[1]), read(sys.argv[2])
best = {name: (0, 0) for name in wanted}
back = equal = 0
for md5s in found.values():
    back += len(md5s)
    scores = {name: sum(block.size for block in
                        difflib.SequenceMatcher(None, want, md5s, False).get_matching_blocks())
              for name, want in wanted.items()}
    name = max(scores, key=scores.get)
    equal += scores[name]
    best[name] = max(best[name], (scores[name], len(md5s)))
print(back, equal)
for name, want in wanted.items():
    print(name, len(want), *best[name])
PY
}

# Seconds that reading image $1 once takes.
read_time() {
  local TIMEFORMAT=%R
  { time cat "$1" >/dev/null; } 2>&1
}

bench_cut_image() {
  local label=$1 image=$2 tool result wall cpu share
  local -A compared
  echo
  echo "== $label: $image ($(du -h --apparent-size "$image" | cut -f1)," \
    "read once in $(read_time "$image") s)"
  for tool in salvorin photorec; do
    result=$(timed_run "$tool" "$image" "$WORK/out/$tool-$label")
    read -r wall cpu share <<<"$result"
    clip_frames "$WORK/out/$tool-$label" >"$WORK/out/$tool-$label.frames"
    compared[$tool]=$(compare_frames "$image.frames" "$WORK/out/$tool-$label.frames")
    awk -v t="$tool" -v w="$wall" -v c="$cpu" -v s="$share" 'NR == 1 {
      printf "%-9s %6d pictures back, %6d equal %7.2f s wall %7.2f s CPU", t, $1, $2, w, c
      if (t == "salvorin") printf "  (rebuild %.1f%% of the wall time)", 100 * s
      printf "\n" }' <<<"${compared[$tool]}"
    rm -rf "$WORK/out/$tool-$label" "$WORK/out/$tool-$label.frames"
  done
  printf '%-22s %9s %13s %13s\n' clip "up to cut" "salvorin" "photorec"
  paste -d' ' <(tail -n +2 <<<"${compared[salvorin]}") <(tail -n +2 <<<"${compared[photorec]}") |
    awk '{ printf "%-22s %9d %6d of %4d %6d of %4d\n", $1, $2, $3, $4, $7, $8 }'
}

main() {
  parse_args "$@"
  require_tools
  mkdir -p "$WORK"
  make_images
  echo "salvorin-cli rescue --whole-files --kinds all against photorec (every file type," \
    "whole space)"
  echo "photorec: $(photorec -v 2>/dev/null | grep -m1 -i photorec || echo '?')"
  local label
  for label in clips-card clips-raw big-clip cut-clips big-cut; do
    # Time the rescue, not the first read from disk.
    cat "$(image_of "$label")" >/dev/null
    if [[ -f $(image_of "$label").frames ]]; then
      bench_cut_image "$label" "$(image_of "$label")"
    else
      bench_image "$label" "$(image_of "$label")"
    fi
  done
}

main "$@"
