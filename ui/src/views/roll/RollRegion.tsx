// The roll region of the workspace: the piano roll on the present project,
// wired to the editor's selection, playhead and edits.
import { useMemo } from "react";
import { usePlayhead } from "../../components/playhead";
import { useEditor, useEditorFields, useT } from "../../components/context";
import { StaffRegion } from "../staff/StaffRegion";
import { PianoRoll, type RollCallbacks } from "./PianoRoll";

/** The roll of the present project, with the staff strip over it. */
export function RollRegion() {
  const editor = useEditor();
  const s = useEditorFields("derived", "names", "octaves", "openCount", "rewindCount", "pxPerBeat", "registerBar", "selection", "staffHeight", "followMarks");
  const playhead = usePlayhead();
  const { language } = useT();
  const derived = s.derived;
  const on = useMemo<RollCallbacks>(
    () => ({
      select: (ids, mode) => editor.selection.select(ids, mode),
      seek: (tick) => editor.playback.seekTick(tick),
      loopBar: (bar) => editor.practice.pickLoopBar(bar),
      modeBar: (bar) => editor.edits.project("toggleBarMode", bar),
      registerBar: (hand, bar) => editor.selection.openRegisterBar(hand, bar),
      move: (ids, tickDelta, pitchDelta) => editor.edits.moveNotes(ids, tickDelta, pitchDelta),
      resize: (ids, tickDelta) => editor.edits.resizeNotes(ids, tickDelta),
      add: ({ tick, pitch, hand }) => editor.edits.addNote(tick, pitch, hand),
      expression: (points) => editor.edits.project("setExpression", points),
    }),
    [editor],
  );
  if (!derived) return null;
  const layout = editor.layouts.roll();
  if (!layout) return null;
  // The roll's time axis starts at the staff strip's gutter, at the strip's height.
  const gutter = editor.layouts.staff(s.staffHeight)?.gutter ?? 0;
  return (
    <PianoRoll
      doc={derived.doc}
      layout={layout}
      names={editor.layouts.rollNames(language)}
      selection={s.selection}
      errorIds={derived.errorNoteIds}
      follow={s.followMarks}
      playhead={playhead}
      pxPerBeat={s.pxPerBeat}
      octaves={s.octaves}
      naming={s.names}
      registerBar={s.registerBar}
      leftModes={derived.leftModes}
      gutter={gutter}
      staffHeight={s.staffHeight}
      staff={<StaffRegion />}
      grid={editor.selection.grid()}
      openCount={s.openCount}
      rewindCount={s.rewindCount}
      on={on}
    />
  );
}
