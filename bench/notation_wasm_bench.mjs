// The staff notation and the MusicXML export in the WebAssembly build, on an
// arranged MIDI file (build/bench/notation_bench --write FILE 10000 makes one):
//   node bench/notation_wasm_bench.mjs FILE [RUNS]
// Each run asks on a version the engine has not seen, so the notation is built
// anew (the tile is timed on its own, after the notation is built).
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { join, dirname, basename } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);
const [file, runsText = '21'] = process.argv.slice(2);
const engineDir = join(root, 'build-wasm', 'core', 'wasm');
const factory = require(join(engineDir, 'velmora-core-node.cjs'));
const Module = await factory({ wasmBinary: readFileSync(join(engineDir, 'velmora-core-node.wasm')) });
Module.fflate = require(join(root, 'ui', 'node_modules', 'fflate'));
const engine = new Module.Engine();
const none = new Uint8Array();
const call = (op, args, bytes = none) => {
  const r = engine.call(op, JSON.stringify(args), bytes);
  if (!r.ok) throw new Error(`${op}: ${r.json}`);
  return JSON.parse(r.json);
};
const { project } = call('importScore', { name: basename(file) }, new Uint8Array(readFileSync(file)));
const fresh = () => call('setChordNotes', { project, chordNotes: null }).project;

// Wall time, and the process's CPU time (what the machine's other work does not inflate).
function time(label, run) {
  const wall = [], cpu = [];
  for (let i = 0; i < Number(runsText); i++) {
    const h = fresh();
    const t0 = performance.now();
    const c0 = process.cpuUsage();
    const own = run(h);
    const c = process.cpuUsage(c0);
    wall.push(own ? own.wall : performance.now() - t0);
    cpu.push(own ? own.cpu : (c.user + c.system) / 1000);
    call('releaseProject', { project: h });
  }
  const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1].toFixed(1);
  console.log(`${label}: median ${median(wall)} ms wall, ${median(cpu)} ms CPU over ${wall.length} runs`);
}

time('staffLayout (notation and margins)', (h) => void call('staffLayout', { project: h, height: 180 }));
time('writeMusicXml (notation and writing)', (h) => void call('writeMusicXml', { project: h }));
time('drawStaff, one tile of a built notation', (h) => {
  call('staffLayout', { project: h, height: 180 });
  const t0 = performance.now();
  const c0 = process.cpuUsage();
  call('drawStaff', { project: h, x: -300, width: 1052, height: 180, scale: 0.05, left: 20000, header: false });
  const c = process.cpuUsage(c0);
  return { wall: performance.now() - t0, cpu: (c.user + c.system) / 1000 };
});
