import { useEffect, useRef, useState } from "react";
import { Modal } from "../Modal";
import { useEditor, useEditorFields, useT } from "../context";

const NOTE_LIMIT = 500;

/** Sending the open project to the library, with a note for the administrator and the right to share it confirmed. */
export function LibraryDialog() {
  const { libraryOpen } = useEditorFields("libraryOpen");
  return libraryOpen ? <LibraryForm /> : null;
}

function LibraryForm() {
  const editor = useEditor();
  const { t } = useT();
  const [note, setNote] = useState("");
  const [rights, setRights] = useState(false);
  const [sending, setSending] = useState(false);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  return (
    <Modal narrow label={t("library.heading")} onCancel={sending ? undefined : () => editor.exports.closeLibrary()}>
      <h2>{t("library.heading")}</h2>
      <form
        className="library-form"
        onSubmit={async (e) => {
          e.preventDefault();
          if (sending || !rights) return;
          setSending(true);
          try {
            await editor.exports.sendToLibrary(note.trim());
          } finally {
            if (mounted.current) setSending(false);
          }
        }}
      >
        <p className="muted">{t("library.hint")}</p>
        <label className="field">
          <span className="label">{t("library.note")}</span>
          <textarea name="note" rows={3} maxLength={NOTE_LIMIT} value={note} onChange={(e) => setNote(e.target.value)} />
        </label>
        <label className="check">
          <input type="checkbox" name="rights" required checked={rights} onChange={(e) => setRights(e.target.checked)} />
          {t("library.rights")}
        </label>
        <div className="buttons">
          <button type="button" className="btn" disabled={sending} onClick={() => editor.exports.closeLibrary()}>
            {t("cancel")}
          </button>
          <button type="submit" className="btn primary" disabled={sending || !rights}>
            {t(sending ? "library.sending" : "library.send")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
