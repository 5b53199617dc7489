import { describe, expect, it, vi } from "vitest";
import { asContext, FakeAudioContext, FakeBufferSource, FakeGain, FakeNode, type ParamEvent } from "./testing/fakeAudio";
import { playbackRate, Sampler, startSynthVoice, type FetchBytes, type VoiceContext } from "./voices";
import { ZONE_TABLE, zoneFor } from "./zones";

const okFetch: FetchBytes = async () => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(8) });

async function loaded(ctx = new FakeAudioContext()) {
  const sampler = await Sampler.load(asContext<VoiceContext>(ctx), ZONE_TABLE, okFetch);
  return { ctx, sampler, destination: new FakeNode("expression") };
}

const near = (events: ParamEvent[]) => events.map((e) => ({ ...e, value: +e.value.toFixed(6), time: +e.time.toFixed(6) }));

describe("zone choice and playback rate", () => {
  it.each([
    [60, "accordion-60", 0],
    [61, "accordion-66", -5],
    [108, "accordion-90", 18],
    [20, "accordion-60", -40],
    [0, "accordion-60", -60],
    [120, "accordion-90", 30],
    [84, "accordion-84", 0],
    [85, "accordion-90", -5],
  ])("note %i plays %s transposed by %i semitones, with the recording's tuning correction", async (note, name, semitones) => {
    const { ctx, sampler, destination } = await loaded();
    sampler.start(asContext(ctx), destination as never, "R", note, 1, 2, () => {});
    const player = ctx.players()[0];
    const zone = sampler.zoneFor(note);
    expect(zone.url).toBe(`sounds/${name}.flac`);
    expect(player.buffer).toBe(zone.buffer);
    expect(player.playbackRate.value).toBeCloseTo(2 ** (semitones / 12 + zone.tune / 1200), 10);
    expect(player.loop).toBe(true);
    expect([player.loopStart, player.loopEnd]).toEqual([zone.loopStart, zone.loopEnd]);
  });

  it.each([
    [60, 60, 0, 0, 1],
    [61, 66, 0, 0, 2 ** (-5 / 12)],
    [108, 90, 0, 0, 2 ** (18 / 12)],
    [20, 60, 0, 0, 2 ** (-40 / 12)],
    [72, 72, 0, 8, 2 ** (8 / 1200)],
    [72, 72, -5, 8, 2 ** (3 / 1200)],
  ])("note %i on a recording of %i tuned %f cents, reed %f cents: rate %f", (note, root, tune, detune, rate) => {
    expect(playbackRate({ root, tune }, note, detune)).toBeCloseTo(rate, 12);
  });

  it("a reed detuned +8 cents on note 72 plays 8 cents above the corrected recording", async () => {
    const { ctx, sampler, destination } = await loaded();
    sampler.start(asContext(ctx), destination as never, "R", 72, 0, 1, () => {}, { detune: 8 });
    expect(ctx.players()[0].playbackRate.value).toBeCloseTo(2 ** ((8 + sampler.zoneFor(72).tune) / 1200), 12);
  });

  it("outside every range the zone of the nearest root serves, the earlier on a tie", () => {
    const zones = [
      { url: "a", low: 10, high: 20, root: 15, loopStart: 0, loopEnd: 1, tune: 0 },
      { url: "b", low: 30, high: 40, root: 35, loopStart: 0, loopEnd: 1, tune: 0 },
    ];
    expect(zoneFor(zones, 25).url).toBe("a");
    expect(zoneFor(zones, 26).url).toBe("b");
    expect(zoneFor(zones, 0).url).toBe("a");
  });

  it("every MIDI note 0..108 has a zone of its own range", () => {
    for (let n = 0; n <= 108; n++) {
      const z = zoneFor(ZONE_TABLE, n);
      expect(z.low <= n && n <= z.high).toBe(true);
    }
  });
});

