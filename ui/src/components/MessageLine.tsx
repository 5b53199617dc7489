import { useEditorFields, useT } from "./context";

export function MessageLine() {
  const { message } = useEditorFields("message");
  const { t } = useT();
  if (!message) return null;
  return (
    <div className={`message ${message.kind}`} role={message.kind === "error" ? "alert" : "status"}>
      {t(message.key, message.values, message.fallback)}
      {message.detail && <span className="detail"> ({message.detail})</span>}
    </div>
  );
}
