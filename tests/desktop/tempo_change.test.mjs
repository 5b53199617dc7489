// The tempo changed while the piece plays, heard as a listener hears it: the
// real program under its own X display plays into a PulseAudio null sink
// whose monitor is recorded (tests/desktop/sound_rig.mjs). The page changes
// the practice tempo with the transport bar's tempo list, 100 % → 50 % while
// a note sounds and 50 % → 150 % while a later one sounds. From the
// recording: every note sounds once and in tune, the notes before and after
// each change follow one another at the tempo in force, the note under way at
// a change sounds on at the new tempo (no silence longer than the score's
// own rest, nothing held on into the next note) and holds one level (no
// second voice of it started beside the first).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { midiFile, track } from '../wasm/midi.mjs';
import { onsets } from '../playback/pitch.mjs';
import { levels, pageScriptStart, pitchOff, RATE, recordAndJudge, skipSound, soundingLength } from './sound_rig.mjs';

const LIMIT_MS = 90_000;
/**
 * The piece at 120 bpm, in seconds: two long notes first, then notes a
 * second apart, half a second long with half a second of rest, but for the
 * two that the tempo changes in, which last a second and a half (so that
 * each has time enough heard before and after its change). The long notes
 * at the start have the pitches of those two and sound without a change:
 * the level of a voice follows its recording, so a note's level after the
 * change is weighed against the same pitch's at the same time into it.
 */
const NOTES = [
  [0, 3, 67], [4, 2, 74],
  [7, 0.5, 64], [8, 0.5, 65], [9, 1.5, 67], [11, 0.5, 69], [12, 0.5, 71], [13, 0.5, 72],
  [14, 1.5, 74], [16, 0.5, 76], [17, 0.5, 77], [18, 0.5, 79], [19, 0.5, 81], [20, 0.5, 83],
].map(([at, length, pitch]) => ({ at, length, pitch }));
/**
 * The changes: while note `during` sounds (the readout shows its bar and
 * beat, and `after` ms more have passed) the tempo list is set to
 * `percent`; note `like` is the same pitch unchanged.
 */
const CHANGES = [
  { during: 4, like: 0, place: 'Bar 5, beat 3', after: 500, percent: 50 },
  { during: 8, like: 1, place: 'Bar 8, beat 1', after: 800, percent: 150 },
];
/** Onsets within this of their time at the tempo in force (they are scheduled on the audio clock: measured within 2 ms). */
const TIME_MS = 20;
/** What sounds past a note's written end: the release of its voice (measured 0.11 s). */
const TAIL = { least: -0.03, most: 0.2 };
/** Silences may be this much longer than the score's rest at the tempo in force. */
const SILENCE_MS = 40;
/**
 * A note's level after the change over before it, against the same of the
 * unchanged note of its pitch: a second voice of the note started beside the
 * first raises it, one cut and started again lowers it. The recordings beat,
 * so the level is taken over spans of at least 0.3 s.
 */
const LEVEL_CHANGE = { least: 0.8, most: 1.2 };
/** Within a note no 20 ms falls below this of its median level (the beating goes down to about 0.4). */
const DIP = 0.25;

function score() {
  const ticks = 960; // a second at 480 a quarter and 120 bpm
  const notes = NOTES.map(({ at, length, pitch }) => [at * ticks, length * ticks, pitch]);
  return { name: 'tempo.mid', bytes: midiFile(480, [track().name('Melody').tempo(500000).timeSignature(4, 2).notes(notes)]) };
}

function pageScript(dir) {
  return `${pageScriptStart(dir)}
  const playing = () => text('.transport .btn.primary') === 'Pause';
  const tempo = document.querySelector('.transport select[name=tempo]');
  out.started = await waitFor(playing, 20000);
  out.changes = [];
  for (const change of ${JSON.stringify(CHANGES)}) {
    const reached = await waitFor(() => text('.transport .bar-beat') === change.place, 20000);
    await sleep(change.after);
    tempo.value = String(change.percent);
    tempo.dispatchEvent(new Event('change', { bubbles: true }));
    await sleep(50);
    out.changes.push({ reached, shown: tempo.value, playing: playing() });
  }
  out.ended = await waitFor(() => !playing(), 40000);
  await sleep(300);
  await report('result.json', out);
  window.close();`;
}

/** The rate of each note: the tempo in force at its start (1, then each change's after the note it is made in). */
function ratesOf() {
  return NOTES.map((_, i) => CHANGES.reduce((rate, c) => (i > c.during ? c.percent / 100 : rate), 1));
}

/** The level (root mean square) from `from` to `to` seconds. */
function rms(y, from, to) {
  const { list } = levels(y, from, to);
  return Math.sqrt(list.reduce((sum, v) => sum + v * v, 0) / list.length);
}

