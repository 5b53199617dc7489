#!/usr/bin/env bash
# The command line's PDF export (vector pages, and as images) measured against
# MuseScore 3 exporting the same score (hyperfine, side by side in one run),
# the sizes of the files, and the peak memory of a long score. Figures to
# report, not a test.
#   bench/score_pdf_bench.sh SCORE.musicxml [LONG.musicxml]
set -euo pipefail
cd "$(dirname "$0")/.."
VELMORA=$PWD/build/native/cli/velmora
SCORE=${1:?usage: bench/score_pdf_bench.sh SCORE.musicxml [LONG.musicxml]}
LONG=${2:-$SCORE}
OUT=$(mktemp -d /tmp/pdf-bench-XXXXXX)
trap 'rm -rf "$OUT"' EXIT

"$VELMORA" convert "$SCORE" -o "$OUT/velmora.pdf"
echo "pages: $(pdfinfo "$OUT/velmora.pdf" | grep -oP 'Pages:\s+\K\d+') ($SCORE)"
QT_QPA_PLATFORM=offscreen hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$OUT/hyperfine.json" \
  -n velmora "$VELMORA convert '$SCORE' -o '$OUT/velmora.pdf'" \
  -n images "$VELMORA convert '$SCORE' -o '$OUT/images.pdf' --pdf-images" \
  -n musescore3 "mscore3 '$SCORE' -o '$OUT/musescore.pdf' 2>/dev/null"
python3 - "$OUT/hyperfine.json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
v, i, m = runs["velmora"], runs["images"], runs["musescore3"]
print(f"median wall: velmora {v['median']:.3f} s, as images {i['median']:.3f} s, musescore3 {m['median']:.3f} s, "
      f"ratio {v['median'] / m['median']:.2f} (as images {i['median'] / m['median']:.2f})")
print(f"mean CPU (user+system): velmora {v['user'] + v['system']:.3f} s, musescore3 {m['user'] + m['system']:.3f} s")
PY
size() { stat -c %s "$1"; }
echo "bytes: velmora $(size "$OUT/velmora.pdf"), as images $(size "$OUT/images.pdf"), musescore3 $(size "$OUT/musescore.pdf")," \
  "ratio $(python3 -c "print(f'{$(size "$OUT/velmora.pdf") / $(size "$OUT/musescore.pdf"):.2f}')")"

"$VELMORA" convert "$LONG" -o "$OUT/long.pdf"
echo "long score: $(pdfinfo "$OUT/long.pdf" | grep -oP 'Pages:\s+\K\d+') pages ($LONG)"
/usr/bin/time -v "$VELMORA" convert "$LONG" -o "$OUT/long.pdf" 2>&1 | grep -E "Maximum resident|Elapsed"
