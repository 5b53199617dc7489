import { describe, expect, it, vi } from "vitest";
import type { CurvePoint, Press } from "../engine/types";
import { asContext, FakeAudioContext, FakeGain } from "./testing/fakeAudio";
import { Transport, type TransportContext } from "./transport";
import { Sampler, type VoiceContext } from "./voices";
import { ZONE_TABLE } from "./zones";

function press(id: number, start: number, end: number, extra: Partial<Press> = {}): Press {
  return { id, hand: "R", button: `b${id}`, finger: 1, fingerHidden: false, pitches: [60 + id], reeds: [{ offset: 0 }], start, end, ...extra };
}

interface Rig {
  ctx: FakeAudioContext;
  transport: Transport;
  /** The periodic step the transport registered, while one is registered. */
  timer: { step: () => void; ms: number } | null;
  /** Moves the audio clock and runs the periodic step. */
  advance(seconds: number): void;
}

async function rig(options: { sampler?: "loaded" | "failing" } = {}): Promise<Rig> {
  const ctx = new FakeAudioContext();
  const r: Rig = {
    ctx,
    transport: null as unknown as Transport,
    timer: null,
    advance(seconds) {
      ctx.currentTime += seconds;
      r.timer?.step();
    },
  };
  r.transport = new Transport({
    createContext: () => asContext<TransportContext>(ctx),
    loadSampler:
      options.sampler === "loaded"
        ? (c) => Sampler.load(c as unknown as VoiceContext, ZONE_TABLE, async () => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(4) }))
        : async () => {
            throw new Error("sample sounds/accordion-60.flac: 404");
          },
    now: () => Date.now(),
    setInterval: (step, ms) => (r.timer = { step, ms }),
    clearInterval: () => (r.timer = null),
  });
  await r.transport.samplerReady;
  return r;
}

/** Runs the body with the test's own timers, and the real ones again afterwards. */
async function withFakeTimers(body: () => Promise<void>) {
  vi.useFakeTimers();
  try {
    await body();
  } finally {
    vi.useRealTimers();
  }
}

const expressionGain = (r: Rig) => r.transport.expression as unknown as FakeGain;

