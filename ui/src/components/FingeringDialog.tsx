import { useState } from "react";
import { fingeringChoices, fingeringDefaults, shownFingeringOptions, type FingeringChoices } from "../app/fingering";
import type { ProjectDocument } from "../engine/types";
import { Modal } from "./Modal";
import { useEditor, useEditorSelector, useT } from "./context";

/** The fingering preferences of the project: one row of choices per option that applies to its instrument and notes. */
export function FingeringDialog() {
  // Closed, the dialog follows nothing of the project.
  const { derived, catalogue } = useEditorSelector((s) => (s.fingeringOpen ? { derived: s.derived, catalogue: s.catalogue } : { derived: null, catalogue: null }));
  if (!derived || !catalogue) return null;
  const rightKind = catalogue.find((c) => c.id === derived.doc.instrumentId)?.rightKind ?? "chromatic";
  return <FingeringForm doc={derived.doc} rightKind={rightKind} />;
}

function FingeringForm({ doc, rightKind }: { doc: ProjectDocument; rightKind: string }) {
  const editor = useEditor();
  const { t } = useT();
  const [choices, setChoices] = useState<FingeringChoices>(() => fingeringChoices(doc.fingering));
  const close = () => editor.dialogs.setFingeringOpen(false);
  return (
    <Modal label={t("fingering.title")} onCancel={close}>
      <h2>{t("fingering.title")}</h2>
      <div className="fingering-options">
        {shownFingeringOptions(rightKind, doc).map((option) => (
          <div key={option.key} className="option" data-option={option.key}>
            <span className="label">{t(`fingering.${option.key}.label`)}</span>
            <span className="segmented" role="group" aria-label={t(`fingering.${option.key}.label`)}>
              {option.values.map((value) => (
                <button
                  key={value}
                  type="button"
                  className={`btn${choices[option.key] === value ? " on" : ""}`}
                  aria-pressed={choices[option.key] === value}
                  onClick={() => setChoices({ ...choices, [option.key]: value })}
                >
                  {t(`fingering.${option.key}.${value}`)}
                </button>
              ))}
            </span>
          </div>
        ))}
      </div>
      <p className="muted">{t("fingering.hint")}</p>
      <div className="buttons">
        <button type="button" className="btn defaults" onClick={() => setChoices(fingeringDefaults())}>
          {t("fingering.defaults")}
        </button>
        <button type="button" className="btn" onClick={close}>
          {t("cancel")}
        </button>
        <button type="button" className="btn primary" onClick={() => editor.dialogs.applyFingering(choices)}>
          {t("apply")}
        </button>
      </div>
    </Modal>
  );
}
