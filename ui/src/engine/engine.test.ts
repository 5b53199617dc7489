import { describe, expect, it } from "vitest";
import { Engine, EngineError, type RawEngine } from "./engine";
import type { Press, ProjectDocument, ProjectNote } from "./types";

const note = (id: number, pitch = 60): ProjectNote => ({ id, tick: id * 240, dur: 240, pitch, source: { track: 0 }, hand: "R", assignment: null });

/** An engine whose one operation answers with the given JSON (or failure). */
function answering(answer: object, ok = true): { engine: Engine; calls: [string, unknown][] } {
  const calls: [string, unknown][] = [];
  const raw: RawEngine = {
    call(op, argsJson) {
      calls.push([op, JSON.parse(argsJson)]);
      return { ok, json: JSON.stringify(answer), bytes: new Uint8Array(0) };
    },
  };
  return { engine: new Engine(raw), calls };
}

const view = (extra: object) => ({ instrument: "piano-accordion", leftModes: 2, issues: [], errors: 0, exportErrors: 0, ...extra });

describe("the project view", () => {
  const base = { handle: 4, doc: { notes: [note(1), note(2), note(3)] } as ProjectDocument };

  it("applies the note changes against the shown version, keeping the notes that did not change", () => {
    const changed = note(2, 62);
    const { engine, calls } = answering(
      view({ document: { ppq: 960 }, noteChanges: { since: 4, changed: [changed, note(9)], removed: [3] } }),
    );
    const v = engine.view(7, base);
    expect(calls).toEqual([["projectView", { project: 7, since: 4 }]]);
    expect(v.doc.notes).toEqual([note(1), changed, note(9)]);
    expect(v.doc.notes[0]).toBe(base.doc.notes[0]);
    expect(v.doc.instrumentId).toBe("piano-accordion");
    expect(base.doc.notes).toHaveLength(3); // the shown version is not touched
  });

  it.each([
    ["without a base", undefined, { document: { notes: [note(5)] } }, [note(5)]],
    ["when the base was no longer held", base, { document: { notes: [note(5)] } }, [note(5)]],
  ])("takes the whole notes %s", (_what, given, answer, notes) => {
    const { engine } = answering(view(answer));
    expect(engine.view(7, given).doc.notes).toEqual(notes);
  });

  it("refuses an answer that has neither notes nor changes it can apply", () => {
    const { engine } = answering(view({ document: {}, noteChanges: { since: 99, changed: [], removed: [] } }));
    expect(() => engine.view(7, base)).toThrow(EngineError);
  });

  it("turns a failure into an EngineError with its code", () => {
    const { engine } = answering({ code: "bad-args", message: "project: no project with handle 7" }, false);
    expect(() => engine.view(7)).toThrow(expect.objectContaining({ code: "bad-args", op: "projectView" }));
  });
});

describe("the playback timeline", () => {
  const press = (id: number, start: number): Press => ({
    id,
    hand: "R",
    button: "R-r1-c0",
    finger: null,
    fingerHidden: false,
    pitches: [60],
    reeds: [{ offset: 0 }],
    start,
    end: start + 0.5,
  });
  const rest = { curve: [], modes: [], duration: 4, maxPress: 0.5 };
  const shown = { handle: 4, timeline: { presses: [press(1, 0), press(2, 1), press(3, 2), press(4, 3)], ...rest } };

  it.each([
    ["a press moved", [press(2, 1.5)], { head: 1, tail: 2, idShift: 0 }, [0, 1.5, 2, 3], [1, 2, 3, 4]],
    ["a press added, the tail renumbered", [press(2, 0.5)], { head: 1, tail: 3, idShift: 1 }, [0, 0.5, 1, 2, 3], [1, 2, 3, 4, 5]],
    ["a press removed", [], { head: 1, tail: 2, idShift: -1 }, [0, 2, 3], [1, 2, 3]],
    ["nothing changed", [], { head: 4, tail: 0, idShift: 0 }, [0, 1, 2, 3], [1, 2, 3, 4]],
  ])("puts %s between the kept presses of the shown version", (_what, crossed, changes, starts, ids) => {
    const { engine, calls } = answering({ presses: crossed, pressChanges: { since: 4, ...changes }, ...rest, duration: 5 });
    const t = engine.buildTimeline(7, shown);
    expect(calls).toEqual([["buildTimeline", { project: 7, since: 4 }]]);
    expect(t.presses.map((p) => p.start)).toEqual(starts);
    expect(t.presses.map((p) => p.id)).toEqual(ids);
    expect(t.presses[0]).toBe(shown.timeline.presses[0]);
    expect(t.duration).toBe(5);
    expect(t).not.toHaveProperty("pressChanges");
    expect(shown.timeline.presses.map((p) => p.id)).toEqual([1, 2, 3, 4]); // the shown version is not touched
  });

  it("takes the whole timeline when the engine sends it whole", () => {
    const { engine } = answering({ presses: [press(1, 0)], ...rest });
    expect(engine.buildTimeline(7, shown).presses).toEqual([press(1, 0)]);
  });

  it("refuses changes against a version it was not given", () => {
    const { engine } = answering({ presses: [], pressChanges: { since: 99, head: 0, tail: 0, idShift: 0 }, ...rest });
    expect(() => engine.buildTimeline(7, shown)).toThrow(EngineError);
    expect(() => engine.buildTimeline(7)).toThrow(EngineError);
  });
});
