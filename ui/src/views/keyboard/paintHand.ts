// One hand of the instrument: its board, the buttons or keys at rest with
// their labels (the still picture), and the marks drawn over them each frame.
import type { ButtonState, HandLayoutView, LayoutButton, Rect } from "./model";
import { roundedRect } from "./paintBody";
import type { SpriteAtlas, Surface } from "./pictures";
import { LABEL_FONT, THEME, fingerColour, mix } from "./theme";

type Ctx = CanvasRenderingContext2D;

const RADIUS = 0.42; // of a unit
const WHITE = "#ffffff";
const BLACK = "#000000";

function stops(gradient: CanvasGradient, list: readonly (readonly [number, string])[]): CanvasGradient {
  for (const [at, colour] of list) gradient.addColorStop(at, colour);
  return gradient;
}

// ---- text ------------------------------------------------------------------

// Fonts as the surface reports them back once set. Setting a font parses it,
// which is dear, and most labels of a hand share one: it is set only when the
// surface's font differs.
const normalised = new Map<string, string>();

function setFont(ctx: Ctx, weight: number, size: number): void {
  const font = `${weight} ${size}px ${LABEL_FONT}`;
  const known = normalised.get(font);
  if (known !== undefined && ctx.font === known) return;
  ctx.font = font;
  if (known === undefined) {
    if (normalised.size > 256) normalised.clear();
    normalised.set(font, ctx.font);
  }
}

/**
 * Writes a label centred on a point: the size starts at min(0.34 unit, the
 * largest height) and shrinks to the largest width; below 3 px nothing is written.
 */
// Widths of labels at a size, measured once: the same few names recur on every hand.
const widths = new Map<string, number>();

function measure(ctx: Ctx, text: string, size: number): number {
  const key = `${size}\u0000${text}`;
  let width = widths.get(key);
  if (width === undefined) {
    width = ctx.measureText(text).width;
    if (widths.size > 4096) widths.clear();
    widths.set(key, width);
  }
  return width;
}

export function fitText(ctx: Ctx, text: string, at: readonly [number, number, number, number], unit: number, colour: string): void {
  if (!text) return;
  const [x, y, maxWidth, maxHeight] = at;
  let size = Math.min(0.34 * unit, maxHeight);
  setFont(ctx, 600, size);
  const width = measure(ctx, text, size);
  if (width > maxWidth && width > 0) {
    size *= maxWidth / width;
    setFont(ctx, 600, size);
  }
  if (size < 3) return;
  ctx.fillStyle = colour;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(text, x, y + 0.02 * unit);
}

/** A finger number on a disc of the finger's colour. */
export function drawBadge(ctx: Ctx, x: number, y: number, q: number, finger: number, alpha = 1): void {
  ctx.save();
  ctx.globalAlpha = alpha;
  ctx.beginPath();
  ctx.arc(x, y, q, 0, Math.PI * 2);
  ctx.fillStyle = fingerColour(finger);
  ctx.fill();
  ctx.strokeStyle = "rgba(8,6,6,0.9)";
  ctx.lineWidth = Math.max(1, 0.22 * q);
  ctx.stroke();
  setFont(ctx, 800, 1.3 * q);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const digit = String(finger);
  ctx.lineJoin = "round";
  ctx.strokeStyle = "rgba(8,6,6,0.65)";
  ctx.lineWidth = 0.28 * q;
  ctx.strokeText(digit, x, y + 0.05 * q);
  ctx.fillStyle = WHITE;
  ctx.fillText(digit, x, y + 0.05 * q);
  ctx.restore();
}

// ---- board -------------------------------------------------------------------

