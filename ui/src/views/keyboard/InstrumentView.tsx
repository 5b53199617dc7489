// The keyboard view: the whole accordion on a canvas, the lit buttons over
// its still picture, zoom in steps that follows the lit buttons, and clicks
// on buttons reported to the window.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Handle } from "../../engine/engine";
import type { Hand } from "../../engine/types";
import { InstrumentPainter, followOffset, type HoverMark, type PlayedButtons } from "./drawInstrument";
import {
  type ButtonStates,
  type InstrumentLayout,
  type KeyboardSource,
  type LabelOptions,
  type Rect,
  type ViewSide,
} from "./model";
import { LOOK_AHEAD, buttonStatesAt, leftModeAt, type TimelineLike } from "./playbackStates";
import "./keyboard.css";

export const ZOOM_STEPS = [1, 1.5, 2, 3] as const;
const MARGIN = 10;
const MIN_AREA = 40;

/** The arrangement playing: the presses of its timeline and the position heard now. */
export interface PlayingInput {
  timeline: TimelineLike;
  position: number;
  /** The hands left unlit (those muted for practice). */
  hidden?: ReadonlySet<Hand>;
}

export interface InstrumentViewProps extends LabelOptions {
  /** Where the view asks for its layout and the button under the pointer. */
  source: KeyboardSource | null;
  project: Handle;
  /** The same for as long as the project keeps its instrument: the still pictures are kept under it. */
  instrumentKey: string;
  /** The buttons of the selected notes (while not playing). */
  states: ButtonStates;
  /** The left-hand mode shown while not playing; the hand's first mode when undefined. */
  leftMode: string | undefined;
  /** While the arrangement plays, the view lights its presses instead. */
  playing: PlayingInput | null;
  /** The buttons the player holds on a MIDI instrument (drawn in their own colour over the marks). */
  played?: PlayedButtons | null;
  view: ViewSide;
  onButton: (hand: Hand, button: string) => void;
  /** Whether a click on the button would be refused (it sounds none of the selected notes). */
  refuses?: (hand: Hand, button: string) => boolean;
}

const SURFACE_STEP = 128;

/**
 * Gives the canvas at least `width` × `height` device pixels, shown one to one
 * (the view's box clips what lies beyond). The browser allocates a canvas
 * anew for every new size, which costs more than a frame: the surface grows in
 * steps and shrinks only when it is more than a step too large, so that
 * resizing the window or the message line coming and going redraws without
 * allocating.
 */
function fitSurface(canvas: HTMLCanvasElement, width: number, height: number, dpr: number): void {
  const fits = (have: number, want: number) => have >= want && have - want < 2 * SURFACE_STEP;
  const size = (want: number) => Math.max(SURFACE_STEP, Math.ceil(want / SURFACE_STEP) * SURFACE_STEP);
  if (!fits(canvas.width, width)) canvas.width = size(width);
  if (!fits(canvas.height, height)) canvas.height = size(height);
  const cssWidth = `${canvas.width / dpr}px`;
  const cssHeight = `${canvas.height / dpr}px`;
  if (canvas.style.width !== cssWidth) canvas.style.width = cssWidth;
  if (canvas.style.height !== cssHeight) canvas.style.height = cssHeight;
}

/** Publishes a duration under a name for measurements; only the latest entry of a name is kept. */
function measure(name: string, start: number): void {
  performance.clearMeasures(name);
  performance.measure(name, { start, end: performance.now() });
}

