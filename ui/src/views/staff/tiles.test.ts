import { describe, expect, it } from "vitest";
import {
  dragDelta,
  draggedNotes,
  hitAt,
  hitsFrom,
  selectionChangesTile,
  signatureAt,
  snappedTick,
  tileInView,
  tilePlayhead,
  tileRequest,
  tilesToKeep,
  type StripAxis,
} from "./tiles";

const axis: StripAxis = { headerWidth: 60, gutter: 80, scale: 0.05, ppq: 960, maxLen: 3840 };

describe("tiles", () => {
  it("keeps two tiles before and after the visible ones, from the header on", () => {
    const content = 60 + 512 * 10 + 100;
    expect(tilesToKeep(axis, content, 0, 800).map((t) => t.index)).toEqual([0, 1, 2, 3]);
    expect(tilesToKeep(axis, content, 60 + 512 * 5 + 10, 600).map((t) => t.index)).toEqual([3, 4, 5, 6, 7, 8]);
    const last = tilesToKeep(axis, content, content - 600, 600);
    expect(last.at(-1)).toEqual({ index: 10, left: 60 + 5120, width: 100 });
    expect(tilesToKeep(axis, 50, 0, 600)).toEqual([]);
  });

  it("draws a tile with its overlap and without the header", () => {
    const tile = { index: 2, left: 60 + 1024, width: 512 };
    const r = tileRequest(axis, tile, 180);
    // The tile's x of a tick is its strip x less the tile's left edge.
    const drawnX = (tick: number) => r.x! + axis.headerWidth + (axis.gutter - axis.headerWidth) + tick * axis.scale - r.left!;
    expect(drawnX(40000)).toBeCloseTo(axis.gutter + 40000 * axis.scale - tile.left);
    expect(r.x! + r.width).toBe(512 + 240);
    expect(r.header).toBe(false);
  });

  it("holds the playhead still on tiles it has not reached or has passed", () => {
    const tile = { index: 1, left: 60 + 512, width: 512 };
    const first = (tile.left - axis.gutter) / axis.scale;
    const last = (tile.left + tile.width - axis.gutter) / axis.scale;
    expect(tilePlayhead(axis, tile, null)).toBeNull();
    expect(tilePlayhead(axis, tile, first - 961)).toBeNull();
    expect(tilePlayhead(axis, tile, first - 900)).toBe(first - 900);
    expect(tilePlayhead(axis, tile, last + 5000)).toBe(last + axis.maxLen);
    expect(tilePlayhead(axis, tile, last + 9000)).toBe(last + axis.maxLen);
  });
});

describe("what a change draws again", () => {
  // A tile that drew notes 1 to 3 (3 twice: a chord's head in the overlap shared with the next tile).
  const drawn = hitsFrom([10, 0, 13, 11, 1, 30, 0, 13, 11, 2, 50, 0, 13, 11, 3, 50, 20, 13, 11, 3], 0);
  const cases: [string, number[] | null, number[], boolean][] = [
    ["a note it drew is selected", [], [2], true],
    ["a note it drew is no longer selected", [1, 2], [1], true],
    ["the selection grows by notes it did not draw", [1], [1, 7, 8], false],
    ["the selection is cleared of notes it did not draw", [7, 8], [], false],
    ["another set with the same notes it drew", [1, 9], [1, 10], false],
    ["drawn without a known selection", null, [], true],
  ];
  it.each(cases)("%s", (_what, before, after, changes) => {
    expect(selectionChangesTile(drawn, before && new Set(before), new Set(after))).toBe(changes);
  });
  it("the same selection changes nothing, and an empty tile never changes", () => {
    const same = new Set([1]);
    expect(selectionChangesTile(drawn, same, same)).toBe(false);
    expect(selectionChangesTile([], new Set([1]), new Set([2]))).toBe(false);
  });
  it("a tile is in view when any of it shows", () => {
    const tile = { index: 1, left: 572, width: 512 };
    expect(tileInView(tile, 0, 572)).toBe(false);
    expect(tileInView(tile, 0, 573)).toBe(true);
    expect(tileInView(tile, 1083, 800)).toBe(true);
    expect(tileInView(tile, 1084, 800)).toBe(false);
  });
});

describe("pointer", () => {
  const hits = hitsFrom([10, 10, 13, 11, 1, 20, 10, 13, 11, 2], 100);

  it("finds the last drawn notehead first, with 2 px beside it", () => {
    expect(hitAt(hits, 125, 15)?.id).toBe(2);
    expect(hitAt(hits, 111, 15)?.id).toBe(1);
    expect(hitAt(hits, 108.5, 15)?.id).toBe(1);
    expect(hitAt(hits, 107, 15)).toBeNull();
    expect(hitAt(hits, 120, 25)).toBeNull();
  });

  it("rounds ticks to the grid and steps to half staff spaces", () => {
    expect(snappedTick(axis, 80 + 250 * 0.05, 240)).toBe(240);
    expect(snappedTick(axis, 10, 240)).toBe(0);
    expect(dragDelta(axis, 11, -9, 240, 8)).toEqual({ ticks: 240, steps: 2 });
    expect(dragDelta(axis, -1, 1, 240, 8)).toEqual({ ticks: 0, steps: 0 });
  });

  it("drags the selection when the note is in it, else the note", () => {
    const selection = new Set([4, 5]);
    expect(draggedNotes(selection, 5, false)).toEqual([4, 5]);
    expect(draggedNotes(selection, 6, false)).toEqual([6]);
    expect(draggedNotes(selection, 6, true)).toEqual([4, 5, 6]);
    expect(draggedNotes(selection, 5, true)).toEqual([5]);
  });

  it("finds the key and time in force", () => {
    const s = [{ tick: 0 }, { tick: 3840 }, { tick: 7680 }];
    expect(signatureAt(s, -5)).toBe(0);
    expect(signatureAt(s, 3840)).toBe(1);
    expect(signatureAt(s, 100000)).toBe(2);
  });
});
