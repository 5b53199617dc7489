import * as fflate from "fflate";
import { describe, expect, it, vi } from "vitest";
import { rawTestEngine } from "../engine/testing/realEngine.js";
import { oneTrackMidi } from "../../e2e/fixtures.mjs";
import { Engine } from "../engine/engine";
import type { CurvePoint, Hand, Press } from "../engine/types";
import { Editor, type TransportPort } from "../app/editor";
import type { NativePorts } from "../app/ports";
import { baseNameOf } from "../app/nativePorts";
import type { Click, LoopRange } from "../playback/practiceTime";
import { silentHands, stepTempo } from "./practiceControl";

/** A transport that keeps what practice hands it. */
class PracticeTransport implements TransportPort {
  isPlaying = false;
  at = 0;
  duration = 0;
  rate = 1;
  loop: LoopRange | null = null;
  clicks: readonly Click[] = [];
  countIn = false;
  metronome = false;
  silent: Hand[] = [];
  onEnded: (() => void) | null = null;
  replace(_p: readonly Press[], _c: readonly CurvePoint[], duration: number) {
    this.duration = duration;
  }
  async play() {
    this.isPlaying = true;
  }
  pause() {
    this.isPlaying = false;
  }
  seek(seconds: number) {
    this.at = Math.max(0, Math.min(seconds, this.duration));
  }
  position() {
    return this.at;
  }
  setRate(rate: number) {
    this.rate = rate;
  }
  setLoop(loop: LoopRange | null) {
    this.loop = loop;
    if (loop && (this.at < loop.start || this.at >= loop.end)) this.at = loop.start;
  }
  setClicks(clicks: readonly Click[]) {
    this.clicks = clicks;
  }
  setCountIn(on: boolean) {
    this.countIn = on;
  }
  setMetronome(on: boolean) {
    this.metronome = on;
  }
  setSilentHands(hands: Iterable<Hand>) {
    this.silent = [...hands];
  }
}

async function practising() {
  const transport = new PracticeTransport();
  const ports = {
    pickAndReadFile: async () => ({ name: "tune.mid", path: "/music/tune.mid", bytes: oneTrackMidi() }),
    saveBytes: async () => null,
    baseName: baseNameOf,
    recentAuthors: () => [],
    rememberAuthor: vi.fn(),
    importFile: async (engine, file, settings) => engine.importScore(file.name, file.bytes, settings),
  } as NativePorts;
  const editor = new Editor({ ports, language: () => "en", transport: () => transport });
  await editor.attachEngine(new Engine(await rawTestEngine(fflate)));
  await editor.documents.openOrImport();
  const key = (k: string, shiftKey = false) =>
    editor.commands.runShortcut({ key: shiftKey ? k.toUpperCase() : k, code: k, ctrlKey: false, metaKey: false, shiftKey, altKey: false, inField: false });
  return { editor, transport, key };
}

describe("practice choices", () => {
  it.each([
    [100, 1, 110],
    [100, -1, 90],
    [95, -1, 90],
    [150, 1, 150],
    [25, -1, 25],
  ])("from %s %% a step %s goes to %s %%", (from, direction, to) => expect(stepTempo(from, direction as 1 | -1)).toBe(to));

  it("the keys reach the transport: tempo, count-in, metronome and the hands, while it plays too", async () => {
    const { editor, transport, key } = await practising();
    expect(transport.clicks.length).toBeGreaterThan(0);
    expect(transport.clicks.filter((c) => c.accent).length).toBeGreaterThan(0);
    await editor.playback.togglePlay();
    key("[");
    key("[");
    expect(editor.getState().tempoPercent).toBe(80);
    expect(transport.rate).toBeCloseTo(0.8, 9);
    key("k");
    key("m");
    expect([transport.countIn, transport.metronome]).toEqual([true, true]);
    key("r", true);
    expect(editor.getState().handParts).toEqual({ R: "mute", L: "play" });
    key("l", true);
    key("l", true);
    expect(editor.getState().handParts).toEqual({ R: "mute", L: "self" });
    expect(transport.silent).toEqual(["R", "L"]);
    expect(silentHands({ R: "play", L: "self" })).toEqual(["L"]);
    expect(transport.isPlaying).toBe(true);
  });

  it("the loop takes the selected notes' bars, goes to their start, and a second press ends it", async () => {
    const { editor, transport, key } = await practising();
    const d = editor.getState().derived!;
    const bar = (d.doc.ppq * 4 * d.doc.timeSignatures[0].num) / d.doc.timeSignatures[0].den;
    const inSecond = d.doc.notes.filter((n) => n.tick >= bar && n.tick < 2 * bar).map((n) => n.id);
    expect(inSecond.length).toBeGreaterThan(0);
    editor.selection.select(inSecond, "replace");
    key("l");
    expect(editor.getState().loopBars).toEqual({ first: 2, last: 2 });
    expect(transport.loop!.start).toBeGreaterThan(0);
    expect(transport.loop!.end).toBeGreaterThan(transport.loop!.start);
    expect(editor.getState().position).toBe(transport.loop!.start);
    // Shift and a click on bar 1 widens the loop to it
    editor.practice.pickLoopAtTick(10);
    expect(editor.getState().loopBars).toEqual({ first: 1, last: 2 });
    expect(transport.loop!.start).toBe(0);
    key("l");
    expect(editor.getState().loopBars).toBeNull();
    expect(transport.loop).toBeNull();
  });

  it("an edit keeps the loop on the same bars and the clicks on the new version", async () => {
    const { editor, transport, key } = await practising();
    key("l");
    const loop = transport.loop;
    const clicks = transport.clicks;
    editor.selection.select([editor.getState().derived!.doc.notes[0].id], "replace");
    editor.edits.selected("deleteNotes");
    expect(transport.clicks).not.toBe(clicks);
    expect(transport.loop).toEqual(loop);
  });
});
