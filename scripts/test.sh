#!/usr/bin/env bash
# Sets up, builds and runs every test suite: C++ (ctest), the WebAssembly
# engine under Node, the interface's unit tests (Vitest) and its browser tests
# (Playwright on Chromium). The last line totals them: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
export NO_COLOR=1 FORCE_COLOR=0
LOGS=$ROOT/build/test-logs
bash scripts/setup.sh || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }
if ! bash scripts/build.sh; then
  echo "build failed"
  echo "0 passed, 1 failed"
  exit 1
fi
mkdir -p "$LOGS"
PASSED=0
FAILED=0
add() { PASSED=$((PASSED + $1)); FAILED=$((FAILED + $2)); echo "   $3: $1 passed, $2 failed"; }

echo "== C++ tests"
(cd build && xvfb-run -a ctest -j"$(nproc)" --output-on-failure --timeout 600) >"$LOGS/ctest.log" 2>&1
tail -30 "$LOGS/ctest.log"
total=$(grep -oP 'tests passed, \d+ tests failed out of \K\d+' "$LOGS/ctest.log" | tail -1)
failed=$(grep -oP 'tests passed, \K\d+(?= tests failed)' "$LOGS/ctest.log" | tail -1)
if [ -n "$total" ]; then add $((total - failed)) "$failed" "C++"; else add 0 1 "C++ (no summary)"; fi

echo "== WebAssembly engine and the desktop program, under Node"
if ls tests/*/*.test.mjs >/dev/null 2>&1; then
  xvfb-run -a node --test tests/ >"$LOGS/node.log" 2>&1
  tail -12 "$LOGS/node.log"
  p=$(grep -oP '^# pass \K\d+' "$LOGS/node.log" | tail -1)
  f=$(grep -oP '^# fail \K\d+' "$LOGS/node.log" | tail -1)
  add "${p:-0}" "${f:-1}" "Node"
fi

if [ -f ui/package.json ] && [ -f ui/index.html ]; then
  echo "== Interface unit tests"
  (cd ui && NO_COLOR=1 FORCE_COLOR=0 npx vitest run) 2>&1 | sed 's/\x1b\[[0-9;]*m//g' >"$LOGS/vitest.log"
  tail -8 "$LOGS/vitest.log"
  p=$(grep -P '^\s*Tests\s' "$LOGS/vitest.log" | grep -oP '\d+(?= passed)' | tail -1)
  f=$(grep -P '^\s*Tests\s' "$LOGS/vitest.log" | grep -oP '\d+(?= failed)' | tail -1)
  if [ -z "$p$f" ]; then add 0 1 "Vitest (no summary)"; else add "${p:-0}" "${f:-0}" "Vitest"; fi

  # Every browser suite: run.mjs (the editing session) and each e2e/*.e2e.mjs.
  export VELMORA_E2E_BUILT=1
  for suite in ui/e2e/run.mjs ui/e2e/*.e2e.mjs; do
    [ -f "$suite" ] || continue
    name=$(basename "$suite" .mjs)
    echo "== Interface in Chromium: $name"
    (cd ui && node "e2e/$(basename "$suite")") >"$LOGS/e2e-$name.log" 2>&1
    tail -8 "$LOGS/e2e-$name.log"
    line=$(grep -P '^\d+ passed, \d+ failed' "$LOGS/e2e-$name.log" | tail -1)
    if [ -n "$line" ]; then
      add "$(echo "$line" | grep -oP '^\d+')" "$(echo "$line" | grep -oP '\d+(?= failed)')" "Chromium $name"
    else
      add 0 1 "Chromium $name (no summary)"
    fi
  done
fi

echo "$PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
