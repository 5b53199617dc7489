// Scores for the keyboard view's tests and measurements.
import { notesMidi } from "./fixtures.mjs";

/** A MIDI file at 480 ticks a quarter from notes {at, len, pitch, channel}. */
const midi = (notes) => notesMidi(notes.map((n) => ({ at: n.at, off: n.at + n.len, pitch: n.pitch, channel: n.channel })));

const Q = 480;
const BIG_CHORD = [72, 74, 76, 77, 79, 81];

/**
 * Two bars of melody over basses and chords, then a six-note chord in the
 * right hand: the arranger leaves its D5 (74) without a button and says so
 * in the issue list, where a click selects it.
 */
export function tune() {
  const notes = [];
  [72, 74, 76, 77, 79, 77, 76, 74].forEach((pitch, i) => notes.push({ at: i * Q, len: Q, pitch, channel: 0 }));
  [48, 43, 48, 43].forEach((pitch, i) => notes.push({ at: 2 * i * Q, len: Q, pitch, channel: 1 }));
  [[60, 64, 67], [59, 62, 67], [60, 64, 67], [59, 62, 67]].forEach((chord, i) =>
    chord.forEach((pitch) => notes.push({ at: (2 * i + 1) * Q, len: Q, pitch, channel: 1 })),
  );
  BIG_CHORD.forEach((pitch) => notes.push({ at: 8 * Q, len: Q, pitch, channel: 0 }));
  return midi(notes);
}

/**
 * About `count` notes: an eighth-note melody over basses and chords, ending
 * with the same six-note chord whose D5 the arranger leaves out.
 */
export function piece(count) {
  const scale = [0, 2, 4, 5, 7, 9, 11];
  const notes = [];
  let beat = 0;
  while (notes.length < count - BIG_CHORD.length) {
    for (let half = 0; half < 2; half++) {
      const step = (beat * 2 + half) % 14;
      notes.push({ at: beat * Q + (half * Q) / 2, len: Q / 2, pitch: 67 + scale[step < 7 ? step : 13 - step], channel: 0 });
    }
    const root = [36, 41, 43, 36][Math.floor(beat / 4) % 4];
    for (const pitch of beat % 2 === 0 ? [root] : [root + 12, root + 16, root + 19]) notes.push({ at: beat * Q, len: Q, pitch, channel: 1 });
    beat++;
  }
  BIG_CHORD.forEach((pitch) => notes.push({ at: beat * Q, len: Q, pitch, channel: 0 }));
  return { count: notes.length, bytes: midi(notes) };
}
