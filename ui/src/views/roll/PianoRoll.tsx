// The piano roll: the staff strip's place at the top, the header strips, the
// grid of notes and the expression lane at the bottom, over one scrolled
// content. The canvases stay in view and draw the part of the content that
// lies under them; everything the user does is reported through callbacks.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { RollLayout, RollNames } from "../../engine/engine";
import type { ExpressionPoint, Hand, ProjectDocument } from "../../engine/types";
import type { NamingStyle, OctaveStyle } from "../../app/music";
import { HEADER_HEIGHT, LANE_HEIGHT, ROW_HEIGHT, STRIPS, followPlayhead, openingCentre, pitchAtY, rollGeometry, rowY, snap } from "./geometry";
import { buildNoteIndex } from "./noteIndex";
import { barAt, drawGrid, drawHeader, prepare } from "./drawRoll";
import { drawLane, dragPoint, pressLane, samePoints, toggleShape, type LaneAxis } from "./lane";
import type { FollowMarks } from "../../practice/followMarks";
import { noteAt, noteBar, notesInBox, tickX, xTick, type NoteDrag, type Rect, type RollScene } from "./scene";
import { TEST_HOOKS } from "../../testHooks";

export interface RollCallbacks {
  select(ids: number[], mode: "toggle" | "replace"): void;
  seek(tick: number): void;
  /** Shift and a click on the bar numbers: the loop is set from that bar. */
  loopBar?(bar: number): void;
  modeBar(bar: number): void;
  registerBar(hand: Hand, bar: number): void;
  move(ids: number[], tickDelta: number, pitchDelta: number): void;
  resize(ids: number[], tickDelta: number): void;
  add(note: { tick: number; pitch: number; hand: Hand }): void;
  expression(points: ExpressionPoint[]): void;
}

export interface PianoRollProps {
  doc: ProjectDocument;
  layout: RollLayout;
  names: RollNames | null;
  selection: ReadonlySet<number>;
  errorIds: ReadonlySet<number>;
  /** Follow mode's marks of the run, or none. */
  follow?: FollowMarks | null;
  playhead: number | null;
  pxPerBeat: number;
  octaves: OctaveStyle;
  naming: NamingStyle;
  registerBar: { hand: Hand; bar: number } | null;
  /** Modes of the left hand: with two or more the mode strip switches bars. */
  leftModes: number;
  /** Where the time axis starts: the staff strip's gutter. */
  gutter: number;
  staffHeight: number;
  /** The staff strip, as wide as the content, held at the top. */
  staff?: ReactNode;
  /** Tick grid of edits: ppq / 4. */
  grid: number;
  /** Changes when a file has been opened: the roll scrolls to its start. */
  openCount: number;
  /** Increases with every "To start": the roll scrolls back to the beginning. */
  rewindCount?: number;
  on: RollCallbacks;
}

/** A press on the grid that may become a drag of notes or a selection box. */
type GridGesture =
  | { kind: "drag"; drag: NoteDrag; x0: number; y0: number }
  | { kind: "box"; x0: number; y0: number; x: number; y: number; toggle: boolean };

type LaneGesture = { index: number; points: ExpressionPoint[]; start: ExpressionPoint[]; added: boolean };

const RESIZE_EDGE = 6;

/** What the browser tests and measurements read of a roll (kept on its scrolled element). */
export interface RollProbe {
  /** A note's bar in client coordinates, or null when it is not in view. */
  noteBox(id: number): { x: number; y: number; w: number; h: number } | null;
  /** Draws everything in view again and answers how long it took, in milliseconds. */
  redraw(): number;
  /** The geometry, the scroll position and where the canvases lie on the page. */
  frame(): {
    lowestRow: number;
    highestRow: number;
    width: number;
    scale: number;
    gutter: number;
    scrollLeft: number;
    scrollTop: number;
    header: DOMRect;
    grid: DOMRect;
    lane: DOMRect;
  };
}

