import { useEffect, useState } from "react";
import { useEditor, useEditorFields, useT } from "./context";

/**
 * A step the window waits for (shown after half a second, so that quick ones
 * do not flicker): what runs and, for LilyPond, for how long, with a Cancel.
 */
export function BusyLine() {
  const editor = useEditor();
  const { busy } = useEditorFields("busy");
  const { t } = useT();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!busy) return;
    const timer = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(timer);
  }, [busy]);
  if (!busy) return null;
  const seconds = Math.max(0, Math.floor((now - busy.since) / 1000));
  return (
    <div className="message busy" role="status" aria-busy="true">
      <span className="spinner" aria-hidden="true" />
      <span className="busy-text">{t(busy.key, { ...busy.values, seconds })}</span>
      {busy.cancellable && (
        <button type="button" className="btn" onClick={() => editor.documents.cancelBusy()}>
          {t("cancel")}
        </button>
      )}
    </div>
  );
}
