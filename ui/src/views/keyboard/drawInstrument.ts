// One frame of the instrument view: the still pictures (the body, and each
// hand's board with its buttons at rest) copied from off-screen surfaces, and
// only the marked buttons drawn over them.
import type { Hand } from "../../engine/types";
import type { ButtonStates, HandLayoutView, InstrumentLayout, LayoutButton, Rect, ViewSide } from "./model";
import { drawBody, roundedRect } from "./paintBody";
import { drawHandIdle, drawHandMarks, drawHover, drawPlayed } from "./paintHand";
import { PictureCache, SpriteAtlas, type Surface } from "./pictures";

/** The buttons the player holds on a MIDI instrument, per hand. */
export interface PlayedButtons {
  R: ReadonlySet<string>;
  L: ReadonlySet<string>;
}

/** Where the content rectangle lies on the surface, in device pixels (whole numbers). */
export interface Placement {
  dpr: number;
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface HoverMark {
  hand: Hand;
  button: string;
  /** A click there would be refused (the button sounds none of the selected notes). */
  refused: boolean;
}

export interface DrawOptions {
  view: ViewSide;
  /** Identifies the instrument the layout was made for. */
  instrument: string;
  /** Identifies the label options (octaves, names, chords) the layout was made for. */
  labels: string;
}

/** A still picture placed on the content: its device-pixel offset from the content's origin. */
interface Placed<S extends Surface> {
  surface: S;
  width: number;
  height: number;
  dx: number;
  dy: number;
}

/** Copies the used part of a picture to its place on the content at (x, y). */
function blit<S extends Surface & CanvasImageSource>(ctx: CanvasRenderingContext2D, p: Placed<S>, x: number, y: number): void {
  ctx.drawImage(p.surface, 0, 0, p.width, p.height, x + p.dx, y + p.dy, p.width, p.height);
}

/** The device-pixel span of a rectangle of the content with a margin around it. */
function span(rect: Rect, margin: number, dpr: number) {
  const [x, y, w, h] = rect;
  const x0 = Math.floor((x - margin) * dpr);
  const y0 = Math.floor((y - margin) * dpr);
  return { x0, y0, width: Math.ceil((x + w + margin) * dpr) - x0, height: Math.ceil((y + h + margin) * dpr) - y0 };
}

export class InstrumentPainter<S extends Surface & CanvasImageSource = HTMLCanvasElement> {
  readonly body: PictureCache<S>;
  readonly hands: Record<Hand, PictureCache<S>>;
  private readonly atlas: SpriteAtlas<S>;
  private readonly index = new WeakMap<HandLayoutView, Map<string, LayoutButton>>();

  constructor(make: () => S) {
    this.body = new PictureCache(make);
    this.hands = { R: new PictureCache(make), L: new PictureCache(make) };
    this.atlas = new SpriteAtlas(make);
  }

  /** The hand's buttons by id (made once per layout). */
  buttons(hand: HandLayoutView): Map<string, LayoutButton> {
    let map = this.index.get(hand);
    if (!map) {
      map = new Map(hand.buttons.map((b) => [b.id, b]));
      this.index.set(hand, map);
    }
    return map;
  }

  /** Pictures drawn so far (not found in a cache). */
  picturesDrawn(): number {
    return this.body.drawn + this.hands.R.drawn + this.hands.L.drawn;
  }

  private bodyPicture(layout: InstrumentLayout, place: Placement, instrument: string): Placed<S> {
    const { dpr } = place;
    const area = span([0, 0, place.width / dpr, place.height / dpr], 2.5 * layout.unit, dpr);
    const picture = this.body.get(`${instrument}|${place.width}x${place.height}@${dpr}|${layout.family}`, area.width, area.height, (ctx) => {
      ctx.setTransform(dpr, 0, 0, dpr, -area.x0, -area.y0);
      drawBody(ctx, layout.frontBody);
    });
    return { ...picture, dx: area.x0, dy: area.y0 };
  }