/** What is wrong with the recording, as sentences, and a line of what was measured. */
function judge(y) {
  const problems = [];
  const starts = onsets(y, RATE);
  if (starts.length !== NOTES.length) {
    return { problems: [`${starts.length} sounds started where ${NOTES.length} notes were played (a note doubled or cut, or two run together): ${starts.map((s) => s.toFixed(3)).join(', ')} s`] };
  }
  const rates = ratesOf();
  const lengths = starts.map((s) => soundingLength(y, s));
  // The written length each note sounds in the recording; for the note of a change its share before and after it.
  const expected = NOTES.map(({ length }, i) => length / rates[i]);
  const changes = CHANGES.map(({ during: i, like, percent }) => {
    const before = rates[i];
    const after = percent / 100;
    // From the next onset: the change came d seconds into note i, when d × before of it was played.
    const d = (starts[i + 1] - starts[i] - (NOTES[i + 1].at - NOTES[i].at) / after) / (1 - before / after);
    if (!(d * before > 0.3 && d * before < NOTES[i].length - 0.3)) problems.push(`the change to ${percent} % came ${(d * before).toFixed(3)} s into note ${i + 1}, not well inside it`);
    expected[i] = d + (NOTES[i].length - d * before) / after;
    const end = Math.min(expected[i], expected[like]) - 0.02;
    const change = (at) => rms(y, at + d + 0.02, at + end) / rms(y, at + 0.1, at + d - 0.02);
    return { i, d, level: change(starts[i]) / change(starts[like]) };
  });
  // Runs of notes at one tempo: each onset at its time from the run's first.
  let first = 0;
  let worst = 0;
  for (let i = 1; i <= NOTES.length; i++) {
    if (i < NOTES.length && !CHANGES.some((c) => c.during === i - 1)) continue;
    for (let j = first + 1; j < i; j++) {
      const off = (starts[j] - starts[first] - (NOTES[j].at - NOTES[first].at) / rates[j]) * 1000;
      worst = Math.max(worst, Math.abs(off));
      if (Math.abs(off) > TIME_MS) problems.push(`note ${j + 1} at ${rates[j] * 100} % starts ${off.toFixed(1)} ms from its time`);
    }
    first = i;
  }
  NOTES.forEach(({ pitch, at, length }, i) => {
    const off = pitchOff(y, starts[i], pitch, { from: 0.05, length: 0.2 });
    if (Math.abs(off.cents) > 10) problems.push(`note ${i + 1} (${pitch}) sounds ${off.cents.toFixed(1)} cents off (${off.frequency.toFixed(2)} Hz)`);
    const extra = lengths[i] - expected[i];
    if (extra < TAIL.least) problems.push(`note ${i + 1} sounds ${lengths[i].toFixed(3)} s, less than its ${expected[i].toFixed(3)} s at the tempo in force`);
    if (extra > TAIL.most) problems.push(`note ${i + 1} sounds ${lengths[i].toFixed(3)} s, held on past its ${expected[i].toFixed(3)} s`);
    const { median, lowest } = levels(y, starts[i] + 0.05, starts[i] + expected[i] - 0.05);
    if (lowest < DIP * median) problems.push(`note ${i + 1} drops to ${(lowest / median).toFixed(2)} of its level: it stopped or started again`);
    if (i + 1 < NOTES.length) {
      // The silence before the next note is the score's rest at the tempo after this note, less the voice's release.
      const rest = (NOTES[i + 1].at - at - length) / rates[i + 1];
      const silence = starts[i + 1] - starts[i] - lengths[i];
      if (silence > rest + SILENCE_MS / 1000) problems.push(`after note ${i + 1} a silence of ${silence.toFixed(3)} s, longer than the rest of ${rest.toFixed(3)} s`);
    }
  });
  for (const { i, level } of changes) {
    if (level < LEVEL_CHANGE.least || level > LEVEL_CHANGE.most) problems.push(`note ${i + 1} sounds at ${level.toFixed(2)} of its level after the change: a second voice of it, or a new start`);
  }
  const summary =
    `the changes came ${changes.map(({ d }) => `${(d * 1000).toFixed(0)} ms`).join(' and ')} into their notes, ` +
    `the level after them ${changes.map(({ level }) => level.toFixed(2)).join(' and ')} of before; onsets at most ${worst.toFixed(1)} ms from their time; ` +
    `notes sounded ${lengths.map((l, i) => `${l.toFixed(3)}/${expected[i].toFixed(3)}`).join(' ')} s (heard/written)`;
  return { problems, summary };
}

test('tempo changes while playing leave no gap and no doubled note, and the notes after them follow at the new tempo', { skip: skipSound, timeout: 2 * LIMIT_MS + 30_000 }, async () => {
  await recordAndJudge({
    name: 'tempo',
    score: score(),
    page: pageScript,
    limitMs: LIMIT_MS,
    check: (seen) =>
      assert.deepEqual(
        { started: seen.started, changes: seen.changes, ended: seen.ended },
        { started: true, changes: CHANGES.map((c) => ({ reached: true, shown: String(c.percent), playing: true })), ended: true },
        JSON.stringify(seen),
      ),
    judge: (_seen, samples) => judge(samples),
  });
});
