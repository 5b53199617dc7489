import { describe, expect, it } from "vitest";
import { THEME, fingerColour, mix } from "./theme";

describe("finger colours", () => {
  it("gives each finger its colour and a press without one the hand's", () => {
    expect([1, 2, 3, 4, 5].map(fingerColour)).toEqual(["#a374e0", "#3d8fe0", "#24b07a", "#f0a020", "#e5484d"]);
    expect(fingerColour(6)).toBe(THEME.fingers[0]);
    expect(fingerColour(0)).toBe(THEME.fingers[4]);
    expect(fingerColour(null)).toBe("#e5484d");
  });

  it("mixes two colours channel by channel, rounding halves up", () => {
    expect(mix("#000000", "#ffffff", 0.5)).toBe("#808080");
    expect(mix("#a374e0", "#ffffff", 0)).toBe("#a374e0");
    expect(mix("#a374e0", "#000000", 1)).toBe("#000000");
    expect(mix("#3d8fe0", "#000000", 0.45)).toBe("#224f7b");
  });
});