export function drawBoard(ctx: Ctx, hand: HandLayoutView): void {
  const [x, y, w, h] = hand.board;
  const s = hand.unit;
  if (w <= 0 || h <= 0) return;
  roundedRect(ctx, x, y, w, h, 0.4 * s);
  ctx.fillStyle = stops(ctx.createLinearGradient(x, 0, x + w, 0), [
    [0, THEME.boardEdge],
    [0.5, THEME.boardCentre],
    [1, THEME.boardEdge],
  ]);
  ctx.fill();
  ctx.fillStyle = stops(ctx.createLinearGradient(0, y, 0, y + h), [
    [0, "rgba(255,255,255,0.07)"],
    [0.08, "rgba(255,255,255,0)"],
    [0.92, "rgba(0,0,0,0)"],
    [1, "rgba(0,0,0,0.3)"],
  ]);
  ctx.fill();
  ctx.strokeStyle = "rgba(0,0,0,0.85)";
  ctx.lineWidth = Math.max(1, 0.06 * s);
  ctx.stroke();
  const inset = 0.05 * s;
  roundedRect(ctx, x + inset, y + inset, w - 2 * inset, h - 2 * inset, 0.36 * s);
  ctx.strokeStyle = "rgba(255,255,255,0.14)";
  ctx.lineWidth = Math.max(0.75, 0.025 * s);
  ctx.stroke();
}

// ---- round buttons -------------------------------------------------------------

function buttonGradient(ctx: Ctx, cx: number, cy: number, r: number, colours: readonly string[]): CanvasGradient {
  return stops(ctx.createRadialGradient(cx - 0.3 * r, cy - 0.35 * r, 0.05 * r, cx, cy, r), [
    [0, colours[0]],
    [0.6, colours[1]],
    [1, colours[2]],
  ]);
}

/** A round button at rest without its marker and label: shadow, body, glaze, outline and highlight. */
function drawRoundBody(ctx: Ctx, cx: number, cy: number, r: number, dark: boolean): void {
  ctx.save();
  // Shadows are measured in device pixels, whatever the transform.
  const px = ctx.getTransform().a;
  ctx.shadowColor = "rgba(0,0,0,0.7)";
  ctx.shadowBlur = 0.45 * r * px;
  ctx.shadowOffsetY = 0.2 * r * px;
  ctx.beginPath();
  ctx.arc(cx, cy, r, 0, Math.PI * 2);
  ctx.fillStyle = buttonGradient(ctx, cx, cy, r, dark ? THEME.ebony : THEME.pearl);
  ctx.fill();
  ctx.restore();
  if (!dark) {
    ctx.fillStyle = stops(ctx.createLinearGradient(cx - r, cy - r, cx + r, cy + r), [
      [0, "rgba(255,214,232,0.18)"],
      [0.5, "rgba(255,255,255,0)"],
      [1, "rgba(190,232,255,0.2)"],
    ]);
    ctx.fill();
  }
  ctx.strokeStyle = "rgba(0,0,0,0.6)";
  ctx.lineWidth = Math.max(0.75, 0.07 * r);
  ctx.stroke();
  ctx.beginPath();
  ctx.ellipse(cx - 0.18 * r, cy - 0.38 * r, 0.52 * r, 0.26 * r, -0.35, 0, Math.PI * 2);
  ctx.fillStyle = "rgba(255,255,255,0.3)";
  ctx.fill();
}

export type AtlasSurface = Surface & CanvasImageSource;

/** The round buttons at rest: their bodies copied from sprites, marker rings and labels drawn on top. */
function drawRoundButtonsIdle(ctx: Ctx, hand: HandLayoutView, atlas: SpriteAtlas<AtlasSurface>): void {
  const s = hand.unit;
  const r = RADIUS * s;
  for (const b of hand.buttons) {
    stamp(ctx, atlas, `rest|${b.dark}|${r}`, b.x, b.y, 2 * r, (sc, c) => drawRoundBody(sc, c, c, r, b.dark), b.sounding ? 1 : 0.3);
  }
  for (const b of hand.buttons) {
    if (b.marker) {
      ctx.save();
      if (!b.sounding) ctx.globalAlpha = 0.3;
      ctx.beginPath();
      ctx.arc(b.x, b.y, 0.62 * r, 0, Math.PI * 2);
      ctx.strokeStyle = b.dark ? "rgba(255,255,255,0.35)" : THEME.marker;
      ctx.lineWidth = Math.max(1, 0.1 * r);
      ctx.stroke();
      ctx.restore();
    }
    if (b.sounding) fitText(ctx, b.label, b.labelAt, s, b.dark ? THEME.textOnEbony : THEME.textOnPearl);
  }
}


