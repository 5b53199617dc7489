import { useEffect, useState } from "react";
import { PIECE_INFO_FIELDS, type PieceInfo, type PieceInfoField } from "../engine/types";
import { Modal } from "./Modal";
import { useEditor, useEditorFields, useT } from "./context";

const PLACEHOLDERS: Partial<Record<PieceInfoField, { key?: string; text?: string }>> = {
  composer: { key: "info.composerExample" },
  tempo: { text: "Moderato 96" },
  copyright: { text: "© 2026" },
};

/** The piece's title and credits; on the way to an export the title and composer are required. */
export function InfoDialog({ recentAuthors }: { recentAuthors: () => string[] }) {
  const editor = useEditor();
  const { infoDialog } = useEditorFields("infoDialog");
  const { t } = useT();
  const [fields, setFields] = useState<PieceInfo | null>(null);
  const [authors, setAuthors] = useState<string[]>([]);
  useEffect(() => {
    setFields(infoDialog ? { ...infoDialog.fields } : null);
    if (infoDialog) setAuthors(recentAuthors());
  }, [infoDialog, recentAuthors]);
  if (!infoDialog || !fields) return null;
  const required = infoDialog.required;
  const complete = required.every((f) => fields[f].trim() !== "");
  return (
    <Modal narrow label={t("info.heading")} onCancel={() => editor.dialogs.cancelInfo()}>
      <h2>{t("info.heading")}</h2>
      <form
        className="info-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (complete) void editor.dialogs.confirmInfo(fields);
        }}
      >
        {PIECE_INFO_FIELDS.map((field) => {
          const ph = PLACEHOLDERS[field];
          return (
            <label key={field} className="field">
              <span className="label">{t(`info.${field}`)}</span>
              <input
                type="text"
                name={field}
                value={fields[field]}
                required={required.includes(field)}
                placeholder={ph ? (ph.key ? t(ph.key) : ph.text) : undefined}
                list={field === "composer" ? "recent-authors" : undefined}
                autoComplete="off"
                onChange={(e) => setFields({ ...fields, [field]: e.target.value })}
              />
            </label>
          );
        })}
        <datalist id="recent-authors">
          {authors.map((a) => (
            <option key={a} value={a} />
          ))}
        </datalist>
        <p className="muted">{t(required.length > 0 ? "info.requiredHint" : "info.hint")}</p>
        <div className="buttons">
          <button type="button" className="btn" onClick={() => editor.dialogs.cancelInfo()}>
            {t("cancel")}
          </button>
          <button type="submit" className="btn primary" disabled={!complete}>
            {t("apply")}
          </button>
        </div>
      </form>
    </Modal>
  );
}
