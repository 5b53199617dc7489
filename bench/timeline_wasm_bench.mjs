// The playback timeline in the WebAssembly build, on the same generated
// 10,000-note arrangement as bench/timeline_bench.cpp:
//   build/bench/timeline_bench --write /tmp/timeline.mid
//   node bench/timeline_wasm_bench.mjs /tmp/timeline.mid [RUNS]
// The file is imported and arranged first. Each run makes a new version (a
// note in the middle moved a semitone, not timed) and times, with the reply
// parsed as the page parses it:
//   whole    buildTimeline of a version nothing was derived from yet (player
//            document, timeline and all its presses as text);
//   view     the window's projectView of a new version since the one before;
//   edit     then its buildTimeline since the one before (only the presses
//            that differ cross).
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
  return JSON.parse(r.json);
};
const { project } = call('importScore', { name: basename(file), arrange: true }, new Uint8Array(readFileSync(file)));
const notes = call('projectView', { project }).document.notes;
const middle = notes[notes.length >> 1].id;
const base = call('buildTimeline', { project });
const edited = () => call('moveNotes', { project, notes: [middle], tickDelta: 0, pitchDelta: 1 }).project;

// Wall time, and CPU time (user + system), which a busy machine distorts less.
function timed(work) {
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  const out = work();
  const wall = performance.now() - t0;
  const c = process.cpuUsage(c0);
  return { out, wall, cpu: (c.user + c.system) / 1000 };
}
const results = { whole: [], view: [], edit: [] };
let crossed = 0;
let presses = 0;
for (let i = 0; i < Number(runsText); i++) {
  const a = edited();
  const whole = timed(() => call('buildTimeline', { project: a }));
  results.whole.push(whole);
  presses = whole.out.presses.length;
  engine.call('releaseProject', JSON.stringify({ project: a }), new Uint8Array());

  const b = edited();
  results.view.push(timed(() => call('projectView', { project: b, since: project })));
  const edit = timed(() => {
    const t = call('buildTimeline', { project: b, since: project });
    const c = t.pressChanges;
    const tail = base.presses.slice(base.presses.length - c.tail).map((p) => (c.idShift ? { ...p, id: p.id + c.idShift } : p));
    return { crossed: t.presses.length, presses: [...base.presses.slice(0, c.head), ...t.presses, ...tail] };
  });
  results.edit.push(edit);
  crossed = edit.out.crossed;
  if (edit.out.presses.length !== presses) throw new Error('the spliced timeline lost presses');
  engine.call('releaseProject', JSON.stringify({ project: b }), new Uint8Array());
}
const median = (list) => [...list].sort((x, y) => x - y)[list.length >> 1];
console.log(`${basename(file)}: ${presses} presses, ${crossed} crossed after the edit, ${Number(runsText)} runs`);
for (const [name, list] of Object.entries(results)) {
  console.log(`  ${name.padEnd(6)} median ${median(list.map((r) => r.wall)).toFixed(2)} ms wall, ${median(list.map((r) => r.cpu)).toFixed(2)} ms CPU`);
}
