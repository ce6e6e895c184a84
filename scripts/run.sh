#!/usr/bin/env bash
# Sets the machine up, builds, makes the sample card image and rescues what is on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
scripts/make_sample_card.sh
rm -rf samples/rescued
build/src/cli/salvorin-cli rescue --image samples/card.img --out samples/rescued
echo "Rescued files are in samples/rescued:"
ls samples/rescued