describe("scheduling", () => {
  it("starts 50 ms after Play and schedules what begins within the look-ahead", async () => {
    const r = await rig({ sampler: "loaded" });
    r.ctx.currentTime = 10;
    r.transport.load([press(1, 0, 0.5), press(2, 0.09, 0.5), press(3, 0.11, 0.5), press(4, 1, 2)], [], 2);
    await r.transport.play();
    expect(r.timer?.ms).toBe(25);
    // horizon: position at 10.15 = 0.1
    expect(r.ctx.players().map((p) => p.startedAt)).toEqual([10.05, 10.14]);
    r.advance(0.025);
    expect(r.ctx.players()).toHaveLength(3);
    r.advance(0.9);
    expect(r.ctx.players().map((p) => +p.startedAt!.toFixed(6))).toEqual([10.05, 10.14, 10.16, 11.05]);
  });

  it("sounds every reed of every pitch at (gain or 1) / √reeds with the reed's detune", async () => {
    const r = await rig({ sampler: "loaded" });
    const reeds = [{ offset: -12 }, { offset: 0 }, { offset: 12, detune: 4 }];
    r.transport.load([press(1, 0, 1, { pitches: [60, 64], reeds }), press(2, 0, 1, { pitches: [67], reeds: [], gain: 1.4 })], [], 1);
    await r.transport.play();
    const players = r.ctx.players();
    // [note, root of its recording, cents of the reed]
    const expected = [[48, 60, 0], [60, 60, 0], [72, 72, 4], [52, 60, 0], [64, 66, 0], [76, 78, 4], [67, 72, 0]];
    expect(players).toHaveLength(expected.length);
    players.forEach((p, i) => {
      const [note, root, cents] = expected[i];
      const tune = ZONE_TABLE.find((z) => z.root === root)!.tune;
      expect(p.playbackRate.value).toBeCloseTo(2 ** ((note - root) / 12 + (cents + tune) / 1200), 12);
    });
    const peaks = r.ctx.gains.slice(1).map((g) => g.gain.events.find((e) => e.kind === "ramp")!.value);
    expect(peaks.slice(0, 6).every((v) => Math.abs(v - 0.6 / Math.sqrt(3)) < 1e-12)).toBe(true);
    expect(peaks[6]).toBeCloseTo(0.6 * 1.4, 12);
    expect(r.transport.voiceCount).toBe(7);
  });

  it("plays the synthesised voice when the recordings cannot be loaded", async () => {
    const r = await rig({ sampler: "failing" });
    expect(r.transport.sampler).toBeNull();
    r.transport.load([press(1, 0, 1)], [], 1);
    await r.transport.play();
    expect(r.ctx.oscillators()).toHaveLength(2);
    expect(r.ctx.players()).toHaveLength(0);
  });

  it("an empty timeline plays nothing and ends by itself", async () => {
    const r = await rig();
    const ended = vi.fn();
    r.transport.onEnded = ended;
    r.transport.load([], [], 0);
    await r.transport.play();
    for (let i = 0; i < 12; i++) r.advance(0.025);
    expect(r.ctx.sources).toHaveLength(0);
    expect(ended).toHaveBeenCalledOnce();
    expect(r.transport.isPlaying).toBe(false);
  });

  it("follows the curve on the expression gain: 0.67² without points", async () => {
    const curve: CurvePoint[] = [
      { time: 0, value: 0.5, shape: "step" },
      { time: 1, value: 0.9, shape: "linear" },
    ];
    for (const [points, expected] of [
      [[], 0.67 * 0.67],
      [curve, 0.7 * 0.7],
    ] as const) {
      const r = await rig();
      r.transport.load([], points as CurvePoint[], 4);
      r.transport.seek(0.5);
      await r.transport.play();
      r.advance(0.05);
      const target = expressionGain(r).gain.events.filter((e) => e.kind === "target").at(-1)!;
      expect(target.value).toBeCloseTo(expected, 12);
      expect(target.constant).toBe(0.03);
      expect(target.time).toBeCloseTo(r.ctx.currentTime, 12);
    }
  });

  it("stops at the end: at duration + 0.2 it pauses at the duration and says so", async () => {
    const r = await rig();
    const ended = vi.fn();
    r.transport.onEnded = ended;
    r.transport.load([press(1, 0, 1)], [], 1);
    await r.transport.play();
    r.advance(1.2); // position 1.15
    expect(ended).not.toHaveBeenCalled();
    r.advance(0.05); // position 1.2
    expect(ended).toHaveBeenCalledOnce();
    expect(r.transport.isPlaying).toBe(false);
    expect(r.transport.position()).toBe(1);
    expect(r.timer).toBeNull();
    // Play at the end starts from 0.
    await r.transport.play();
    expect(r.ctx.oscillators().at(-1)!.startedAt).toBeCloseTo(r.ctx.currentTime + 0.05, 12);
  });
});

