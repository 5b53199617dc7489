import { describe, expect, it } from "vitest";
import { paintCommands, type PaintTarget } from "./painter";

function recorder() {
  const calls: string[] = [];
  const target = new Proxy(
    { globalAlpha: 1, fillStyle: "", strokeStyle: "", lineWidth: 1, font: "", textAlign: "left" } as Record<string, unknown>,
    {
      get(obj, key: string) {
        if (key in obj) return obj[key];
        return (...args: unknown[]) => calls.push(`${key}(${args.map((a) => (typeof a === "number" ? Math.round(a * 100) / 100 : a)).join(",")})`);
      },
      set(obj, key: string, value) {
        obj[key] = value;
        calls.push(`${key}=${value}`);
        return true;
      },
    },
  );
  return { calls, target: target as unknown as PaintTarget };
}

describe("painter", () => {
  it("replays every operation with its strings", () => {
    const { calls, target } = recorder();
    const n = new Float32Array([1, 5, 0, 0, 100, 50, 6, 0.5, 7, 0, 1, 2, 3, 4, 8, 9, 0, 0, 10, 5, 5, 11, 1, 1, 2, 2, 12, 1, 2, 3, 4, 5, 6, 13, 0, 0, 3, 0, 1, 14, 15, 0, 8, 16, 0, 1.5, 17, 1, 2, 0, 1, 10, 20, 18, 0xe0a4, 32, 0, 5, 6, 2]);
    paintCommands(target, n, ["#ff0000", "12", "600 12px Georgia, serif"]);
    expect(calls).toEqual([
      "save()",
      "beginPath()",
      "rect(0,0,100,50)",
      "clip()",
      "globalAlpha=0.5",
      "fillStyle=#ff0000",
      "fillRect(1,2,3,4)",
      "beginPath()",
      "moveTo(0,0)",
      "lineTo(5,5)",
      "quadraticCurveTo(1,1,2,2)",
      "bezierCurveTo(1,2,3,4,5,6)",
      "arc(0,0,3,0,1)",
      "closePath()",
      "fill()",
      "beginPath()",
      "strokeStyle=#ff0000",
      "lineWidth=1.5",
      "stroke()",
      "font=600 12px Georgia, serif",
      "textAlign=center",
      "fillText(12,10,20)",
      "font=32px Leland",
      "textAlign=left",
      `fillText(${String.fromCodePoint(0xe0a4)},5,6)`,
      "restore()",
    ]);
  });

  it("hands a colour, font or alignment to the canvas only when it changes, and again after a restore", () => {
    const { calls, target } = recorder();
    const glyph = (colour: number) => [18, 0xe0a4, 32, colour, 0, 0];
    // Two glyphs in ink, one selected, one in ink; a save and restore; one more in ink.
    const n = new Float32Array([...glyph(0), ...glyph(0), ...glyph(1), ...glyph(0), 1, 6, 0.5, ...glyph(0), 2, ...glyph(0)]);
    paintCommands(target, n, ["#eeeeee", "#4cc2ff"]);
    const sets = calls.filter((c) => !c.startsWith("fillText"));
    expect(sets).toEqual([
      "font=32px Leland",
      "fillStyle=#eeeeee",
      "textAlign=left",
      "fillStyle=#4cc2ff",
      "fillStyle=#eeeeee",
      "save()",
      "globalAlpha=0.5",
      "restore()",
      "font=32px Leland",
      "fillStyle=#eeeeee",
      "textAlign=left",
    ]);
    expect(calls.filter((c) => c.startsWith("fillText"))).toHaveLength(6);
  });

  it("draws the accordion's signs in their own face and the other glyphs in the music font", () => {
    const { calls, target } = recorder();
    const glyph = (code: number) => [18, code, 32, 0, 0, 0];
    paintCommands(target, new Float32Array([...glyph(0xe0a4), ...glyph(0xe8cb), ...glyph(0xe8a1), ...glyph(0xe0a4)]), ["#000000"]);
    expect(calls.filter((c) => c.startsWith("font="))).toEqual([
      "font=32px Leland",
      "font=32px Bravura",
      "font=32px Leland",
    ]);
  });

  it("refuses a list cut short or naming what is not there", () => {
    const { target } = recorder();
    expect(() => paintCommands(target, new Float32Array([7, 0, 1, 2]), ["#000000"])).toThrow(/cut short/);
    expect(() => paintCommands(target, new Float32Array([15, 3]), ["#000000"])).toThrow(/string 3/);
    expect(() => paintCommands(target, new Float32Array([99]), [])).toThrow(/unknown/);
  });
});
