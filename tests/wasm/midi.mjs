// Small Standard MIDI File builder for the Node tests.
function vlq(v) {
  const out = [v & 0x7f];
  while ((v >>= 7)) out.unshift(0x80 | (v & 0x7f));
  return out;
}

class Track {
  constructor() { this.events = []; }
  add(tick, bytes) { this.events.push({ tick, bytes }); return this; }
  name(text) { const b = [...Buffer.from(text)]; return this.add(0, [0xff, 0x03, b.length, ...b]); }
  tempo(us) { return this.add(0, [0xff, 0x51, 3, (us >> 16) & 255, (us >> 8) & 255, us & 255]); }
  timeSignature(num, denPower) { return this.add(0, [0xff, 0x58, 4, num, denPower, 24, 8]); }
  // [[tick, length, pitch], ...] on channel 0
  notes(list) {
    for (const [tick, len, pitch] of list) {
      this.add(tick, [0x90, pitch, 90]);
      this.add(tick + len, [0x80, pitch, 0]);
    }
    return this;
  }
  bytes() {
    const sorted = this.events.map((e, i) => ({ ...e, i })).sort((a, b) => a.tick - b.tick || a.i - b.i);
    const out = [];
    let last = 0;
    for (const e of sorted) {
      out.push(...vlq(e.tick - last), ...e.bytes);
      last = e.tick;
    }
    out.push(0, 0xff, 0x2f, 0);
    return out;
  }
}

export const track = () => new Track();

export function midiFile(division, tracks) {
  const out = [0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, tracks.length, division >> 8, division & 255];
  for (const t of tracks) {
    const b = t.bytes();
    out.push(0x4d, 0x54, 0x72, 0x6b, (b.length >>> 24) & 255, (b.length >> 16) & 255, (b.length >> 8) & 255, b.length & 255, ...b);
  }
  return new Uint8Array(out);
}
