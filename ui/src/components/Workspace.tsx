// The workspace: the roll with the staff strip over it and the transport bar
// under it on the left; the keyboard view and the panel on the side. Both
// borders between the panes can be dragged; the panes keep a least size.
import { useRef, useState } from "react";
import { PracticeBar } from "./PracticeBar";
import { placeIn } from "../app/music";
import { playedNoteCount } from "../app/shown";
import { KeyboardRegion } from "../views/keyboard/KeyboardRegion";
import { RollRegion } from "../views/roll/RollRegion";
import { SidePanel } from "./panels/SidePanel";
import { Splitter } from "./Splitter";
import { useCommand, useEditor, useEditorSelector, useT } from "./context";
import { usePlayhead } from "./playhead";

const MIN_MAIN = 420;
const MIN_SIDE = 300;
const MIN_KEYBOARD = 160;
const MIN_PANEL = 120;

/** The side column's width and the keyboard view's height, once the user dragged a border (null: the style sheet's). */
interface PaneSizes {
  side: number | null;
  keyboard: number | null;
}

export function Workspace() {
  const open = useEditorSelector((s) => s.derived !== null, Object.is);
  const main = useRef<HTMLElement>(null);
  const side = useRef<HTMLElement>(null);
  const [sizes, setSizes] = useState<PaneSizes>({ side: null, keyboard: null });
  const start = useRef({ side: 0, keyboard: 0 });
  if (!open) return null;
  const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(hi, v));
  const style = {
    ...(sizes.side !== null ? { gridTemplateColumns: `minmax(0, 1fr) auto ${sizes.side}px` } : {}),
  };
  return (
    <main className="workspace" ref={main} style={style}>
      <div className="main-column">
        <TitleBar />
        <div className="roll region" data-region="piano-roll" aria-label="piano roll">
          <RollRegion />
        </div>
        <TransportBar />
      </div>
      <Splitter
        direction="across"
        onStart={() => (start.current.side = side.current?.offsetWidth ?? 0)}
        onDrag={(moved) => {
          const width = main.current?.clientWidth ?? 0;
          setSizes((s) => ({ ...s, side: clamp(start.current.side - moved, MIN_SIDE, Math.max(MIN_SIDE, width - MIN_MAIN)) }));
        }}
      />
      <aside className="side-column" ref={side} style={sizes.keyboard !== null ? { gridTemplateRows: `${sizes.keyboard}px auto minmax(0, 1fr)` } : undefined}>
        <KeyboardRegion />
        <Splitter
          direction="down"
          onStart={() => (start.current.keyboard = side.current?.querySelector<HTMLElement>("[data-region=keyboard]")?.offsetHeight ?? 0)}
          onDrag={(moved) => {
            const height = side.current?.clientHeight ?? 0;
            setSizes((s) => ({ ...s, keyboard: clamp(start.current.keyboard + moved, MIN_KEYBOARD, Math.max(MIN_KEYBOARD, height - MIN_PANEL)) }));
          }}
        />
        <SidePanel />
      </aside>
    </main>
  );
}

/** The project's name, the roll's zoom and the staff strip's height. */
function TitleBar() {
  const editor = useEditor();
  const projectName = useEditorSelector((s) => s.projectName, Object.is);
  const zoomIn = useCommand("zoomIn");
  const zoomOut = useCommand("zoomOut");
  const { t } = useT();
  return (
    <div className="title-bar">
      <span className="project-name">{projectName}</span>
      <span className="zoom staff-zoom" role="group" aria-label={t("staffHeight")}>
        <span className="muted zoom-caption">𝄞</span>
        <button type="button" className="btn small" title={`${t("staffHeight")} −`} aria-label={`${t("staffHeight")} −`} onClick={() => editor.choices.resizeStaff(-1)}>
          −
        </button>
        <button type="button" className="btn small" title={`${t("staffHeight")} +`} aria-label={`${t("staffHeight")} +`} onClick={() => editor.choices.resizeStaff(1)}>
          +
        </button>
      </span>
      <span className="zoom">
        <button type="button" className="btn small" title={t(zoomOut.labelKey)} onClick={zoomOut.invoke}>
          −
        </button>
        <button type="button" className="btn small" title={t(zoomIn.labelKey)} onClick={zoomIn.invoke}>
          +
        </button>
      </span>
    </div>
  );
}

/** Play or Pause, "To start", the playhead's place and the counts of notes and errors. */
function TransportBar() {
  const s = useEditorSelector((x) => ({ playing: x.playing, doc: x.derived?.doc ?? null, errors: x.derived?.errorCount ?? 0 }));
  const playhead = usePlayhead();
  const play = useCommand("togglePlay");
  const toStart = useCommand("toStart");
  const present = useEditorSelector((x) => x.present, Object.is);
  const { t } = useT();
  if (!s.doc) return null;
  const place = placeIn(s.doc, playhead ?? 0);
  return (
    <div className="transport">
      <button type="button" className="btn primary" title={play.shortcut} onClick={play.invoke}>
        {s.playing ? t("pause") : t("play")}
      </button>
      <button type="button" className="btn" title={toStart.shortcut} onClick={toStart.invoke}>
        {t(toStart.labelKey)}
      </button>
      <span className="bar-beat">{t("barBeat", { bar: place.bar, beat: place.beat })}</span>
      <PracticeBar />
      <span className="summary" data-project={present ?? undefined}>
        {t("summary", { notes: playedNoteCount(s.doc.notes), errors: s.errors })}
      </span>
    </div>
  );
}
