#!/usr/bin/env bash
# Runs the fuzz targets one after another, each for SECONDS (default 120).
#   fuzz/run_fuzzers.sh [SECONDS] [TARGET...]
# TARGET is one of: midi musicxml mxl mscx mscz zip xml import lilypond (default: all).
# PARALLEL=1 runs them all at once instead.
# Needs the targets built in build-fuzz (see README.md). Work files go to
# $FUZZ_WORK (default /tmp/velmora-fuzz): seeds/, corpus/, artifacts/, logs/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$repo/build-fuzz}/fuzz"
work="${FUZZ_WORK:-/tmp/velmora-fuzz}"
seconds="${1:-120}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(midi musicxml mxl mscx mscz zip xml import lilypond)

mkdir -p "$work"/{seeds,corpus,artifacts,logs,dict}

# Seeds: our own small inputs, plus the demo scores of Debian's musescore3 and
# MuseScore's own exports of them, copied into the work folder only.
"$build/fuzz_seeds" "$work/seeds"
demos=""
for d in /usr/share/mscore3-3.2/demos /usr/share/mscore3/demos /usr/share/musescore3/demos; do
  [ -d "$d" ] && demos="$d"
done
if [ -n "$demos" ] && [ ! -e "$work/seeds/.demos-done" ]; then
  tmp="$(mktemp -d)"
  job="["
  for f in "$demos"/*.mscx "$demos"/*.mscz; do
    [ -e "$f" ] || continue
    stem="$(basename "${f%.*}")"
    ext="${f##*.}"
    cp "$f" "$work/seeds/$ext/demo-$stem.$ext"
    [ "$job" = "[" ] || job+=","
    job+="{\"in\": \"$f\", \"out\": [\"$tmp/$stem.musicxml\", \"$tmp/$stem.mxl\", \"$tmp/$stem.mid\"]}"
  done
  echo "$job]" >"$tmp/job.json"
  if command -v musescore3 >/dev/null; then
    (cd "$tmp" && QT_QPA_PLATFORM=offscreen timeout 300 musescore3 -j job.json >/dev/null 2>&1) || true
  fi
  for f in "$tmp"/*.musicxml "$tmp"/*.mxl "$tmp"/*.mid; do
    [ -e "$f" ] || continue
    ext="${f##*.}"
    case "$ext" in musicxml) dir=musicxml ;; mxl) dir=mxl ;; mid) dir=midi ;; esac
    cp "$f" "$work/seeds/$dir/demo-$(basename "$f")"
  done
  # The import target takes the first byte as the choice of file name.
  for f in "$work"/seeds/{midi,mxl,mscx,mscz}/demo-*; do
    case "${f##*.}" in mid) i=0 ;; mxl) i=4 ;; mscx) i=5 ;; mscz) i=6 ;; esac
    { printf "\\$(printf %o "$i")"; cat "$f"; } >"$work/seeds/import/$(basename "$f")"
  done
  rm -rf "$tmp"
  touch "$work/seeds/.demos-done"
fi

# Dictionaries: the names the readers look for, bare and as tags.
words() { grep -ohE '"[A-Za-z][A-Za-z0-9_.:-]*"' "$@" | tr -d '"' | sort -u; }
xml_dict() {
  for w in $(words "$@"); do
    printf '"%s"\n"<%s>"\n"</%s>"\n"<%s/>"\n' "$w" "$w" "$w" "$w"
  done
  printf '"%s"\n' '<?xml version=\"1.0\"?>' '<![CDATA[' ']]>' '<!--' '-->' '&amp;' '&#x' '="' '/>'
}
xml_dict "$repo"/core/import/musicxml/*.cpp >"$work/dict/musicxml.dict"
xml_dict "$repo"/core/import/musescore/*.cpp >"$work/dict/musescore.dict"
cat "$work/dict/musicxml.dict" "$work/dict/musescore.dict" | sort -u >"$work/dict/xml.dict"
printf '"MThd"\n"MTrk"\n"\\xff\\x2f\\x00"\n"\\xff\\x51\\x03"\n"\\xff\\x58\\x04"\n"\\xff\\x59\\x02"\n"\\xff\\x03"\n' >"$work/dict/midi.dict"
printf '"score"\n"staff"\n"note"\n"time"\n"tempo"\n"tempotext"\n"bar"\n"art"\n"trill"\n"tremolo"\n"slur"\n"tie"\n"arpeggio"\n"finger"\n"text"\n"mark"\n"dynamic"\n"cresc"\n"decresc"\n"paren"\n"\\x09"\n"0/1 0/1"\n"1/4 -1/16"\n"art:"\n"finger:"\n' >"$work/dict/lilypond.dict"
printf '"PK\\x03\\x04"\n"PK\\x01\\x02"\n"PK\\x05\\x06"\n"PK\\x06\\x06"\n"PK\\x06\\x07"\n"META-INF/container.xml"\n' >"$work/dict/zip.dict"

# One target: its dictionary and input size, then the fuzzer on the work
# corpus, the seeds and the saved corpus of the repository (read only).
run_one() {
  local t="$1" dict max
  case "$t" in
    midi) dict=midi; max=16384 ;;
    musicxml | xml) dict=$t; max=65536 ;;
    mscx) dict=musescore; max=65536 ;;
    mxl | mscz | zip) dict=zip; max=262144 ;;
    import) dict=xml; max=262144 ;;
    lilypond) dict=lilypond; max=65536 ;;
    *) echo "unknown target $t" >&2; return 2 ;;
  esac
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  nice "$build/${t}_fuzzer" "$work/corpus/$t" "$work/seeds/$t" "$repo/fuzz/corpus/$t" -dict="$work/dict/$dict.dict" \
    -max_total_time="$seconds" -max_len="$max" -rss_limit_mb="${RSS_LIMIT_MB:-1024}" -timeout="${TIMEOUT:-10}" \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$t/" >"$work/logs/$t.log" 2>&1
}

report() {
  local t="$1" status="$2"
  echo "== $t: ${seconds}s"
  [ "$status" = 0 ] || echo "   fault: see $work/logs/$t.log and $work/artifacts/$t/"
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)" "$work/logs/$t.log" | sed 's/^/   /' || true
}

# PARALLEL=1 runs every target at once (each one process, niced); by default
# they run one after another.
if [ "${PARALLEL:-0}" = 1 ]; then
  declare -A pids
  for t in "${targets[@]}"; do
    run_one "$t" &
    pids[$t]=$!
  done
  for t in "${targets[@]}"; do
    status=0
    wait "${pids[$t]}" || status=$?
    report "$t" "$status"
  done
else
  for t in "${targets[@]}"; do
    status=0
    run_one "$t" || status=$?
    report "$t" "$status"
  done
fi
