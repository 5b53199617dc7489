import type { LeftSystem } from "../engine/types";
import { oneLine } from "../app/shown";
import { SOURCE_CHOICES, sourceRows } from "../app/sources";
import { Modal } from "./Modal";
import { useEditor, useEditorFields, useT } from "./context";

const SYSTEMS: { value: Exclude<LeftSystem, "manual">; key: string }[] = [
  { value: "auto", key: "leftSystemAuto" },
  { value: "ready", key: "leftSystemReady" },
  { value: "free", key: "leftSystemFree" },
];

/** Which staff or track goes to which hand, with the arrangement it gives shown before confirming. */
export function SourcesDialog() {
  const editor = useEditor();
  const s = useEditorFields("catalogue", "names", "octaves", "sourcesDialog");
  const { t, text, language } = useT();
  const dialog = s.sourcesDialog;
  if (!dialog) return null;
  const rows = sourceRows(dialog.doc, dialog.previewDoc, dialog.choices, s.octaves, s.names);
  const leftModes = s.catalogue.find((c) => c.id === dialog.instrument)?.leftModes ?? 2;
  const singleNoteChords = dialog.singleNoteChords ?? dialog.previewDoc?.singleNoteChords ?? false;
  const title = t(dialog.importing ? "sources.titleImport" : "sources.title");
  return (
    <Modal label={title} onCancel={() => editor.dialogs.cancelSources()}>
      <h2>{title}</h2>
      {dialog.importing && (
        <div className="row">
          <select
            className="select"
            name="sourcesInstrument"
            aria-label={t("instrument")}
            value={dialog.instrument}
            onChange={(e) => editor.dialogs.updateSources({ instrument: e.target.value })}
          >
            {s.catalogue.map((c) => (
              <option key={c.id} value={c.id}>
                {editor.session.instrumentName(c.id, language)}
              </option>
            ))}
          </select>
          <select
            className="select"
            name="sourcesLeftSystem"
            aria-label={t("leftSystem")}
            value={dialog.leftSystem}
            disabled={leftModes < 2}
            onChange={(e) => editor.dialogs.updateSources({ leftSystem: e.target.value as LeftSystem })}
          >
            {SYSTEMS.map((o) => (
              <option key={o.value} value={o.value}>
                {t(o.key)}
              </option>
            ))}
          </select>
        </div>
      )}
      {rows.length === 0 ? (
        <p className="muted">{t("sources.none")}</p>
      ) : (
        <table className="sources">
          <thead>
            <tr>
              <th>{t("sources.source")}</th>
              <th>{t("sources.notes")}</th>
              <th>{t("sources.hand")}</th>
              <th>{t("sources.result")}</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr key={row.key} data-source={row.key}>
                <td>{[oneLine(row.label.name ?? ""), row.label.parts.map(text)].flat().filter(Boolean).join(" — ")}</td>
                <td>
                  {row.notes}
                  {row.range ? ` · ${row.range}` : ""}
                </td>
                <td>
                  <span className="segmented">
                    {SOURCE_CHOICES.map((choice) => (
                      <button
                        key={choice}
                        type="button"
                        className={`btn small-text${row.choice === choice ? " on" : ""}`}
                        aria-pressed={row.choice === choice}
                        onClick={() => editor.dialogs.updateSources({ choices: { ...dialog.choices, [row.key]: choice } })}
                      >
                        {t(`sources.choice.${choice}`)}
                      </button>
                    ))}
                  </span>
                </td>
                <td className="result">{row.result.map(text).join(" + ")}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <label className="check">
        <input
          type="checkbox"
          name="singleNoteChords"
          checked={singleNoteChords}
          onChange={(e) => editor.dialogs.updateSources({ singleNoteChords: e.target.checked })}
        />
        {t("sources.singleNoteChords")}
      </label>
      <p className="muted">{t("sources.singleNoteChordsHint")}</p>
      <label className="check">
        <input
          type="checkbox"
          name="accompany"
          checked={dialog.accompany ?? false}
          onChange={(e) => editor.dialogs.updateSources({ accompany: e.target.checked })}
        />
        {t("sources.accompany")}
      </label>
      <p className={`preview-summary${dialog.previewErrors > 0 ? " error-text" : ""}`}>
        {t("sources.summary", { errors: dialog.previewErrors, warnings: dialog.previewWarnings })}
      </p>
      <div className="buttons">
        <button type="button" className="btn" onClick={() => editor.dialogs.cancelSources()}>
          {t("cancel")}
        </button>
        <button type="button" className="btn primary" disabled={dialog.preview === null} onClick={() => editor.dialogs.applySources()}>
          {t(dialog.importing ? "sources.import" : "apply")}
        </button>
      </div>
    </Modal>
  );
}