/**
 * Copies the atlas's sprite of `key` centred on (x, y), to the nearest device
 * pixel; `draw` makes it (at the surface's scale, centred on `centre`) the
 * first time. Buttons at rest, lit buttons and finger badges look the same
 * wherever they are, so each kind, colour and size is drawn once.
 */
function stamp(ctx: Ctx, atlas: SpriteAtlas<AtlasSurface>, key: string, x: number, y: number, extent: number, draw: (sc: Ctx, centre: number) => void, alpha = 1): void {
  const m = ctx.getTransform();
  const half = Math.max(1, Math.ceil(extent * m.a));
  const sprite = atlas.get(`${key}|${m.a}|${half}`, 2 * half, (sc) => {
    sc.scale(m.a, m.a);
    draw(sc, half / m.a);
  });
  if (!sprite) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha *= alpha;
  ctx.drawImage(atlas.canvas, sprite.x, sprite.y, sprite.size, sprite.size, Math.round(m.a * x + m.e) - half, Math.round(m.d * y + m.f) - half, sprite.size, sprite.size);
  ctx.restore();
}

function stampBadge(ctx: Ctx, atlas: SpriteAtlas<AtlasSurface>, x: number, y: number, q: number, finger: number, alpha = 1): void {
  stamp(ctx, atlas, `badge|${finger}|${q}`, x, y, 1.2 * q + 1, (sc, c) => drawBadge(sc, c, c, q, finger), alpha);
}

function drawRoundMark(ctx: Ctx, b: LayoutButton, s: number, state: ButtonState, atlas: SpriteAtlas<AtlasSurface>): void {
  const r = RADIUS * s;
  const { x: cx, y: cy } = b;
  const c = fingerColour(state.finger);
  const numbered = state.finger != null && !state.fingerHidden;
  if (state.active) {
    const radius = 0.95 * r;
    stamp(ctx, atlas, `lit|${c}|${radius}`, cx, cy, 2.8 * r, (sc, at) => {
      sc.shadowColor = c;
      sc.shadowBlur = 1.2 * radius * sc.getTransform().a;
      sc.beginPath();
      sc.arc(at, at, radius, 0, Math.PI * 2);
      sc.fillStyle = buttonGradient(sc, at, at, radius, [mix(c, WHITE, 0.55), c, mix(c, BLACK, 0.45)]);
      sc.fill();
    });
    fitText(ctx, b.label, b.labelAt, s, WHITE);
    if (numbered) stampBadge(ctx, atlas, cx + 0.78 * r, cy - 0.78 * r, Math.max(0.46 * r, 5.5), state.finger!);
    return;
  }
  const u = state.upcoming;
  if (!(u > 0)) return;
  ctx.save();
  ctx.globalAlpha = 0.3 + 0.7 * u;
  ctx.beginPath();
  ctx.arc(cx, cy, 1.12 * r, 0, Math.PI * 2);
  ctx.strokeStyle = c;
  ctx.lineWidth = s * (0.06 + 0.08 * u);
  ctx.stroke();
  ctx.restore();
  if (numbered) stampBadge(ctx, atlas, cx + 0.78 * r, cy - 0.78 * r, Math.max(0.4 * r, 4.5), state.finger!, 0.35 + 0.65 * u);
}

// ---- piano keys -------------------------------------------------------------------

function keyRadius(b: LayoutButton, w: number, h: number): number {
  return Math.min(w, h) * (b.shape === "black" ? 0.12 : 0.06);
}

