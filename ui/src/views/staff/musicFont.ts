// The music font, loaded once from the program's assets; the staff draws only
// lines, bar lines and numbers until it is there. The accordion's signs come
// from a second face loaded with it.
import bravuraUrl from "@vexflow-fonts/bravura/bravura.otf?url";
import lelandUrl from "@vexflow-fonts/leland/leland.otf?url";
import { ACCORDION_FONT_FAMILY, MUSIC_FONT_FAMILY } from "./painter";

function loadFace(family: string, url: string): Promise<boolean> {
  return new FontFace(family, `url(${url})`).load().then(
    (face) => {
      document.fonts.add(face);
      return true;
    },
    () => false,
  );
}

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
        : Promise.all([loadFace(MUSIC_FONT_FAMILY, lelandUrl), loadFace(ACCORDION_FONT_FAMILY, bravuraUrl)]).then(([music]) => {
            ready = music;
            return music;
          });
  }
  return loading;
}
