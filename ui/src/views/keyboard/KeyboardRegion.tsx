// The keyboard view in the editor window: the present project's instrument,
// lit by its timeline's presses while playing and by the selection while
// editing; a click on a button assigns it to the selected notes.
import { useCallback, useMemo } from "react";
import { secondsToTick } from "../../app/music";
import { useEditor, useEditorFields } from "../../components/context";
import type { Hand } from "../../engine/types";
import { InstrumentView } from "./InstrumentView";
import { NO_STATES } from "./model";
import { hiddenHands } from "../../practice/practiceControl";

/**
 * Beyond this many selected notes the pointer does not ask in advance whether
 * a click would be refused (each question sends the whole selection); the
 * click itself still says so.
 */
const PREVIEW_LIMIT = 2000;

export function KeyboardRegion() {
  const editor = useEditor();
  const s = useEditorFields("chords", "derived", "names", "octaves", "openCount", "position", "view", "selection", "playing", "handParts", "midiHeld");
  const played = useMemo(() => ({ R: new Set(s.midiHeld.R), L: new Set(s.midiHeld.L) }), [s.midiHeld]);
  const hidden = useMemo(() => hiddenHands(s.handParts), [s.handParts]);
  const derived = s.derived;
  const { layouts } = editor;
  const handle = derived?.handle ?? null;
  const { selection, playing } = s;
  // The playhead decides the shown left-hand mode when nothing is selected.
  const playhead = derived && !playing && s.position > 0 ? Math.round(secondsToTick(derived.tempoMap, s.position)) : 0;

  const editing = useMemo(() => {
    if (handle === null || playing) return null;
    try {
      return layouts.keyboardMarks([...selection], playhead);
    } catch {
      return null;
    }
  }, [layouts, handle, selection, playing, playhead]);

  const refuses = useCallback(
    (hand: Hand, button: string) => {
      if (handle === null || selection.size === 0 || selection.size > PREVIEW_LIMIT) return false;
      try {
        return layouts.assignPreview([...selection], hand, button)?.length === 0;
      } catch {
        return false;
      }
    },
    [layouts, handle, selection],
  );

  if (!derived) return null;
  const instrumentKey = `${s.openCount}|${derived.doc.instrumentId}`;
  return (
    <InstrumentView
      source={layouts.keyboardSource(instrumentKey)}
      project={derived.handle}
      instrumentKey={instrumentKey}
      states={editing?.states ?? NO_STATES}
      leftMode={editing?.leftMode}
      playing={playing ? { timeline: derived.timeline, position: s.position, hidden } : null}
      played={played}
      view={s.view}
      octaves={s.octaves}
      names={s.names}
      chords={s.chords}
      onButton={(hand, button) => editor.edits.clickButton(hand, button)}
      refuses={refuses}
    />
  );
}
