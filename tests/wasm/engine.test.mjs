// The WebAssembly build of the engine against the native one: the same file
// through both must give the same project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { midiFile, track } from './midi.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(import.meta.url);
const engineDir = join(root, 'build-wasm', 'core', 'wasm');
const velmora = process.env.VELMORA_BIN ?? join(root, 'build', 'native', 'cli', 'velmora');

async function loadEngine() {
  const factory = require(join(engineDir, 'velmora-core-node.cjs'));
  const wasmBinary = readFileSync(join(engineDir, 'velmora-core-node.wasm'));
  const Module = await factory({ wasmBinary });
  Module.fflate = require(join(root, 'ui', 'node_modules', 'fflate'));
  return { Module, engine: new Module.Engine() };
}

function call(engine, op, args, bytes) {
  const r = engine.call(op, JSON.stringify(args ?? {}), bytes ?? new Uint8Array());
  return { ok: r.ok, value: JSON.parse(r.json), bytes: r.bytes };
}

const twoTracks = midiFile(480, [
  track().name('Melody').tempo(500000).timeSignature(3, 2).notes([[0, 480, 72], [480, 480, 74], [960, 960, 76]]),
  track().name('Bass').notes([[0, 1440, 41], [0, 1440, 48], [1440, 1440, 43]]),
]);

