// The staff strip of the present version, wired to the editor: selection,
// playhead and the edits a drag or a double click makes (the piano roll's own).
import { useEffect, useRef } from "react";
import { usePlayhead } from "../../components/playhead";
import { useEditor, useEditorFields } from "../../components/context";
import type { Handle } from "../../engine/engine";
import { StaffStrip } from "./StaffStrip";

export function StaffRegion() {
  const editor = useEditor();
  const s = useEditorFields("derived", "pxPerBeat", "selection", "staffHeight", "marks", "chords", "followMarks");
  const playhead = usePlayhead();
  const derived = s.derived;
  const source = editor.layouts.staffSource();
  const layout = editor.layouts.staff(s.staffHeight);
  const handle = derived?.handle ?? null;
  // A version whose staff cannot be drawn says so on the message line, once.
  const told = useRef<Handle | null>(null);
  const tell = () => {
    if (handle === null || told.current === handle) return;
    told.current = handle;
    editor.showMessage("error", "error.staff");
  };
  const undrawable = !!derived && !!source && !layout;
  useEffect(() => {
    if (undrawable) tell();
  });
  if (!derived || !layout || !source) return null;
  const { doc } = derived;
  return (
    <StaffStrip
      source={source}
      version={derived.handle}
      layout={layout}
      scale={s.pxPerBeat / doc.ppq}
      height={s.staffHeight}
      selection={s.selection}
      playhead={playhead}
      grid={editor.selection.grid()}
      marks={s.marks}
      chords={s.chords}
      follow={s.followMarks}
      select={(ids, mode) => editor.selection.select(ids, mode)}
      seek={(tick) => editor.playback.seekTick(tick)}
      loopAt={(tick) => editor.practice.pickLoopAtTick(tick)}
      move={(ids, tickDelta, pitchDelta) => editor.edits.moveNotes(ids, tickDelta, pitchDelta)}
      add={({ tick, pitch, hand }) => editor.edits.addNote(tick, pitch, hand)}
      failed={tell}
    />
  );
}
