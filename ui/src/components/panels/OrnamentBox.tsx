// The ornament or grace group a selected note was expanded from: what it is,
// its notes, folding it into its written note and choosing another variant.
import type { ProjectNote } from "../../engine/types";
import { useEditor, useT } from "../context";
import { ornamentCaption } from "./selectionState";

export function OrnamentBox({ note }: { note: ProjectNote }) {
  const editor = useEditor();
  const { t } = useT();
  const origin = note.origin;
  if (!origin) return null;
  const parts: string[] = [];
  if (origin.graces) parts.push(t("ornament.grace"));
  if (origin.ornament) parts.push(t(`ornament.${origin.ornament.kind}`, undefined, origin.ornament.kind));
  const count = editor.layouts.ornamentGroupOf(note.id).length;
  const size = origin.collapsed ? t("ornamentFolded") : t("ornamentNotes", { count });
  const variants = origin.ornament ? editor.layouts.ornamentVariants(origin.ornament) : null;
  return (
    <section className="ornament">
      <p>
        {ornamentCaption(parts)} · {size}
      </p>
      <div className="buttons">
        <button type="button" className="btn" onClick={() => editor.selection.selectOrnament(note.id)}>
          {t("ornamentSelect")}
        </button>
        <button type="button" className="btn" onClick={() => editor.edits.foldOrnament(origin.group, !origin.collapsed)}>
          {origin.collapsed ? t("ornamentUnfold") : t("ornamentFold")}
        </button>
        {variants && (
          <select
            className="select"
            name="ornamentVariant"
            aria-label={t("ornamentVariant")}
            title={t("ornamentVariant")}
            value={variants.current ?? ""}
            onChange={(e) => editor.edits.setOrnament(origin.group, e.target.value)}
          >
            {variants.variants.map((v) => (
              <option key={v} value={v}>
                {t(`variant.${v}`, undefined, v)}
              </option>
            ))}
          </select>
        )}
      </div>
    </section>
  );
}
