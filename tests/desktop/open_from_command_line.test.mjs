// `velmora FILE` starts the editor with FILE imported. Runs the real program
// (its test build, build/native/cli/testing/velmora, which takes a page script)
// in a window (under Xvfb in the test script) with a page script that waits
// for the import, reports what the window shows through write_file, and
// closes the window.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { midiFile, track } from '../wasm/midi.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PROGRAM = process.env.VELMORA_BIN || join(ROOT, "build", "native", "cli", "testing", "velmora");
const LIMIT_MS = 60_000;

// Polls the page until the message line tells the outcome of the import.
function pageScript(resultPath) {
  return `(async () => {
  const post = (message) => window.velmoraBridge.post(JSON.stringify(message));
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  const out = { startupFile: window.velmoraStartupFile ?? null };
  const until = Date.now() + 50000;
  while (Date.now() < until) {
    const message = document.querySelector('.message');
    if (message && /opened|could not|error/i.test(message.textContent + message.className)) break;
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

const hasDisplay = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);

test('velmora FILE imports the file and shows its name and note count', { skip: !hasDisplay && 'no display (run under xvfb-run -a)', timeout: LIMIT_MS + 10_000 }, async () => {
  assert.ok(existsSync(PROGRAM), `${PROGRAM} is not built`);
  const dir = mkdtempSync(join(tmpdir(), 'velmora-open-'));
  try {
    const file = join(dir, 'Evening Song.mid');
    const melody = [60, 62, 64, 65, 67].map((pitch, i) => [i * 480, 480, pitch]);
    writeFileSync(file, midiFile(480, [track().name('Melody').tempo(500000).timeSignature(4, 2).notes(melody)]));
    const result = join(dir, 'result.json');
    const script = join(dir, 'page.js');
    writeFileSync(script, pageScript(result));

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
    assert.equal(seen.projectName, 'Evening Song', JSON.stringify(seen));
    assert.equal(seen.message, 'Opened: 5 notes');
    assert.match(seen.messageClass, /\binfo\b/);
    assert.equal(code, 0, stderr);
  } finally {
    rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
