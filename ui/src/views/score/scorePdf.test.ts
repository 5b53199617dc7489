import { describe, expect, it } from "vitest";
import type { Engine } from "../../engine/engine";
import { engraveScorePdf, engraveScorePdfAsImages, type PageCanvas } from "./scorePdf";

/** The three operations the export asks of the engine, recorded. */
function fakeEngine(pages: number, tempoWords = "") {
  const calls: { page: number; tempoWordsWidth?: number }[] = [];
  let written: Uint8Array[] = [];
  const engine = {
    scorePages: () => ({ pages, width: 2480, height: 3508, quality: 0.92, tempoWords, tempoFont: "600 50px Georgia, serif" }),
    drawScorePage: (_p: number, _l: string, _n: string, page: number, tempoWordsWidth?: number) => {
      calls.push({ page, tempoWordsWidth });
      // fillRect of string 0 over the whole page
      return { numbers: new Float32Array([7, 0, 0, 0, 2480, 3508]), strings: [`#${page}`], hits: [] };
    },
    writePdf: (jpegs: readonly Uint8Array[]) => {
      written = [...jpegs];
      return new Uint8Array([37, 80, 68, 70]);
    },
  };
  return { engine: engine as unknown as Engine, calls, written: () => written };
}

function fakeCanvas(log: string[]): PageCanvas {
  let painted = "";
  const ctx = {
    font: "",
    fillStyle: "",
    save() {},
    restore() {},
    fillRect() {
      painted = String(ctx.fillStyle);
    },
    measureText: (text: string) => ({ width: text.length * 10 }),
  };
  return {
    ctx: ctx as unknown as PageCanvas["ctx"],
    encode: async (quality) => {
      log.push(`encode ${painted} at ${quality}`);
      return new Uint8Array([0xff, 0xd8, Number(painted.slice(1))]);
    },
  };
}

/** The engine's vector export, a page at a time, recorded. */
function fakeVectorEngine(pages: number, failAt?: number) {
  const asked: unknown[] = [];
  const engine = {
    scorePdfBegin: (project: number, language: string, name: string, paper: string) => {
      asked.push(["begin", project, language, name, paper]);
      return { export: 7, pages, bytes: new Uint8Array([1]) };
    },
    scorePdfPages: (id: number, count: number) => {
      const done = asked.filter((a) => (a as unknown[])[0] === "page").length + 1;
      if (done === failAt) throw new Error("engine failed");
      asked.push(["page", id, count]);
      return { done, bytes: new Uint8Array([10 + done]) };
    },
    scorePdfEnd: (id: number, cancel = false) => {
      asked.push(["end", id, cancel]);
      return new Uint8Array(cancel ? [] : [99]);
    },
  };
  return { engine: engine as unknown as Engine, asked };
}

describe("the score as a vector PDF", () => {
  it("puts the engine's file together page by page, on the paper asked for, with progress", async () => {
    const { engine, asked } = fakeVectorEngine(3);
    const progress: [number, number][] = [];
    const pdf = await engraveScorePdf(engine, 1, "de", "Song", (d, c) => progress.push([d, c]), "letter");
    expect(Array.from(pdf)).toEqual([1, 11, 12, 13, 99]);
    expect(asked[0]).toEqual(["begin", 1, "de", "Song", "letter"]);
    expect(asked.at(-1)).toEqual(["end", 7, false]);
    expect(progress[0]).toEqual([0, 3]);
    expect(progress.at(-1)).toEqual([3, 3]);
    const plain = fakeVectorEngine(1);
    await engraveScorePdf(plain.engine, 2, "en", "Song");
    expect(plain.asked[0]).toEqual(["begin", 2, "en", "Song", "a4"]);
  });

  it("lets the engine's export go when a page fails, and fails", async () => {
    const { engine, asked } = fakeVectorEngine(3, 2);
    await expect(engraveScorePdf(engine, 1, "en", "Song")).rejects.toThrow("engine failed");
    expect(asked.at(-1)).toEqual(["end", 7, true]);
  });
});

describe("the score engraved as PDF page images", () => {
  it("paints and encodes one page after another on one canvas, reporting progress, then writes the PDF", async () => {
    const { engine, calls, written } = fakeEngine(3);
    const log: string[] = [];
    let canvases = 0;
    const progress: [number, number][] = [];
    const pdf = await engraveScorePdfAsImages(engine, 1, "en", "Song", (d, c) => progress.push([d, c]), () => (canvases++, fakeCanvas(log)));
    expect(Array.from(pdf)).toEqual([37, 80, 68, 70]);
    expect(canvases).toBe(1);
    expect(calls.map((c) => c.page)).toEqual([0, 1, 2]);
    expect(log).toEqual(["encode #0 at 0.92", "encode #1 at 0.92", "encode #2 at 0.92"]);
    expect(written().map((j) => j[2])).toEqual([0, 1, 2]);
    expect(progress).toEqual([[0, 3], [1, 3], [2, 3], [3, 3]]);
  });

  it("measures the tempo words in the canvas's font and hands the width to the engine", async () => {
    const { engine, calls } = fakeEngine(1, "Allegro");
    await engraveScorePdfAsImages(engine, 1, "en", "Song", undefined, () => fakeCanvas([]));
    expect(calls[0].tempoWordsWidth).toBe(70);
    const plain = fakeEngine(1);
    await engraveScorePdfAsImages(plain.engine, 1, "en", "Song", undefined, () => fakeCanvas([]));
    expect(plain.calls[0].tempoWordsWidth).toBeUndefined();
  });

  it("fails when a page cannot be encoded, writing nothing", async () => {
    const { engine, written } = fakeEngine(2);
    const broken: PageCanvas = { ...fakeCanvas([]), encode: async () => Promise.reject(new Error("no memory")) };
    await expect(engraveScorePdfAsImages(engine, 1, "en", "Song", undefined, () => broken)).rejects.toThrow("no memory");
    expect(written()).toEqual([]);
  });
});
