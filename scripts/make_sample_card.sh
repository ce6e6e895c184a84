#!/usr/bin/env bash
# Makes samples/card.img, the card the README's run command scans.
set -euo pipefail

readonly ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
readonly CARD="$ROOT/samples/card.img"

main() {
  if [[ -f $CARD && -f $CARD.manifest ]]; then
    echo "sample card already at $CARD"
    return
  fi
  mkdir -p "$(dirname "$CARD")"
  "$ROOT/tests/fixtures/make_card_image.sh" "$CARD" 64 --photos 20 --clips 4
  echo "sample card written to $CARD (manifest: $CARD.manifest)"
}

main "$@"
