import { describe, expect, it } from "vitest";
import { largeMidi, oneTrackMidi } from "../../e2e/fixtures.mjs";
import type { CurvePoint, Hand, Press } from "../engine/types";
import { type TransportPort } from "../app/editor";
import type { Click, LoopRange } from "../playback/practiceTime";
import { silentHands, stepTempo } from "./practiceControl";
import { openedEditor } from "../app/testing/openedEditor";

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
  waitHands: Hand[] = [];
  waitingAt: number | null = null;
  releases = 0;
  setWaitHands(hands: Iterable<Hand>) {
    this.waitHands = [...hands];
  }
  release() {
    this.releases++;
    this.waitingAt = null;
  }
}

async function practising(bytes: Uint8Array = oneTrackMidi()) {
  const transport = new PracticeTransport();
  const editor = await openedEditor({ name: "tune.mid", bytes }, { transport: () => transport });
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

  it("opening another document ends the loop", async () => {
    const { editor, transport, key } = await practising();
    key("l");
    expect(transport.loop).not.toBeNull();
    await editor.documents.openOrImport();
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

describe("following the player on a MIDI instrument", () => {
  const noteOn = (channel: number, note: number, at = 0) => ({ kind: "on" as const, channel, note, velocity: 90, at });
  const noteOff = (channel: number, note: number, at = 0) => ({ kind: "off" as const, channel, note, velocity: 0, at });

  it("lights the buttons held, by the pitches the instrument sends", async () => {
    const { editor } = await practising();
    const first = editor.getState().derived!.timeline.presses.find((p) => p.hand === "R")!;
    editor.practice.follow.take([noteOn(0, first.pitches[0])]);
    expect(editor.getState().midiHeld.R).toEqual([first.button]);
    editor.practice.follow.take([noteOff(0, first.pitches[0])]);
    expect(editor.getState().midiHeld.R).toEqual([]);
    // a pitch no button of the piece sounds lights nothing
    editor.practice.follow.take([noteOn(0, 11)]);
    expect(editor.getState().midiHeld.R).toEqual([]);
  });

  it("a button the piece does not use is known too: it lights, and follow mode counts it wrong at its button", async () => {
    const { editor, transport, key } = await practising();
    const presses = editor.getState().derived!.timeline.presses;
    const used = new Set(presses.map((p) => p.button));
    const buttons = editor.layouts.instrumentButtons()!;
    // a treble note, a bass (its root in two octaves) and a chord (three notes on the chord channel) the piece never presses
    const treble = buttons.find((b) => b.hand === "R" && !used.has(b.button) && !presses.some((p) => p.pitches.includes(b.pitches[0])))!;
    const bass = buttons.find((b) => b.role === "bass" && b.usual && !used.has(b.button))!;
    const chord = buttons.find((b) => b.role === "minor" && b.usual && !used.has(b.button))!;
    const root = bass.pitches[0] % 12;
    editor.practice.follow.take([noteOn(0, treble.pitches[0]), noteOn(1, 36 + root), noteOn(1, 48 + root), ...chord.pitches.map((p) => noteOn(2, p))]);
    expect(editor.getState().midiHeld).toEqual({ R: [treble.button], L: [bass.button, chord.button] });
    // free bass on its channel: the left system "auto" has the free-bass mode too
    const free = buttons.find((b) => b.hand === "L" && b.role === "note")!;
    editor.practice.follow.take([noteOn(3, free.pitches[0])]);
    expect(editor.getState().midiHeld.L).toContain(free.button);
    editor.practice.follow.take([noteOff(0, treble.pitches[0]), noteOff(1, 36 + root), noteOff(1, 48 + root), ...chord.pitches.map((p) => noteOff(2, p)), noteOff(3, free.pitches[0])]);
    expect(editor.getState().midiHeld).toEqual({ R: [], L: [] });
    key("f");
    await editor.playback.togglePlay();
    transport.at = presses.find((p) => p.hand === "R")!.start;
    editor.practice.follow.take([noteOn(0, treble.pitches[0])]);
    expect(editor.getState().followSummary).toMatchObject({ wrong: 1 });
    expect(editor.getState().followMarks!.wrong).toHaveLength(1);
  });

  it("wait mode waits for the player's hand and goes on once every button of the onset is held", async () => {
    const { editor, transport, key } = await practising(largeMidi(64));
    key("l", true);
    key("l", true); // the left hand: I play it
    key("w");
    expect(transport.waitHands).toEqual(["L"]);
    await editor.playback.togglePlay();
    const presses = editor.getState().derived!.timeline.presses;
    const onset = presses.find((p) => p.hand === "L")!;
    const chord = presses.filter((p) => p.hand === "L" && Math.abs(p.start - onset.start) < 0.001);
    transport.waitingAt = onset.start;
    // the right hand's buttons do not release it
    editor.practice.follow.take([noteOn(0, presses.find((p) => p.hand === "R")!.pitches[0])]);
    expect(transport.releases).toBe(0);
    // the left hand sends what its buttons sound (a bass and a chord on their channels)
    const classes = (pitches: readonly number[]) => new Set(pitches.map((x) => x % 12)).size;
    const messages = chord.flatMap((p) => p.pitches.map((pitch) => noteOn(classes(p.pitches) > 1 ? 2 : 1, pitch)));
    editor.practice.follow.take(messages);
    expect([...editor.getState().midiHeld.L].sort()).toEqual(chord.map((p) => p.button).sort());
    expect(transport.releases).toBe(1);
    key("w");
    expect(transport.waitHands).toEqual([]);
  });

  it("follow mode counts the run: on time, late, wrong and missed", async () => {
    const { editor, transport, key } = await practising();
    key("f");
    await editor.playback.togglePlay();
    const right = editor.getState().derived!.timeline.presses.filter((p) => p.hand === "R");
    transport.at = right[0].start + 0.01;
    editor.practice.follow.take([noteOn(0, right[0].pitches[0])]);
    editor.practice.follow.take([noteOff(0, right[0].pitches[0])]);
    transport.at = right[1].start + 0.2;
    editor.practice.follow.take([noteOn(0, right[1].pitches[0])]);
    editor.practice.follow.take([noteOff(0, right[1].pitches[0])]);
    editor.practice.follow.take([noteOn(0, right[1].pitches[0])]);
    expect(editor.getState().followSummary).toMatchObject({ onTime: 1, late: 1, wrong: 1 });
    editor.practice.positionChanged(right[3].start + 1);
    expect(editor.getState().followSummary!.missed).toBeGreaterThanOrEqual(2);
    const summary = editor.getState().followSummary!;
    expect(summary.worst.length).toBeGreaterThan(0);
    // per bar, the counts add up to the run's
    const total = summary.bars.reduce((n, b) => n + b.onTime + b.early + b.late + b.wrong + b.missed, 0);
    expect(total).toBe(summary.onTime + summary.early + summary.late + summary.wrong + summary.missed);
    expect(editor.commands.run("loopWorst")).toBe(true);
    expect(editor.getState().loopBars!.first).toBe(Math.min(summary.worst[0], summary.worst[1] ?? summary.worst[0]));
  });

  it("the learn step takes the selected note's button for the next press, on whatever channel and note it comes", async () => {
    const { editor } = await practising();
    editor.practice.follow.learnSelected();
    expect(editor.getState().message).toMatchObject({ key: "practice.learnSelect" });
    const note = editor.getState().derived!.doc.notes.find((n) => n.hand === "R" && n.assignment)!;
    editor.selection.select([note.id], "replace");
    editor.commands.run("learnButton");
    expect(editor.getState().learning).toEqual({ hand: "R", button: note.assignment!.button });
    editor.practice.follow.take([noteOn(9, 100)]);
    expect(editor.getState().learning).toBeNull();
    expect(editor.getState().message).toMatchObject({ key: "practice.learned" });
    expect(editor.practice.follow.midiLayout.learned).toEqual({ "9:100": { hand: "R", button: note.assignment!.button } });
    expect(editor.getState().midiHeld.R).toEqual([note.assignment!.button]);
  });
});
