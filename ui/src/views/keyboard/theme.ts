// The instrument's colours: one theme for every family of instrument.
export const THEME = {
  boardCentre: "#2a2725",
  boardEdge: "#0c0b0a",
  pearl: ["#ffffff", "#ece6da", "#9f988b"],
  ebony: ["#6e6e6e", "#1d1d1d", "#000000"],
  textOnPearl: "#3b352d",
  textOnEbony: "#ece7dd",
  marker: "#8a8175",
  /** Fingers 1 to 5: purple, blue, green, orange, red (the style sheet's --finger-1 … --finger-5). */
  fingers: ["#a374e0", "#3d8fe0", "#24b07a", "#f0a020", "#e5484d"],
  /** A marked button without a finger. */
  hand: "#e5484d",
  /** A button the player holds on the MIDI instrument. */
  played: "#38d9f0",
} as const;

export const CASE = { light: "#2b2a29", mid: "#121111", dark: "#030303" } as const;
export const METAL = { light: "#fbfbfb", mid: "#a9a9a9", dark: "#5c5c5c" } as const;

export const LABEL_FONT = "system-ui, -apple-system, sans-serif";

export function fingerColour(finger: number | null | undefined): string {
  if (finger == null || !Number.isFinite(finger)) return THEME.hand;
  const n = THEME.fingers.length;
  return THEME.fingers[(((Math.trunc(finger) - 1) % n) + n) % n];
}

function channels(colour: string): [number, number, number] {
  const v = parseInt(colour.slice(1), 16);
  return [(v >> 16) & 255, (v >> 8) & 255, v & 255];
}

/** The per-channel blend of two #rrggbb colours, each channel rounded. */
export function mix(a: string, b: string, t: number): string {
  const x = channels(a);
  const y = channels(b);
  const c = x.map((v, i) => Math.round(v + (y[i] - v) * t));
  return `#${c.map((v) => v.toString(16).padStart(2, "0")).join("")}`;
}