test('a MIDI file imports to the same project in both builds', async () => {
  const { engine } = await loadEngine();
  const dir = mkdtempSync(join(tmpdir(), 'velmora-wasm-'));
  try {
    const file = join(dir, 'song.mid');
    writeFileSync(file, twoTracks);
    const out = join(dir, 'song.json');
    execFileSync(velmora, ['convert', file, '-o', out]);
    const native = JSON.parse(readFileSync(out, 'utf8'));

    const imported = call(engine, 'importScore', { name: 'song.mid' }, twoTracks);
    assert.ok(imported.ok, JSON.stringify(imported.value));
    const wasm = call(engine, 'projectJson', { project: imported.value.project, instrument: true });
    assert.ok(wasm.ok);
    assert.deepEqual(wasm.value, native);
    assert.equal(wasm.value.notes.length, 6);
    assert.deepEqual(wasm.value.sources.map((s) => s.name), ['Melody', 'Bass']);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('failures come back as coded values', async () => {
  const { engine } = await loadEngine();
  const cases = [
    ['importScore', { name: 'x.mid' }, new Uint8Array([1, 2, 3]), 'not-midi'],
    ['importScore', { name: 'x.txt' }, new Uint8Array(), ''],
    ['importScore', {}, new Uint8Array(), 'bad-args'],
    ['summary', { project: 999 }, undefined, 'bad-args'],
    ['noSuchOperation', {}, undefined, 'bad-op'],
  ];
  for (const [op, args, bytes, code] of cases) {
    const r = call(engine, op, args, bytes);
    assert.equal(r.ok, false, op);
    assert.equal(r.value.code, code, `${op}: ${r.value.message}`);
  }
  const txt = call(engine, 'importScore', { name: 'x.txt' }, new Uint8Array());
  assert.equal(txt.value.message, 'unsupported file type ".txt"');
});

test('handles are released', async () => {
  const { engine } = await loadEngine();
  const r = call(engine, 'importScore', { name: 'a.mid', arrange: false }, twoTracks);
  assert.equal(engine.handleCount(), 1);
  assert.deepEqual(call(engine, 'releaseProject', { project: r.value.project }).value, { released: true });
  assert.equal(engine.handleCount(), 0);
});

// The streams of a PDF file, inflated where they are deflated, in file order.
function pdfStreams(pdf) {
  const text = Buffer.from(pdf).toString('latin1');
  const streams = [];
  const head = /<<([^]*?)\/Length (\d+) >>\nstream\n/g;
  let m;
  while ((m = head.exec(text))) {
    const start = m.index + m[0].length;
    const data = Buffer.from(pdf.subarray(start, start + Number(m[2])));
    streams.push(m[1].includes('/FlateDecode') ? inflateSync(data).toString('latin1') : data.toString('latin1'));
    head.lastIndex = start + Number(m[2]);
  }
  return streams;
}

test('the editor and the command line write the same vector PDF of a real score', async (t) => {
  const score = ['/usr/share/mscore3-3.2/demos/Fugue_1.mscx', '/usr/share/mscore3/demos/Fugue_1.mscx'].find((p) => existsSync(p));
  if (!score) return t.skip('needs the MuseScore demos');
  const { engine } = await loadEngine();
  const dir = mkdtempSync(join(tmpdir(), 'velmora-wasm-pdf-'));
  try {
    const bytes = new Uint8Array(readFileSync(score));
    const imported = call(engine, 'importScore', { name: 'Fugue_1.mscx' }, bytes);
    assert.ok(imported.ok, JSON.stringify(imported.value));
    for (const paper of ['a4', 'letter']) {
      const out = join(dir, `fugue-${paper}.pdf`);
      execFileSync(velmora, ['convert', score, '-o', out, '--paper', paper]);
      const native = new Uint8Array(readFileSync(out));
      const wasm = call(engine, 'scorePdf', { project: imported.value.project, language: 'en', name: 'Fugue_1', paper });
      assert.ok(wasm.ok, JSON.stringify(wasm.value));
      assert.ok(wasm.value.pages >= 5);
      assert.equal(wasm.value.bytes, wasm.bytes.length);
      // The editor's way: the file's start, its pages a few at a time, its end.
      const begun = call(engine, 'scorePdfBegin', { project: imported.value.project, language: 'en', name: 'Fugue_1', paper });
      assert.ok(begun.ok, JSON.stringify(begun.value));
      assert.equal(begun.value.pages, wasm.value.pages);
      const parts = [begun.bytes.slice()];
      for (let done = 0; done < begun.value.pages; ) {
        const step = call(engine, 'scorePdfPages', { export: begun.value.export, pages: 2 });
        assert.ok(step.ok && step.value.done > done);
        done = step.value.done;
        parts.push(step.bytes.slice());
      }
      parts.push(call(engine, 'scorePdfEnd', { export: begun.value.export }).bytes.slice());
      assert.deepEqual(Buffer.concat(parts), Buffer.from(wasm.bytes));
      assert.equal(call(engine, 'scorePdfPages', { export: begun.value.export }).value.code, 'bad-args');
      // The same objects and drawing; only the deflate coders differ between the builds.
      const a = pdfStreams(native), b = pdfStreams(wasm.bytes);
      assert.equal(b.length, a.length);
      assert.equal(a.length, wasm.value.pages + 4 * 2); // pages, then each font and its character map
      a.forEach((s, i) => assert.equal(b[i], s, `stream ${i} of ${paper}`));
      const skeleton = (pdf) => Buffer.from(pdf).toString('latin1').replace(/stream\n[^]*?\nendstream/g, '').replace(/\/Length \d+|\d{10} 00000 n|startxref\n\d+/g, '');
      assert.equal(skeleton(wasm.bytes), skeleton(native));
    }
    const bad = call(engine, 'scorePdf', { project: imported.value.project, paper: 'a3' });
    assert.equal(bad.ok, false);
    assert.equal(bad.value.code, 'bad-args');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('every button of the instrument comes with its pitches, in the modes of the left system the view shows', async () => {
  const { engine } = await loadEngine();
  const imported = call(engine, 'importScore', { name: 'song.mid', arrange: true }, twoTracks);
  assert.ok(imported.ok, JSON.stringify(imported.value));
  const project = imported.value.project;
  for (const [leftSystem, modes] of [['ready', ['ready']], ['free', ['selective']], [undefined, ['ready', 'selective']]]) {
    const listed = call(engine, 'instrumentButtons', leftSystem ? { project, leftSystem } : { project });
    assert.ok(listed.ok, JSON.stringify(listed.value));
    assert.equal(listed.value.leftSystem, leftSystem ?? 'auto');
    assert.deepEqual([...new Set(listed.value.L.flatMap((b) => b.modes))], modes);
    for (const hand of ['R', 'L']) {
      for (const mode of hand === 'R' ? [undefined] : modes) {
        // The view draws a button with a label exactly when it sounds in the mode it shows.
        const layout = call(engine, 'instrumentLayout', { project, width: 446, height: 502, ...(mode ? { leftMode: mode } : {}) }).value.hands[hand];
        const sounding = layout.buttons.filter((b) => b.sounding).map((b) => b.id);
        const inMode = listed.value[hand].filter((b) => !mode || b.modes.includes(mode)).map((b) => b.button);
        assert.deepEqual(inMode.sort(), [...sounding].sort(), `${hand} ${mode}`);
      }
    }
    for (const b of listed.value.L) assert.ok(b.pitches.length >= 1 && b.pitches.every(Number.isInteger), JSON.stringify(b));
  }
  assert.equal(call(engine, 'instrumentButtons', { project, leftSystem: 'bayan' }).value.code, 'bad-args');
});
