// The sound really comes out of the desktop program. The test starts its own
// X display and a PulseAudio server with a null sink, opens a score in the
// real `velmora` window, clicks Play with the pointer as a user does, records
// the sink's monitor, and checks the notes' pitch (within 10 cents), time
// (within 60 ms of the first note of their run) and that each sounds its whole
// length; an edit made while a long note sounds must leave no gap in the
// sound. The piece is played again with a seek to the start while it plays,
// and again with a pause and Play: the first note after each sounds whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { midiFile, track } from '../wasm/midi.mjs';
import { onsets } from '../playback/pitch.mjs';
import { levels, pageScriptStart, pitchOff, RATE, recordAndJudge, skipSound, soundingLength } from './sound_rig.mjs';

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

function pageScript(dir) {
  return `${pageScriptStart(dir)}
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
  window.close();`;
}

/** The piece: the melody's quarters a second apart, then the long note. */
function score() {
  const notes = MELODY.map((pitch, i) => [i * 960, 480, pitch]).concat([[LONG.at * 960, LONG.seconds * 960, LONG.pitch]]);
  return { name: 'tune.mid', bytes: midiFile(480, [track().name('Melody').tempo(500000).timeSignature(4, 2).notes(notes)]) };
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
    const off = pitchOff(y, starts[i], pitch);
    if (Math.abs(off.cents) > 10) problems.push(`${series.what}: note ${pitch} sounds ${off.cents.toFixed(1)} cents off (${off.frequency.toFixed(2)} Hz)`);
    // A note whose start was lost to a late output is shorter than it is written.
    if (pitch !== LONG.pitch) {
      const length = soundingLength(y, starts[i]);
      if (length < QUARTER) problems.push(`${series.what}: note ${pitch} sounds ${length.toFixed(3)} s, less than its ${QUARTER} s`);
    }
  });
  // The long note holds its level (through the edit in the first playing): the
  // recording's own beating takes 20 ms stretches down to about half the
  // median level, a gap far lower.
  expected.forEach(({ pitch, series }, i) => {
    if (pitch !== LONG.pitch) return;
    const { median, lowest } = levels(y, starts[i] + 0.3, starts[i] + LONG.seconds - 0.3);
    if (!(median > 0.01)) problems.push(`${series.what}: the long note is too quiet: ${median}`);
    else if (lowest < 0.25 * median) problems.push(`${series.what}: the long note dropped to ${(lowest / median).toFixed(2)} of its level`);
  });
  return problems;
}

test('the desktop program plays the score in tune and in time, from the start and after a seek or a pause, and an edit leaves no gap', { skip: skipSound, timeout: 2 * LIMIT_MS + 30_000 }, async () => {
  await recordAndJudge({
    name: 'sound',
    score: score(),
    page: pageScript,
    limitMs: LIMIT_MS,
    check: (seen) =>
      assert.deepEqual(
        { started: seen.started, reachedEdit: seen.reachedEdit, edited: seen.edited, playingAfterEdit: seen.playingAfterEdit, ended: seen.ended, seek: seen.seek, pause: seen.pause },
        {
          started: true, reachedEdit: true, edited: true, playingAfterEdit: true, ended: true,
          seek: { started: true, inRest: true, playingAfterSeek: true, ended: true },
          pause: { started: true, inRest: true, paused: true, resumed: true, ended: true },
        },
        JSON.stringify(seen),
      ),
    judge: (seen, samples) => ({ problems: soundProblems(samples), summary: `the edit took ${seen.editMs.toFixed(0)} ms in the page` }),
  });
});
