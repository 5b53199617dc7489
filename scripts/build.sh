#!/usr/bin/env bash
# Builds everything in order: the WebAssembly engine, the interface (which
# the program embeds), then the native program, tests and benchmarks.
#   scripts/build.sh            all of it
#   VELMORA_NO_WASM=1 ...       skip the WebAssembly engine (native work only)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
export NODE_PATH=/usr/share/nodejs

if [ -z "${VELMORA_NO_WASM:-}" ]; then
  echo "== WebAssembly engine"
  if [ ! -f build-wasm/build.ninja ]; then
    emcmake cmake -S . -B build-wasm -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build build-wasm -j"$JOBS"
  mkdir -p ui/public/engine
  cp build-wasm/core/wasm/velmora-core.mjs build-wasm/core/wasm/velmora-core.wasm ui/public/engine/
  # The Node build of the engine serves tests and benchmarks from build-wasm/;
  # the program does not carry it.
  rm -f ui/public/engine/velmora-core-node.cjs ui/public/engine/velmora-core-node.wasm
fi

if [ -f ui/package.json ] && [ -f ui/index.html ]; then
  echo "== Accordion recordings"
  node tools/recordings/make_recordings.mjs ui/public/sounds
  echo "== Interface"
  (cd ui && npx vite build --logLevel warn)
  # The same with the page globals the browser tests use, for them alone.
  (cd ui && npx vite build --mode testing --logLevel warn)
fi

echo "== Native program"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build build -j"$JOBS"
