// The music font, loaded once from the program's assets; the staff draws only
// lines, bar lines and numbers until it is there.
import lelandUrl from "@vexflow-fonts/leland/leland.otf?url";
import { MUSIC_FONT_FAMILY } from "./painter";

let ready = false;
let loading: Promise<boolean> | null = null;

export function musicFontReady(): boolean {
  return ready;
}

/** Starts loading the font (once); resolves true when it can be drawn with. */
export function loadMusicFont(): Promise<boolean> {
  if (!loading) {
    loading =
      typeof FontFace === "undefined" || typeof document === "undefined"
        ? Promise.resolve(false)
        : new FontFace(MUSIC_FONT_FAMILY, `url(${lelandUrl})`).load().then(
            (face) => {
              document.fonts.add(face);
              ready = true;
              return true;
            },
            () => false,
          );
  }
  return loading;
}
