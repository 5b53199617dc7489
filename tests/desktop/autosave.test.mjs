// Unsaved work outlives a killed process: the real program imports a file,
// is edited and killed once its copy is kept; started again, it offers the
// work, and restoring it brings the edit back, marked as unsaved.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { midiFile, track } from '../wasm/midi.mjs';
import { removeTemporary } from './temporary.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
// The test build of the program, which takes a page script.
const PROGRAM = process.env.VELMORA_BIN || join(ROOT, 'build', 'native', 'cli', 'testing', 'velmora');
const LIMIT_MS = 90_000;

// What both page scripts share: waiting, English, choosing from a list, reporting through write_file.
const HELPERS = `
  const post = (message) => window.velmoraBridge.post(JSON.stringify(message));
  const until = async (what, check, ms = 60000) => {
    const end = Date.now() + ms;
    for (;;) {
      const found = check();
      if (found) return found;
      if (Date.now() > end) throw new Error('waited in vain for ' + what);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  const choose = (select, value) => {
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, value);
    select.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const english = async () => {
    const language = await until('the language list', () => document.querySelector('select[name=language]'));
    if (language.value !== 'en') choose(language, 'en');
  };
  const report = async (path, out) => {
    const bytes = Array.from(new TextEncoder().encode(JSON.stringify(out)));
    await post({ op: 'invoke', cmd: 'write_file', args: { path, bytes } });
  };`;

// The first run: the import opens, one edit, then it waits to be killed.
const editScript = (result) => `(async () => {${HELPERS}
  const out = {};
  try {
    await until('the import', () => document.querySelector('.project-name'));
    await english();
    choose(document.querySelector('select[name=instrument]'), 'piano-accordion');
    await until('the unsaved mark', () => document.title.startsWith('*'));
    out.title = document.title;
  } catch (e) {
    out.error = String(e);
  }
  await report(${JSON.stringify(result)}, out);
})();`;

// The second run: the offer of the kept work, restored.
const restoreScript = (result) => `(async () => {${HELPERS}
  const out = {};
  try {
    await english();
    const dialog = await until('the restore offer', () => document.querySelector('[role=dialog]'));
    out.heading = dialog.querySelector('h2').textContent;
    out.text = dialog.querySelector('p').textContent;
    [...dialog.querySelectorAll('button')].find((b) => b.textContent === 'Restore').click();
    await until('the restored project', () => document.querySelector('.project-name'));
    await until('the message', () => /restored/.test(document.querySelector('.message.info')?.textContent));
    out.projectName = document.querySelector('.project-name').textContent;
    out.instrument = document.querySelector('select[name=instrument]').value;
    out.message = document.querySelector('.message').textContent;
    out.title = document.title;
  } catch (e) {
    out.error = String(e);
  }
  await report(${JSON.stringify(result)}, out);
  window.close();
})();`;

function start(args, env) {
  const child = spawn(PROGRAM, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const timer = setTimeout(() => child.kill('SIGKILL'), LIMIT_MS);
  exited.then(() => clearTimeout(timer));
  return { child, exited };
}

async function waitFor(what, check, ms = LIMIT_MS) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error(`waited in vain for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

const hasDisplay = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);

test('killing the program keeps the unsaved work; the next start offers and restores it', { skip: !hasDisplay && 'no display (run under xvfb-run -a)', timeout: 3 * LIMIT_MS }, async () => {
  assert.ok(existsSync(PROGRAM), `${PROGRAM} is not built`);
  const dir = mkdtempSync(join(tmpdir(), 'velmora-autosave-'));
  try {
    const file = join(dir, 'Evening Song.mid');
    const melody = [60, 62, 64, 65, 67].map((pitch, i) => [i * 480, 480, pitch]);
    writeFileSync(file, midiFile(480, [track().name('Melody').tempo(500000).timeSignature(4, 2).notes(melody)]));
    const env = {
      ...process.env,
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CACHE_HOME: join(dir, 'cache'),
      XDG_CONFIG_HOME: join(dir, 'config'),
    };
    const kept = join(dir, 'data', 'com.velmora.editor', 'autosave');
    const copies = () => (existsSync(kept) ? readdirSync(kept).filter((f) => f.endsWith('.accproj')) : []);

    writeFileSync(join(dir, 'edit.js'), editScript(join(dir, 'edited.json')));
    const first = start([file], { ...env, VELMORA_TEST_SCRIPT: join(dir, 'edit.js') });
    await waitFor('the edit', () => existsSync(join(dir, 'edited.json')));
    const edited = JSON.parse(readFileSync(join(dir, 'edited.json'), 'utf8'));
    assert.equal(edited.error, undefined, JSON.stringify(edited));
    assert.equal(edited.title, '*Evening Song — Velmora');
    await waitFor('the kept copy', () => copies().length === 1 && readdirSync(kept).some((f) => f.endsWith('.json')));
    first.child.kill('SIGKILL');
    assert.equal((await first.exited).signal, 'SIGKILL');

    writeFileSync(join(dir, 'restore.js'), restoreScript(join(dir, 'restored.json')));
    const second = start([], { ...env, VELMORA_TEST_SCRIPT: join(dir, 'restore.js') });
    const { code, stderr } = await second.exited;
    const restored = JSON.parse(readFileSync(join(dir, 'restored.json'), 'utf8'));
    assert.equal(restored.error, undefined, JSON.stringify(restored) + stderr);
    assert.equal(restored.heading, 'Restore unsaved work?');
    assert.match(restored.text, /^Velmora ended before the changes to “Evening Song” were saved\. A copy from .+ was kept\.$/);
    assert.equal(restored.projectName, 'Evening Song');
    assert.equal(restored.instrument, 'piano-accordion');
    assert.equal(restored.message, 'Unsaved work restored. Save it to keep it.');
    assert.equal(restored.title, '*Evening Song — Velmora');
    assert.equal(code, 0, stderr);
    // The old copy went once the restored work was kept under the second run.
    assert.equal(copies().length, 1);
  } finally {
    await removeTemporary(dir);
  }
});