/** The key's gradient from its back end to its front end (the left end when the hand is mirrored). */
function keyGradient(ctx: Ctx, key: Rect, frontOnLeft: boolean, list: readonly (readonly [number, string])[]): CanvasGradient {
  const [x, , w] = key;
  return stops(frontOnLeft ? ctx.createLinearGradient(x + w, 0, x, 0) : ctx.createLinearGradient(x, 0, x + w, 0), list);
}

function drawKeyIdle(ctx: Ctx, b: LayoutButton, hand: HandLayoutView): void {
  const key = b.key;
  if (!key) return;
  const [x, y, w, h] = key;
  const black = b.shape === "black";
  const frontOnLeft = hand.mirrorX;
  ctx.save();
  if (!b.sounding) ctx.globalAlpha = 0.3;
  roundedRect(ctx, x, y, w, h, keyRadius(b, w, h));
  ctx.fillStyle = black
    ? keyGradient(ctx, key, frontOnLeft, [
        [0, THEME.ebony[2]],
        [0.75, THEME.ebony[1]],
        [1, THEME.ebony[0]],
      ])
    : keyGradient(ctx, key, frontOnLeft, [
        [0, "#d8d3ca"],
        [0.15, THEME.pearl[1]],
        [1, THEME.pearl[0]],
      ]);
  if (black) {
    ctx.save();
    const px = ctx.getTransform().a;
    ctx.shadowColor = "rgba(0,0,0,0.5)";
    ctx.shadowBlur = 0.3 * h * px;
    ctx.shadowOffsetY = 0.12 * h * px;
    ctx.fill();
    ctx.restore();
    ctx.fillStyle = "rgba(255,255,255,0.14)";
    ctx.fillRect(x + w * (frontOnLeft ? 0.05 : 0.75), y + 0.18 * h, 0.2 * w, 0.18 * h);
  } else {
    ctx.fill();
  }
  roundedRect(ctx, x, y, w, h, keyRadius(b, w, h));
  ctx.strokeStyle = "rgba(0,0,0,0.45)";
  ctx.lineWidth = Math.max(0.75, 0.04 * h);
  ctx.stroke();
  ctx.restore();
  if (b.sounding) fitText(ctx, b.label, b.labelAt, hand.unit, black ? THEME.textOnEbony : THEME.textOnPearl);
}

function drawKeyMark(ctx: Ctx, b: LayoutButton, hand: HandLayoutView, state: ButtonState, atlas: SpriteAtlas<AtlasSurface>): void {
  const key = b.key;
  if (!key) return;
  const [x, y, w, h] = key;
  const s = hand.unit;
  const c = fingerColour(state.finger);
  const black = b.shape === "black";
  if (state.active) {
    roundedRect(ctx, x, y, w, h, keyRadius(b, w, h));
    ctx.fillStyle = black
      ? keyGradient(ctx, key, hand.mirrorX, [
          [0, c],
          [0.75, mix(c, WHITE, 0.25)],
          [1, c],
        ])
      : keyGradient(ctx, key, hand.mirrorX, [
          [0, mix(c, BLACK, 0.15)],
          [0.15, c],
          [1, mix(c, WHITE, 0.35)],
        ]);
    ctx.fill();
    ctx.strokeStyle = "rgba(0,0,0,0.45)";
    ctx.lineWidth = Math.max(0.75, 0.04 * h);
    ctx.stroke();
    fitText(ctx, b.label, b.labelAt, s, WHITE);
    if (state.finger != null && !state.fingerHidden) stampBadge(ctx, atlas, b.labelAt[0], b.labelAt[1], Math.min(0.3 * s, 0.45 * w), state.finger);
    return;
  }
  const u = state.upcoming;
  if (!(u > 0)) return;
  const line = s * (0.06 + 0.08 * u);
  ctx.save();
  ctx.globalAlpha = 0.3 + 0.7 * u;
  ctx.strokeStyle = c;
  ctx.lineWidth = line;
  roundedRect(ctx, x + line / 2, y + line / 2, Math.max(0, w - line), Math.max(0, h - line), keyRadius(b, w, h));
  ctx.stroke();
  ctx.restore();
}