describe("pause, seek and replacing the timeline", () => {
  it("pause keeps the raw position, stops the step and cuts every voice now", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 4)], [], 4);
    await r.transport.play();
    r.advance(1.05);
    r.transport.pause();
    expect(r.transport.position()).toBeCloseTo(1, 12);
    expect(r.timer).toBeNull();
    expect(r.transport.voiceCount).toBe(0);
    for (const o of r.ctx.oscillators()) expect(o.stops.at(-1)).toBeCloseTo(r.ctx.currentTime + 0.03, 12);
  });

  it("seeking into a long press while playing sounds it from now", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 10), press(2, 0, 0.5)], [], 10);
    await r.transport.play();
    r.advance(0.5);
    r.transport.seek(5);
    await Promise.resolve();
    const started = r.ctx.oscillators().slice(4);
    expect(started).toHaveLength(2); // press 1 only: press 2 is over
    for (const o of started) expect(o.startedAt).toBeCloseTo(r.ctx.currentTime, 12);
    expect(r.transport.isPlaying).toBe(true);
  });

  it.each([
    [-3, 0],
    [2, 2],
    [99, 4],
  ])("seek %f goes to %f", async (to, at) => {
    const r = await rig();
    r.transport.load([press(1, 0, 4)], [], 4);
    r.transport.seek(to);
    expect(r.transport.position()).toBe(at);
  });

  it("a press that starts before the new position but ends after it is scheduled; one that ended is not", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 3), press(2, 0.5, 1), press(3, 2.5, 3)], [], 3);
    r.transport.seek(2);
    await r.transport.play();
    expect(r.ctx.oscillators().map((o) => o.frequency.value)).toHaveLength(2); // press 1
    r.advance(0.5);
    expect(r.ctx.oscillators()).toHaveLength(4); // and press 3
  });

  it("replacing the timeline while playing goes on from the same place without a restart delay", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 4), press(2, 2, 3)], [], 4);
    await r.transport.play();
    r.advance(1.05); // position 1
    const before = r.transport.position();
    r.transport.replace([press(1, 0, 4, { pitches: [70] }), press(2, 2, 3)], [], 4);
    expect(r.transport.isPlaying).toBe(true);
    expect(r.transport.position()).toBeCloseTo(before, 12);
    const now = r.ctx.oscillators().slice(2);
    expect(now).toHaveLength(2);
    for (const o of now) expect(o.startedAt).toBeCloseTo(r.ctx.currentTime, 12);
    // The old voices fade out from now.
    for (const o of r.ctx.oscillators().slice(0, 2)) expect(o.stops.at(-1)).toBeCloseTo(r.ctx.currentTime + 0.03, 12);
    r.advance(1);
    expect(r.ctx.oscillators()).toHaveLength(6);
  });

  it("a press the edit left as it was goes on sounding; the changed ones are cut", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 4), press(2, 0, 4), press(3, 1.1, 2)], [], 4);
    await r.transport.play();
    r.advance(1.05); // position 1: press 3 is in the look-ahead, not yet sounding
    const [a1, a2, b1, b2, c1, c2] = r.ctx.oscillators();
    r.transport.replace([press(1, 0, 4), press(2, 0, 4, { pitches: [70] }), press(3, 1.1, 2)], [], 4);
    // Press 1 and press 3 are untouched: their voices stay scheduled as they were.
    for (const o of [a1, a2, c1, c2]) expect(o.stops).toHaveLength(1);
    // Press 2 changed: cut now and sounding again from now.
    for (const o of [b1, b2]) expect(o.stops.at(-1)).toBeCloseTo(r.ctx.currentTime + 0.03, 12);
    const made = r.ctx.oscillators().slice(6);
    expect(made).toHaveLength(2);
    for (const o of made) expect(o.startedAt).toBeCloseTo(r.ctx.currentTime, 12);
    expect(r.transport.voiceCount).toBe(3); // one synthesised voice per press
    // An identical timeline changes nothing at all.
    r.transport.replace([press(1, 0, 4), press(2, 0, 4, { pitches: [70] }), press(3, 1.1, 2)], [], 4);
    expect(r.ctx.oscillators()).toHaveLength(8);
    expect(r.transport.voiceCount).toBe(3);
  });

  it("before long work the next seconds are scheduled at once, and an unchanged timeline keeps them", async () => {
    const r = await rig();
    const presses = [0, 0.5, 1, 1.5, 2, 2.5, 3].map((start, i) => press(i + 1, start, start + 0.4));
    r.transport.load(presses, [], 4);
    await r.transport.play();
    expect(r.ctx.oscillators()).toHaveLength(2); // the look-ahead: the first press
    r.transport.scheduleAhead(2);
    // Up to 2 s from now (position 1.95): presses at 0.5, 1 and 1.5 as well.
    expect(r.ctx.oscillators()).toHaveLength(8);
    expect(r.ctx.oscillators()[6].startedAt).toBeCloseTo(1.55, 12);
    r.transport.replace(presses.map((p) => ({ ...p })), [], 4);
    expect(r.ctx.oscillators()).toHaveLength(8);
    expect(r.ctx.oscillators().every((o) => o.stops.length === 1)).toBe(true);
    // The steps go on from there.
    r.advance(1.6); // position 1.55: nothing new within the look-ahead
    expect(r.ctx.oscillators()).toHaveLength(8);
    r.advance(0.4); // position 1.95: the press at 2 s
    expect(r.ctx.oscillators()).toHaveLength(10);
  });

  it("a timeline that got shorter than the position ends at its new end", async () => {
    const r = await rig();
    const ended = vi.fn();
    r.transport.onEnded = ended;
    r.transport.load([press(1, 0, 4)], [], 4);
    await r.transport.play();
    r.advance(3.05);
    r.transport.replace([press(1, 0, 2)], [], 2);
    r.advance(0.025);
    expect(ended).toHaveBeenCalledOnce();
    expect(r.transport.position()).toBe(2);
  });

  it("stopped, a replaced timeline keeps the position within the new duration", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 4)], [], 4);
    r.transport.seek(3);
    r.transport.replace([press(1, 0, 2)], [], 2);
    expect(r.transport.position()).toBe(2);
    r.transport.replace([press(1, 0, 8)], [], 8);
    expect(r.transport.position()).toBe(2);
  });

  it("load stops and goes back to 0", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 4)], [], 4);
    await r.transport.play();
    r.advance(1);
    r.transport.load([press(1, 0, 4)], [], 4);
    expect(r.transport.isPlaying).toBe(false);
    expect(r.transport.position()).toBe(0);
  });
});

