// The staff strip: the notation drawn on tiles 512 px wide along the strip,
// a header held at the left edge with clefs, key and time, the playhead,
// the selection, dragging notes by grid steps and steps of the scale, double
// click to add a note, and a click in the music to move the playhead. The
// engine draws; this class decides what to draw again and when.
import type { Hand, StaffDrawing, StaffDrawRequest, StaffLayout } from "../../engine/types";
import { drawMark, type FollowMarks } from "../../practice/followMarks";
import { loadMusicFont, musicFontReady } from "./musicFont";
import { paintCommands } from "./painter";
import {
  dragDelta,
  draggedNotes,
  hitAt,
  hitsFrom,
  selectionChangesTile,
  signatureAt,
  snappedTick,
  tilePlayhead,
  tileInView,
  tileRequest,
  tilesToKeep,
  type Hit,
  type StripAxis,
  type Tile,
} from "./tiles";

/** What the strip asks of the engine about the version it shows. */
export interface StaffSource {
  draw(request: StaffDrawRequest): StaffDrawing;
  pitchAt(height: number, y: number, tick: number): { hand: Hand; pitch: number };
  stepPitch(note: number, steps: number): number;
}

export interface StaffCallbacks {
  select(ids: number[], mode: "toggle" | "replace"): void;
  seek(tick: number): void;
  /** Shift and a click beside the notes: the loop is set from the bar there. */
  loopAt?(tick: number): void;
  move(ids: number[], tickDelta: number, pitchDelta: number): void;
  add(note: { tick: number; pitch: number; hand: Hand }): void;
  /** The engine could not draw a part of the strip (the strip stays empty there). */
  failed?(): void;
}

export interface StaffStripState {
  source: StaffSource;
  /** Changes with the notation (the project's handle). */
  version: number;
  layout: StaffLayout;
  /** Pixels per tick. */
  scale: number;
  height: number;
  selection: ReadonlySet<number>;
  playhead: number | null;
  grid: number;
  /** The marks of the arrangement shown (the engine's names); the engine's default when absent. */
  marks?: string;
  /** The chord symbol style of the labels. */
  chords?: string;
  /** Follow mode's marks of the run, drawn over the notes; none outside follow mode. */
  follow?: FollowMarks | null;
}

interface TileCanvas {
  canvas: HTMLCanvasElement;
  /** What the canvas shows, the selection apart ("" until drawn). */
  key: string;
  /** The selection it was drawn with; null until drawn, or when its drawing failed. */
  selection: ReadonlySet<number> | null;
  /** Every notehead it drew, overlap included. */
  hits: Hit[];
  /** Out of date and out of view, waiting for its turn to be drawn; its hits do not count. */
  waiting: boolean;
}

/** A tile to draw: where it lies, and what it shows. */
interface TileJob {
  tile: Tile;
  key: string;
  playhead: number | null;
}

/**
 * Tiles out of view are drawn after those in view, nearest first, as long as
 * the strip's work in a frame stays within this; the rest wait for the next
 * frame. Users see the same strip: those tiles are out of sight until drawn.
 */
const OUT_OF_VIEW_BUDGET_MS = 3;
/** Canvases of tiles that went away are kept for new ones, up to this many. */
const SPARE_CANVASES = 4;

interface Drag {
  id: number;
  ids: number[];
  x0: number;
  y0: number;
  ticks: number;
  steps: number;
}

/** Milliseconds each tile took, engine and canvas together, and all the strip's drawing so far, for measurements. */
export interface StaffStats {
  tiles: number[];
  headers: number[];
  busy: number;
}

export class StaffStripView {
  private state: StaffStripState | null = null;
  private readonly header: HTMLCanvasElement;
  private readonly tileLayer: HTMLDivElement;
  private readonly tiles = new Map<number, TileCanvas>();
  private readonly spare: HTMLCanvasElement[] = [];
  private headerKey = "";
  private scroller: HTMLElement | null = null;
  private drag: Drag | null = null;
  private frame = 0;
  private readonly resize: ResizeObserver | null;
  readonly stats: StaffStats = { tiles: [], headers: [], busy: 0 };

  constructor(
    private readonly root: HTMLElement,
    private readonly callbacks: StaffCallbacks,
  ) {
    this.header = document.createElement("canvas");
    this.header.className = "staff-head";
    this.tileLayer = document.createElement("div");
    this.tileLayer.className = "staff-tiles";
    root.append(this.header, this.tileLayer);
    root.addEventListener("pointerdown", this.onPointerDown);
    root.addEventListener("pointermove", this.onPointerMove);
    root.addEventListener("pointerup", this.onPointerUp);
    root.addEventListener("pointerleave", this.onPointerLeave);
    root.addEventListener("dblclick", this.onDoubleClick);
    this.scroller = findScroller(root);
    (this.scroller ?? window).addEventListener("scroll", this.schedule, { passive: true });
    this.resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(this.schedule);
    this.resize?.observe(root);
    if (this.scroller) this.resize?.observe(this.scroller);
    if (!musicFontReady()) void loadMusicFont().then((ok) => ok && this.schedule());
  }

