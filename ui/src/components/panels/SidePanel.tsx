// The side panel under the keyboard view: the register panel when a register
// bar is chosen, the selection panel or a hint, and always the issue list.
import { IssueList } from "../IssueList";
import { useEditor, useEditorFields, useEditorSelector, useT } from "../context";
import { RegisterPanel } from "./RegisterPanel";
import { SelectionPanel } from "./SelectionPanel";

export function SidePanel() {
  const editor = useEditor();
  const s = useEditorFields("registerBar");
  const { t } = useT();
  // The same list while neither the version nor the selection changes.
  const selected = useEditorSelector(() => editor.selection.selectedNotes(), Object.is);
  return (
    <div className="panel">
      {s.registerBar && <RegisterPanel />}
      {selected.length > 0 ? <SelectionPanel notes={selected} /> : <p className="muted">{t("nothingSelected")}</p>}
      <IssueList />
      {selected.length === 0 && <p className="muted hint">{t("hint")}</p>}
    </div>
  );
}
