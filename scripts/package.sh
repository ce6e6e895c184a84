#!/usr/bin/env bash
# Builds the Debian package salvorin_VERSION_ARCH.deb: scripts/package.sh [build folder]
# (default build). Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-build}
scripts/build.sh "$folder" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
# One package in the folder: the one this build makes.
rm -f "$folder"/salvorin_*.deb
(cd "$folder" && cpack -G DEB >/dev/null)
ls "$PWD/$folder"/salvorin_*.deb
