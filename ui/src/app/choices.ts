// The display choices of the toolbar and the views: the keyboard view's side,
// note and chord naming, octave numbering, the marks on the score (kept
// between runs), the roll's
// zoom and the staff strip's height.
import { zoomed } from "../views/roll/geometry";
import { STAFF_HEIGHTS, STAFF_STRIP_HEIGHT, type ChordStyle, type EditorState, type MarksChoice, type ViewSide } from "./editorState";
import type { NamingStyle, OctaveStyle } from "./music";
import { defaultStorage, loadPreferences, storePreference, type KeyValueStorage } from "./preferences";
import type { Store } from "./store";

/** The staff strip's height at the start: lower in a low window, taller in a tall one. */
export function staffHeightFor(windowHeight: number | undefined): number {
  if (!windowHeight) return STAFF_STRIP_HEIGHT;
  if (windowHeight < 800) return 140;
  if (windowHeight >= 1000) return 240;
  return STAFF_STRIP_HEIGHT;
}

export class Choices {
  private readonly storage: KeyValueStorage | null;

  constructor(
    private readonly store: Store<EditorState>,
    storage: KeyValueStorage | null | undefined,
  ) {
    this.storage = storage === undefined ? defaultStorage() : storage;
    store.setQuietly({ ...loadPreferences(this.storage), staffHeight: staffHeightFor(globalThis.innerHeight) });
  }

  setView(view: ViewSide): void {
    this.store.set({ view });
    storePreference(this.storage, "view", view);
  }
  setOctaves(octaves: OctaveStyle): void {
    this.store.set({ octaves });
    storePreference(this.storage, "octaves", octaves);
  }
  setNames(names: NamingStyle): void {
    this.store.set({ names });
    storePreference(this.storage, "names", names);
  }
  setChords(chords: ChordStyle): void {
    this.store.set({ chords });
    storePreference(this.storage, "chords", chords);
  }
  /** Which marks of the arrangement the staff strip and the exported score show. */
  setMarks(marks: MarksChoice): void {
    this.store.set({ marks });
    storePreference(this.storage, "marks", marks);
  }
  setZoom(pxPerBeat: number): void {
    this.store.set({ pxPerBeat });
  }
  /** The roll's zoom one step in (+1) or out (−1). */
  zoomRoll(direction: 1 | -1): void {
    this.setZoom(zoomed(this.store.getState().pxPerBeat, direction));
  }
  /** The staff strip one step taller (+1) or lower (−1). */
  resizeStaff(direction: 1 | -1): void {
    const now = this.store.getState().staffHeight;
    const at = STAFF_HEIGHTS.findIndex((h) => h >= now);
    const index = Math.max(0, Math.min(STAFF_HEIGHTS.length - 1, (at < 0 ? STAFF_HEIGHTS.length - 1 : at) + direction));
    this.store.set({ staffHeight: STAFF_HEIGHTS[index] });
  }
}
