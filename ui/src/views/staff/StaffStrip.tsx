import { useLayoutEffect, useRef } from "react";
import { StaffStripView, type StaffCallbacks, type StaffStripState } from "./staffStripView";
import { TEST_HOOKS } from "../../testHooks";

export type StaffStripProps = StaffStripState & StaffCallbacks;

/**
 * The staff strip as wide as the content it sits in (the piano roll's); it
 * follows the scrolling of its nearest sideways-scrolling ancestor.
 */
export function StaffStrip(props: StaffStripProps) {
  const root = useRef<HTMLDivElement>(null);
  const view = useRef<StaffStripView | null>(null);
  const callbacks = useRef<StaffCallbacks>(props);
  callbacks.current = props;

  // Made before the first layout effect below, so that the first props are drawn at once.
  useLayoutEffect(() => {
    if (!root.current) return;
    const forward: StaffCallbacks = {
      select: (ids, mode) => callbacks.current.select(ids, mode),
      seek: (tick) => callbacks.current.seek(tick),
      loopAt: (tick) => callbacks.current.loopAt?.(tick),
      move: (ids, ticks, pitches) => callbacks.current.move(ids, ticks, pitches),
      add: (note) => callbacks.current.add(note),
      failed: () => callbacks.current.failed?.(),
    };
    const v = new StaffStripView(root.current, forward);
    view.current = v;
    // Measurements reach the strip through its element (test builds only).
    if (TEST_HOOKS) (root.current as HTMLElement & { velmoraStaff?: StaffStripView }).velmoraStaff = v;
    return () => {
      v.destroy();
      view.current = null;
    };
  }, []);

  const { source, version, layout, scale, height, selection, playhead, grid, marks, chords, follow } = props;
  useLayoutEffect(() => {
    view.current?.update({ source, version, layout, scale, height, selection, playhead, grid, marks, chords, follow });
  });

  return <div ref={root} className="staff-strip region" data-region="staff" aria-label="staff" style={{ height }} />;
}
