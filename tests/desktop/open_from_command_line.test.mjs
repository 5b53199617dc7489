// `velmora FILE` starts the editor with FILE imported. Runs the real program
// (its test build, build/native/cli/testing/velmora, which takes a page script)
// in a window (under Xvfb in the test script) with a page script that waits
// for the import, reports what the window shows through write_file, and
// closes the window: first launches with a fresh profile, several at a time
// and in a row, and one whose engine stops while it reads the file.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { midiFile, track } from '../wasm/midi.mjs';
import { removeTemporary } from './temporary.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PROGRAM = process.env.VELMORA_BIN || join(ROOT, "build", "native", "cli", "testing", "velmora");
const LIMIT_MS = 60_000;
const LAUNCHES = 8;
const AT_ONCE = 4;

/**
 * Polls the page until the message line tells the outcome of the import, and
 * reports it. With `stopEngineOn` bytes, the engine stops while it reads that
 * many bytes (the file's), as an abort inside its module would: their copy
 * into its memory throws, once; the page then waits for the file to open.
 */
function pageScript(resultPath, stopEngineOn = 0) {
  return `(async () => {
  const post = (message) => window.velmoraBridge.post(JSON.stringify(message));
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  const out = { startupFile: window.velmoraStartupFile ?? null, engineStopped: false };
  if (${stopEngineOn} > 0) {
    const set = Uint8Array.prototype.set;
    Uint8Array.prototype.set = function (source, offset) {
      if (this.buffer.byteLength >= 1 << 24 && source?.length === ${stopEngineOn}) {
        Uint8Array.prototype.set = set;
        out.engineStopped = true;
        throw new WebAssembly.RuntimeError('unreachable');
      }
      return set.call(this, source, offset);
    };
  }
  const outcome = ${stopEngineOn} > 0 ? /opened:/i : /opened|could not|error|was restarted/i;
  const until = Date.now() + (${stopEngineOn} > 0 ? 20000 : 50000);
  while (Date.now() < until) {
    const message = document.querySelector('.message');
    if (message && outcome.test(message.textContent + message.className)) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  out.message = text('.message');
  out.messageClass = document.querySelector('.message')?.className ?? null;
  out.projectName = text('.project-name');
  if (!out.projectName) out.readAnswer = String(await post({ op: 'invoke', cmd: 'read_file', args: { path: out.startupFile } })).slice(0, 200);
  const bytes = Array.from(new TextEncoder().encode(JSON.stringify(out)));
  await post({ op: 'invoke', cmd: 'write_file', args: { path: ${JSON.stringify(resultPath)}, bytes } });
  window.close();
})();`;
}

function run(args, env) {
  return new Promise((resolve) => {
    const child = spawn(PROGRAM, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), LIMIT_MS);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stderr });
    });
    child.on('error', (error) => {
      clearTimeout(timer);
      if (child.exitCode === null) child.kill('SIGKILL');
      resolve({ code: null, signal: null, stderr: String(error) });
    });
  });
}

/**
 * Starts the program with a five-note score, as on its first launch (a
 * profile of its own), and checks that the window opened the score.
 */
async function opensTheScore({ stopEngine = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velmora-open-'));
  try {
    const file = join(dir, 'Evening Song.mid');
    const melody = [60, 62, 64, 65, 67].map((pitch, i) => [i * 480, 480, pitch]);
    const score = midiFile(480, [track().name('Melody').tempo(500000).timeSignature(4, 2).notes(melody)]);
    writeFileSync(file, score);
    const result = join(dir, 'result.json');
    const script = join(dir, 'page.js');
    writeFileSync(script, pageScript(result, stopEngine ? score.length : 0));

    const env = {
      ...process.env,
      VELMORA_TEST_SCRIPT: script,
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CACHE_HOME: join(dir, 'cache'),
      XDG_CONFIG_HOME: join(dir, 'config'),
    };
    const { code, signal, stderr } = await run([file], env);
    assert.ok(existsSync(result), `the page reported nothing (exit ${code}, signal ${signal}): ${stderr}`);
    const seen = JSON.parse(readFileSync(result, 'utf8'));
    assert.equal(seen.startupFile, file, JSON.stringify(seen));
    assert.equal(seen.engineStopped, stopEngine, JSON.stringify(seen));
    assert.equal(seen.projectName, 'Evening Song', JSON.stringify(seen));
    assert.equal(seen.message, 'Opened: 5 notes');
    assert.match(seen.messageClass, /\binfo\b/);
    assert.equal(code, 0, stderr);
  } finally {
    await removeTemporary(dir);
  }
}

const hasDisplay = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);
const skip = !hasDisplay && 'no display (run under xvfb-run -a)';

test('velmora FILE imports the file and shows its name and note count', { skip, timeout: LIMIT_MS + 10_000 }, async () => {
  assert.ok(existsSync(PROGRAM), `${PROGRAM} is not built`);
  await opensTheScore();
});

test(`velmora FILE opens the file on each of ${LAUNCHES} first launches, ${AT_ONCE} at a time`, { skip, timeout: 3 * LIMIT_MS }, async () => {
  assert.ok(existsSync(PROGRAM), `${PROGRAM} is not built`);
  let started = 0;
  const failures = [];
  await Promise.all(
    Array.from({ length: AT_ONCE }, async () => {
      while (started < LAUNCHES) {
        const launch = ++started;
        await opensTheScore().catch((error) => failures.push(`launch ${launch}: ${error.message}`));
      }
    }),
  );
  assert.deepEqual(failures, []);
});

test('velmora FILE opens the file with the restarted engine when the engine stops while reading it', { skip, timeout: LIMIT_MS + 10_000 }, async () => {
  assert.ok(existsSync(PROGRAM), `${PROGRAM} is not built`);
  await opensTheScore({ stopEngine: true });
});