describe("waking the audio device", () => {
  /** Play on a suspended device, which wakes at once or, with `never`, does not answer. */
  async function playAsleep(never: boolean) {
    const r = await rig();
    r.ctx.state = "suspended";
    if (never) r.ctx.onResume = () => new Promise(() => {});
    r.transport.load([press(1, 0, 1)], [], 1);
    return { r, playing: r.transport.play() };
  }

  it("waits for resume at most 600 ms, then for the clock to run, and plays either way", async () =>
    withFakeTimers(async () => {
      const { r, playing } = await playAsleep(true);
      await vi.advanceTimersByTimeAsync(600);
      expect(r.transport.isPlaying).toBe(false);
      // The clock does not move: the settling gives up after 500 ms.
      await vi.advanceTimersByTimeAsync(490);
      expect(r.transport.isPlaying).toBe(false);
      await vi.advanceTimersByTimeAsync(20);
      await playing;
      expect(r.transport.isPlaying).toBe(true);
      expect(r.ctx.resumeCalls).toBe(2); // once when made, once by Play
    }));

  it("a woken device plays once its clock has run a quarter second", async () =>
    withFakeTimers(async () => {
      const { r, playing } = await playAsleep(false);
      await vi.advanceTimersByTimeAsync(30);
      expect(r.transport.isPlaying).toBe(false);
      r.ctx.currentTime = 0.25;
      await vi.advanceTimersByTimeAsync(10);
      await playing;
      expect(r.transport.isPlaying).toBe(true);
      expect(r.ctx.oscillators()[0].startedAt).toBeCloseTo(0.3, 12);
    }));

  it("a pause while waiting cancels the start", async () =>
    withFakeTimers(async () => {
      const { r, playing } = await playAsleep(true);
      r.transport.pause();
      await vi.advanceTimersByTimeAsync(600);
      await playing;
      expect(r.transport.isPlaying).toBe(false);
      expect(r.ctx.sources).toHaveLength(0);
    }));
});

describe("the heard time", () => {
  it("the reported position does not step back by a little, and is clamped to the piece", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 2)], [], 2);
    await r.transport.play();
    r.ctx.outputLatency = 0.01;
    r.advance(1.05);
    const first = r.transport.position();
    expect(first).toBeCloseTo(0.99, 12);
    r.ctx.outputLatency = 0.03; // the estimate moves back 20 ms: held
    expect(r.transport.position()).toBeCloseTo(first, 12);
    r.ctx.outputLatency = 0.2; // a larger step back is believed
    expect(r.transport.position()).toBeCloseTo(0.8, 12);
    r.ctx.outputLatency = 0;
    r.ctx.currentTime += 1.1;
    expect(r.transport.position()).toBe(2);
  });
});

