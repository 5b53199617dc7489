import { describe, expect, it } from "vitest";
import { oneLine, playedNoteCount } from "./shown";

describe("playedNoteCount", () => {
  it("counts played notes and leaves bracketed hints out", () => {
    expect(playedNoteCount([])).toBe(0);
    expect(playedNoteCount([{}, { ghost: false }, { ghost: true }, {}])).toBe(3);
  });
});

describe("oneLine", () => {
  it.each([
    ["1\n2", "1 2"],
    ["Horn in F\r\n1\n2", "Horn in F 1 2"],
    ["  Violin \t I ", "Violin I"],
    ["Piano", "Piano"],
    ["", ""],
  ])("%j reads %j", (name, shown) => {
    expect(oneLine(name)).toBe(shown);
  });
});
