import { useRef } from "react";
import { useT } from "./context";

/**
 * A bar between two panes that resizes them when dragged: `onDrag` hears the
 * pointer's movement since the press (across or down), `onEnd` the end.
 */
export function Splitter({ direction, onStart, onDrag }: { direction: "across" | "down"; onStart: () => void; onDrag: (moved: number) => void }) {
  const { t } = useT();
  const from = useRef<number | null>(null);
  const at = (e: React.PointerEvent) => (direction === "across" ? e.clientX : e.clientY);
  return (
    <div
      className={`splitter ${direction}`}
      role="separator"
      aria-orientation={direction === "across" ? "vertical" : "horizontal"}
      aria-label={t("resizePanes")}
      title={t("resizePanes")}
      onPointerDown={(e) => {
        from.current = at(e);
        e.currentTarget.setPointerCapture(e.pointerId);
        onStart();
      }}
      onPointerMove={(e) => {
        if (from.current !== null) onDrag(at(e) - from.current);
      }}
      onPointerUp={() => (from.current = null)}
      onPointerCancel={() => (from.current = null)}
    />
  );
}