export function PianoRoll(props: PianoRollProps) {
  const { doc, layout, pxPerBeat, gutter, staffHeight } = props;
  const scrollerRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLCanvasElement>(null);
  const gridRef = useRef<HTMLCanvasElement>(null);
  const laneRef = useRef<HTMLCanvasElement>(null);
  const [client, setClient] = useState({ width: 0, height: 0 });
  const index = useMemo(() => buildNoteIndex(doc.notes), [doc.notes]);
  const g = useMemo(() => rollGeometry(layout, doc.ppq, pxPerBeat), [layout, doc.ppq, pxPerBeat]);

  const gridHeight = Math.max(ROW_HEIGHT, client.height - staffHeight - HEADER_HEIGHT - LANE_HEIGHT);
  const contentWidth = Math.max(client.width, gutter + g.width);
  const contentHeight = staffHeight + g.height + LANE_HEIGHT;
  const layerHeight = gridHeight + HEADER_HEIGHT + LANE_HEIGHT;

  const gridGesture = useRef<GridGesture | null>(null);
  const laneGesture = useRef<LaneGesture | null>(null);
  const latest = useRef({ props, g, index, gridHeight });
  latest.current = { props, g, index, gridHeight };

  const scene = useCallback((): RollScene => {
    const { props: p, g: geometry, index: notes } = latest.current;
    const gesture = gridGesture.current;
    return {
      doc: p.doc,
      layout: p.layout,
      index: notes,
      g: geometry,
      gutter: p.gutter,
      names: p.names,
      selection: p.selection,
      errorIds: p.errorIds,
      follow: p.follow ?? null,
      playhead: p.playhead,
      registerBar: p.registerBar,
      octaves: p.octaves,
      naming: p.naming,
      drag: gesture?.kind === "drag" ? gesture.drag : null,
      box: gesture?.kind === "box" ? boxRect(gesture) : null,
    };
  }, []);

  const laneAxis = useCallback((): LaneAxis => {
    const { props: p, g: geometry } = latest.current;
    return { gutter: p.gutter, scale: geometry.scale, grid: p.grid };
  }, []);

  const draw = useCallback(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const width = scroller.clientWidth;
    const left = scroller.scrollLeft;
    const s = scene();
    const header = headerRef.current && prepare(headerRef.current, width, HEADER_HEIGHT);
    if (header) drawHeader(header, s, { left, width, top: 0, height: HEADER_HEIGHT });
    const gridHeightNow = latest.current.gridHeight;
    const grid = gridRef.current && prepare(gridRef.current, width, gridHeightNow);
    if (grid) drawGrid(grid, s, { left, width, top: scroller.scrollTop, height: gridHeightNow });
    const lane = laneRef.current && prepare(laneRef.current, width, LANE_HEIGHT);
    if (lane) {
      const gesture = laneGesture.current;
      drawLane(
        lane,
        {
          axis: laneAxis(),
          points: gesture?.points ?? s.doc.expression,
          end: s.gutter + s.g.width,
          bars: s.layout.bars,
          playhead: s.playhead,
          dragged: gesture?.index ?? null,
        },
        left,
        width,
      );
    }
  }, [scene, laneAxis]);

  // The client size decides the canvases' sizes.
  useLayoutEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const measure = () => setClient((c) => (c.width === scroller.clientWidth && c.height === scroller.clientHeight ? c : { width: scroller.clientWidth, height: scroller.clientHeight }));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, []);

  // Zooming keeps the tick in the middle of the view where it was.
  const shownScale = useRef(g.scale);
  useLayoutEffect(() => {
    const scroller = scrollerRef.current;
    const before = shownScale.current;
    shownScale.current = g.scale;
    if (!scroller || before === g.scale) return;
    const middle = scroller.clientWidth / 2;
    const tick = (scroller.scrollLeft + middle - gutter) / before;
    scroller.scrollLeft = Math.max(0, gutter + tick * g.scale - middle);
  }, [g.scale, gutter]);

  // Every change of what the roll shows draws it again.
  useLayoutEffect(draw);

  // After a file has been opened: back to the start, with the opening notes' rows centred.
  useLayoutEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller || client.height === 0) return;
    const { props: p, g: geometry, gridHeight: rowsHeight } = latest.current;
    scroller.scrollLeft = 0;
    const rowsThatFit = Math.floor(rowsHeight / ROW_HEIGHT) - 2;
    const centre = openingCentre(p.doc.notes, client.width / geometry.scale, rowsThatFit);
    if (centre !== null) scroller.scrollTop = Math.max(0, rowY(geometry, centre) + ROW_HEIGHT / 2 - HEADER_HEIGHT - rowsHeight / 2);
    draw();
    // Only a newly opened file (or the first measurement) moves the view.
  }, [props.openCount, client.height > 0]);

  // "To start" scrolls the roll (and the staff strip in it) back to the beginning.
  useLayoutEffect(() => {
    const scroller = scrollerRef.current;
    if (scroller && props.rewindCount) scroller.scrollLeft = 0;
  }, [props.rewindCount]);

  // The playhead stays in view while it moves.
  useEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller || props.playhead === null) return;
    const to = followPlayhead(tickX({ g, gutter }, props.playhead), scroller.scrollLeft, scroller.clientWidth);
    if (to !== null) scroller.scrollLeft = to;
    // Only a moving playhead scrolls; zooming or scrolling by hand does not bring it back.
  }, [props.playhead]);

  // The probe for tests and measurements (test builds only).
  useEffect(() => {
    const scroller = scrollerRef.current as (HTMLDivElement & { velmoraRoll?: RollProbe }) | null;
    if (!scroller || !TEST_HOOKS) return;
    scroller.velmoraRoll = {
      noteBox(id) {
        const grid = gridRef.current;
        const s = scene();
        const at = s.index.position.get(id);
        if (!grid || at === undefined) return null;
        const r = noteBar(s, s.index.notes[at]);
        const box = grid.getBoundingClientRect();
        const x = box.left + r.x - scroller.scrollLeft;
        const y = box.top + r.y - HEADER_HEIGHT - scroller.scrollTop;
        if (x + r.w < box.left || x > box.right || y + r.h < box.top || y > box.bottom) return null;
        return { x, y, w: r.w, h: r.h };
      },
      redraw() {
        const start = performance.now();
        draw();
        return performance.now() - start;
      },
      frame() {
        const { g: geometry, props: p } = latest.current;
        return {
          lowestRow: geometry.lowestRow,
          highestRow: geometry.highestRow,
          width: geometry.width,
          scale: geometry.scale,
          gutter: p.gutter,
          scrollLeft: scroller.scrollLeft,
          scrollTop: scroller.scrollTop,
          header: headerRef.current!.getBoundingClientRect(),
          grid: gridRef.current!.getBoundingClientRect(),
          lane: laneRef.current!.getBoundingClientRect(),
        };
      },
    };
  }, [scene, draw]);

  // ---- grid pointer --------------------------------------------------------------

  /** Content x and roll y of a pointer over the grid. */
  const gridPoint = (e: { clientX: number; clientY: number }) => {
    const scroller = scrollerRef.current!;
    const box = gridRef.current!.getBoundingClientRect();
    return { x: scroller.scrollLeft + e.clientX - box.left, y: HEADER_HEIGHT + scroller.scrollTop + e.clientY - box.top };
  };

  const onGridDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const { x, y } = gridPoint(e);
    const s = scene();
    const hit = noteAt(s, x, y);
    const p = latest.current.props;
    if (hit) {
      if (e.shiftKey || e.metaKey || e.ctrlKey) {
        p.on.select([hit.id], "toggle");
        return;
      }
      const selected = p.selection.has(hit.id);
      if (!selected) p.on.select([hit.id], "replace");
      const r = noteBar(s, hit);
      const kind = x >= r.x + r.w - RESIZE_EDGE ? "resize" : "move";
      const ids = selected ? new Set(p.selection) : new Set([hit.id]);
      gridGesture.current = { kind: "drag", drag: { kind, ids, tickDelta: 0, pitchDelta: 0 }, x0: x, y0: y };
    } else {
      gridGesture.current = { kind: "box", x0: x, y0: y, x, y, toggle: e.shiftKey };
    }
    draw();
  };

  const onGridMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const { x, y } = gridPoint(e);
    const gesture = gridGesture.current;
    const canvas = gridRef.current!;
    if (!gesture) {
      const hit = noteAt(scene(), x, y);
      const r = hit && noteBar(scene(), hit);
      canvas.style.cursor = !r ? "" : x >= r.x + r.w - RESIZE_EDGE ? "ew-resize" : "grab";
      return;
    }
    if (gesture.kind === "drag") {
      const { g: geometry, props: p } = latest.current;
      const tickDelta = snap((x - gesture.x0) / geometry.scale, p.grid);
      const pitchDelta = Math.round((gesture.y0 - y) / ROW_HEIGHT);
      const d = gesture.drag;
      if (d.tickDelta === tickDelta && d.pitchDelta === (d.kind === "move" ? pitchDelta : 0)) return;
      gridGesture.current = { ...gesture, drag: { ...d, tickDelta, pitchDelta: d.kind === "move" ? pitchDelta : 0 } };
    } else {
      gridGesture.current = { ...gesture, x, y };
    }
    draw();
  };

  const onGridUp = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const gesture = gridGesture.current;
    gridGesture.current = null;
    if (!gesture) return;
    const { on } = latest.current.props;
    if (gesture.kind === "drag") {
      const { kind, ids, tickDelta, pitchDelta } = gesture.drag;
      if (kind === "move" && (tickDelta !== 0 || pitchDelta !== 0)) on.move([...ids], tickDelta, pitchDelta);
      else if (kind === "resize" && tickDelta !== 0) on.resize([...ids], tickDelta);
      else draw();
      return;
    }
    const { x, y } = gridPoint(e);
    const box = boxRect({ ...gesture, x, y });
    on.select(notesInBox(scene(), box), gesture.toggle ? "toggle" : "replace");
    draw();
  };

  const cancelGrid = () => {
    if (!gridGesture.current) return;
    gridGesture.current = null;
    draw();
  };

  const onGridDoubleClick = (e: React.MouseEvent<HTMLCanvasElement>) => {
    const { x, y } = gridPoint(e);
    const s = scene();
    if (noteAt(s, x, y) || y < HEADER_HEIGHT) return;
    const pitch = pitchAtY(s.g, y);
    if (pitch < s.g.lowestRow || pitch > s.g.highestRow) return;
    const tick = Math.max(0, snap(xTick(s, x), latest.current.props.grid));
    latest.current.props.on.add({ tick, pitch, hand: pitch >= 60 ? "R" : "L" });
  };

  // ---- header pointer -------------------------------------------------------------

  const onHeaderDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    if (e.button !== 0) return;
    const scroller = scrollerRef.current!;
    const box = headerRef.current!.getBoundingClientRect();
    const x = scroller.scrollLeft + e.clientX - box.left;
    const y = e.clientY - box.top;
    const s = scene();
    const { on, leftModes } = latest.current.props;
    const tick = Math.max(0, xTick(s, x));
    const bar = barAt(s.layout.bars, tick) + 1;
    const within = (strip: { top: number; bottom: number }) => y >= strip.top && y <= strip.bottom;
    if (within(STRIPS.right)) on.registerBar("R", bar);
    else if (within(STRIPS.left)) on.registerBar("L", bar);
    else if (within(STRIPS.mode) && leftModes >= 2) on.modeBar(bar);
    else if (e.shiftKey && on.loopBar) on.loopBar(bar);
    else on.seek(tick);
  };

  // ---- lane pointer -------------------------------------------------------------------

  const lanePoint = (e: { clientX: number; clientY: number }) => {
    const box = laneRef.current!.getBoundingClientRect();
    return { x: scrollerRef.current!.scrollLeft + e.clientX - box.left, y: e.clientY - box.top };
  };

  const onLaneDown = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const { x, y } = lanePoint(e);
    const points = latest.current.props.doc.expression;
    const press = pressLane(points, laneAxis(), x, y, e.altKey || e.button === 2);
    if (press.kind === "remove") latest.current.props.on.expression(press.points);
    if (press.kind === "drag") {
      laneGesture.current = { index: press.index, points: press.points, start: [...points], added: press.added };
      draw();
    }
  };

  const onLaneMove = (e: React.PointerEvent<HTMLCanvasElement>) => {
    const gesture = laneGesture.current;
    if (!gesture) return;
    const { x, y } = lanePoint(e);
    laneGesture.current = { ...gesture, points: dragPoint(gesture.points, gesture.index, laneAxis(), x, y) };
    draw();
  };

  const endLane = () => {
    const gesture = laneGesture.current;
    laneGesture.current = null;
    if (!gesture) return;
    if (gesture.added || !samePoints(gesture.points, gesture.start)) latest.current.props.on.expression(gesture.points);
    else draw();
  };

  const onLaneDoubleClick = (e: React.MouseEvent<HTMLCanvasElement>) => {
    const { x, y } = lanePoint(e);
    const next = toggleShape(latest.current.props.doc.expression, laneAxis(), x, y);
    if (next) latest.current.props.on.expression(next);
  };

  return (
    <div className="roll-scroller" ref={scrollerRef} onScroll={draw}>
      <div className="roll-content" style={{ width: contentWidth, height: contentHeight }}>
        <div className="roll-staff" style={{ width: contentWidth, height: staffHeight }}>
          {props.staff}
        </div>
        <div className="roll-layer" style={{ top: staffHeight, width: client.width, height: layerHeight }}>
          <canvas className="roll-header" ref={headerRef} style={{ height: HEADER_HEIGHT }} onPointerDown={onHeaderDown} />
          <canvas
            className="roll-grid"
            ref={gridRef}
            style={{ top: HEADER_HEIGHT, height: gridHeight }}
            onPointerDown={onGridDown}
            onPointerMove={onGridMove}
            onPointerUp={onGridUp}
            onPointerLeave={cancelGrid}
            onDoubleClick={onGridDoubleClick}
          />
          <canvas
            className="roll-lane"
            ref={laneRef}
            style={{ top: HEADER_HEIGHT + gridHeight, height: LANE_HEIGHT }}
            onPointerDown={onLaneDown}
            onPointerMove={onLaneMove}
            onPointerUp={endLane}
            onPointerLeave={endLane}
            onDoubleClick={onLaneDoubleClick}
            onContextMenu={(e) => e.preventDefault()}
          />
        </div>
      </div>
    </div>
  );
}

function boxRect(b: { x0: number; y0: number; x: number; y: number }): Rect {
  return { x: Math.min(b.x0, b.x), y: Math.min(b.y0, b.y), w: Math.abs(b.x - b.x0), h: Math.abs(b.y - b.y0) };
}
