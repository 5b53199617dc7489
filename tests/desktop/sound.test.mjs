// The sound really comes out of the desktop program. The test starts its own
// X display and a PulseAudio server with a null sink, opens a score in the
// real `velmora` window, clicks Play with the pointer as a user does, records
// the sink's monitor, and checks the notes' pitch (within 10 cents), time
// (within 60 ms of the first note of their run) and that each sounds its whole
// length; an edit made while a long note sounds must leave no gap in the
// sound. The piece is played again with a seek to the start while it plays,
// and again with a pause and Play: the first note after each sounds whole.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { midiFile, track } from '../wasm/midi.mjs';
import { cents, fundamental, noteFrequency, onsets } from '../playback/pitch.mjs';
import { removeTemporary } from './temporary.mjs';
import { startDisplay } from './display.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PROGRAM = process.env.VELMORA_BIN || join(ROOT, 'build', 'native', 'cli', 'testing', 'velmora');
const RATE = 48000;
const LIMIT_MS = 90_000;

// Quarter notes with quarter rests at 120 bpm: one a second, then a long note (4 s) during which the page makes an edit.
const MELODY = [69, 72, 76, 81];
const LONG = { pitch: 67, at: 4, seconds: 4 };
const QUARTER = 0.5;
const EDIT_AT = 'Bar 3, beat 3'; // 5 s into the piece
// The rest after the first note, where the page seeks to the start or pauses.
const FIRST_REST = 'Bar 1, beat 2';
const PIECE = [...MELODY.map((pitch, i) => ({ pitch, at: i })), { pitch: LONG.pitch, at: LONG.at }];

/**
 * What the recording holds, in order: runs of notes whose starts are checked
 * against each other. The piece is played three times: from the start with an
 * edit in the long note; with a seek to the start in the first rest; and with
 * a pause in the first rest and Play again.
 */
const SERIES = [
  { what: 'played from the start', notes: PIECE },
  { what: 'before the seek', notes: PIECE.slice(0, 1) },
  { what: 'after the seek to the start', notes: PIECE },
  { what: 'before the pause', notes: PIECE.slice(0, 1) },
  { what: 'after the pause', notes: PIECE.slice(1).map(({ pitch, at }) => ({ pitch, at: at - 1 })) },
];

const missing = ['pulseaudio', 'parec', 'pactl', 'xdotool', 'Xvfb'].filter((p) => spawnSync('sh', ['-c', `command -v ${p}`]).status !== 0);
const skip = missing.length > 0 ? `not installed: ${missing.join(', ')}` : !existsSync(PROGRAM) && `${PROGRAM} is not built`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(what, condition, ms) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** Starts a program that this test owns; `stop` ends it and waits. */
function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', options.stdout ?? 'ignore', 'pipe'], env: options.env ?? process.env, ...(options.fds ? { stdio: options.fds } : {}) });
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

function pageScript(dir) {
  return `(async () => {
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
  out.started = await waitFor(() => text('.transport .btn.primary') === 'Pause', 20000);
  out.reachedEdit = await waitFor(() => text('.transport .bar-beat') === ${JSON.stringify(EDIT_AT)}, 15000);
  const rearrange = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Re-arrange');
  const before = performance.now();
  rearrange?.click();
  out.editMs = performance.now() - before;
  out.edited = Boolean(rearrange);
  out.playingAfterEdit = text('.transport .btn.primary') === 'Pause';
  out.ended = await waitFor(() => text('.transport .btn.primary') === 'Play', 15000);
  out.message = text('.message');
  // Then twice more, with a seek to the start and with a pause, both in the rest after the first note.
  const playing = () => text('.transport .btn.primary') === 'Pause';
  const inFirstRest = async () => (await waitFor(() => text('.transport .bar-beat') === ${JSON.stringify(FIRST_REST)}, 5000)) && (await sleep(250), true);
  await sleep(300);
  play.click();
  out.seek = { started: await waitFor(playing, 5000), inRest: await inFirstRest() };
  document.querySelectorAll('.transport .btn')[1].click();
  out.seek.playingAfterSeek = playing();
  out.seek.ended = await waitFor(() => !playing(), 15000);
  await sleep(300);
  play.click();
  out.pause = { started: await waitFor(playing, 5000), inRest: await inFirstRest() };
  play.click();
  out.pause.paused = await waitFor(() => !playing(), 1000);
  await sleep(500);
  play.click();
  out.pause.resumed = await waitFor(playing, 5000);
  out.pause.ended = await waitFor(() => !playing(), 15000);
  await sleep(300);
  await report('result.json', out);
  window.close();
})();`;
}

/** 16-bit mono samples as numbers in -1..1. */
function samplesOf(path) {
  const raw = readFileSync(path);
  const out = new Float32Array(raw.length >> 1);
  for (let i = 0; i < out.length; i++) out[i] = raw.readInt16LE(i * 2) / 32768;
  return out;
}

/**
 * One run of the program under its own display and sound server: opens the
 * score, clicks Play, lets the page edit during the long note, and answers
 * what the page saw and the recorded samples.
 */
