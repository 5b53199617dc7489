// MIDI input through real parts: a JACK server with its dummy back end
// (started here, under a name of its own), a JACK client that sends MIDI
// through its port (build/native/shell/vm_midi_sender), and the real program
// (its test build) under Xvfb with a page script. The page lists the ports
// over the bridge, chooses the sender's, and reports what the keyboard view
// lights (its canvas's data-played) as the sender plays a treble note, a
// bass button (two octaves of its root) and a chord button (three notes on
// the chord channel), and when each was drawn.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { notesMidi } from '../../ui/e2e/fixtures.mjs';
import { removeTemporary } from './temporary.mjs';
import { startDisplay } from './display.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const PROGRAM = process.env.VELMORA_BIN || join(ROOT, 'build', 'native', 'cli', 'testing', 'velmora');
const SENDER = join(ROOT, 'build', 'native', 'shell', 'vm_midi_sender');
const LIMIT_MS = 150_000;
const PORT = 'JACK: velmora-sender:out';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Chooses the sender's port, says it is ready, then records every change of the lit buttons with the time of the
// frame that drew it, and the native arrival time of each batch of messages.
function pageScript(readyPath, waitingPath, resultPath) {
  return `(async () => {
  const invoke = async (cmd, args) => JSON.parse(await window.velmoraBridge.post(JSON.stringify({ op: 'invoke', cmd, args })));
  const write = (path, value) => invoke('write_file', { path, bytes: Array.from(new TextEncoder().encode(JSON.stringify(value))) });
  const now = () => performance.timeOrigin + performance.now();
  const out = { lit: [], batches: [], ports: null, chosen: null };
  const until = Date.now() + 140000;
  while (Date.now() < until && !/Opened/.test(document.querySelector('.message')?.textContent ?? '')) await new Promise((r) => setTimeout(r, 100));
  let canvas = null;
  while (Date.now() < until && !(canvas = document.querySelector('canvas.instrument'))) await new Promise((r) => setTimeout(r, 100));
  let done = false;
  window.addEventListener('velmora-midi', (e) => {
    out.batches.push({ received: now(), at: e.detail.map((m) => m.at) });
    // the test's last message: a controller 127 on channel 16
    if (e.detail.some((m) => m.bytes.join(' ') === '191 127 127')) done = true;
  });
  new MutationObserver(() => {
    const played = canvas.dataset.played ?? '';
    const changed = now();
    requestAnimationFrame(() => out.lit.push({ played, changed, frame: now() }));
  }).observe(canvas, { attributes: true, attributeFilter: ['data-played'] });
  while (Date.now() < until) {
    const state = await invoke('midi_ports', {});
    out.ports = state.value?.ports?.map((p) => p.id) ?? state;
    if (out.ports.includes?.(${JSON.stringify(PORT)})) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  out.chosen = (await invoke('midi_choose', { port: ${JSON.stringify(PORT)} })).value;
  out.again = (await invoke('midi_ports', {})).value.chosen;
  await write(${JSON.stringify(readyPath)}, out.chosen);
  while (Date.now() < until && !done) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 300));
  out.litCount = out.lit.length;
  // Wait mode: W, then Play; the playhead waits at the first onset of the right hand until its button is held.
  const place = () => document.querySelector('.transport .bar-beat')?.textContent ?? '';
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'w', code: 'KeyW' }));
  await sleep(100);
  out.waitPressed = document.querySelector('button[name=waitMode]')?.getAttribute('aria-pressed');
  // Play by a real click (the test's xdotool): the audio device starts on a user's gesture only.
  const r = document.querySelector('.transport .btn.primary').getBoundingClientRect();
  await write(${JSON.stringify(waitingPath)} + '.play', { x: r.left + r.width / 2, y: r.top + r.height / 2 });
  while (Date.now() < until && document.querySelector('.transport .btn.primary').textContent !== 'Pause') await sleep(50);
  await sleep(1200);
  out.waiting = place();
  const batchesBefore = out.batches.length;
  await write(${JSON.stringify(waitingPath)}, out.waiting);
  while (Date.now() < until && out.batches.length === batchesBefore) await sleep(20);
  await sleep(1500);
  out.afterPress = place();
  const released = performance.getEntriesByName('velmora-wait-released').at(-1);
  const press = out.batches[batchesBefore];
  out.resumeMs = released && press ? performance.timeOrigin + released.startTime - Math.min(...press.at) : null;
  await write(${JSON.stringify(resultPath)}, out);
  window.close();
})();`;
}

