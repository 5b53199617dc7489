// Test material made on the fly.

const vlq = (n) => {
  const out = [n & 0x7f];
  while ((n >>= 7)) out.unshift((n & 0x7f) | 0x80);
  return out;
};

function track(events) {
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