describe("sampled note", () => {
  it("rises in 10 ms to 0.6 × level, holds to the end and releases in 120 ms", async () => {
    const { ctx, sampler, destination } = await loaded();
    sampler.start(asContext(ctx), destination as never, "L", 60, 1, 2, () => {}, { level: 0.5 });
    const gain = ctx.gains[0];
    expect(near(gain.gain.events)).toEqual([
      { kind: "set", value: 0, time: 1 },
      { kind: "ramp", value: 0.3, time: 1.01 },
      { kind: "set", value: 0.3, time: 2 },
      { kind: "ramp", value: 0, time: 2.12 },
    ]);
    const player = ctx.players()[0];
    expect(player.startedAt).toBe(1);
    expect(player.stops[0]).toBeCloseTo(2.13, 10);
    expect(player.outputs).toEqual([gain]);
    expect(gain.outputs).toEqual([destination]);
  });

  it("a note ending before its attack is over still reaches the peak, then releases", async () => {
    const { ctx, sampler, destination } = await loaded();
    sampler.start(asContext(ctx), destination as never, "R", 60, 1, 1.002, () => {});
    expect(near(ctx.gains[0].gain.events)).toEqual([
      { kind: "set", value: 0, time: 1 },
      { kind: "ramp", value: 0.6, time: 1.01 },
      { kind: "set", value: 0.6, time: 1.01 },
      { kind: "ramp", value: 0, time: 1.13 },
    ]);
  });

  it("stop during the attack fades from the value reached, and stops the player 30 ms later", async () => {
    const { ctx, sampler, destination } = await loaded();
    const voice = sampler.start(asContext(ctx), destination as never, "R", 60, 1, 2, () => {});
    const gain = ctx.gains[0];
    gain.gain.events = [];
    voice.stop(1.005);
    expect(near(gain.gain.events)).toEqual([
      { kind: "cancel", value: 0, time: 1.005 },
      { kind: "set", value: 0.3, time: 1.005 },
      { kind: "ramp", value: 0, time: 1.025 },
    ]);
    expect(ctx.players()[0].stops.at(-1)).toBeCloseTo(1.035, 10);
  });

  it("stop during the release fades from where the release stands", async () => {
    const { ctx, sampler, destination } = await loaded();
    const voice = sampler.start(asContext(ctx), destination as never, "R", 60, 1, 2, () => {});
    voice.stop(2.06);
    const set = ctx.gains[0].gain.events.find((e) => e.kind === "set" && e.time === 2.06);
    expect(set?.value).toBeCloseTo(0.3, 10);
  });

  it("once the player has ended the gain is disconnected and the callback called once", async () => {
    const { ctx, sampler, destination } = await loaded();
    const ended = vi.fn();
    const voice = sampler.start(asContext(ctx), destination as never, "R", 60, 0, 1, ended);
    const player = ctx.players()[0];
    player.end();
    player.end();
    expect(ended).toHaveBeenCalledTimes(1);
    expect(ended).toHaveBeenCalledWith(voice);
    expect((ctx.gains[0] as FakeGain).disconnected).toBe(true);
  });

  it("stopping a voice whose player cannot be stopped again is ignored", async () => {
    const { ctx, sampler, destination } = await loaded();
    const voice = sampler.start(asContext(ctx), destination as never, "R", 60, 0, 1, () => {});
    const player = ctx.players()[0] as FakeBufferSource;
    player.stop = () => {
      throw new Error("InvalidStateError");
    };
    expect(() => voice.stop(0.5)).not.toThrow();
  });
});

describe("synthesised note", () => {
  it.each([
    [69, 440, 2640],
    [100, 440 * 2 ** (31 / 12), 9000],
  ])("note %i runs two sawtooth oscillators at %f Hz, ±6 cents, the filter at %f Hz", (note, frequency, cutoff) => {
    const ctx = new FakeAudioContext();
    startSynthVoice(asContext(ctx), new FakeNode("out") as never, "R", note, 0, 1, () => {});
    const oscillators = ctx.oscillators();
    expect(oscillators).toHaveLength(2);
    for (const o of oscillators) {
      expect(o.type).toBe("sawtooth");
      expect(o.frequency.value).toBeCloseTo(frequency, 6);
    }
    expect(oscillators.map((o) => o.detune.value)).toEqual([-6, 6]);
    expect(ctx.filters[0].frequency.value).toBeCloseTo(cutoff, 6);
    expect(ctx.filters[0].Q.value).toBe(0.7);
    expect(ctx.filters[0].type).toBe("lowpass");
  });

  it("has a 12 ms attack to 0.09 × level, a 60 ms release, and applies the reed's detune", () => {
    const ctx = new FakeAudioContext();
    const ended = vi.fn();
    const voice = startSynthVoice(asContext(ctx), new FakeNode("out") as never, "L", 69, 2, 3, ended, { detune: 1200, level: 2 });
    expect(ctx.oscillators()[0].frequency.value).toBeCloseTo(880, 6);
    expect(near(ctx.gains[0].gain.events)).toEqual([
      { kind: "set", value: 0, time: 2 },
      { kind: "ramp", value: 0.18, time: 2.012 },
      { kind: "set", value: 0.18, time: 3 },
      { kind: "ramp", value: 0, time: 3.06 },
    ]);
    for (const o of ctx.oscillators()) {
      expect(o.startedAt).toBe(2);
      expect(o.stops[0]).toBeCloseTo(3.07, 10);
    }
    voice.stop(2.5);
    for (const o of ctx.oscillators()) expect(o.stops.at(-1)).toBeCloseTo(2.53, 10);
    ctx.oscillators()[0].end();
    expect(ended).toHaveBeenCalledWith(voice);
    expect(voice.hand).toBe("L");
  });
});

