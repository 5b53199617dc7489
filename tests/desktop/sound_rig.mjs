// What the sound tests share: the real program under an X display of its
// own, playing into a PulseAudio null sink whose monitor is recorded, the
// recording read back, and measures of what it holds.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { cents, fundamental, noteFrequency } from '../playback/pitch.mjs';
import { removeTemporary } from './temporary.mjs';
import { startDisplay } from './display.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const PROGRAM = process.env.VELMORA_BIN || join(ROOT, 'build', 'native', 'cli', 'testing', 'velmora');
export const RATE = 48000;

const missing = ['pulseaudio', 'parec', 'pactl', 'xdotool', 'Xvfb'].filter((p) => spawnSync('sh', ['-c', `command -v ${p}`]).status !== 0);
/** Why a sound test cannot run here, or false. */
export const skipSound = missing.length > 0 ? `not installed: ${missing.join(', ')}` : !existsSync(PROGRAM) && `${PROGRAM} is not built`;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, condition, ms) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** Starts a program that this test owns; `stop` ends it and waits. */
function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', options.stdout ?? 'ignore', 'pipe'], env: options.env ?? process.env });
  let stderr = '';
  child.stderr?.on('data', (d) => (stderr += d));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    exited,
    stderr: () => stderr,
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** A PulseAudio server with one null sink, answering on a socket in `dir`. */
async function startSound(dir) {
  const socket = join(dir, 'pulse.sock');
  const env = { ...process.env, HOME: join(dir, 'home'), XDG_RUNTIME_DIR: join(dir, 'run'), XDG_CONFIG_HOME: join(dir, 'config') };
  for (const d of [env.HOME, env.XDG_RUNTIME_DIR, env.XDG_CONFIG_HOME]) mkdirSync(d, { recursive: true });
  const server = start(
    'pulseaudio',
    ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--use-pid-file=no', '--log-target=stderr', '--log-level=debug',
      '-L', `module-null-sink sink_name=velmora_test rate=${RATE}`, '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`],
    { env },
  );
  const server_ = `unix:${socket}`;
  await until('PulseAudio', () => spawnSync('pactl', ['-s', server_, 'info'], { env }).status === 0, 15000);
  return { server, address: server_, env };
}

/**
 * Lets the sink run at the recorder's pace from now and waits for the first
 * recorded sound; answers the wall-clock time the recording starts.
 *
 * A null sink that nobody has asked for a latency renders its largest
 * latency (2 s) ahead as soon as it is made, and then sleeps until that
 * time comes. A recorder that joins later is sent nothing for those 2 s, and
 * a lower latency asked for later does not wake the sink: the recording
 * would miss the first 2 s that the program plays (a playback stream's own
 * start moves the sink back by only its 20 ms). Suspending and resuming the
 * sink starts its clock again from now, with the recorder's 20 ms.
 */
async function restartSinkClock(sound, recording) {
  const pactl = (...args) => spawnSync('pactl', ['-s', sound.address, ...args], { env: sound.env, encoding: 'utf8' });
  await until('the recorder to join the sink', () => pactl('list', 'short', 'source-outputs').stdout.trim() !== '', 15000);
  for (const suspended of ['1', '0']) assert.equal(pactl('suspend-sink', 'velmora_test', suspended).status, 0, `pactl suspend-sink velmora_test ${suspended}`);
  const from = Date.now();
  await until('the recorder to receive sound', () => statSync(recording).size > 0, 15000);
  return from;
}

/**
 * The start of a page script: `post`, `report(name, value)` (a JSON file in
 * `dir`), `sleep`, `text(selector)`, `waitFor(condition, ms)` and `out`; then
 * it waits for the score to open and reports `ready.json` with the place of
 * the Play button, which the test clicks as a user does. The caller's script
 * goes on from there (the Play button is `play`) and ends with
 * `await report('result.json', out); window.close();`.
 */
export function pageScriptStart(dir) {
  return `
  const post = (message) => window.velmoraBridge.post(JSON.stringify(message));
  const report = (name, value) => post({ op: 'invoke', cmd: 'write_file', args: { path: ${JSON.stringify(dir)} + '/' + name, bytes: Array.from(new TextEncoder().encode(JSON.stringify(value))) } });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const text = (selector) => document.querySelector(selector)?.textContent ?? '';
  const waitFor = async (condition, ms) => { const end = Date.now() + ms; while (!condition()) { if (Date.now() > end) return false; await sleep(20); } return true; };
  const out = {};
  out.opened = await waitFor(() => /Opened/.test(text('.message')), 40000);
  const play = document.querySelector('.transport .btn.primary');
  const r = play?.getBoundingClientRect();
  await report('ready.json', { opened: out.opened, x: r ? r.left + r.width / 2 : null, y: r ? r.top + r.height / 2 : null });
`;
}

/** 16-bit mono samples as numbers in -1..1. */
function samplesOf(path) {
  const raw = readFileSync(path);
  const out = new Float32Array(raw.length >> 1);
  for (let i = 0; i < out.length; i++) out[i] = raw.readInt16LE(i * 2) / 32768;
  return out;
}

/**
 * One run of the program under its own display and sound server: opens
 * `score` (a file name and its bytes), runs the page script `page(dir)` in
 * it, clicks Play when the page is ready, and answers what the page reported
 * in result.json, the recorded samples, the underruns PulseAudio saw and how
 * long the recorder ran.
 */
