// Still pictures drawn once into off-screen surfaces and copied each frame.

export interface Surface {
  width: number;
  height: number;
  getContext(kind: "2d"): CanvasRenderingContext2D | null;
}

/**
 * At most `limit` pictures, by key, most recently used last. A new key beyond
 * the limit drops the oldest entry and draws into its surface.
 */
export class PictureCache<S extends Surface = HTMLCanvasElement> {
  private entries: { key: string; surface: S }[] = [];
  /** How many pictures were drawn (not found): for tests and measurements. */
  drawn = 0;

  constructor(
    private readonly make: () => S,
    private readonly limit = 2,
  ) {}

  get(key: string, width: number, height: number, draw: (ctx: CanvasRenderingContext2D) => void): S {
    const at = this.entries.findIndex((e) => e.key === key);
    if (at >= 0) {
      const [hit] = this.entries.splice(at, 1);
      this.entries.push(hit);
      return hit.surface;
    }
    const surface = this.entries.length >= this.limit ? this.entries.shift()!.surface : this.make();
    // Setting the size clears the surface, also when it is unchanged.
    surface.width = Math.max(1, width);
    surface.height = Math.max(1, height);
    const ctx = surface.getContext("2d");
    if (ctx) draw(ctx);
    this.drawn++;
    this.entries.push({ key, surface });
    return surface;
  }

  keys(): string[] {
    return this.entries.map((e) => e.key);
  }

  clear(): void {
    this.entries = [];
  }
}
