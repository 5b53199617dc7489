// Still pictures drawn once into off-screen surfaces and copied each frame.
// Giving a surface a new size makes the browser allocate it anew, which costs
// more than drawing most pictures: surfaces only grow, in steps, and a smaller
// picture is drawn into the corner of a larger surface.

export interface Surface {
  width: number;
  height: number;
  getContext(kind: "2d"): CanvasRenderingContext2D | null;
}

/** A picture: its surface and the part of it (from the top left corner) that holds it. */
export interface Picture<S extends Surface> {
  surface: S;
  width: number;
  height: number;
}

const GROWTH_STEP = 128;

const roundUp = (n: number) => Math.max(GROWTH_STEP, Math.ceil(n / GROWTH_STEP) * GROWTH_STEP);

/** Makes room for `width` × `height` on the surface and clears that part; answers its context. */
function prepare(surface: Surface, width: number, height: number): CanvasRenderingContext2D | null {
  if (surface.width < width || surface.height < height) {
    surface.width = roundUp(Math.max(surface.width, width));
    surface.height = roundUp(Math.max(surface.height, height));
  }
  const ctx = surface.getContext("2d");
  if (!ctx) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  return ctx;
}

/**
 * At most `limit` pictures, by key, most recently used last. A new key beyond
 * the limit drops the oldest entry and draws into its surface.
 */
export class PictureCache<S extends Surface = HTMLCanvasElement> {
  private entries: { key: string; picture: Picture<S> }[] = [];
  /** How many pictures were drawn (not found): for tests and measurements. */
  drawn = 0;

  constructor(
    private readonly make: () => S,
    private readonly limit = 2,
  ) {}

  get(key: string, width: number, height: number, draw: (ctx: CanvasRenderingContext2D) => void): Picture<S> {
    const at = this.entries.findIndex((e) => e.key === key);
    if (at >= 0) {
      const [hit] = this.entries.splice(at, 1);
      this.entries.push(hit);
      return hit.picture;
    }
    const surface = this.entries.length >= this.limit ? this.entries.shift()!.picture.surface : this.make();
    const w = Math.max(1, Math.ceil(width));
    const h = Math.max(1, Math.ceil(height));
    const ctx = prepare(surface, w, h);
    if (ctx) draw(ctx);
    this.drawn++;
    const picture = { surface, width: w, height: h };
    this.entries.push({ key, picture });
    return picture;
  }

  keys(): string[] {
    return this.entries.map((e) => e.key);
  }
}

/** Where a small picture lies on the atlas, in device pixels. */
export interface Sprite {
  x: number;
  y: number;
  size: number;
}

/**
 * Small square pictures (buttons, badges) on one surface, packed in shelves
 * by key. When the surface is full it is cleared and packing starts again.
 */
export class SpriteAtlas<S extends Surface = HTMLCanvasElement> {
  private readonly sprites = new Map<string, Sprite>();
  private surface: S | null = null;
  private shelfY = 0;
  private shelfHeight = 0;
  private nextX = 0;

  constructor(
    private readonly make: () => S,
    private readonly side = 1024,
  ) {}

  /** The atlas surface (made on first use). */
  get canvas(): S {
    if (!this.surface) {
      this.surface = this.make();
      this.surface.width = this.surface.height = this.side;
    }
    return this.surface;
  }

  /** The sprite of a key, drawn by `draw` (into a context whose origin is the sprite's corner) when missing. */
  get(key: string, size: number, draw: (ctx: CanvasRenderingContext2D) => void): Sprite | null {
    const found = this.sprites.get(key);
    if (found) return found;
    size = Math.ceil(size);
    if (size > this.side) return null;
    if (this.nextX + size > this.side) {
      this.shelfY += this.shelfHeight;
      this.nextX = 0;
      this.shelfHeight = 0;
    }
    if (this.shelfY + size > this.side) this.reset();
    const ctx = this.canvas.getContext("2d");
    if (!ctx) return null;
    const sprite = { x: this.nextX, y: this.shelfY, size };
    this.nextX += size;
    this.shelfHeight = Math.max(this.shelfHeight, size);
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(sprite.x, sprite.y, size, size);
    ctx.beginPath();
    ctx.rect(sprite.x, sprite.y, size, size);
    ctx.clip();
    ctx.translate(sprite.x, sprite.y);
    draw(ctx);
    ctx.restore();
    this.sprites.set(key, sprite);
    return sprite;
  }

  private reset(): void {
    this.sprites.clear();
    this.shelfY = 0;
    this.shelfHeight = 0;
    this.nextX = 0;
    this.surface?.getContext("2d")?.clearRect(0, 0, this.side, this.side);
  }
}