  destroy(): void {
    cancelAnimationFrame(this.frame);
    (this.scroller ?? window).removeEventListener("scroll", this.schedule);
    this.resize?.disconnect();
    this.root.removeEventListener("pointerdown", this.onPointerDown);
    this.root.removeEventListener("pointermove", this.onPointerMove);
    this.root.removeEventListener("pointerup", this.onPointerUp);
    this.root.removeEventListener("pointerleave", this.onPointerLeave);
    this.root.removeEventListener("dblclick", this.onDoubleClick);
    this.header.remove();
    this.tileLayer.remove();
  }

  /** Takes what the editor shows now and draws what changed, at once. */
  update(state: StaffStripState): void {
    if (this.drag && this.state && state.version !== this.state.version) this.drag = null;
    this.state = state;
    this.draw();
  }

  private readonly schedule = (): void => {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.draw();
    });
  };

  // ---- geometry -----------------------------------------------------------------

  private axis(): StripAxis | null {
    const s = this.state;
    if (!s) return null;
    const { headerWidth, gutter, ppq, maxLen } = s.layout;
    return { headerWidth, gutter, scale: s.scale, ppq, maxLen };
  }

  /** The visible part of the strip, in its own coordinates. */
  private view(): { left: number; width: number } {
    const scroller = this.scroller;
    if (!scroller) return { left: 0, width: this.root.clientWidth };
    const offset = this.root.getBoundingClientRect().left - scroller.getBoundingClientRect().left + scroller.scrollLeft - scroller.clientLeft;
    return { left: Math.max(0, scroller.scrollLeft - offset), width: scroller.clientWidth };
  }

  private point(e: MouseEvent): { x: number; y: number; seen: number } {
    const r = this.root.getBoundingClientRect();
    const x = e.clientX - r.left;
    return { x, y: e.clientY - r.top, seen: x - this.view().left };
  }

  // ---- drawing ------------------------------------------------------------------

  /**
   * Draws what changed: the tiles in view at once, those out of view within
   * the frame's budget (all of them when `everything`), the header.
   */
  private draw(everything = false): void {
    const s = this.state;
    const axis = this.axis();
    if (!s || !axis) return;
    const started = performance.now();
    const view = this.view();
    const contentWidth = this.root.clientWidth;
    const dpr = window.devicePixelRatio || 1;
    const font = musicFontReady();
    const ghost = this.drag && (this.drag.ticks !== 0 || this.drag.steps !== 0) ? { ids: this.drag.ids, dx: this.drag.ticks * s.scale, dSteps: this.drag.steps } : null;
    const shared = `${s.version}|${s.marks ?? "-"}|${s.chords ?? "-"}|${followKey(s.follow)}|${s.scale}|${s.height}|${contentWidth}|${font}|${ghost ? `${ghost.ids.join(",")}:${ghost.dx}:${ghost.dSteps}` : ""}|${dpr}`;
    const keep = tilesToKeep(axis, contentWidth, view.left, view.width);
    const wanted = new Set(keep.map((t) => t.index));
    for (const [index, tile] of this.tiles)
      if (!wanted.has(index)) {
        tile.canvas.remove();
        if (this.spare.length < SPARE_CANVASES) this.spare.push(tile.canvas);
        this.tiles.delete(index);
      }
    const selected = s.selection.size ? [...s.selection] : undefined;
    const paint = (job: TileJob) => {
      this.paintJob(job, s, axis, { playhead: job.playhead, selected, ghost, musicFont: font, ...(s.marks === undefined ? {} : { marks: s.marks }), ...(s.chords === undefined ? {} : { chords: s.chords }) }, dpr);
    };
    const later: TileJob[] = [];
    for (const tile of keep) {
      const playhead = tilePlayhead(axis, tile, s.playhead);
      const key = `${shared}|${tile.left}|${tile.width}|${playhead}`;
      const held = this.tiles.get(tile.index);
      if (held && held.key === key && !selectionChangesTile(held.hits, held.selection, s.selection)) {
        // Nothing it shows changes: it is drawn for this selection as well.
        held.selection = s.selection;
        held.waiting = false;
        continue;
      }
      const job = { tile, key, playhead };
      if (everything || tileInView(tile, view.left, view.width)) paint(job);
      else later.push(job);
    }
    const distance = (t: Tile) => Math.max(view.left - (t.left + t.width), t.left - (view.left + view.width));
    later.sort((a, b) => distance(a.tile) - distance(b.tile));
    for (const job of later) {
      if (performance.now() - started < OUT_OF_VIEW_BUDGET_MS) paint(job);
      else this.wait(job.tile);
    }
    this.paintHeader(s, axis, view, font, dpr);
    this.stats.busy += performance.now() - started;
    if (later.some((job) => this.tiles.get(job.tile.index)?.waiting)) this.schedule();
  }

  /** The tile's canvas, placed; a new tile takes a spare canvas, cleared, or a new one. */
  private held(tile: Tile): TileCanvas {
    let held = this.tiles.get(tile.index);
    if (!held) {
      const spare = this.spare.pop();
      spare?.getContext("2d")?.clearRect(0, 0, spare.width, spare.height);
      const canvas = spare ?? document.createElement("canvas");
      this.tileLayer.append(canvas);
      held = { canvas, key: "", selection: null, hits: [], waiting: false };
      this.tiles.set(tile.index, held);
    }
    return held;
  }

  private wait(tile: Tile): void {
    const held = this.held(tile);
    held.waiting = true;
    held.canvas.style.left = `${tile.left}px`;
  }

  private paintJob(
    job: TileJob,
    s: StaffStripState,
    axis: StripAxis,
    extra: Pick<StaffDrawRequest, "playhead" | "selected" | "ghost" | "musicFont" | "marks" | "chords">,
    dpr: number,
  ): void {
    const held = this.held(job.tile);
    const hits = this.paintTile(held.canvas, s, axis, job.tile, extra, dpr);
    held.key = job.key;
    held.selection = hits ? s.selection : null;
    held.hits = hits ?? [];
    held.waiting = false;
  }

  private paintTile(
    canvas: HTMLCanvasElement,
    s: StaffStripState,
    axis: StripAxis,
    tile: Tile,
    extra: Pick<StaffDrawRequest, "playhead" | "selected" | "ghost" | "musicFont" | "marks" | "chords">,
    dpr: number,
  ): Hit[] | null {
    const started = performance.now();
    size(canvas, tile.width, s.height, dpr);
    canvas.style.left = `${tile.left}px`;
    const ctx = canvas.getContext("2d");
    let hits: Hit[] | null = null;
    try {
      const drawing = s.source.draw({ ...tileRequest(axis, tile, s.height), ...extra });
      if (ctx) {
        ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
        ctx.clearRect(0, 0, tile.width, s.height);
        paintCommands(ctx, drawing.numbers, drawing.strings);
      }
      hits = hitsFrom(drawing.hits, tile.left);
      if (ctx && s.follow) paintFollowMarks(ctx, s.follow, hits, tile.left, axis);
    } catch {
      // a tile the engine cannot draw stays empty; the next change draws it again
      this.callbacks.failed?.();
    }
    record(this.stats.tiles, performance.now() - started);
    return hits;
  }

  private paintHeader(s: StaffStripState, axis: StripAxis, view: { left: number; width: number }, font: boolean, dpr: number): void {
    const at = (view.left + axis.headerWidth - axis.gutter) / axis.scale;
    const signature = signatureAt(s.layout.signatures, at);
    const key = `${s.version}|${s.scale}|${s.height}|${font}|${signature}|${dpr}|${axis.headerWidth}`;
    if (key === this.headerKey) return;
    this.headerKey = key;
    const started = performance.now();
    const width = axis.headerWidth;
    size(this.header, width, s.height, dpr);
    const ctx = this.header.getContext("2d");
    try {
      const drawing = s.source.draw({
        width: Math.max(120, view.width, width),
        height: s.height,
        scale: s.scale,
        left: view.left,
        music: false,
        header: true,
        musicFont: font,
      });
      if (ctx) {
        ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
        ctx.clearRect(0, 0, width, s.height);
        paintCommands(ctx, drawing.numbers, drawing.strings);
      }
    } catch {
      this.headerKey = "";
      this.callbacks.failed?.();
    }
    record(this.stats.headers, performance.now() - started);
  }

  /** Draws every tile and the header anew, at once (measurements). */
  redraw(): void {
    for (const tile of this.tiles.values()) tile.key = "";
    this.headerKey = "";
    this.draw(true);
  }

  /** Moves the playhead without the editor and draws what that changes (measurements of playback following). */
  showPlayhead(tick: number | null): void {
    if (!this.state) return;
    this.state = { ...this.state, playhead: tick };
    this.draw();
  }

  /** Every drawn notehead, in the order drawn, in the strip's coordinates (tiles waiting to be drawn apart). */
  hitList(): Hit[] {
    return this.allHits();
  }

  private allHits(): Hit[] {
    const out: Hit[] = [];
    for (const index of [...this.tiles.keys()].sort((a, b) => a - b)) {
      const tile = this.tiles.get(index);
      if (tile && !tile.waiting) out.push(...tile.hits);
    }
    return out;
  }

  // ---- pointer ------------------------------------------------------------------

  private readonly onPointerDown = (e: PointerEvent): void => {
    const s = this.state;
    const axis = this.axis();
    if (!s || !axis || e.button !== 0) return;
    const p = this.point(e);
    if (p.seen < axis.headerWidth) return;
    const hit = hitAt(this.allHits(), p.x, p.y);
    if (hit) {
      const toggle = e.shiftKey || e.metaKey || e.ctrlKey;
      const ids = draggedNotes(s.selection, hit.id, toggle);
      if (toggle) this.callbacks.select([hit.id], "toggle");
      else if (!s.selection.has(hit.id)) this.callbacks.select([hit.id], "replace");
      this.drag = { id: hit.id, ids, x0: p.x, y0: p.y, ticks: 0, steps: 0 };
      return;
    }
    if (p.seen >= axis.gutter && e.shiftKey && this.callbacks.loopAt) {
      this.callbacks.loopAt(Math.max(0, (p.x - axis.gutter) / axis.scale));
      return;
    }
    if (p.seen >= axis.gutter) {
      this.callbacks.select([], "replace");
      this.callbacks.seek(Math.max(0, (p.x - axis.gutter) / axis.scale));
    }
  };

  private readonly onPointerMove = (e: PointerEvent): void => {
    const drag = this.drag;
    const s = this.state;
    const axis = this.axis();
    if (!drag || !s || !axis) return;
    const p = this.point(e);
    const { ticks, steps } = dragDelta(axis, p.x - drag.x0, p.y - drag.y0, s.grid, s.layout.staffSpace);
    if (ticks === drag.ticks && steps === drag.steps) return;
    drag.ticks = ticks;
    drag.steps = steps;
    this.schedule();
  };

  private readonly onPointerUp = (): void => {
    const drag = this.drag;
    const s = this.state;
    this.drag = null;
    if (!drag || !s) return;
    if (drag.ticks === 0 && drag.steps === 0) return;
    this.schedule();
    let pitchDelta = 0;
    try {
      if (drag.steps !== 0) pitchDelta = s.source.stepPitch(drag.id, drag.steps);
    } catch {
      return;
    }
    this.callbacks.move(drag.ids, drag.ticks, pitchDelta);
  };

  private readonly onPointerLeave = (): void => {
    if (!this.drag) return;
    this.drag = null;
    this.schedule();
  };

  private readonly onDoubleClick = (e: MouseEvent): void => {
    const s = this.state;
    const axis = this.axis();
    if (!s || !axis) return;
    const p = this.point(e);
    if (p.seen < axis.gutter || hitAt(this.allHits(), p.x, p.y)) return;
    const tick = snappedTick(axis, p.x, s.grid);
    try {
      const { hand, pitch } = s.source.pitchAt(s.height, p.y, tick);
      this.callbacks.add({ tick, pitch, hand });
    } catch {
      // nothing to add where the engine finds no pitch
    }
  };
}

