// The roll region of the workspace: the piano roll on the present project,
// wired to the editor's selection, playhead and edits.
import { useMemo } from "react";
import { STAFF_STRIP_HEIGHT } from "../../app/editor";
import { useEditor, useEditorState, useT } from "../../components/context";
import { StaffRegion } from "../staff/StaffRegion";
import { PianoRoll, type RollCallbacks } from "./PianoRoll";

/** The roll of the present project; `playhead` is the playhead's tick, or null when there is none. */
export function RollRegion({ playhead }: { playhead: number | null }) {
  const editor = useEditor();
  const s = useEditorState();
  const { language } = useT();
  const derived = s.derived;
  const on = useMemo<RollCallbacks>(
    () => ({
      select: (ids, mode) => editor.select(ids, mode),
      seek: (tick) => editor.seekTick(tick),
      modeBar: (bar) => editor.toggleBarMode(bar),
      registerBar: (hand, bar) => editor.openRegisterBar(hand, bar),
      move: (ids, tickDelta, pitchDelta) => editor.moveNotes(ids, tickDelta, pitchDelta),
      resize: (ids, tickDelta) => editor.resizeNotes(ids, tickDelta),
      add: ({ tick, pitch, hand }) => editor.addNote(tick, pitch, hand),
      expression: (points) => editor.setExpression(points),
    }),
    [editor],
  );
  if (!derived) return null;
  const layout = editor.rollLayout();
  if (!layout) return null;
  // The roll's time axis starts at the staff strip's gutter.
  const gutter = derived.staffGutter;
  return (
    <PianoRoll
      doc={derived.doc}
      layout={layout}
      names={editor.rollNames(language)}
      selection={s.selection}
      errorIds={derived.errorNoteIds}
      playhead={playhead}
      pxPerBeat={s.pxPerBeat}
      octaves={s.octaves}
      naming={s.names}
      registerBar={s.registerBar}
      leftModes={derived.leftModes}
      gutter={gutter}
      staffHeight={STAFF_STRIP_HEIGHT}
      staff={<StaffRegion playhead={playhead} />}
      grid={editor.grid()}
      openCount={s.openCount}
      on={on}
    />
  );
}
