import { useEffect } from "react";
import { shortcutFor } from "../app/shortcuts";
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
import { useEditor, useEditorState } from "./context";

const NOT_TEXT_INPUTS = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file"]);

function isField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && !NOT_TEXT_INPUTS.has(target.type);
}

function useShortcuts() {
  const editor = useEditor();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = editor.getState();
      if (s.sourcesDialog || s.infoDialog || s.fingeringOpen || s.libraryOpen || s.prompt || document.querySelector(".backdrop")) return;
      const found = shortcutFor(
        { key: e.key, code: e.code, ctrlKey: e.ctrlKey, metaKey: e.metaKey, shiftKey: e.shiftKey, altKey: e.altKey, inField: isField(e.target) },
        { hasProject: s.present !== null, hasSelection: editor.selectedIds().length > 0, grid: editor.grid() },
      );
      if (!found) return;
      if (found.preventDefault) e.preventDefault();
      const sc = found.shortcut;
      switch (sc.action) {
        case "undo":
          return editor.undo();
        case "redo":
          return editor.redo();
        case "togglePlay":
          return void editor.togglePlay();
        case "clearSelection":
          return editor.clearSelection();
        case "finger":
          return editor.setFinger(sc.finger);
        case "delete":
          return editor.deleteSelected();
        case "move":
          return editor.moveSelected(sc.ticks, sc.semitones);
        case "resize":
          return editor.resizeSelected(sc.ticks);
      }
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
      if (typeof path === "string" && path !== "") void editor.openPath(path);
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
    const timer = window.setInterval(() => editor.pollPosition(), 1000 / POSITION_POLLS_PER_SECOND);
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
  const s = useEditorState();
  useShortcuts();
  useDroppedFiles();
  usePositionPoll(s.playing);
  useWindowTitle(s.present === null ? null : s.projectName, s.edited);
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
      {s.present === null ? <EmptyPage /> : <Workspace />}
      <SourcesDialog />
      <InfoDialog recentAuthors={recentAuthors} />
      <FingeringDialog />
      <AccountFrame />
      <PromptDialog />
    </div>
  );
}
