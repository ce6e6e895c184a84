#!/usr/bin/env bash
# Sets the machine up, builds, makes the sample card image and opens the window, with the sample
# card ready to pick as "File Mirror Flash Disk". Without a display it rescues the sample card on
# the command line instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
scripts/make_sample_card.sh

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  # The file dialog opens in the current folder, where the sample card lies.
  cd samples
  exec ../build/src/app/salvorin
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): rescuing the sample card without a window."
rm -rf samples/rescued
build/src/cli/salvorin-cli rescue --image samples/card.img --out samples/rescued
echo "Rescued files are in samples/rescued:"
ls samples/rescued
