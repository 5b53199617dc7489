#!/usr/bin/env bash
# Keeps a small replayable corpus in the repository: for each target, the
# fuzzer's corpus in $FUZZ_WORK is merged (-merge=1 keeps the inputs that add
# coverage) and the smallest of those, up to COUNT files of at most MAX_BYTES,
# replace fuzz/corpus/TARGET/ (files named regression-* stay).
#   fuzz/save_corpus.sh [TARGET...]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${FUZZ_BUILD:-$repo/build-fuzz}/fuzz"
work="${FUZZ_WORK:-/tmp/velmora-fuzz}"
count="${COUNT:-40}"
max_bytes="${MAX_BYTES:-16384}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(midi musicxml mxl mscx mscz zip xml import lilypond)

for t in "${targets[@]}"; do
  [ -d "$work/corpus/$t" ] || continue
  merged="$(mktemp -d)"
  "$build/${t}_fuzzer" -merge=1 -rss_limit_mb=1024 -timeout=10 "$merged" "$work/corpus/$t" >/dev/null 2>&1 || true
  dest="$repo/fuzz/corpus/$t"
  mkdir -p "$dest"
  find "$dest" -type f ! -name 'regression-*' -delete
  find "$merged" -type f -size -"$((max_bytes + 1))"c -printf '%s %p\n' | sort -n | head -n "$count" |
    while read -r _ f; do cp "$f" "$dest/"; done
  rm -rf "$merged"
  echo "$t: $(find "$dest" -type f | wc -l) files, $(du -sk "$dest" | cut -f1) KB"
done
