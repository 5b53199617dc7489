// The accordion recordings made from the FluidR3 GM SoundFont: the key ranges,
// roots and loop points the player's zone table states, and FLAC files that
// decode to exactly the mixed frames.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SoundFontError, parseSoundFont } from '../../tools/recordings/soundfont.mjs';
import { DEFAULT_SOUNDFONT, extractRecordings, makeRecordings, mixToMono, zoneTable } from '../../tools/recordings/make_recordings.mjs';
import { cents, fundamental, noteFrequency } from './pitch.mjs';

const haveSoundFont = existsSync(DEFAULT_SOUNDFONT);
const skip = !haveSoundFont && `${DEFAULT_SOUNDFONT} is not installed`;
let font;
const soundFont = () => (font ??= parseSoundFont(readFileSync(DEFAULT_SOUNDFONT)));

test('the accordion preset matches the zone table', { skip }, () => {
  const table = zoneTable();
  const recordings = extractRecordings(soundFont(), table);
  assert.deepEqual(recordings.map((r) => r.name), ['accordion-60', 'accordion-66', 'accordion-72', 'accordion-78', 'accordion-84', 'accordion-90']);
  recordings.forEach((r, i) => {
    const zone = table[i];
    assert.equal(r.rate, 22050, r.name);
    assert.equal(r.root, zone.root, r.name);
    assert.ok(Math.abs(r.loopStart - zone.loopStart) <= 1e-5, `${r.name} loop start ${r.loopStart}`);
    assert.ok(Math.abs(r.loopEnd - zone.loopEnd) <= 1e-5, `${r.name} loop end ${r.loopEnd}`);
    assert.equal(r.frames.length, zone.frames, r.name);
    // The loop ends a few milliseconds before the recording does.
    const tail = r.frames.length / r.rate - r.loopEnd;
    assert.ok(tail > 0 && tail < 0.01, `${r.name}: ${tail} s after the loop`);
  });
  // The lowest, as the SoundFont states it: 182309 frames, loop 36629..182237.
  assert.equal(Math.round(recordings[0].loopStart * 22050), 36629);
  assert.equal(Math.round(recordings[0].loopEnd * 22050), 182237);
});

test("the table's tuning brings each recording to its root's pitch", { skip }, () => {
  const table = zoneTable();
  extractRecordings(soundFont(), table).forEach((r, i) => {
    const root = noteFrequency(r.root);
    // Steady stretches of a fifth of a second across the loop; the median.
    const measured = [];
    for (let t = r.loopStart; t + 0.25 < r.loopEnd; t += 0.2) {
      const from = Math.round(t * r.rate);
      measured.push(cents(fundamental(Array.from(r.frames.subarray(from, from + Math.round(0.2 * r.rate)), (v) => v / 32768), r.rate, root), root));
    }
    measured.sort((a, b) => a - b);
    const off = measured[measured.length >> 1] + table[i].tune;
    assert.ok(Math.abs(off) < 1.5, `${r.name}: ${off.toFixed(1)} cents off after the correction`);
  });
});

test('a table that does not match the SoundFont is refused', { skip }, () => {
  const table = zoneTable();
  const cases = [
    [{ ...table[2], loopStart: table[2].loopStart + 0.001 }, /loop/],
    [{ ...table[3], root: 77 }, /recorded at note 78/],
    [{ ...table[4], high: 83 }, /no key range 79-83/],
    [{ ...table[5], frames: 24832 }, /24829 frames/],
  ];
  for (const [zone, message] of cases) assert.throws(() => extractRecordings(soundFont(), [zone]), message);
});

test('stereo is mixed to mono by the mean, halves rounded upward', () => {
  const mixed = mixToMono(Int16Array.from([100, -100, 3, -3, 32767, -32768]), Int16Array.from([200, -101, 0, 0, 32767, -32768]));
  assert.deepEqual(Array.from(mixed), [150, -100, 2, -1, 32767, -32768]);
});

test('bytes that are not a SoundFont are refused with a reason', () => {
  const riff = (type, body) => {
    const b = Buffer.alloc(12 + body.length);
    b.write('RIFF', 0, 'latin1');
    b.writeUInt32LE(4 + body.length, 4);
    b.write(type, 8, 'latin1');
    body.copy(b, 12);
    return new Uint8Array(b);
  };
  const cases = [
    [new Uint8Array([1, 2, 3]), /not a SoundFont/],
    [riff('WAVE', Buffer.alloc(0)), /not a SoundFont/],
    [riff('sfbk', Buffer.alloc(0)), /missing/],
    [riff('sfbk', Buffer.from('LIST\xff\x00\x00\x00sdta', 'latin1')), /past the end/],
  ];
  for (const [bytes, message] of cases) assert.throws(() => parseSoundFont(bytes), (e) => e instanceof SoundFontError && message.test(e.message));
});

test('the written FLAC files hold the mixed frames, 16-bit mono at 22050 Hz, with the licence beside them', { skip }, () => {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-recordings-'));
  try {
    const { made, recordings } = makeRecordings(dir);
    assert.ok(made);
    for (const r of recordings) {
      const file = join(dir, `${r.name}.flac`);
      const info = execFileSync('metaflac', ['--show-sample-rate', '--show-channels', '--show-bps', '--show-total-samples', file]).toString().trim().split('\n');
      assert.deepEqual(info, ['22050', '1', '16', String(r.frames.length)], r.name);
      const raw = execFileSync('flac', ['--silent', '-d', '-c', '--force-raw-format', '--endian=little', '--sign=signed', file], { maxBuffer: 1 << 24 });
      const decoded = new Int16Array(raw.buffer, raw.byteOffset, raw.byteLength / 2);
      assert.ok(Buffer.from(decoded.buffer, decoded.byteOffset, decoded.byteLength).equals(Buffer.from(r.frames.buffer)), `${r.name} decodes to other frames`);
    }
    assert.match(readFileSync(join(dir, 'LICENSE.md'), 'utf8'), /MIT License/);
    // Up to date: a second run leaves the files alone.
    assert.equal(makeRecordings(dir).made, false);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
