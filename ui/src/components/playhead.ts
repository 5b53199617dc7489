import { secondsToTick } from "../app/music";
import { useEditorSelector } from "./context";

/** The playhead's tick (null before the first Play or seek); re-renders only when the tick changes. */
export function usePlayhead(): number | null {
  return useEditorSelector(
    (s) => (s.derived && (s.playing || s.position > 0) ? Math.round(secondsToTick(s.derived.tempoMap, s.position)) : null),
    Object.is,
  );
}