/** A number for each set of follow marks shown, so that tiles are drawn again when the marks change. */
const followKeys = new WeakMap<FollowMarks, number>();
let followKeysMade = 0;
function followKey(follow: FollowMarks | null | undefined): number {
  if (!follow) return 0;
  let key = followKeys.get(follow);
  if (key === undefined) followKeys.set(follow, (key = ++followKeysMade));
  return key;
}

/** Follow mode's marks on a tile: a dot over each marked notehead, a cross near the top at each wrong press. */
function paintFollowMarks(ctx: CanvasRenderingContext2D, follow: FollowMarks, hits: readonly Hit[], left: number, axis: StripAxis): void {
  for (const hit of hits) {
    const m = follow.notes.get(hit.id);
    if (m) drawMark(ctx, m.mark, hit.x - left + hit.w / 2, hit.y - 5);
  }
  for (const w of follow.wrong) drawMark(ctx, "wrong", axis.gutter + w.tick * axis.scale - left, 6);
}

/** Sizes a canvas to its displayed size times the device pixel ratio. */
function size(canvas: HTMLCanvasElement, width: number, height: number, dpr: number): void {
  const w = Math.max(1, Math.round(width * dpr));
  const h = Math.max(1, Math.round(height * dpr));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
}

const KEPT_TIMES = 2000;
function record(list: number[], ms: number): void {
  list.push(ms);
  if (list.length > KEPT_TIMES) list.splice(0, list.length - KEPT_TIMES);
}

/** The nearest ancestor that scrolls sideways. */
function findScroller(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowX;
    if (overflow === "auto" || overflow === "scroll") return p;
  }
  return null;
}
