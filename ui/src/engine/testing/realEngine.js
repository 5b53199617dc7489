// The WebAssembly engine for the interface's unit tests: the Node build of
// the same core the page runs (build-wasm/, made by scripts/build.sh), so the
// tests see the engine's real answers. The module is instantiated once per
// test file; every call gives a new engine object of its own.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "..");
const engineDir = process.env.VELMORA_ENGINE_DIR ?? join(root, "build-wasm", "core", "wasm");
let module = null;

function loadModule(fflate) {
  module ??= (async () => {
    const require = createRequire(import.meta.url);
    let factory;
    try {
      factory = require(join(engineDir, "velmora-core-node.cjs"));
    } catch (e) {
      throw new Error(`the engine's Node build is missing in ${engineDir}: run scripts/build.sh (${String(e)})`);
    }
    const m = await factory({ wasmBinary: readFileSync(join(engineDir, "velmora-core-node.wasm")), fflate });
    m.fflate = fflate;
    return m;
  })();
  return module;
}

/** A new engine object of the real module (`call` and `handleCount`). */
export async function rawTestEngine(fflate) {
  const m = await loadModule(fflate);
  return new m.Engine();
}
