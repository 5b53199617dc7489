// The window's keyboard shortcuts as a pure mapping from a key press to an action.

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  /** The press happened in a text field or a list. */
  inField: boolean;
}

export type Shortcut =
  | { action: "undo" }
  | { action: "redo" }
  | { action: "togglePlay" }
  | { action: "clearSelection" }
  | { action: "finger"; finger: number }
  | { action: "delete" }
  | { action: "move"; ticks: number; semitones: number }
  | { action: "resize"; ticks: number };

export interface ShortcutContext {
  hasProject: boolean;
  hasSelection: boolean;
  grid: number;
}

/** The shortcut for a press, with whether the page's default handling is to be suppressed. */
export function shortcutFor(press: KeyPress, ctx: ShortcutContext): { shortcut: Shortcut; preventDefault: boolean } | null {
  if (press.inField) return null;
  const mod = press.ctrlKey || press.metaKey;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (mod && key === "z") return { shortcut: { action: press.shiftKey ? "redo" : "undo" }, preventDefault: true };
  if (mod && key === "y") return { shortcut: { action: "redo" }, preventDefault: true };
  if (press.code === "Space") return ctx.hasProject ? { shortcut: { action: "togglePlay" }, preventDefault: true } : null;
  if (key === "Escape") return { shortcut: { action: "clearSelection" }, preventDefault: false };
  if (!ctx.hasSelection) return null;
  if (!mod && /^[1-5]$/.test(key)) return { shortcut: { action: "finger", finger: Number(key) }, preventDefault: false };
  switch (key) {
    case "Delete":
    case "Backspace":
      return { shortcut: { action: "delete" }, preventDefault: true };
    case "ArrowUp":
    case "ArrowDown": {
      const step = press.shiftKey ? 12 : 1;
      return { shortcut: { action: "move", ticks: 0, semitones: key === "ArrowUp" ? step : -step }, preventDefault: true };
    }
    case "ArrowRight":
    case "ArrowLeft": {
      const ticks = key === "ArrowRight" ? ctx.grid : -ctx.grid;
      return { shortcut: press.altKey ? { action: "resize", ticks } : { action: "move", ticks, semitones: 0 }, preventDefault: true };
    }
  }
  return null;
}
