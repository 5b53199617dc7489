import { placeIn } from "../app/music";
import { useEditor, useEditorFields, useT } from "./context";

export const ISSUES_SHOWN = 100;

/** The issues of the present project by tick, the first hundred as buttons that select their notes. */
export function IssueList() {
  const editor = useEditor();
  const { derived } = useEditorFields("derived");
  const { t } = useT();
  if (!derived) return null;
  const { issues, doc } = derived;
  return (
    <section className="issues-block">
      <h3>{t("issues", { count: issues.length })}</h3>
      {issues.length === 0 ? (
        <p className="muted">{t("noIssues")}</p>
      ) : (
        <ul className="issues">
          {issues.slice(0, ISSUES_SHOWN).map((issue) => {
            const place = placeIn(doc, issue.tick);
            return (
              <li key={issue.key}>
                <button
                  type="button"
                  className={`issue ${issue.level}`}
                  onClick={() => {
                    if (issue.noteIds.length > 0) editor.selection.select(issue.noteIds, "replace");
                  }}
                >
                  <span className="place">{t("barBeat", { bar: place.bar, beat: place.beat })}</span>{" "}
                  {t(`issue.${issue.code}`, undefined, issue.code)}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
