import { useEditorState, useT } from "./context";

/** The message line; while a long step runs, its busy state (shown after half a second) in its place. */
export function MessageLine() {
  const { message, busy } = useEditorState();
  const { t } = useT();
  if (busy) {
    return (
      <div className="message busy" role="status" aria-busy="true">
        <span className="spinner" aria-hidden="true" />
        {t(busy.key)}
      </div>
    );
  }
  if (!message) return null;
  return (
    <div className={`message ${message.kind}`} role={message.kind === "error" ? "alert" : "status"}>
      {t(message.key, message.values, message.fallback)}
    </div>
  );
}
