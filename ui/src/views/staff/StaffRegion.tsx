// The staff strip of the present version, wired to the editor: selection,
// playhead and the edits a drag or a double click makes.
import { useMemo } from "react";
import { STAFF_STRIP_HEIGHT } from "../../app/editor";
import type { Engine, Handle } from "../../engine/engine";
import type { Hand } from "../../engine/types";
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
  const engine = editor.engineForViews;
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
      grid={editor.grid()}
      select={(ids, mode) => editor.select(ids, mode)}
      seek={(tick) => editor.seekTick(tick)}
      move={(ids, tickDelta, pitchDelta) => {
        if (tickDelta !== 0 || pitchDelta !== 0) editor.edit((e, present) => e.moveNotes(present, ids, tickDelta, pitchDelta));
      }}
      add={({ tick, pitch, hand }: { tick: number; pitch: number; hand: Hand }) => {
        let id = 0;
        const added = editor.edit((e, present) => {
          const made = e.run<{ project: Handle; id: number }>("addNote", { project: present, tick, pitch, hand }).json;
          id = made.id;
          return made.project;
        });
        if (added) editor.select([id], "replace");
      }}
    />
  );
}
