// The staff strip of the present version, wired to the editor: selection,
// playhead and the edits a drag or a double click makes (the piano roll's own).
import { useMemo } from "react";
import { STAFF_STRIP_HEIGHT } from "../../app/editor";
import type { Engine, Handle } from "../../engine/engine";
import { useEditor, useEditorFields } from "../../components/context";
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
  const s = useEditorFields("derived", "pxPerBeat", "selection");
  const derived = s.derived;
  const engine = editor.session.engineOrNull();
  const handle = derived?.handle ?? null;
  const source = useMemo(() => (engine && handle !== null ? sourceOf(engine, handle) : null), [engine, handle]);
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
      grid={editor.selection.grid()}
      select={(ids, mode) => editor.selection.select(ids, mode)}
      seek={(tick) => editor.playback.seekTick(tick)}
      move={(ids, tickDelta, pitchDelta) => editor.edits.moveNotes(ids, tickDelta, pitchDelta)}
      add={({ tick, pitch, hand }) => editor.edits.addNote(tick, pitch, hand)}
    />
  );
}