export function InstrumentView(props: InstrumentViewProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const wrapRef = useRef<HTMLDivElement>(null);
  const painter = useRef<InstrumentPainter | null>(null);
  const content = useRef<Rect | null>(null);
  const hover = useRef<HoverMark | null>(null);
  const [zoomIndex, setZoomIndex] = useState(0);
  const [size, setSize] = useState(0); // bumped on every resize
  const latest = useRef(props);
  latest.current = props;
  const zoom = ZOOM_STEPS[zoomIndex];

  const layoutFor = useCallback((width: number, height: number, dpr: number, leftMode: string | undefined): InstrumentLayout | null => {
    const { source, view, octaves, names, chords } = latest.current;
    return source?.layout({ width: width / dpr, height: height / dpr, view, leftMode, octaves, names, chords }) ?? null;
  }, []);

  const draw = useCallback(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const start = performance.now();
    const p = latest.current;
    const dpr = window.devicePixelRatio || 1;
    const wrap = wrapRef.current;
    const cssWidth = wrap?.clientWidth ?? 0;
    const cssHeight = wrap?.clientHeight ?? 0;
    fitSurface(canvas, Math.round(cssWidth * dpr), Math.round(cssHeight * dpr), dpr);
    const pw = canvas.width;
    const ph = canvas.height;
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, pw, ph);
    content.current = null;
    delete canvas.dataset.content;
    const area = { width: cssWidth - 2 * MARGIN, height: cssHeight - 2 * MARGIN };
    if (area.width < MIN_AREA || area.height < MIN_AREA) return;

    const states = p.playing ? buttonStatesAt(p.playing.timeline, p.playing.position, LOOK_AHEAD, p.playing.hidden) : p.states;
    const leftMode = p.playing ? leftModeAt(p.playing.timeline, p.playing.position) : p.leftMode;
    const width = Math.round(area.width * zoom * dpr);
    const height = Math.round(area.height * zoom * dpr);
    let layout: InstrumentLayout | null;
    try {
      layout = layoutFor(width, height, dpr, leftMode);
    } catch {
      layout = null; // a project the engine no longer holds: the next one redraws
    }
    if (!layout) return;
    painter.current ??= new InstrumentPainter(() => document.createElement("canvas"));
    const ink = painter.current;
    const before = ink.picturesDrawn();
    const offset = followOffset(layout, states, (h) => ink.buttons(h), { width: width / dpr, height: height / dpr }, area);
    const x = Math.round((MARGIN + offset.x) * dpr);
    const y = Math.round((MARGIN + offset.y) * dpr);
    content.current = [x / dpr, y / dpr, width / dpr, height / dpr];
    canvas.dataset.content = content.current.join(" ");
    const labels = `${p.octaves}|${p.names}|${p.chords}`;
    ink.draw(ctx, layout, states, { dpr, x, y, width, height }, { view: p.view, instrument: p.instrumentKey, labels }, hover.current, p.played ?? null);
    const held = p.played ? [...[...p.played.R].map((b) => `R:${b}`), ...[...p.played.L].map((b) => `L:${b}`)] : [];
    if (held.length > 0) canvas.dataset.played = held.join(" ");
    else delete canvas.dataset.played;
    canvas.dataset.project = String(p.project);
    measure(ink.picturesDrawn() > before ? "velmora-keyboard-still" : "velmora-keyboard-frame", start);
  }, [layoutFor, zoom]);

  // Every change of the inputs, of the zoom or of the size draws anew.
  useLayoutEffect(draw, [draw, size, props]);

  useEffect(() => {
    const wrap = wrapRef.current;
    if (!wrap) return;
    const observer = new ResizeObserver(() => setSize((n) => n + 1));
    observer.observe(wrap);
    return () => observer.disconnect();
  }, []);

  const hitAt = useCallback((clientX: number, clientY: number) => {
    const canvas = canvasRef.current;
    const rect = content.current;
    const { source, view } = latest.current;
    if (!canvas || !rect || !source) return null;
    const box = canvas.getBoundingClientRect();
    try {
      return source.hitTest(rect, view, [clientX - box.left, clientY - box.top]);
    } catch {
      return null;
    }
  }, []);

  const onClick = (e: React.MouseEvent) => {
    const hit = hitAt(e.clientX, e.clientY);
    if (hit) latest.current.onButton(hit.hand, hit.button);
  };

  // The browser delivers pointer moves once a frame, so each is handled at once.
  const setHover = (mark: HoverMark | null) => {
    const canvas = canvasRef.current;
    hover.current = mark;
    if (canvas) {
      canvas.style.cursor = mark?.refused ? "not-allowed" : "";
      if (mark) canvas.dataset.hover = `${mark.hand} ${mark.button}`;
      else delete canvas.dataset.hover;
    }
    draw();
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const hit = hitAt(e.clientX, e.clientY);
    const now = hover.current;
    if (hit?.hand === now?.hand && hit?.button === now?.button) return;
    setHover(hit ? { ...hit, refused: latest.current.refuses?.(hit.hand, hit.button) ?? false } : null);
  };
  const onPointerLeave = () => {
    if (hover.current) setHover(null);
  };

  return (
    <div className="instrument-wrap" data-region="keyboard" ref={wrapRef}>
      <canvas ref={canvasRef} className="instrument" onClick={onClick} onPointerMove={onPointerMove} onPointerLeave={onPointerLeave} />
      <div className="zoom">
        <button type="button" className="btn small" disabled={zoomIndex === 0} onClick={() => setZoomIndex((i) => Math.max(0, i - 1))}>
          −
        </button>
        <span className="zoom-factor">×{zoom}</span>
        <button type="button" className="btn small" disabled={zoomIndex === ZOOM_STEPS.length - 1} onClick={() => setZoomIndex((i) => Math.min(ZOOM_STEPS.length - 1, i + 1))}>
          +
        </button>
      </div>
    </div>
  );
}