describe("moving a voice's end while it sounds", () => {
  const peak = 0.09;
  it.each([
    // when, new end, its envelope from then on, when its oscillators stop
    ["in the attack, later", 2.006, 4, [["set", peak / 2, 2.006], ["ramp", peak, 2.012], ["set", peak, 4], ["ramp", 0, 4.06]], 4.07],
    ["held, later", 2.5, 3.5, [["set", peak, 2.5], ["set", peak, 3.5], ["ramp", 0, 3.56]], 3.57],
    ["held, sooner", 2.5, 2.8, [["set", peak, 2.5], ["set", peak, 2.8], ["ramp", 0, 2.86]], 2.87],
    ["held, to a time already past", 2.5, 2.2, [["set", peak, 2.5], ["ramp", 0, 2.56]], 2.57],
  ] as const)("%s: it holds to the new end and releases from there", (_what, now, end, events, stop) => {
    const ctx = new FakeAudioContext();
    const voice = startSynthVoice(asContext(ctx), new FakeNode("out") as never, "R", 69, 2, 3, () => {});
    const before = ctx.gains[0].gain.events.length;
    voice.moveEnd(end, now);
    const after = near(ctx.gains[0].gain.events.slice(before));
    expect(after[0]).toEqual({ kind: "cancel", value: 0, time: now });
    expect(after.slice(1)).toEqual(near(events.map(([kind, value, time]) => ({ kind, value, time }))));
    for (const o of ctx.oscillators()) expect(o.stops.at(-1)).toBeCloseTo(stop, 10);
  });

  it("a voice cut off stays cut, and an unchanged end changes nothing", () => {
    const ctx = new FakeAudioContext();
    const voice = startSynthVoice(asContext(ctx), new FakeNode("out") as never, "R", 69, 2, 3, () => {});
    const events = () => ctx.gains[0].gain.events.length;
    const scheduled = events();
    voice.moveEnd(3, 2.5);
    expect(events()).toBe(scheduled);
    voice.stop(2.5);
    const cut = events();
    voice.moveEnd(4, 2.6);
    expect(events()).toBe(cut);
    for (const o of ctx.oscillators()) expect(o.stops.at(-1)).toBeCloseTo(2.53, 10);
  });
});

describe("loading the recordings", () => {
  it("fetches all six and keeps them decoded", async () => {
    const fetched: string[] = [];
    const ctx = new FakeAudioContext();
    const sampler = await Sampler.load(asContext(ctx), ZONE_TABLE, async (url) => (fetched.push(url), { ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(4) }));
    expect(fetched).toEqual(ZONE_TABLE.map((z) => z.url));
    expect(sampler.zones.every((z) => z.buffer)).toBe(true);
  });

  it("fails as a whole when one recording cannot be fetched or decoded", async () => {
    const ctx = asContext<VoiceContext>(new FakeAudioContext());
    const missing: FetchBytes = async (url) => ({ ok: !url.includes("72"), status: 404, arrayBuffer: async () => new ArrayBuffer(4) });
    await expect(Sampler.load(ctx, ZONE_TABLE, missing)).rejects.toThrow("sample sounds/accordion-72.flac: 404");
    const corrupt: FetchBytes = async (url) => ({ ok: true, status: 200, arrayBuffer: async () => new ArrayBuffer(url.includes("90") ? 0 : 4) });
    await expect(Sampler.load(ctx, ZONE_TABLE, corrupt)).rejects.toThrow("EncodingError");
  });
});
