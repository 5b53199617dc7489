import { describe, expect, it } from "vitest";
import { EditHistory, HISTORY_LIMIT } from "./history";

function filled(edits: number, released: number[] = []) {
  const h = new EditHistory<{ n: number }>((v) => released.push(v.n));
  h.reset({ n: 0 });
  for (let i = 1; i <= edits; i++) h.commit({ n: i });
  return h;
}

describe("EditHistory", () => {
  it("keeps 200 steps: after 201 edits, 200 undos reach the first edit and the next does nothing", () => {
    const released: number[] = [];
    const h = filled(201, released);
    expect(h.past.length).toBe(HISTORY_LIMIT);
    expect(released).toEqual([0]); // the opened document fell off the end
    for (let i = 0; i < 200; i++) h.undo();
    expect(h.present?.n).toBe(1);
    expect(h.canUndo).toBe(false);
    h.undo();
    expect(h.present?.n).toBe(1);
    expect(h.future.length).toBe(200);
  });

  it("an edit after an undo empties the future and releases what was there", () => {
    const released: number[] = [];
    const h = filled(3, released);
    h.undo();
    h.undo();
    expect(h.canRedo).toBe(true);
    h.commit({ n: 9 });
    expect(h.canRedo).toBe(false);
    expect(released.sort()).toEqual([2, 3]);
    h.redo();
    expect(h.present?.n).toBe(9);
  });

  it("undo then redo gives back the identical value", () => {
    const h = filled(2);
    const before = h.present;
    h.undo();
    expect(h.present?.n).toBe(1);
    h.redo();
    expect(h.present).toBe(before);
  });

  it("reset after edits leaves nothing to undo or redo and releases the old values", () => {
    const released: number[] = [];
    const h = filled(3, released);
    h.undo();
    h.reset({ n: 100 });
    expect([h.canUndo, h.canRedo]).toEqual([false, false]);
    expect(released.sort((a, b) => a - b)).toEqual([0, 1, 2, 3]);
  });

  it("a value committed twice is released only when no step refers to it", () => {
    const released: number[] = [];
    const h = new EditHistory<number>((v) => released.push(v));
    h.reset(1);
    h.commit(2);
    h.commit(2); // an edit that changed nothing came back as the same handle
    h.undo();
    h.commit(3); // drops the second 2 from the future, but the past still holds it
    expect(released).toEqual([]);
    h.reset(4);
    expect(released.sort()).toEqual([1, 2, 3]);
  });

  it("commits onto an empty history keep the empty start as an undo step", () => {
    const h = new EditHistory<number>();
    h.commit(1);
    expect(h.canUndo).toBe(true);
    h.undo();
    expect(h.present).toBeNull();
  });
});