/** Four bars of G and C quarters over a C bass and C major chords (on a second channel), at 480 ticks a quarter. */
function waltzMidi() {
  const events = [];
  for (let beat = 0; beat < 16; beat++) {
    const at = beat * 480;
    events.push({ at, off: at + 480, channel: 0, pitch: beat % 2 ? 72 : 67 });
    for (const pitch of beat % 2 ? [48, 52, 55] : [36]) events.push({ at, off: at + 480, channel: 1, pitch });
  }
  return notesMidi(events, 480);
}

function start(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  return { child, output: () => output };
}

async function waitFor(what, condition, ms) {
  const until = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** A PulseAudio server with a null sink on a socket in `dir`: the page's audio clock runs on it. */
async function startPulse(dir) {
  const socket = join(dir, 'pulse.sock');
  const env = { ...process.env, HOME: join(dir, 'home'), XDG_RUNTIME_DIR: join(dir, 'run'), XDG_CONFIG_HOME: join(dir, 'pulse-config') };
  for (const d of [env.HOME, env.XDG_RUNTIME_DIR, env.XDG_CONFIG_HOME]) mkdirSync(d, { recursive: true });
  const server = start('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
    '-L', 'module-null-sink sink_name=velmora_midi', '-L', `module-native-protocol-unix auth-anonymous=1 socket=${socket}`], env);
  const address = `unix:${socket}`;
  await waitFor('PulseAudio', () => spawnSync('pactl', ['-s', address, 'info'], { env }).status === 0, 15_000);
  return { server, address };
}

const hasJack = ['jackd', 'pulseaudio', 'pactl', 'xdotool', 'Xvfb'].every((p) => spawnSync('sh', ['-c', `command -v ${p}`]).status === 0);

