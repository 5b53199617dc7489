import { useEffect } from "react";
import { windowTitle } from "../app/windowTitle";
import { BusyLine } from "./BusyLine";
import { EmptyPage } from "./EmptyPage";
import { AccountFrame } from "./account/AccountFrame";
import { FingeringDialog } from "./FingeringDialog";
import { InfoDialog } from "./InfoDialog";
import { MessageLine } from "./MessageLine";
import { PromptDialog } from "./PromptDialog";
import { SourcesDialog } from "./SourcesDialog";
import { Toolbar } from "./Toolbar";
import { Workspace } from "./Workspace";
import { useEditor, useEditorSelector } from "./context";

const NOT_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"]);

function isField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && !NOT_TEXT_INPUTS.has(target.type);
}

/** Key presses that are shortcuts run their command from the registry. */
function useShortcuts() {
  const editor = useEditor();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // A dialog of the account or the library (outside the editor's state) keeps its keys.
      if (document.querySelector(".backdrop")) return;
      const target = e.target;
      const ran = editor.commands.runShortcut({
        key: e.key,
        code: e.code,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
        shiftKey: e.shiftKey,
        altKey: e.altKey,
        inField: isField(target),
        inList: target instanceof HTMLSelectElement,
      });
      if (ran?.preventDefault) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [editor]);
}

/** A file dropped on the window: the shell hands the page its path to open. */
function useDroppedFiles() {
  const editor = useEditor();
  useEffect(() => {
    const onOpen = (e: Event) => {
      const path = (e as CustomEvent<unknown>).detail;
      if (typeof path === "string" && path !== "") void editor.documents.openPath(path);
    };
    window.addEventListener("velmora-open", onOpen);
    return () => window.removeEventListener("velmora-open", onOpen);
  }, [editor]);
}

const POSITION_POLLS_PER_SECOND = 12;

function usePositionPoll(playing: boolean) {
  const editor = useEditor();
  useEffect(() => {
    if (!playing) return;
    const timer = window.setInterval(() => editor.playback.pollPosition(), 1000 / POSITION_POLLS_PER_SECOND);
    return () => window.clearInterval(timer);
  }, [editor, playing]);
}

/** The window's title names the project and marks unsaved changes. */
function useWindowTitle(projectName: string | null, edited: boolean) {
  useEffect(() => {
    document.title = windowTitle(projectName, edited);
  }, [projectName, edited]);
}

export function App({ recentAuthors, onReady }: { recentAuthors: () => string[]; onReady?: () => void }) {
  const s = useEditorSelector((x) => ({ busy: x.busy !== null, open: x.present !== null, playing: x.playing, edited: x.edited, projectName: x.projectName }));
  useShortcuts();
  useDroppedFiles();
  usePositionPoll(s.playing);
  useWindowTitle(s.open ? s.projectName : null, s.edited);
  useEffect(() => {
    performance.mark("velmora-ready");
    document.documentElement.dataset.ready = "1";
    onReady?.();
  }, [onReady]);
  return (
    <div className={s.busy ? "app busy" : "app"}>
      <Toolbar />
      <MessageLine />
      <BusyLine />
      {s.open ? <Workspace /> : <EmptyPage />}
      <SourcesDialog />
      <InfoDialog recentAuthors={recentAuthors} />
      <FingeringDialog />
      <AccountFrame />
      <PromptDialog />
    </div>
  );
}
