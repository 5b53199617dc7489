import { describe, expect, it } from "vitest";
import { followOffset } from "./drawInstrument";
import type { ButtonState, HandLayoutView, InstrumentLayout, LayoutButton } from "./model";
import { PictureCache, type Surface } from "./pictures";

class FakeSurface implements Surface {
  width = 0;
  height = 0;
  getContext() {
    return null;
  }
}

describe("PictureCache", () => {
  const cache = () => {
    const made: FakeSurface[] = [];
    const pictures = new PictureCache(() => {
      const s = new FakeSurface();
      made.push(s);
      return s;
    });
    return { made, pictures };
  };

  it("keeps two pictures and draws a third into the oldest one's surface", () => {
    const { made, pictures } = cache();
    const a = pictures.get("a", 10, 10, () => {});
    const b = pictures.get("b", 20, 20, () => {});
    expect(pictures.get("a", 10, 10, () => {})).toBe(a); // a is now the most recent
    const c = pictures.get("c", 30, 40, () => {});
    expect(c.surface).toBe(b.surface); // b was the oldest
    expect([c.width, c.height]).toEqual([30, 40]);
    expect(pictures.keys()).toEqual(["a", "c"]);
    expect(made).toHaveLength(2);
    expect(pictures.drawn).toBe(3);
  });

  it("grows a surface in steps and draws smaller pictures into its corner", () => {
    const { made, pictures } = cache();
    pictures.get("a", 300, 200, () => {});
    pictures.get("b", 10, 10, () => {});
    const surface = made[0];
    expect([surface.width, surface.height]).toEqual([384, 256]);
    const smaller = pictures.get("c", 290.5, 130, () => {}); // into a's surface, which keeps its size
    expect(smaller.surface).toBe(surface);
    expect([smaller.width, smaller.height, surface.width, surface.height]).toEqual([291, 130, 384, 256]);
    pictures.get("d", 20, 20, () => {});
    const larger = pictures.get("e", 400, 100, () => {});
    expect([larger.surface.width, larger.surface.height]).toEqual([512, 256]);
  });
});

function button(id: string, x: number, y: number): LayoutButton {
  return { id, x, y, shape: "round", dark: false, sounding: true, label: "", labelAt: [x, y, 1, 1] };
}

function hand(buttons: LayoutButton[]): HandLayoutView {
  return { kind: "buttons", mode: "main", modes: ["main"], unit: 10, board: [0, 0, 100, 100], left: 0, top: 0, width: 100, mirrorX: false, mirrorY: false, buttons };
}

describe("followOffset", () => {
  const layout = {
    hands: { R: hand([button("r1", 100, 100), button("r2", 300, 100)]), L: hand([button("l1", 1900, 1500)]) },
  } as unknown as InstrumentLayout;
  const byId = (h: HandLayoutView) => new Map(h.buttons.map((b) => [b.id, b]));
  const on: ButtonState = { active: true, upcoming: 0, finger: 1, fingerHidden: false };
  const content = { width: 2000, height: 1600 };
  const area = { width: 1000, height: 800 };
  const states = (R: string[], L: string[] = []) => ({ R: new Map(R.map((id) => [id, on])), L: new Map(L.map((id) => [id, on])) });

  it("shows the middle of the instrument when nothing is lit", () => {
    expect(followOffset(layout, states([]), byId, content, area)).toEqual({ x: -500, y: -400 });
  });

  it("brings the lit buttons' average centre to the middle without leaving a gap", () => {
    // Centre (200, 100): wanted offset (300, 300), clamped to 0 on both axes.
    expect(followOffset(layout, states(["r1", "r2"]), byId, content, area)).toEqual({ x: 0, y: 0 });
    // Centre (1000, 800): wanted (-500, -400).
    expect(followOffset(layout, states(["r1"], ["l1"]), byId, content, area)).toEqual({ x: -500, y: -400 });
    // Centre (1900, 1500): clamped to the far edges.
    expect(followOffset(layout, states([], ["l1"]), byId, content, area)).toEqual({ x: -1000, y: -800 });
  });

  it("never moves content that fits the area", () => {
    expect(followOffset(layout, states([], ["l1"]), byId, area, area)).toEqual({ x: 0, y: 0 });
  });
});
