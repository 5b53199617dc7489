// The register of one hand from the bar chosen on a register strip of the roll.
import { printedBar } from "../../app/music";
import { useEditor, useEditorFields, useT } from "../context";

export function RegisterPanel() {
  const editor = useEditor();
  const s = useEditorFields("registerBar", "derived");
  const { t, language } = useT();
  const bar = s.registerBar;
  const at = editor.selection.registerAtBar();
  const names = editor.layouts.rollNames(language);
  if (!bar || !at || !names) return null;
  const registers = bar.hand === "R" ? names.registers.right : names.registers.left;
  const nameOf = (id: string) => registers.find((r) => r.id === id)?.name ?? id;
  // The strip counts bars from 1; the heading numbers them as printed (a pickup is bar 0).
  const heading = t(bar.hand === "R" ? "registerRight" : "registerLeft", { bar: printedBar(bar.bar, s.derived?.doc.firstBar) });
  return (
    <section className="register-edit">
      <h3>{heading}</h3>
      <div className="row">
        <select
          className="select"
          name="register"
          aria-label={heading}
          value={at.at ?? ""}
          onChange={(e) => editor.edits.setRegister(e.target.value === "" ? null : e.target.value)}
        >
          <option value="">{t("registerKeep", { name: nameOf(at.before) })}</option>
          {registers.map((r) => (
            <option key={r.id} value={r.id}>
              {r.name}
            </option>
          ))}
        </select>
        <button type="button" className="btn" onClick={() => editor.selection.closeRegisterBar()}>
          {t("close")}
        </button>
      </div>
    </section>
  );
}
