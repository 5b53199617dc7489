import type { PromptAnswer } from "../app/editorState";
import { Modal } from "./Modal";
import { useEditor, useEditorFields, useT } from "./context";

/**
 * The questions the window waits on: whether to save unsaved changes before
 * the project is closed or replaced, and whether to bring back the work of a
 * run that ended without saving. Escape answers "Cancel" (for a restore:
 * "Not now", asked again at the next start).
 */
export function PromptDialog() {
  const editor = useEditor();
  const { prompt } = useEditorFields("prompt");
  const { t, language } = useT();
  if (!prompt) return null;
  const answer = (a: PromptAnswer) => editor.unsaved.answerPrompt(a);
  if (prompt.kind === "unsaved") {
    const title = t("unsaved.title");
    return (
      <Modal narrow label={title} onCancel={() => answer("cancel")}>
        <h2>{title}</h2>
        <p>{t(prompt.reason === "close" ? "unsaved.close" : "unsaved.open", { name: prompt.name })}</p>
        <div className="buttons">
          <button type="button" className="btn discard" onClick={() => answer("discard")}>
            {t("unsaved.discard")}
          </button>
          <button type="button" className="btn" onClick={() => answer("cancel")}>
            {t("cancel")}
          </button>
          <button type="button" className="btn primary" onClick={() => answer("save")}>
            {t("saveProject")}
          </button>
        </div>
      </Modal>
    );
  }
  const title = t("recover.title");
  const time = new Date(prompt.savedAt).toLocaleString(language, { dateStyle: "medium", timeStyle: "short" });
  return (
    <Modal narrow label={title} onCancel={() => answer("cancel")}>
      <h2>{title}</h2>
      <p>{t("recover.text", { name: prompt.name || "—", time })}</p>
      <div className="buttons">
        <button type="button" className="btn discard" onClick={() => answer("discard")}>
          {t("recover.discard")}
        </button>
        <button type="button" className="btn" onClick={() => answer("cancel")}>
          {t("recover.later")}
        </button>
        <button type="button" className="btn primary" onClick={() => answer("restore")}>
          {t("recover.restore")}
        </button>
      </div>
    </Modal>
  );
}
