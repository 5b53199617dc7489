// The staff strip of the present version, wired to the editor: selection,
// playhead and the edits a drag or a double click makes (the piano roll's own).
import { useEffect, useMemo, useRef } from "react";
import { STAFF_STRIP_HEIGHT } from "../../app/editor";
import type { Engine, Handle } from "../../engine/engine";
import { useEditor, useEditorState } from "../../components/context";
import { StaffStrip } from "./StaffStrip";
import type { StaffSource } from "./staffStripView";

function sourceOf(engine: Engine, project: Handle): StaffSource {
  return {
    draw: (request) => engine.drawStaff(project, request),
    pitchAt: (height, y, tick) => engine.staffPitchAt(project, height, y, tick),
    stepPitch: (note, steps) => engine.staffStepPitch(project, note, steps),
  };
}

export function StaffRegion({ playhead }: { playhead: number | null }) {
  const editor = useEditor();
  const s = useEditorState();
  const derived = s.derived;
  const engine = editor.engineOrNull();
  const handle = derived?.handle ?? null;
  const source = useMemo(() => (engine && handle !== null ? sourceOf(engine, handle) : null), [engine, handle]);
  // A version whose staff cannot be drawn says so on the message line, once.
  const told = useRef<Handle | null>(null);
  const tell = () => {
    if (handle === null || told.current === handle) return;
    told.current = handle;
    editor.showMessage("error", "error.staff");
  };
  const undrawable = !!derived && !!source && !derived.staff;
  useEffect(() => {
    if (undrawable) tell();
  });
  if (!derived || !derived.staff || !source) return null;
  const { doc } = derived;
  return (
    <StaffStrip
      source={source}
      version={derived.handle}
      layout={derived.staff}
      scale={s.pxPerBeat / doc.ppq}
      height={STAFF_STRIP_HEIGHT}
      selection={s.selection}
      playhead={playhead}
      grid={editor.grid()}
      select={(ids, mode) => editor.select(ids, mode)}
      seek={(tick) => editor.seekTick(tick)}
      move={(ids, tickDelta, pitchDelta) => editor.moveNotes(ids, tickDelta, pitchDelta)}
      add={({ tick, pitch, hand }) => editor.addNote(tick, pitch, hand)}
      failed={tell}
    />
  );
}