// ---- the hand as a whole ----------------------------------------------------------------

/** Board, buttons or keys at rest and their labels: the hand's still picture. */
export function drawHandIdle(ctx: Ctx, hand: HandLayoutView, atlas: SpriteAtlas<AtlasSurface>): void {
  if (hand.unit <= 0 || hand.buttons.length === 0) return;
  drawBoard(ctx, hand);
  if (hand.kind === "piano") {
    for (const b of hand.buttons) if (b.shape !== "black") drawKeyIdle(ctx, b, hand);
    for (const b of hand.buttons) if (b.shape === "black") drawKeyIdle(ctx, b, hand);
    return;
  }
  drawRoundButtonsIdle(ctx, hand, atlas);
}

/**
 * Lit buttons over the still picture. On a piano white keys are marked first;
 * when any is, the unmarked black keys are copied again from the still
 * picture (`restoreKey`) so that black keys stay above the marks.
 */
export function drawHandMarks(
  ctx: Ctx,
  hand: HandLayoutView,
  states: ReadonlyMap<string, ButtonState>,
  buttons: ReadonlyMap<string, LayoutButton>,
  restoreKey: (key: Rect, radius: number) => void,
  atlas: SpriteAtlas<AtlasSurface>,
): void {
  if (states.size === 0 || hand.unit <= 0) return;
  if (hand.kind !== "piano") {
    for (const [id, state] of states) {
      const b = buttons.get(id);
      if (b) drawRoundMark(ctx, b, hand.unit, state, atlas);
    }
    return;
  }
  let whiteMarked = false;
  for (const [id, state] of states) {
    const b = buttons.get(id);
    if (b && b.shape !== "black") {
      drawKeyMark(ctx, b, hand, state, atlas);
      whiteMarked = true;
    }
  }
  if (whiteMarked) {
    for (const b of hand.buttons) {
      if (b.shape === "black" && b.key && !states.has(b.id)) restoreKey(b.key, keyRadius(b, b.key[2], b.key[3]));
    }
  }
  for (const [id, state] of states) {
    const b = buttons.get(id);
    if (b && b.shape === "black") drawKeyMark(ctx, b, hand, state, atlas);
  }
}

/** A thick ring (or outline) in the player's colour round a button held on the MIDI instrument. */
export function drawPlayed(ctx: Ctx, hand: HandLayoutView, b: LayoutButton): void {
  const s = hand.unit;
  ctx.save();
  ctx.strokeStyle = THEME.played;
  ctx.lineWidth = Math.max(2, 0.14 * s);
  if (b.key) {
    const [x, y, w, h] = b.key;
    roundedRect(ctx, x + 0.07 * s, y + 0.07 * s, w - 0.14 * s, h - 0.14 * s, keyRadius(b, w, h));
  } else {
    ctx.beginPath();
    ctx.arc(b.x, b.y, 1.2 * RADIUS * s, 0, Math.PI * 2);
  }
  ctx.stroke();
  ctx.restore();
}

/** A thin ring (or outline) round the button under the pointer; dashed when a click there would be refused. */
export function drawHover(ctx: Ctx, hand: HandLayoutView, b: LayoutButton, refused: boolean): void {
  const s = hand.unit;
  ctx.save();
  ctx.strokeStyle = refused ? "rgba(255,140,117,0.9)" : "rgba(255,255,255,0.7)";
  ctx.lineWidth = Math.max(1, 0.06 * s);
  if (refused) ctx.setLineDash([0.15 * s, 0.1 * s]);
  if (b.key) {
    const [x, y, w, h] = b.key;
    roundedRect(ctx, x - 1, y - 1, w + 2, h + 2, keyRadius(b, w, h));
  } else {
    ctx.beginPath();
    ctx.arc(b.x, b.y, 1.08 * RADIUS * s, 0, Math.PI * 2);
  }
  ctx.stroke();
  ctx.restore();
}
