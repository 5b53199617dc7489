import { describe, expect, it } from "vitest";
import { heardTimeEstimate, type TransportContext } from "./audioClock";
import { FakeAudioContext } from "./testing/fakeAudio";

describe("the heard time", () => {
  const ctx = (over: Partial<FakeAudioContext>) => Object.assign(new FakeAudioContext(), { currentTime: 10 }, over);
  it.each([
    ["output latency", { outputLatency: 0.04, baseLatency: 0.01 }, 9.96],
    ["base latency when the output latency is 0", { outputLatency: 0, baseLatency: 0.01 }, 9.99],
    ["base latency when the output latency is unknown", { outputLatency: undefined, baseLatency: 0.02 }, 9.98],
    ["latency clamped to 0.5 s", { outputLatency: 3 }, 9.5],
    ["no delay when nothing is known", { outputLatency: Number.NaN, baseLatency: Number.NaN }, 10],
    ["the output timestamp carried forward", { outputLatency: 0.04, outputTimestamp: { contextTime: 9.9, performanceTime: 1000 } }, 9.95],
    ["a timestamp ahead of the clock is ignored", { outputLatency: 0.04, outputTimestamp: { contextTime: 9.99, performanceTime: 900 } }, 9.96],
    ["a timestamp older than a second is ignored", { outputLatency: 0.04, outputTimestamp: { contextTime: 8.5, performanceTime: 1000 } }, 9.96],
    ["a timestamp of zeros is ignored", { outputLatency: 0.04, outputTimestamp: { contextTime: 0, performanceTime: 0 } }, 9.96],
    ["a timestamp from the performance clock's future is ignored", { outputLatency: 0.04, outputTimestamp: { contextTime: 9.9, performanceTime: 1400 } }, 9.96],
  ])("%s", (_name, over, expected) => {
    expect(heardTimeEstimate(ctx(over as Partial<FakeAudioContext>) as unknown as TransportContext, 1050)).toBeCloseTo(expected, 12);
  });
});
