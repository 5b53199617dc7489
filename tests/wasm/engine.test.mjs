// The WebAssembly build of the engine against the native one: the same file
// through both must give the same project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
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
