import { secondsToTick, tickToBarBeat } from "../app/music";
import { playedNoteCount } from "../app/shown";
import { IssueList } from "./IssueList";
import { useEditor, useEditorState, useT } from "./context";

const ZOOM_MIN = 12;
const ZOOM_MAX = 240;
const ZOOM_STEP = 1.25;

/** The workspace grid: roll, staff and transport on the left; keyboard and panel on the side. */
export function Workspace() {
  const editor = useEditor();
  const s = useEditorState();
  const { t } = useT();
  const derived = s.derived;
  if (!derived) return null;
  const { doc } = derived;
  const playhead = s.playing || s.position > 0 ? Math.round(secondsToTick(derived.tempoMap, s.position)) : null;
  const place = tickToBarBeat(playhead ?? 0, doc.ppq, doc.timeSignatures);
  const zoom = (factor: number) =>
    editor.setZoom(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(s.pxPerBeat * factor))));
  const selected = editor.selectedIds();
  return (
    <main className="workspace">
      <div className="main-column">
        <div className="title-bar">
          <span className="project-name">{s.projectName}</span>
          <span className="zoom">
            <button type="button" className="btn small" onClick={() => zoom(1 / ZOOM_STEP)}>
              −
            </button>
            <button type="button" className="btn small" onClick={() => zoom(ZOOM_STEP)}>
              +
            </button>
          </span>
        </div>
        <div className="roll region" data-region="piano-roll" aria-label="piano roll">
          <div className="staff-strip region" data-region="staff" aria-label="staff" />
        </div>
        <div className="transport">
          <button type="button" className="btn primary" onClick={() => void editor.togglePlay()}>
            {s.playing ? t("pause") : t("play")}
          </button>
          <button type="button" className="btn" onClick={() => editor.seekTick(0)}>
            {t("toStart")}
          </button>
          <span className="bar-beat">{t("barBeat", { bar: place.bar, beat: place.beat })}</span>
          <span className="summary" data-project={derived.handle}>
            {t("summary", { notes: playedNoteCount(doc.notes), errors: derived.errorCount })}
          </span>
        </div>
      </div>
      <aside className="side-column">
        <div className="keyboard region" data-region="keyboard" aria-label="keyboard" />
        <div className="panel">
          {selected.length > 0 ? (
            <section className="selection-panel">
              <h3>{t("selected", { count: selected.length })}</h3>
            </section>
          ) : (
            <p className="muted">{t("nothingSelected")}</p>
          )}
          <IssueList />
          {selected.length === 0 && <p className="muted hint">{t("hint")}</p>}
        </div>
      </aside>
    </main>
  );
}
