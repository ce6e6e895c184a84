#!/usr/bin/env bash
# Configures and builds one build folder: scripts/build.sh <folder> [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
# Ninja keeps both processors busy across the many small test programs; a folder made before keeps
# the generator it was made with.
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
cmake -S . -B "$folder" "$@" >/dev/null
cmake --build "$folder" --parallel "$(nproc)"