describe("practice: rate, loop, count-in, metronome and hands", () => {
  const reedStarts = (r: Rig) => r.ctx.oscillators().filter((o) => o.type === "sawtooth").filter((_, i) => i % 2 === 0).map((o) => +o.startedAt!.toFixed(6));
  const clickStarts = (r: Rig) => r.ctx.oscillators().filter((o) => o.type === "sine").map((o) => +o.startedAt!.toFixed(6));
  const run = (r: Rig, seconds: number) => {
    for (let i = 0; i < Math.round(seconds / 0.025); i++) r.advance(0.025);
  };
  /** The gain of the (first) voice that starts at `start`: its envelope's events. */
  const voiceGain = (r: Rig, start: number) => r.ctx.gains.find((g) => g.gain.events[0]?.kind === "set" && g.gain.events[0].value === 0 && Math.abs(g.gain.events[0].time - start) < 1e-6)!.gain;
  const quarterNotes = (count: number) => Array.from({ length: count }, (_, i) => press(i + 1, i * 0.5, i * 0.5 + 0.5));

  it.each([
    [0.5, [0.05, 1.05, 2.05, 3.05]],
    [1, [0.05, 0.55, 1.05, 1.55]],
    [1.5, [0.05, 0.383333, 0.716667, 1.05]],
  ])("at rate %s the presses are spread over the audio clock, and the position is the piece's", async (rate, starts) => {
    const r = await rig();
    r.transport.load(quarterNotes(4), [], 2);
    r.transport.setRate(rate);
    await r.transport.play();
    run(r, 1);
    expect(r.transport.position()).toBeCloseTo((r.ctx.currentTime - 0.05) * rate, 6);
    run(r, 3.5 / rate);
    expect(reedStarts(r)).toEqual(starts);
  });

  it("a tempo change while playing leaves no gap and starts no note twice", async () => {
    const r = await rig();
    const notes = quarterNotes(8);
    r.transport.load(notes, [], 4);
    await r.transport.play();
    run(r, 0.8); // position 0.75: the second press sounds, the third is scheduled
    r.transport.setRate(0.5);
    run(r, 8);
    const starts = reedStarts(r);
    expect(starts).toHaveLength(8);
    // the first two at the old rate; from position 0.75 (at 0.8 s) every half second of the piece takes a second
    expect(starts).toEqual([0.05, 0.55, 1.3, 2.3, 3.3, 4.3, 5.3, 6.3]);
    // the cut third press (scheduled at the old rate) never sounded: its voices stop before their start
    const third = r.ctx.oscillators().filter((o) => o.type === "sawtooth" && Math.abs(o.startedAt! - 1.05) < 1e-6);
    for (const o of third) expect(Math.min(...o.stops)).toBeLessThan(1.05);
  });

  it.each([
    // rate, the press under way (0.5–1.0 of the piece, at 0.75 when the rate changes at 0.8 s) ends, the next starts
    [0.5, 1.3, 1.3],
    [1.5, 0.966667, 0.966667],
    [1, 1.05, 1.05],
  ])("at a change to rate %s the press under way holds until the new rate's end of it, then releases", async (rate, end, next) => {
    const r = await rig();
    r.transport.load(quarterNotes(8), [], 4);
    await r.transport.play();
    run(r, 0.8);
    r.transport.setRate(rate);
    run(r, 1);
    const voicesOf = (start: number) => r.ctx.oscillators().filter((o) => o.type === "sawtooth" && Math.abs(o.startedAt! - start) < 1e-6);
    // the synthesised voice: a 60 ms release, its oscillators stopping 10 ms after it
    for (const o of voicesOf(0.55)) expect(o.stops.at(-1)).toBeCloseTo(end + 0.07, 6);
    expect(reedStarts(r)[2]).toBeCloseTo(next, 6);
    const gain = voiceGain(r, 0.55);
    const after = gain.events.filter((e) => e.time >= 0.8);
    expect(after.at(-2)).toMatchObject({ kind: "set", value: gain.events[1].value });
    expect(after.at(-2)!.time).toBeCloseTo(end, 6);
    expect(after.at(-1)!.time).toBeCloseTo(end + 0.06, 6);
  });

  it("a loop wraps with no gap and no doubled note, lap after lap, and the position follows", async () => {
    const r = await rig();
    r.transport.load(quarterNotes(8), [], 4);
    r.transport.setLoop({ start: 1, end: 2 });
    expect(r.transport.position()).toBe(1);
    await r.transport.play();
    run(r, 3.2);
    // presses at 1 and 1.5 over and over, each lap right after the last
    expect(reedStarts(r)).toEqual([0.05, 0.55, 1.05, 1.55, 2.05, 2.55, 3.05]);
    expect(r.transport.position()).toBeCloseTo(1 + ((3.2 - 0.05) % 1), 6);
    expect(r.transport.isPlaying).toBe(true);
  });

  it("Play with the count-in clicks one bar first; the metronome clicks every beat; a seek while playing has no count-in", async () => {
    const r = await rig();
    r.transport.load(quarterNotes(8), [], 4);
    const beats = [0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5].map((start, i) => ({ start, end: start + 0.04, accent: i % 4 === 0 }));
    r.transport.setClicks(beats);
    r.transport.setCountIn(true);
    r.transport.setRate(0.5);
    r.transport.setMetronome(true);
    await r.transport.play();
    // a 4/4 bar of half-second beats at half speed: four clicks a second apart, then the first press
    expect(clickStarts(r)).toEqual([0.05, 1.05, 2.05, 3.05]);
    run(r, 4);
    expect(r.transport.position()).toBe(0);
    expect(reedStarts(r)).toEqual([4.05]);
    run(r, 2);
    expect(clickStarts(r).slice(4)).toEqual([4.05, 5.05, 6.05]);
    r.transport.seek(2);
    await Promise.resolve();
    expect(clickStarts(r).at(-1)).toBeCloseTo(r.ctx.currentTime + 0.05, 6);
  });

  it("a silenced hand is left out of the sound, at once while playing", async () => {
    const r = await rig();
    r.transport.load([press(1, 0, 2, { hand: "L" }), press(2, 0, 2), press(3, 1, 2, { hand: "L" })], [], 2);
    await r.transport.play();
    expect(r.transport.voiceCount).toBe(2);
    r.transport.setSilentHands(["L"]);
    expect(r.transport.voiceCount).toBe(1);
    run(r, 1.2);
    expect(r.transport.voiceCount).toBe(1);
    expect(reedStarts(r)).toEqual([0.05, 0.05]);
  });

  it("wait mode holds the playhead at each onset of the waited hand, and a release goes on at once without a doubled note", async () => {
    const r = await rig();
    // a long left-hand note under right-hand quarters
    r.transport.load([press(9, 0, 2, { hand: "L" }), ...quarterNotes(4)], [], 2);
    const held: number[] = [];
    r.transport.onHold = (p) => held.push(p);
    r.transport.setWaitHands(["R"]);
    await r.transport.play();
    run(r, 0.05);
    // the first right-hand press is at the start: waiting there, and what starts with it waits too
    expect(held).toEqual([0]);
    expect(r.transport.waitingAt).toBe(0);
    expect(reedStarts(r)).toEqual([]);
    run(r, 1);
    expect(r.transport.position()).toBe(0);
    r.transport.release();
    const releasedAt = +r.ctx.currentTime.toFixed(6);
    expect(reedStarts(r)).toEqual([releasedAt, releasedAt]);
    run(r, 0.6);
    expect(held).toEqual([0, 0.5]);
    expect(r.transport.position()).toBeCloseTo(0.5, 6);
    r.transport.release();
    expect(reedStarts(r).at(-1)).toBeCloseTo(r.ctx.currentTime, 9);
    // the left-hand note, sounding on through the second wait, was not started again
    expect(reedStarts(r).filter((s) => s === releasedAt)).toHaveLength(2);
    expect(reedStarts(r)).toHaveLength(3);
    r.transport.setWaitHands([]);
    run(r, 2);
    expect(held).toEqual([0, 0.5]);
    expect(reedStarts(r)).toHaveLength(5);
  });
});
