// The register of one hand from the bar chosen on a register strip of the roll.
import { useEditor, useEditorState, useT } from "../context";

export function RegisterPanel() {
  const editor = useEditor();
  const s = useEditorState();
  const { t, language } = useT();
  const bar = s.registerBar;
  const at = editor.registerAtBar();
  const names = editor.rollNames(language);
  if (!bar || !at || !names) return null;
  const registers = bar.hand === "R" ? names.registers.right : names.registers.left;
  const nameOf = (id: string) => registers.find((r) => r.id === id)?.name ?? id;
  const heading = t(bar.hand === "R" ? "registerRight" : "registerLeft", { bar: bar.bar });
  return (
    <section className="register-edit">
      <h3>{heading}</h3>
      <div className="row">
        <select
          className="select"
          name="register"
          aria-label={heading}
          value={at.at ?? ""}
          onChange={(e) => editor.setRegister(e.target.value === "" ? null : e.target.value)}
        >
          <option value="">{t("registerKeep", { name: nameOf(at.before) })}</option>
          {registers.map((r) => (
            <option key={r.id} value={r.id}>
              {r.name}
            </option>
          ))}
        </select>
        <button type="button" className="btn" onClick={() => editor.closeRegisterBar()}>
          {t("close")}
        </button>
      </div>
    </section>
  );
}