async function playOnce(dir) {
  const owned = [];
  try {
    const x = await startDisplay();
    owned.push(x);
    const sound = await startSound(dir);
    owned.push(sound.server);

    const notes = MELODY.map((pitch, i) => [i * 960, 480, pitch]).concat([[LONG.at * 960, LONG.seconds * 960, LONG.pitch]]);
    const score = join(dir, 'tune.mid');
    writeFileSync(score, midiFile(480, [track().name('Melody').tempo(500000).timeSignature(4, 2).notes(notes)]));
    writeFileSync(join(dir, 'page.js'), pageScript(dir));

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
    const program = start('nice', ['-n', '-10', PROGRAM, score], { env });
    owned.push(program);

    await until('the window to open the score', () => existsSync(join(dir, 'ready.json')), 60000);
    const ready = JSON.parse(readFileSync(join(dir, 'ready.json'), 'utf8'));
    assert.ok(ready.opened && ready.x !== null, `the score did not open: ${JSON.stringify(ready)} ${program.stderr()}`);
    // The window sits at the display's corner: page coordinates are screen coordinates.
    execFileSync('xdotool', ['mousemove', String(Math.round(ready.x)), String(Math.round(ready.y)), 'click', '1'], { env });

    let limit;
    const ended = await Promise.race([program.exited.then(() => true), new Promise((r) => (limit = setTimeout(() => r(false), LIMIT_MS)))]);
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

/** The seconds from `start` to the last sample above `threshold` before a quiet of `gap` seconds. */
function soundingLength(y, start, { threshold = 0.003, gap = 0.15 } = {}) {
  let last = Math.round(start * RATE);
  for (let i = last; i < y.length && i - last < gap * RATE; i++) if (Math.abs(y[i]) > threshold) last = i;
  return last / RATE - start;
}

/** What is wrong with the recorded sound, as sentences; empty when nothing is. */
function soundProblems(y) {
  const problems = [];
  const starts = onsets(y, RATE);
  const expected = SERIES.flatMap((series) => series.notes.map((note) => ({ ...note, series })));
  if (starts.length !== expected.length) return [`${starts.length} sounds started where ${expected.length} were played: ${starts.map((s) => s.toFixed(3)).join(', ')} s of ${(y.length / RATE).toFixed(1)} s recorded`];
  let first = 0;
  for (const series of SERIES) {
    const t0 = starts[first];
    series.notes.forEach(({ at }, i) => {
      const off = (starts[first + i] - t0 - at) * 1000;
      if (Math.abs(off) > 60) problems.push(`${series.what}: note ${i + 1} starts ${off.toFixed(1)} ms from its time`);
    });
    first += series.notes.length;
  }
  expected.forEach(({ pitch, series }, i) => {
    const from = Math.round((starts[i] + 0.15) * RATE);
    const f = fundamental(y.subarray(from, from + Math.round(0.3 * RATE)), RATE, noteFrequency(pitch));
    const off = cents(f, noteFrequency(pitch));
    if (Math.abs(off) > 10) problems.push(`${series.what}: note ${pitch} sounds ${off.toFixed(1)} cents off (${f.toFixed(2)} Hz)`);
    // A note whose start was lost to a late output is shorter than it is written.
    if (pitch !== LONG.pitch) {
      const length = soundingLength(y, starts[i]);
      if (length < QUARTER) problems.push(`${series.what}: note ${pitch} sounds ${length.toFixed(3)} s, less than its ${QUARTER} s`);
    }
  });
  // The long note holds its level (through the edit in the first playing): the
  // recording's own beating takes 20 ms stretches down to about half the
  // median level, a gap far lower.
  const window = Math.round(0.02 * RATE);
  expected.forEach(({ pitch, series }, i) => {
    if (pitch !== LONG.pitch) return;
    const levels = [];
    const long = starts[i];
    for (let at = Math.round((long + 0.3) * RATE); at + window < Math.round((long + LONG.seconds - 0.3) * RATE); at += window) {
      let sum = 0;
      for (let k = at; k < at + window; k++) sum += y[k] * y[k];
      levels.push(Math.sqrt(sum / window));
    }
    const median = [...levels].sort((a, b) => a - b)[levels.length >> 1];
    const lowest = Math.min(...levels);
    if (!(median > 0.01)) problems.push(`${series.what}: the long note is too quiet: ${median}`);
    else if (lowest < 0.25 * median) problems.push(`${series.what}: the long note dropped to ${(lowest / median).toFixed(2)} of its level`);
  });
  return problems;
}

test('the desktop program plays the score in tune and in time, from the start and after a seek or a pause, and an edit leaves no gap', { skip, timeout: 2 * LIMIT_MS + 30_000 }, async () => {
  // Real-time sound on a busy machine can break up; one more run tells that from a fault.
  const runs = [];
  for (let attempt = 1; attempt <= 2; attempt++) {
    const dir = mkdtempSync(join(tmpdir(), 'velmora-sound-'));
    try {
      const { seen, samples, underruns, recordedFor } = await playOnce(dir);
      assert.deepEqual(
        { started: seen.started, reachedEdit: seen.reachedEdit, edited: seen.edited, playingAfterEdit: seen.playingAfterEdit, ended: seen.ended, seek: seen.seek, pause: seen.pause },
        {
          started: true, reachedEdit: true, edited: true, playingAfterEdit: true, ended: true,
          seek: { started: true, inRest: true, playingAfterSeek: true, ended: true },
          pause: { started: true, inRest: true, paused: true, resumed: true, ended: true },
        },
        JSON.stringify(seen),
      );
      const problems = soundProblems(samples);
      if (problems.length > 0 && underruns > 0) problems.push(`(PulseAudio reported ${underruns} underruns: the machine was too busy to keep the sound going)`);
      runs.push(problems);
      console.log(`# run ${attempt}: ${(samples.length / RATE).toFixed(2)} s recorded in ${recordedFor.toFixed(2)} s; the edit took ${seen.editMs.toFixed(0)} ms in the page; ${problems.length ? problems.join('; ') : 'the sound is right'}`);
      if (problems.length === 0) break;
    } finally {
      await removeTemporary(dir);
    }
  }
  assert.deepEqual(runs.at(-1), [], runs.map((p, i) => `run ${i + 1}: ${p.join('; ')}`).join('\n'));
});