  private handPicture(hand: Hand, layout: HandLayoutView, place: Placement, key: string): Placed<S> {
    const { dpr } = place;
    const area = span(layout.board, 0.5 * layout.unit + 2, dpr);
    const picture = this.hands[hand].get(`${key}|${layout.mode}|${place.width}x${place.height}@${dpr}`, area.width, area.height, (ctx) => {
      ctx.setTransform(dpr, 0, 0, dpr, -area.x0, -area.y0);
      drawHandIdle(ctx, layout, this.atlas);
    });
    return { ...picture, dx: area.x0, dy: area.y0 };
  }

  /**
   * Draws the instrument into `ctx` (whose transform is left as the identity):
   * the body, then the right hand (board, buttons at rest, marks), then the
   * left hand, then the hover ring.
   */
  draw(
    ctx: CanvasRenderingContext2D,
    layout: InstrumentLayout,
    states: ButtonStates,
    place: Placement,
    options: DrawOptions,
    hover: HoverMark | null = null,
    played: PlayedButtons | null = null,
  ): void {
    const { dpr, x, y } = place;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (layout.unit <= 0) return;
    const body = this.bodyPicture(layout, place, options.instrument);
    if (options.view === "player") ctx.setTransform(-1, 0, 0, -1, 2 * x + place.width, 2 * y + place.height);
    blit(ctx, body, x, y);
    for (const hand of ["R", "L"] as const) {
      const handLayout = layout.hands[hand];
      if (handLayout.unit <= 0 || handLayout.buttons.length === 0) continue;
      const picture = this.handPicture(hand, handLayout, place, `${options.instrument}|${options.view}|${options.labels}`);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      blit(ctx, picture, x, y);
      ctx.setTransform(dpr, 0, 0, dpr, x, y);
      drawHandMarks(ctx, handLayout, states[hand], this.buttons(handLayout), (key, radius) => {
        ctx.save();
        roundedRect(ctx, key[0], key[1], key[2], key[3], radius);
        ctx.clip();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        blit(ctx, picture, x, y);
        ctx.restore();
      }, this.atlas);
      const held = played?.[hand];
      if (held && held.size > 0) {
        const buttons = this.buttons(handLayout);
        for (const id of held) {
          const b = buttons.get(id);
          if (b) drawPlayed(ctx, handLayout, b);
        }
      }
    }
    if (hover) {
      const handLayout = layout.hands[hover.hand];
      const b = this.buttons(handLayout).get(hover.button);
      ctx.setTransform(dpr, 0, 0, dpr, x, y);
      if (b) drawHover(ctx, handLayout, b, hover.refused);
    }
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }
}

/**
 * Where the content goes inside the inner area: the average centre of the
 * marked buttons (the content's centre when none is marked) is brought to the
 * area's centre, without leaving a gap inside the area.
 */
export function followOffset(
  layout: InstrumentLayout,
  states: ButtonStates,
  buttons: (hand: HandLayoutView) => ReadonlyMap<string, LayoutButton>,
  content: { width: number; height: number },
  area: { width: number; height: number },
): { x: number; y: number } {
  let sx = 0;
  let sy = 0;
  let n = 0;
  for (const hand of ["R", "L"] as const) {
    const byId = buttons(layout.hands[hand]);
    for (const id of states[hand].keys()) {
      const b = byId.get(id);
      if (!b) continue;
      sx += b.x;
      sy += b.y;
      n++;
    }
  }
  const cx = n ? sx / n : content.width / 2;
  const cy = n ? sy / n : content.height / 2;
  const clamp = (v: number, room: number) => (room > 0 ? Math.min(0, Math.max(-room, v)) : 0);
  return { x: clamp(area.width / 2 - cx, content.width - area.width), y: clamp(area.height / 2 - cy, content.height - area.height) };
}
