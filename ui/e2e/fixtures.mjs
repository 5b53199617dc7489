// Test material made on the fly.

const vlq = (n) => {
  const out = [n & 0x7f];
  while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80);
  return out;
};

/** A track chunk of {delta, bytes} events, ended. */
export function track(events) {
  const body = [];
  for (const e of events) body.push(...vlq(e.delta), ...e.bytes);
  body.push(0, 0xff, 0x2f, 0x00);
  const n = body.length;
  return [0x4d, 0x54, 0x72, 0x6b, (n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255, ...body];
}

/** Quarter notes one after another on a channel. */
function line(pitches, channel, ppq) {
  const events = [];
  for (const p of pitches) {
    events.push({ delta: 0, bytes: [0x90 | channel, p, 80] });
    events.push({ delta: ppq, bytes: [0x80 | channel, p, 0] });
  }
  return events;
}

/** A format-1 MIDI file at 480 ticks a quarter: a melody track and a bass track. */
export function twoTrackMidi() {
  const ppq = 480;
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 2, (ppq >> 8) & 255, ppq & 255];
  const melody = track([{ delta: 0, bytes: [0xff, 0x51, 0x03, 0x07, 0xa1, 0x20] }, ...line([72, 74, 76, 77, 79, 77, 76, 74], 0, ppq)]);
  const bass = track(line([48, 43, 48, 43, 41, 43, 48, 48], 1, ppq));
  return new Uint8Array([...header, ...melody, ...bass]);
}

/** The melody track of twoTrackMidi() alone: a single source, so an import arranges at once. */
export function oneTrackMidi() {
  const bytes = twoTrackMidi();
  const header = bytes.slice(0, 14);
  header[11] = 1;
  const end = 14 + 8 + new DataView(bytes.buffer).getUint32(18);
  return new Uint8Array([...header, ...bytes.slice(14, end)]);
}

/**
 * One track of `count` notes at 480 ticks a quarter: an eighth-note melody
 * over a bass and chord accompaniment on a second channel, so that the
 * arranger has both hands and the chord fitting to do.
 */
export function largeMidi(count) {
  const ppq = 480;
  const scale = [0, 2, 4, 5, 7, 9, 11];
  const events = [];
  let made = 0;
  for (let beat = 0; made < count; beat++) {
    const at = beat * ppq;
    for (let half = 0; half < 2 && made < count; half++, made++) {
      const step = (beat * 2 + half) % 14;
      const pitch = 67 + scale[step < 7 ? step : 13 - step]; // up the scale and down again
      events.push({ at: at + half * (ppq / 2), off: at + (half + 1) * (ppq / 2), channel: 0, pitch });
    }
    const root = [36, 41, 43, 36][Math.floor(beat / 4) % 4];
    const accompaniment = beat % 2 === 0 ? [root] : [root + 12, root + 16, root + 19];
    for (const pitch of accompaniment) {
      if (made >= count) break;
      events.push({ at, off: at + ppq, channel: 1, pitch });
      made++;
    }
  }
  return notesMidi(events, ppq);
}

/**
 * A format-1 MIDI file of one track holding the given notes: `at` and `off`
 * in ticks at `ppq` ticks a quarter, `pitch`, and `channel` (0 when missing).
 */
export function notesMidi(events, ppq = 480) {
  const messages = [];
  for (const e of events) {
    const channel = e.channel ?? 0;
    messages.push({ tick: e.at, order: 1, bytes: [0x90 | channel, e.pitch, 80] });
    messages.push({ tick: e.off, order: 0, bytes: [0x80 | channel, e.pitch, 0] });
  }
  messages.sort((a, b) => a.tick - b.tick || a.order - b.order);
  let last = 0;
  const trackEvents = messages.map((m) => {
    const delta = m.tick - last;
    last = m.tick;
    return { delta, bytes: m.bytes };
  });
  const header = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 1, (ppq >> 8) & 255, ppq & 255];
  return new Uint8Array([...header, ...track(trackEvents)]);
}
