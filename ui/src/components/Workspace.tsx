import { secondsToTick, tickToBarBeat } from "../app/music";
import { playedNoteCount } from "../app/shown";
import { KeyboardRegion } from "../views/keyboard/KeyboardRegion";
import { zoomed } from "../views/roll/geometry";
import { RollRegion } from "../views/roll/RollRegion";
import { SidePanel } from "./panels/SidePanel";
import { useEditor, useEditorFields, useT } from "./context";

/** The workspace grid: roll, staff and transport on the left; keyboard and panel on the side. */
export function Workspace() {
  const editor = useEditor();
  const s = useEditorFields("derived", "playing", "position", "projectName", "pxPerBeat");
  const { t } = useT();
  const derived = s.derived;
  if (!derived) return null;
  const { doc } = derived;
  const playhead = s.playing || s.position > 0 ? Math.round(secondsToTick(derived.tempoMap, s.position)) : null;
  const place = tickToBarBeat(playhead ?? 0, doc.ppq, doc.timeSignatures);
  return (
    <main className="workspace">
      <div className="main-column">
        <div className="title-bar">
          <span className="project-name">{s.projectName}</span>
          <span className="zoom">
            <button type="button" className="btn small" onClick={() => editor.choices.setZoom(zoomed(s.pxPerBeat, -1))}>
              −
            </button>
            <button type="button" className="btn small" onClick={() => editor.choices.setZoom(zoomed(s.pxPerBeat, 1))}>
              +
            </button>
          </span>
        </div>
        <div className="roll region" data-region="piano-roll" aria-label="piano roll">
          <RollRegion playhead={playhead} />
        </div>
        <div className="transport">
          <button type="button" className="btn primary" onClick={() => void editor.playback.togglePlay()}>
            {s.playing ? t("pause") : t("play")}
          </button>
          <button type="button" className="btn" onClick={() => editor.playback.seekTick(0)}>
            {t("toStart")}
          </button>
          <span className="bar-beat">{t("barBeat", { bar: place.bar, beat: place.beat })}</span>
          <span className="summary" data-project={derived.handle}>
            {t("summary", { notes: playedNoteCount(doc.notes), errors: derived.errorCount })}
          </span>
        </div>
      </div>
      <aside className="side-column">
        <KeyboardRegion />
        <SidePanel />
      </aside>
    </main>
  );
}
