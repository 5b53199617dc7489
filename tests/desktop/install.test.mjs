// `cmake --install` puts Velmora on the desktop: installed into a temporary
// prefix, the entry and the AppStream metainfo validate, projects and player
// files are known by their MIME types with the program as their handler, the
// program's and the files' icons come in every size, the manual, the bash
// completion and the licences are in place, and the installed program opens
// a project in its window.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { midiFile, track } from '../wasm/midi.mjs';
import { removeTemporary } from './temporary.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const BUILD = process.env.VELMORA_BUILD_DIR || join(ROOT, 'build');
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const hasDisplay = Boolean(process.env.DISPLAY || process.env.WAYLAND_DISPLAY);

/** Width and height from a PNG file's header. */
function pngSize(path) {
  const b = readFileSync(path);
  assert.equal(b.toString('latin1', 1, 4), 'PNG', path);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
}

test('cmake --install puts the program, its entry, icons and MIME types on the desktop', { timeout: 120_000 }, async (t) => {
  assert.ok(existsSync(join(BUILD, 'cmake_install.cmake')), `${BUILD} is not configured`);
  const dir = mkdtempSync(join(tmpdir(), 'velmora-install-'));
  // WebKit's own processes may still be writing the window's data for a moment after it is killed.
  t.after(() => removeTemporary(dir));
  const prefix = join(dir, 'prefix');
  execFileSync('cmake', ['--install', BUILD, '--prefix', prefix], { stdio: 'pipe' });

  const share = join(prefix, 'share');
  const entry = join(share, 'applications', 'com.velmora.editor.desktop');
  for (const file of [join(prefix, 'bin', 'velmora'), join(prefix, 'lib', 'velmora', 'libvelmora-desktop.so'), entry,
    join(share, 'mime', 'packages', 'com.velmora.editor.xml'), join(share, 'icons', 'hicolor', 'scalable', 'apps', 'com.velmora.editor.svg')])
    assert.ok(existsSync(file), `${file} is installed`);
  for (const size of ICON_SIZES) {
    assert.deepEqual(pngSize(join(share, 'icons', 'hicolor', `${size}x${size}`, 'apps', 'com.velmora.editor.png')), [size, size]);
    for (const file of ['application-x-velmora-project', 'application-x-velmora-player'])
      assert.deepEqual(pngSize(join(share, 'icons', 'hicolor', `${size}x${size}`, 'mimetypes', `${file}.png`)), [size, size], file);
  }
  // The manual, the completion, the licences of what the program carries, and the metainfo with the program's version.
  for (const file of [join(share, 'man', 'man1', 'velmora.1'), join(share, 'bash-completion', 'completions', 'velmora'),
    join(share, 'doc', 'velmora', 'Leland-OFL-1.1.txt'), join(share, 'doc', 'velmora', 'Bravura-OFL-1.1.txt'),
    join(share, 'doc', 'velmora', 'recordings-MIT.md')])
    assert.ok(existsSync(file), `${file} is installed`);
  const version = execFileSync(join(prefix, 'bin', 'velmora'), ['--version'], { encoding: 'utf8' }).trim().replace('velmora ', '');
  const metainfo = join(share, 'metainfo', 'com.velmora.editor.metainfo.xml');
  assert.match(readFileSync(metainfo, 'utf8'), new RegExp(`<release version="${version.replace(/\./g, '\\.')}" date="\\d{4}-\\d\\d-\\d\\d"/>`));
  assert.match(readFileSync(join(share, 'man', 'man1', 'velmora.1'), 'utf8'), new RegExp(`"Velmora ${version.replace(/\./g, '\\.')}"`));
  execFileSync('appstreamcli', ['validate', '--no-net', metainfo], { stdio: 'pipe' });
  assert.equal(execFileSync('desktop-file-validate', [entry], { encoding: 'utf8' }), '');
  const desktop = readFileSync(entry, 'utf8');
  assert.match(desktop, /^Exec=velmora %f$/m);
  assert.match(desktop, /^Icon=com\.velmora\.editor$/m);

  // Real files of both kinds, made by the installed command line.
  const song = join(dir, 'song.mid');
  writeFileSync(song, midiFile(480, [track().tempo(500000).notes([[0, 480, 60], [480, 480, 62], [960, 480, 64]])]));
  const velmora = join(prefix, 'bin', 'velmora');
  execFileSync(velmora, ['convert', song, '-o', join(dir, 'song.accproj')]);
  execFileSync(velmora, ['convert', song, '-o', join(dir, 'song.accplay')]);

  const home = join(dir, 'home');
  mkdirSync(home);
  // What the desktop sees with the prefix among its data folders (gio reads the MIME database as GNOME does).
  const desktopEnv = { ...process.env, XDG_DATA_HOME: home, XDG_CONFIG_HOME: home, XDG_DATA_DIRS: `${share}:/usr/share`, XDG_CURRENT_DESKTOP: 'GNOME' };
  const xdgMime = (args, env = desktopEnv) => execFileSync('xdg-mime', ['query', ...args], { env, encoding: 'utf8' }).trim();
  const { XDG_CURRENT_DESKTOP: _gnome, ...genericEnv } = desktopEnv;
  for (const [file, type] of [['song.accproj', 'application/x-velmora-project'], ['song.accplay', 'application/x-velmora-player']]) {
    assert.equal(xdgMime(['filetype', join(dir, file)]), type, file);
    assert.equal(xdgMime(['default', type], genericEnv), 'com.velmora.editor.desktop', type);
  }
  // Without the prefix the same file is only a zip archive.
  assert.equal(xdgMime(['filetype', join(dir, 'song.accproj')], { ...desktopEnv, XDG_DATA_DIRS: '/usr/share' }), 'application/zip');

  if (!hasDisplay) return t.diagnostic('no display: the installed window is not started');
  // The installed program finds its window module and opens the project: its
  // window takes the project's title. It is the shipped program: a page script
  // handed to it is not run.
  const result = join(dir, 'result.json');
  writeFileSync(join(dir, 'page.js'), `window.velmoraBridge?.post(JSON.stringify({ op: 'invoke', cmd: 'write_file', args: { path: ${JSON.stringify(result)}, bytes: [49] } }));`);
  const child = spawn(velmora, [join(dir, 'song.accproj')], {
    env: { ...process.env, VELMORA_TEST_SCRIPT: join(dir, 'page.js'), XDG_DATA_HOME: join(dir, 'data'), XDG_CACHE_HOME: join(dir, 'cache') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const titled = () => {
    try {
      const ids = execFileSync('xdotool', ['search', '--pid', String(child.pid), '--name', 'song'], { encoding: 'utf8' }).split('\n').filter(Boolean);
      return ids.some((id) => execFileSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).trim() === 'song — Velmora');
    } catch {
      return false; // no such window yet
    }
  };
  let shown = false;
  for (const until = Date.now() + 60_000; !shown && child.exitCode === null && Date.now() < until; ) {
    await new Promise((r) => setTimeout(r, 200));
    shown = titled();
  }
  child.kill('SIGTERM');
  await exited;
  assert.ok(shown, `the installed program's window shows the project: ${stderr}`);
  assert.ok(!existsSync(result), 'the shipped program runs no page script');
});