async function recordOnce(dir, score, page, limitMs) {
  const owned = [];
  try {
    const x = await startDisplay();
    owned.push(x);
    const sound = await startSound(dir);
    owned.push(sound.server);

    const scorePath = join(dir, score.name);
    writeFileSync(scorePath, score.bytes);
    writeFileSync(join(dir, 'page.js'), `(async () => {${page(dir)}})();`);

    const recording = join(dir, 'monitor.raw');
    const out = openSync(recording, 'w');
    const recorder = start('nice', ['-n', '-10', 'parec', '-s', sound.address, '-d', 'velmora_test.monitor', '--format=s16le', `--rate=${RATE}`, '--channels=1', '--raw', '--latency-msec=20'], { env: sound.env, stdout: out });
    owned.push(recorder);
    const recordingFrom = await restartSinkClock(sound, recording);

    const env = {
      ...process.env,
      DISPLAY: x.display,
      PULSE_SERVER: sound.address,
      VELMORA_TEST_SCRIPT: join(dir, 'page.js'),
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CACHE_HOME: join(dir, 'cache'),
      XDG_CONFIG_HOME: join(dir, 'config'),
    };
    delete env.WAYLAND_DISPLAY;
    // Sound is real-time work: the program runs ahead of the machine's other work where it may.
    const program = start('nice', ['-n', '-10', PROGRAM, scorePath], { env });
    owned.push(program);

    await until('the window to open the score', () => existsSync(join(dir, 'ready.json')), 60000);
    const ready = JSON.parse(readFileSync(join(dir, 'ready.json'), 'utf8'));
    assert.ok(ready.opened && ready.x !== null, `the score did not open: ${JSON.stringify(ready)} ${program.stderr()}`);
    // The window sits at the display's corner: page coordinates are screen coordinates.
    execFileSync('xdotool', ['mousemove', String(Math.round(ready.x)), String(Math.round(ready.y)), 'click', '1'], { env });

    let limit;
    const ended = await Promise.race([program.exited.then(() => true), new Promise((r) => (limit = setTimeout(() => r(false), limitMs)))]);
    clearTimeout(limit);
    assert.ok(ended, 'the program did not end');
    await sleep(300);
    await recorder.stop('SIGINT');
    closeSync(out);
    const recordedFor = (Date.now() - recordingFrom) / 1000;
    const samples = samplesOf(recording);
    // The recording must hold all the time it ran for, or it cannot tell what the program played.
    assert.ok(samples.length / RATE > recordedFor - 0.25, `the recorder ran ${recordedFor.toFixed(2)} s and holds ${(samples.length / RATE).toFixed(2)} s`);
    const seen = existsSync(join(dir, 'result.json')) ? JSON.parse(readFileSync(join(dir, 'result.json'), 'utf8')) : null;
    assert.ok(seen, `the page reported nothing: ${program.stderr()}`);
    // PulseAudio says when a stream ran dry: the program was not given time enough to make its sound.
    const underruns = (sound.server.stderr().match(/underrun of 'Playback Stream'/gi) ?? []).length;
    return { seen, samples, underruns, recordedFor };
  } finally {
    for (const p of owned.reverse()) await p.stop().catch(() => {});
  }
}

/**
 * Records the program playing `score` with the page script `page` and asks
 * `judge(seen, samples)` for the problems of the run (sentences; none when
 * it is right). Real-time sound on a busy machine can break up: a run with
 * problems is tried once more, and the last run's problems are asserted
 * empty. `check(seen)` asserts what the page saw, before the sound is judged.
 */
export async function recordAndJudge({ name, score, page, check, judge, limitMs = 90_000 }) {
  const runs = [];
  for (let attempt = 1; attempt <= 2; attempt++) {
    const dir = mkdtempSync(join(tmpdir(), `velmora-${name}-`));
    try {
      const { seen, samples, underruns, recordedFor } = await recordOnce(dir, score, page, limitMs);
      check(seen);
      const { problems, summary } = judge(seen, samples);
      if (problems.length > 0 && underruns > 0) problems.push(`(PulseAudio reported ${underruns} underruns: the machine was too busy to keep the sound going)`);
      runs.push(problems);
      console.log(`# run ${attempt}: ${(samples.length / RATE).toFixed(2)} s recorded in ${recordedFor.toFixed(2)} s; ${summary ? `${summary}; ` : ''}${problems.length ? problems.join('; ') : 'the sound is right'}`);
      if (problems.length === 0) break;
    } finally {
      await removeTemporary(dir);
    }
  }
  assert.deepEqual(runs.at(-1), [], runs.map((p, i) => `run ${i + 1}: ${p.join('; ')}`).join('\n'));
}

/** The seconds from `start` to the last sample above `threshold` before a quiet of `gap` seconds. */
export function soundingLength(y, start, { threshold = 0.003, gap = 0.15 } = {}) {
  let last = Math.round(start * RATE);
  for (let i = last; i < y.length && i - last < gap * RATE; i++) if (Math.abs(y[i]) > threshold) last = i;
  return last / RATE - start;
}

/** The levels (root mean square) of 20 ms stretches from `from` to `to` seconds, with their median, lowest and highest. */
export function levels(y, from, to) {
  const window = Math.round(0.02 * RATE);
  const list = [];
  for (let at = Math.round(from * RATE); at + window < Math.round(to * RATE); at += window) {
    let sum = 0;
    for (let k = at; k < at + window; k++) sum += y[k] * y[k];
    list.push(Math.sqrt(sum / window));
  }
  const sorted = [...list].sort((a, b) => a - b);
  return { list, median: sorted[sorted.length >> 1], lowest: sorted[0], highest: sorted.at(-1) };
}

/** How far the sound from `start` + `from` seconds, for `length` seconds, lies from `pitch`: {cents, frequency}. */
export function pitchOff(y, start, pitch, { from = 0.15, length = 0.3 } = {}) {
  const at = Math.round((start + from) * RATE);
  const frequency = fundamental(y.subarray(at, at + Math.round(length * RATE)), RATE, noteFrequency(pitch));
  return { cents: cents(frequency, noteFrequency(pitch)), frequency };
}
