#!/usr/bin/env bash
# Arranges every score committed with the project, on each instrument and
# left-hand system, and compares what the arranger made of it (every note's
# hand, button and finger, and the issues: `velmora arrange`) with the digests
# in arranged_scores.sha256. Work on the arranger's speed must leave every
# arrangement exactly as it was; a change that means to arrange differently
# refreshes the digests:
#   VELMORA_UPDATE_ARRANGED=1 core/model/arranger/tests/arranged_scores.sh build/native/cli/velmora
set -euo pipefail
VELMORA=${1:?usage: arranged_scores.sh PATH/TO/velmora}
cd "$(dirname "$0")/../../../.."
DIGESTS=core/model/arranger/tests/arranged_scores.sha256

actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
for score in $(git ls-files 2>/dev/null | grep -E '\.(musicxml|mxl|mscx|mscz|mid)$' | grep -E '^(core/api/tests/leadsheets|native/cli/tests)/' ||
               ls core/api/tests/leadsheets/*.{musicxml,mxl,mscx} native/cli/tests/*.musicxml); do
  for instrument in button-accordion-b button-accordion-c piano-accordion; do
    for system in auto ready free; do
      digest=$("$VELMORA" arrange "$score" --instrument "$instrument" --left-system "$system" | sha256sum | cut -d' ' -f1)
      echo "$digest  $score $instrument $system" >>"$actual"
    done
  done
done

if [ -n "${VELMORA_UPDATE_ARRANGED:-}" ]; then
  cp "$actual" "$DIGESTS"
  echo "wrote $(wc -l <"$DIGESTS") digests to $DIGESTS"
  exit 0
fi
if ! diff <(sort -k2 "$DIGESTS") <(sort -k2 "$actual") >/dev/null; then
  echo "These arrangements differ from the recorded ones:"
  diff <(sort -k2 "$DIGESTS") <(sort -k2 "$actual") | grep '^>' | cut -d' ' -f4- || true
  exit 1
fi
echo "$(wc -l <"$actual") arrangements as recorded"
