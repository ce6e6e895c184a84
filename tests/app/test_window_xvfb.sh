#!/usr/bin/env bash
# The real window program on a real X server (Xvfb), driven by its controls as a person would:
# choose "File Mirror Flash Disk", pick a card image and a folder through their dialogs, press
# Start, answer the finish message, and look at the window of rescued files that opens. The card
# holds photos and an AVI clip, and besides them an MP4 clip, a HEIC picture and a camera's RAW
# file, all of whose kinds the kept choice of kinds turns on. Leaves screenshots in SHOTS
# (rescue.png, rescued_files.png; the README shows the latter).
# Places are those of the window's controls, from its top left corner.
set -uo pipefail
program=$1
fixtures=$2
shots=$3
readonly SKIP=77
for tool in Xvfb xdotool import ffmpeg heif-enc convert mcopy; do
  command -v $tool >/dev/null || { echo "skipped: $tool is missing"; exit $SKIP; }
done

work=$(mktemp -d)
. "$fixtures/xvfb.sh"
trap 'stop_xvfb; rm -rf "$work"' EXIT
mkdir -p "$work/home/Desktop" "$work/home/.config/Salvorin" "$work/out" "$shots"
"$fixtures/make_card_image.sh" "$work/card.img" 34 --photos 5 --clips 1 --photo-kib 20-80 \
  --clip-kib 100-150 >/dev/null || { echo "FAIL: card image"; exit 1; }
mkdir "$work/today"
ffmpeg -nostdin -v error -f lavfi -i mandelbrot=size=320x240:rate=25 -t 5 -c:v libx264 \
  -preset veryfast -movflags +faststart "$work/today/MVI_0002.MP4" &&
  convert -size 400x300 -seed 7 plasma:fractal "$work/today/p.png" &&
  heif-enc -q 70 -o "$work/today/IMG_0003.HEIC" "$work/today/p.png" >/dev/null &&
  cp "$fixtures/samples/FujiFilm.raf" "$work/today/DSCF0004.RAF" &&
  mcopy -i "$work/card.img" "$work/today"/*.{MP4,HEIC,RAF} ::/DCIM/100CARD/ ||
  { echo "FAIL: today's files on the card"; exit 1; }
printf '[rescue]\nkinds=all\n' >"$work/home/.config/Salvorin/Salvorin.conf"

cat >"$work/drive.sh" <<'DRIVE'
set -u
program=$1 work=$2 shots=$3
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORMTHEME= "$program" >"$work/program.log" 2>&1 &
pid=$!
# The window ends with this script, also when a step fails.
trap 'kill $pid 2>/dev/null; wait 2>/dev/null' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Salvorin \(Jpeg , AVI\)$' | head -n 1)
[ -n "$window" ] || { echo "FAIL: the window did not appear"; exit 1; }
sleep 0.5
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.5; }
# A file or folder dialog has the keyboard: its name field takes the path.
answer_dialog() { sleep 1; xdotool type --delay 5 "$1"; xdotool key Return; sleep 0.5; }
click 30 161                 # File Mirror Flash Disk
click 572 191                # the image name's button
answer_dialog "$work/card.img"
click 567 257                # the folder button of Directory Store
answer_dialog "$work/out"
import -window root "$shots/rescue.png"
click 84 361                 # Start
box=$(timeout 60 xdotool search --sync --onlyvisible --name '^Information$' | head -n 1)
[ -n "$box" ] || { echo "FAIL: no finish message"; exit 1; }
xdotool key Return
files=$(timeout 10 xdotool search --sync --onlyvisible --name '^Rescued files$' | head -n 1)
[ -n "$files" ] || { echo "FAIL: the window of rescued files did not open"; exit 1; }
sleep 12                     # the checks and thumbnails take their turns on idle threads
import -window "$files" "$shots/rescued_files.png"
xdotool windowclose "$files" 2>/dev/null
xdotool windowclose "$window" 2>/dev/null
sleep 0.5
DRIVE

start_xvfb "$work" || { echo "FAIL: no X server"; exit 1; }
failures=0
timeout 120 bash "$work/drive.sh" "$program" "$work" "$shots" || failures=$((failures + 1))
stop_xvfb
# Every original of the card begins one rescued file of its kind.
while IFS=$'\t' read -r sector name kind size state digest; do
  [[ $sector == \#* ]] && continue
  original="$work/card.img.originals/$name"
  found=0
  for file in "$work"/out/*; do
    cmp -s -n "$size" "$original" "$file" && found=1
  done
  (( found )) || { echo "FAIL: $name was not rescued"; failures=$((failures + 1)); }
done <"$work/card.img.manifest"
[ -s "$shots/rescued_files.png" ] || { echo "FAIL: no picture of the rescued files"; failures=$((failures + 1)); }
exit $((failures > 0))
