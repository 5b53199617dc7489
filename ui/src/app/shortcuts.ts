// The window's keyboard shortcuts: which key press runs which command (by the
// command's id, with its arguments), as a pure mapping. The commands
// themselves, with their labels and what they do, are in the registry.

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  /** The press happened in a text field (or a list, when `inList` is not given). */
  inField: boolean;
  /** The press happened in a list of the toolbar: its keys are its own, the shortcuts with Ctrl are the window's. */
  inList?: boolean;
}

export type Shortcut =
  | { action: "open" }
  | { action: "save" }
  | { action: "saveAs" }
  | { action: "exportPlayer" }
  | { action: "undo" }
  | { action: "redo" }
  | { action: "togglePlay" }
  | { action: "toStart" }
  | { action: "toEnd" }
  | { action: "selectAll" }
  | { action: "clearSelection" }
  | { action: "finger"; finger: number }
  | { action: "delete" }
  | { action: "move"; ticks: number; semitones: number }
  | { action: "resize"; ticks: number }
  | { action: "slower" }
  | { action: "faster" }
  | { action: "loop" }
  | { action: "countIn" }
  | { action: "metronome" }
  | { action: "waitMode" }
  | { action: "followMode" }
  | { action: "rightHandPart" }
  | { action: "leftHandPart" };

export type ShortcutAction = Shortcut["action"];

export interface ShortcutContext {
  hasProject: boolean;
  hasSelection: boolean;
  grid: number;
}

/** How each command's shortcut is written, for tooltips and menus ("Ctrl" is the desktop's key). */
export const SHORTCUT_KEYS: Partial<Record<ShortcutAction | "zoomIn" | "zoomOut", string>> = {
  open: "Ctrl+O",
  save: "Ctrl+S",
  saveAs: "Ctrl+Shift+S",
  exportPlayer: "Ctrl+E",
  undo: "Ctrl+Z",
  redo: "Ctrl+Shift+Z",
  togglePlay: "Space",
  toStart: "Home",
  toEnd: "End",
  selectAll: "Ctrl+A",
  clearSelection: "Esc",
  delete: "Delete",
  slower: "[",
  faster: "]",
  loop: "L",
  countIn: "K",
  metronome: "M",
  waitMode: "W",
  followMode: "F",
  rightHandPart: "Shift+R",
  leftHandPart: "Shift+L",
};

/** The practice keys (no modifier but Shift), with a project open. */
function practiceKey(key: string, shift: boolean): Shortcut | null {
  switch (key) {
    case "[":
      return { action: "slower" };
    case "]":
      return { action: "faster" };
    case "l":
      return { action: shift ? "leftHandPart" : "loop" };
    case "k":
      return shift ? null : { action: "countIn" };
    case "m":
      return shift ? null : { action: "metronome" };
    case "r":
      return shift ? { action: "rightHandPart" } : null;
    case "w":
      return shift ? null : { action: "waitMode" };
    case "f":
      return shift ? null : { action: "followMode" };
  }
  return null;
}

type Found = { shortcut: Shortcut; preventDefault: boolean } | null;
const found = (shortcut: Shortcut, preventDefault = true): Found => ({ shortcut, preventDefault });

/** Shortcuts with Ctrl (or ⌘) that the window takes from a toolbar list as well. */
function withModifier(key: string, shift: boolean): Shortcut | null {
  switch (key) {
    case "z":
      return { action: shift ? "redo" : "undo" };
    case "y":
      return { action: "redo" };
    case "o":
      return { action: "open" };
    case "s":
      return { action: shift ? "saveAs" : "save" };
    case "e":
      return { action: "exportPlayer" };
  }
  return null;
}

/** The shortcut for a press, with whether the page's default handling is to be suppressed. */
export function shortcutFor(press: KeyPress, ctx: ShortcutContext): Found {
  const inText = press.inField && !press.inList;
  if (inText) return null;
  const mod = press.ctrlKey || press.metaKey;
  const key = press.key.length === 1 ? press.key.toLowerCase() : press.key;
  if (mod && !press.altKey) {
    const shortcut = withModifier(key, press.shiftKey);
    if (shortcut) return found(shortcut);
  }
  // Everything else in a list is the list's own (arrows choose, letters jump).
  if (press.inField) return null;
  if (mod && key === "a") return ctx.hasProject ? found({ action: "selectAll" }) : null;
  if (press.code === "Space") return ctx.hasProject ? found({ action: "togglePlay" }) : null;
  if (key === "Escape") return found({ action: "clearSelection" }, false);
  if (key === "Home" && ctx.hasProject) return found({ action: "toStart" });
  if (key === "End" && ctx.hasProject) return found({ action: "toEnd" });
  if (ctx.hasProject && !mod && !press.altKey) {
    const practice = practiceKey(key, press.shiftKey);
    if (practice) return found(practice);
  }
  if (!ctx.hasSelection) return null;
  if (!mod && /^[1-5]$/.test(key)) return found({ action: "finger", finger: Number(key) }, false);
  switch (key) {
    case "Delete":
    case "Backspace":
      return found({ action: "delete" });
    case "ArrowUp":
    case "ArrowDown": {
      const step = press.shiftKey ? 12 : 1;
      return found({ action: "move", ticks: 0, semitones: key === "ArrowUp" ? step : -step });
    }
    case "ArrowRight":
    case "ArrowLeft": {
      const ticks = key === "ArrowRight" ? ctx.grid : -ctx.grid;
      return found(press.altKey ? { action: "resize", ticks } : { action: "move", ticks, semitones: 0 });
    }
  }
  return null;
}
