import { describe, expect, it } from "vitest";
import type { ProjectDocument, ProjectNote, SourceEntry } from "../engine/types";
import { sourceKey, sourceRows } from "./sources";

function note(id: number, pitch: number, source: ProjectNote["source"], extra: Partial<ProjectNote> = {}): ProjectNote {
  return { id, tick: id * 480, dur: 480, pitch, source, hand: null, assignment: null, ...extra };
}

function doc(sources: SourceEntry[], notes: ProjectNote[]): ProjectDocument {
  const marks = { leftMode: [], registers: { right: [], left: [] }, bellows: [], labels: [], slurs: [], dynamics: [] };
  return { meta: { title: {} }, instrumentId: "", ppq: 960, tempo: [], timeSignatures: [], sources, sourceHands: {}, notes, expression: [], ...marks };
}

describe("sourceKey", () => {
  it.each([
    [{ track: 2, channel: 0 }, "track:2"],
    [{ part: "P1", staff: 2, voice: 1 }, "part:P1|staff:2"],
    [{ part: "P1" }, "part:P1|staff:1"],
  ])("%j", (source, key) => {
    expect(sourceKey({ source })).toBe(key);
  });
});

describe("sourceRows", () => {
  const sources: SourceEntry[] = [
    { key: "part:P1|staff:1", name: "", part: "P1", staff: 1 },
    { key: "part:P1|staff:2", name: "Piano", part: "P1", staff: 2 },
    { key: "part:P2|staff:1", name: "", part: "P2", staff: 1 },
  ];
  const own = doc(sources, [
    note(1, 72, { part: "P1", staff: 1 }),
    note(2, 60, { part: "P1", staff: 1 }),
    note(3, 40, { part: "P1", staff: 2 }),
    note(4, 67, { part: "P2" }),
  ]);
  const preview = doc(sources, [
    note(1, 72, { part: "P1", staff: 1 }, { hand: "R" }),
    note(2, 60, { part: "P1", staff: 1 }, { hand: "L" }),
    note(3, 40, { part: "P1", staff: 2 }, { skipped: true }),
    note(4, 67, { part: "P2" }, { hand: "R" }),
  ]);
  const rows = sourceRows(own, preview, { "part:P1|staff:2": "skip" }, "scientific", "letters");

  it("names a source by its name or its part, with the staff when the part has several", () => {
    expect(rows.map((r) => r.label)).toEqual([
      { name: undefined, parts: [{ key: "sources.part", values: { id: "P1" } }, { key: "sources.staff", values: { n: 1 } }] },
      { name: "Piano", parts: [{ key: "sources.staff", values: { n: 2 } }] },
      { name: undefined, parts: [{ key: "sources.part", values: { id: "P2" } }] },
    ]);
  });

  it("counts notes and gives the range lowest to highest", () => {
    expect(rows.map((r) => [r.notes, r.range])).toEqual([
      [2, "C4–C5"],
      [1, "E2–E2"],
      [1, "G4–G4"],
    ]);
  });

  it("shows the preview's hands, or skipped when every note is skipped", () => {
    expect(rows.map((r) => r.result.map((t) => t.key))).toEqual([["sources.resultR", "sources.resultL"], ["sources.resultSkip"], ["sources.resultR"]]);
    expect(rows.map((r) => r.choice)).toEqual(["auto", "skip", "auto"]);
  });
});
