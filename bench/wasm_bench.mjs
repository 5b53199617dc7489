// Times engine operations in the WebAssembly build on a given file:
//   node bench/wasm_bench.mjs FILE [OP] [ARGS-JSON] [RUNS]
// prints the median and the spread in milliseconds.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);
const [file, op = 'importScore', argsText = '{"arrange": false}', runsText = '15'] = process.argv.slice(2);
const engineDir = join(root, 'build-wasm', 'core', 'wasm');
const factory = require(join(engineDir, 'velmora-core-node.cjs'));
const Module = await factory({ wasmBinary: readFileSync(join(engineDir, 'velmora-core-node.wasm')) });
Module.fflate = require(join(root, 'ui', 'node_modules', 'fflate'));
const engine = new Module.Engine();
const bytes = new Uint8Array(readFileSync(file));
const args = JSON.stringify({ name: basename(file), ...JSON.parse(argsText) });
const times = [];
for (let i = 0; i < Number(runsText); i++) {
  const t0 = performance.now();
  const r = engine.call(op, args, bytes);
  times.push(performance.now() - t0);
  if (!r.ok) throw new Error(r.json);
  const handle = JSON.parse(r.json).project;
  if (handle) engine.call('releaseProject', JSON.stringify({ project: handle }), new Uint8Array());
}
times.sort((a, b) => a - b);
console.log(`${op} ${basename(file)}: median ${times[times.length >> 1].toFixed(1)} ms (min ${times[0].toFixed(1)}, max ${times.at(-1).toFixed(1)}) over ${times.length} runs`);
