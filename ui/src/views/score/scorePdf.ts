// The score as a PDF, engraved in the page. By default the engine writes the
// vector file (the same the command line writes). As images, for printers
// that need them: the engine lays the pages out and draws each as commands,
// the canvas painter paints them on one page-sized canvas, the canvas encodes
// the page as JPEG, and the engine writes the PDF around the JPEG pages. One
// page's pixels exist at a time, and the page stays responsive: it yields
// between pages.
import type { Engine, Handle, Paper } from "../../engine/engine";
import { loadMusicFont } from "../staff/musicFont";
import { paintCommands, type PaintTarget } from "../staff/painter";

export type EngraveProgress = (done: number, count: number) => void;

/** A canvas to paint a page on, and its JPEG encoder. */
export interface PageCanvas {
  readonly ctx: PaintTarget & Pick<CanvasRenderingContext2D, "measureText">;
  encode(quality: number): Promise<Uint8Array>;
}

export function pageCanvas(width: number, height: number): PageCanvas {
  if (typeof OffscreenCanvas !== "undefined") {
    const canvas = new OffscreenCanvas(width, height);
    const ctx = canvas.getContext("2d", { alpha: false });
    if (!ctx) throw new Error("no 2D canvas for the pages");
    return {
      ctx,
      encode: async (quality) => new Uint8Array(await (await canvas.convertToBlob({ type: "image/jpeg", quality })).arrayBuffer()),
    };
  }
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d", { alpha: false });
  if (!ctx) throw new Error("no 2D canvas for the pages");
  return {
    ctx,
    encode: (quality) =>
      new Promise((resolve, reject) =>
        canvas.toBlob(
          (blob) => (blob ? blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject) : reject(new Error("the page could not be encoded"))),
          "image/jpeg",
          quality,
        ),
      ),
  };
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** How long the vector export draws pages before it lets the page answer again (ms). */
const SLICE_MS = 12;

/**
 * Until the page has painted what changed (the progress on the message line):
 * the next animation frame, then a task after it; a page that draws no frames
 * (hidden) goes on after 50 ms.
 */
const afterPaint = () =>
  new Promise<void>((resolve) => {
    if (typeof requestAnimationFrame === "undefined") return void setTimeout(resolve, 0);
    let settled = false;
    const go = () => {
      if (!settled) (settled = true), setTimeout(resolve, 0);
    };
    requestAnimationFrame(go);
    setTimeout(go, 50);
  });

/**
 * The vector PDF file of the project's score, written by the engine a page at
 * a time; between slices of pages the page answers and `progress` hears how
 * many pages are done.
 */
export async function engraveScorePdf(
  engine: Engine,
  project: Handle,
  language: string,
  name: string,
  progress?: EngraveProgress,
  paper: Paper = "a4",
  marks?: string,
  chords?: string,
): Promise<Uint8Array> {
  const begun = engine.scorePdfBegin(project, language, name, paper, marks, chords);
  const parts: Uint8Array[] = [begun.bytes];
  let done = 0;
  try {
    progress?.(0, begun.pages);
    while (done < begun.pages) {
      await afterPaint();
      const until = performance.now() + SLICE_MS;
      do {
        const step = engine.scorePdfPages(begun.export, 1);
        parts.push(step.bytes);
        done = step.done;
      } while (done < begun.pages && performance.now() < until);
      progress?.(done, begun.pages);
    }
    parts.push(engine.scorePdfEnd(begun.export));
  } catch (e) {
    if (done < begun.pages) engine.scorePdfEnd(begun.export, true);
    throw e;
  }
  const file = new Uint8Array(parts.reduce((sum, p) => sum + p.byteLength, 0));
  let at = 0;
  for (const p of parts) {
    file.set(p, at);
    at += p.byteLength;
  }
  return file;
}

/** The PDF file of the project's score as page images; `progress` hears of every finished page. */
export async function engraveScorePdfAsImages(
  engine: Engine,
  project: Handle,
  language: string,
  name: string,
  progress?: EngraveProgress,
  makeCanvas: (width: number, height: number) => PageCanvas = pageCanvas,
): Promise<Uint8Array> {
  await loadMusicFont();
  const info = engine.scorePages(project, language, name);
  progress?.(0, info.pages);
  const canvas = makeCanvas(info.width, info.height);
  let tempoWordsWidth: number | undefined;
  if (info.tempoWords) {
    canvas.ctx.font = info.tempoFont;
    tempoWordsWidth = canvas.ctx.measureText(info.tempoWords).width;
  }
  const jpegs: Uint8Array[] = [];
  for (let page = 0; page < info.pages; page++) {
    const drawing = engine.drawScorePage(project, language, name, page, tempoWordsWidth);
    canvas.ctx.save();
    paintCommands(canvas.ctx, drawing.numbers, drawing.strings);
    canvas.ctx.restore();
    jpegs.push(await canvas.encode(info.quality));
    progress?.(page + 1, info.pages);
    await nextTask();
  }
  return engine.writePdf(jpegs);
}
