// The engine's buildTimeline operation in the WebAssembly build, on the same
// generated 10,000-note arrangement as bench/timeline_bench.cpp:
//   build/bench/timeline_bench --write /tmp/timeline.mid
//   node bench/timeline_wasm_bench.mjs /tmp/timeline.mid [RUNS]
// The file is imported and arranged first; then the operation is timed.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);
const [file, runsText = '31'] = process.argv.slice(2);
const engineDir = join(root, 'build-wasm', 'core', 'wasm');
const factory = require(join(engineDir, 'velmora-core-node.cjs'));
const Module = await factory({ wasmBinary: readFileSync(join(engineDir, 'velmora-core-node.wasm')) });
Module.fflate = require(join(root, 'ui', 'node_modules', 'fflate'));
const engine = new Module.Engine();
const call = (op, args, bytes = new Uint8Array()) => {
  const r = engine.call(op, JSON.stringify(args), bytes);
  if (!r.ok) throw new Error(`${op}: ${r.json}`);
  return r.json;
};
const { project } = JSON.parse(call('importScore', { name: basename(file), arrange: true }, new Uint8Array(readFileSync(file))));
// Wall time, and CPU time (user + system), which a busy machine distorts less.
const times = [];
const cpu = [];
let presses = 0;
for (let i = 0; i < Number(runsText); i++) {
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  const json = call('buildTimeline', { project });
  times.push(performance.now() - t0);
  const c = process.cpuUsage(c0);
  cpu.push((c.user + c.system) / 1000);
  presses = JSON.parse(json).presses.length;
}
const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
console.log(`buildTimeline ${basename(file)} (${presses} presses): median ${median(times).toFixed(2)} ms wall, ${median(cpu).toFixed(2)} ms CPU (min ${Math.min(...times).toFixed(2)} ms wall) over ${times.length} runs`);
