import { describe, expect, it } from "vitest";
import { overflowingItems, rowsNeeded } from "./toolbarFit";

const items = (...widths: number[]) => widths.map((width, i) => ({ key: `i${i}`, width }));

describe("the toolbar's fit", () => {
  it.each([
    [[100, 100, 100], 300, 1],
    [[100, 100, 100], 299, 2],
    [[250, 250, 250], 300, 3],
    [[400], 300, 1],
  ])("widths %j in rows of %i take %i rows", (widths, rowWidth, rows) => {
    expect(rowsNeeded(widths, rowWidth)).toBe(rows);
  });

  it.each([
    ["everything fits in two rows", items(100, 100, 100, 100), 200, []],
    ["the first of the order goes first, with room for the menu's button", items(100, 100, 100, 100), 150, ["i2", "i3"]],
    ["items left out of the order stay", items(100, 100, 100, 100, 100), 100, ["i1", "i2", "i3"]],
  ])("%s", (_name, list, rowWidth, hidden) => {
    const order = list.length === 5 ? ["i1", "i2", "i3"] : ["i3", "i2", "i1"];
    expect(overflowingItems({ items: list, collapseOrder: order, moreWidth: 50, rowWidth, rows: 2 })).toEqual(hidden);
  });
});
