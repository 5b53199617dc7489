#!/usr/bin/env bash
# Makes the set of real pieces the arrangement figures are counted on, and
# counts them with one or more builds of bench/arrangement_figures:
#
#   tools/arrangement_figures/measure.sh OUTDIR FIGURES [FIGURES ...]
#
# The set (in OUTDIR/pieces): the excerpts of tools/score_roundtrip/pieces.txt
# and of accompanied.txt beside this script (dances, songs, marches, chorales
# and studies with a bass-and-chord left hand), the tunes of
# tools/score_compare/make_corpus.py (less the two it shares with pieces.txt
# and its 600-bar exercise) and MuseScore 3's demos; every piece as written
# (MusicXML, or the demo's own MuseScore file) and as MuseScore 3 plays it
# to MIDI. Each FIGURES program counts the set on the B-system button
# accordion, the C-system one and the piano accordion; its lines go to
# OUTDIR/figures-N.txt, and the totals per rule are printed side by side
# (summary.py; the first program is the baseline). INSTRUMENTS sets the
# instruments, LEFT_SYSTEM the left-hand system (default "auto"). To count a
# build older than the figures program, copy bench/arrangement_figures.cpp
# into a worktree of it with the program's two lines of bench/CMakeLists.txt
# and build the target arrangement_figures there.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OUTDIR FIGURES [FIGURES ...]" >&2
  exit 2
fi
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
OUT=$(mkdir -p "$1" && cd "$1" && pwd)
shift
DEMOS=${DEMOS:-$(ls -d /usr/share/mscore3*/demos 2>/dev/null | head -1)}
INSTRUMENTS=${INSTRUMENTS:-"button-accordion-b button-accordion-c piano-accordion"}
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$OUT/pieces/.complete" ]; then
  rm -rf "$OUT/pieces" "$OUT/work"
  mkdir -p "$OUT/pieces" "$OUT/work"
  python3 "$ROOT/tools/score_roundtrip/corpus.py" "$ROOT/tools/score_roundtrip/pieces.txt" "$OUT/work/excerpts" >/dev/null
  python3 "$ROOT/tools/score_roundtrip/corpus.py" "$HERE/accompanied.txt" "$OUT/work/accompanied" >/dev/null
  python3 "$ROOT/tools/score_compare/make_corpus.py" "$OUT/work/tunes"
  for f in "$OUT"/work/excerpts/*.musicxml "$OUT"/work/accompanied/*.musicxml; do cp "$f" "$OUT/pieces/"; done
  for f in "$OUT"/work/tunes/*.musicxml; do
    case $(basename "$f" .musicxml) in
      amazing_grace | ode_slurs_over_rests | long_exercise) ;;
      *) cp "$f" "$OUT/pieces/tune_$(basename "$f")" ;;
    esac
  done
  if [ -n "$DEMOS" ]; then
    for f in "$DEMOS"/*.msc[xz]; do cp "$f" "$OUT/pieces/demo_$(basename "$f")"; done
  fi
  # Every piece as MuseScore 3 plays it.
  python3 - "$OUT/pieces" "$OUT/work/to-midi.json" <<'EOF'
import json, os, sys
folder, job = sys.argv[1], sys.argv[2]
files = sorted(f for f in os.listdir(folder) if f.endswith((".musicxml", ".mscx", ".mscz")))
json.dump([{"in": os.path.join(folder, f), "out": os.path.join(folder, os.path.splitext(f)[0] + ".mid")} for f in files],
          open(job, "w"))
EOF
  mscore3 -j "$OUT/work/to-midi.json" >/dev/null 2>&1 || true
  touch "$OUT/pieces/.complete"
fi

written=$(find "$OUT/pieces" -maxdepth 1 \( -name '*.musicxml' -o -name '*.msc[xz]' \) | wc -l)
midi=$(find "$OUT/pieces" -maxdepth 1 -name '*.mid' | wc -l)
echo "$written pieces, $midi of them also as MIDI, in $OUT/pieces"

n=0
files=()
for tool in "$@"; do
  n=$((n + 1))
  args=()
  for i in $INSTRUMENTS; do args+=(--instrument "$i"); done
  "$tool" "$OUT/pieces" "${args[@]}" --left-system "${LEFT_SYSTEM:-auto}" >"$OUT/figures-$n.txt"
  echo "run $n: $tool"
  files+=("$OUT/figures-$n.txt")
done
python3 "$HERE/summary.py" "${files[@]}"
