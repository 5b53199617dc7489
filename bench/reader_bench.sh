#!/usr/bin/env bash
# Reading one MusicXML file against xmllint, and the WebAssembly import
# against the native one:
#   bench/reader_bench.sh FILE.musicxml [VELMORA]
# prints the peak memory of `xmllint --noout FILE` and `velmora info FILE`
# (/usr/bin/time -v, the median of 5 runs), their times (hyperfine), and the
# engine's import of the file natively (build/bench/reader_bench) and in the
# WebAssembly build (bench/wasm_bench.mjs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="$1"
velmora="${2:-$root/build/native/cli/velmora}"
peak() {
  for _ in 1 2 3 4 5; do /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}'; done | sort -n | sed -n 3p
}
x=$(peak xmllint --noout "$file")
v=$(peak "$velmora" info "$file")
echo "peak memory: xmllint $x kB, velmora info $v kB, ratio $(echo "scale=2; $v / $x" | bc)"
hyperfine -N -w 3 -r 20 --export-json /tmp/reader_bench_hyperfine.json "xmllint --noout $file" "$velmora info $file" >/dev/null
python3 - <<'PY'
import json
r = json.load(open('/tmp/reader_bench_hyperfine.json'))['results']
x, v = r[0]['median'] * 1000, r[1]['median'] * 1000
print(f"time (median): xmllint {x:.1f} ms, velmora info {v:.1f} ms, ratio {v / x:.2f}")
PY
native=$(VELMORA_BENCH_FILE="$file" "$root/build/bench/reader_bench" 2>/dev/null | awk '/_median/ {print $2}')
wasm=$(NODE_PATH=/usr/share/nodejs node "$root/bench/wasm_bench.mjs" "$file" importScore '{"arrange": false}' 15 |
  sed -E 's/.*median ([0-9.]+) ms.*/\1/')
echo "engine import (median): native $native ms, WebAssembly $wasm ms, ratio $(echo "scale=2; $wasm / $native" | bc)"