test('a MIDI instrument on a JACK port lights its buttons in the keyboard view', {
  skip: !hasJack && 'jackd, PulseAudio, xdotool or Xvfb is not installed',
  timeout: LIMIT_MS + 20_000,
}, async () => {
  assert.ok(existsSync(PROGRAM), `${PROGRAM} is not built`);
  assert.ok(existsSync(SENDER), `${SENDER} is not built`);
  const dir = mkdtempSync(join(tmpdir(), 'velmora-midi-'));
  // One name for every run: the server registry of JACK holds only a few names.
  const server = "velmora-test";
  const env = { ...process.env, JACK_DEFAULT_SERVER: server, JACK_NO_AUDIO_RESERVATION: '1' };
  // Without real-time scheduling JACK drops a client whose cycle takes longer than its timeout (500 ms by
  // default), and on a loaded machine the sender or the program may: the timeout is raised.
  const jack = start('jackd', ['-r', '-t', '10000', '-n', server, '-d', 'dummy', '-r', '48000', '-p', '1024'], env);
  let sender = null;
  let program = null;
  let pulse = null;
  let x = null;
  try {
    // A display of its own: the click on Play must reach this window and no other test's.
    x = await startDisplay();
    pulse = await startPulse(dir);
    // The sender needs the server up: it is started again until it has its port.
    for (let tries = 0; tries < 20 && !sender?.output().includes('ready'); tries++) {
      if (sender) sender.child.kill();
      await sleep(500);
      sender = start(SENDER, [], env);
      await waitFor('the sender', () => sender.output().includes('ready') || sender.child.exitCode !== null, 10_000).catch(() => undefined);
    }
    assert.ok(sender.output().includes('ready'), `no JACK port: ${sender.output()} / ${jack.output()}`);
    const file = join(dir, 'Waltz.mid');
    writeFileSync(file, waltzMidi());
    const ready = join(dir, 'ready.json');
    const waiting = join(dir, 'waiting.json');
    const result = join(dir, 'result.json');
    const script = join(dir, 'page.js');
    writeFileSync(script, pageScript(ready, waiting, result));
    program = start(PROGRAM, [file], {
      ...env,
      VELMORA_TEST_SCRIPT: script,
      XDG_DATA_HOME: join(dir, 'data'),
      XDG_CACHE_HOME: join(dir, 'cache'),
      XDG_CONFIG_HOME: join(dir, 'config'),
      PULSE_SERVER: pulse.address,
      DISPLAY: x.display,
    });
    await waitFor('the page to choose the port', () => existsSync(ready) || program.child.exitCode !== null, LIMIT_MS);
    assert.ok(existsSync(ready), `the page did not get ready: ${program.output()}`);
    const send = (hex) => sender.child.stdin.write(`${hex}\n`);
    const hold = async (notes, ms = 250) => {
      for (const n of notes) send(n.on);
      await sleep(ms);
      for (const n of notes) send(n.off);
      await sleep(ms);
    };
    const note = (channel, pitch) => ({ on: `${(0x90 + channel).toString(16)} ${pitch.toString(16)} 64`, off: `${(0x80 + channel).toString(16)} ${pitch.toString(16)} 0` });
    await sleep(300);
    await hold([note(0, 67)]); // the melody's G
    await hold([note(1, 36), note(1, 48)]); // the C bass, in two octaves
    // the chord button the arrangement puts over these bars, C major: G C E (three notes on the chord channel)
    await hold([note(2, 55), note(2, 60), note(2, 64)]);
    for (let i = 0; i < 20; i++) await hold([note(0, 67)], 60);
    send('bf 7f 7f');
    await waitFor('the Play button', () => existsSync(`${waiting}.play`) || program.child.exitCode !== null, 60_000);
    const at = JSON.parse(readFileSync(`${waiting}.play`, 'utf8'));
    spawnSync('xdotool', ['mousemove', String(Math.round(at.x)), String(Math.round(at.y)), 'click', '1'], { env: { ...process.env, DISPLAY: x.display } });
    await waitFor('the playhead to wait', () => existsSync(waiting) || program.child.exitCode !== null, 60_000);
    // the melody's first note (the right hand's first onset)
    send('90 43 64');
    await sleep(200);
    send('80 43 00');
    await waitFor('the page to report', () => existsSync(result) || program.child.exitCode !== null, 60_000)
      .catch((e) => { throw new Error(`${e.message}: ${program.output()} / JACK: ${jack.output()} / sender: ${sender.output()}`); });
    assert.ok(existsSync(result), `the page reported nothing: ${program.output()}`);
    const seen = JSON.parse(readFileSync(result, 'utf8'));
    assert.ok(seen.ports.includes(PORT), `the sender's port is listed: ${JSON.stringify(seen.ports)}`);
    assert.equal(seen.chosen.chosen, PORT);
    assert.equal(seen.chosen.open, true, JSON.stringify(seen.chosen));
    assert.equal(seen.again, PORT, 'the choice is kept');
    const remembered = JSON.parse(readFileSync(join(dir, 'config', 'com.velmora.editor', 'midi-input.json'), 'utf8'));
    assert.equal(remembered.port, PORT);
    // The lit buttons in order, repeats dropped: treble, nothing, bass, nothing, chord, nothing, treble again …
    const lit = seen.lit.slice(0, seen.litCount);
    const states = lit.map((l) => l.played).filter((p, i, all) => i === 0 || p !== all[i - 1]);
    const [treble, , bass, , chord] = states;
    assert.match(treble ?? '', /^R:\S+$/, JSON.stringify(states));
    assert.equal(states[1], '');
    assert.match(bass ?? '', /^L:\S+$/, JSON.stringify(states));
    assert.match(chord ?? '', /^L:\S+$/, JSON.stringify(states));
    assert.notEqual(bass, chord, 'the bass and the chord are different buttons');
    assert.equal(states.filter((s) => s === treble).length, 21, JSON.stringify(states));
    // From the native arrival to the frame that drew it, for each press of the treble note.
    const delays = [];
    for (const l of lit.filter((x) => x.played === treble)) {
      const batch = [...seen.batches].reverse().find((b) => b.received <= l.changed + 1);
      if (batch) delays.push(l.frame - Math.min(...batch.at));
    }
    delays.sort((a, b) => a - b);
    const median = delays[Math.floor(delays.length / 2)];
    console.log(`# MIDI press to button lit: median ${median.toFixed(1)} ms over ${delays.length} presses (min ${delays[0].toFixed(1)}, max ${delays.at(-1).toFixed(1)})`);
    assert.ok(delays.length >= 15, `delays measured: ${delays.length}`);
    // Wait mode held the playhead at the first beat until the note came, and went on to the next onset of the hand.
    assert.equal(seen.waitPressed, 'true');
    assert.equal(seen.waiting, 'Bar 1, beat 1');
    assert.equal(seen.afterPress, 'Bar 1, beat 2');
    console.log(`# wait mode went on ${seen.resumeMs?.toFixed(1)} ms after the press arrived`);
  } finally {
    sender?.child.stdin.end();
    if (program && program.child.exitCode === null) program.child.kill('SIGKILL');
    if (sender && sender.child.exitCode === null) sender.child.kill();
    pulse?.server.child.kill();
    jack.child.kill();
    await new Promise((r) => (jack.child.exitCode !== null ? r() : jack.child.once('exit', r)));
    await x?.stop();
    await removeTemporary(dir);
  }
});
