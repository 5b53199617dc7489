import { createContext, useCallback, useContext, useMemo, useRef, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import type { Command } from "../app/commands";
import type { Editor, EditorState } from "../app/editor";
import type { Text } from "../app/sources";
import { selectedSnapshot, shallowEqual, type Equality } from "../app/store";

export const EditorContext = createContext<Editor | null>(null);

export function useEditor(): Editor {
  const editor = useContext(EditorContext);
  if (!editor) throw new Error("no editor");
  return editor;
}

/**
 * The fields of the editor's state a component draws: it re-renders only when
 * the selection changes under `equal` (by default field by field, so a
 * selector may return a new object of the same values).
 */
export function useEditorSelector<T>(select: (state: EditorState) => T, equal: Equality<T> = shallowEqual): T {
  const editor = useEditor();
  // The latest selector serves (it may close over props); the snapshot keeps the last equal value.
  const latest = useRef(select);
  latest.current = select;
  const snapshot = useMemo(() => selectedSnapshot(editor.store, (s) => latest.current(s), equal), [editor, equal]);
  return useSyncExternalStore(editor.store.subscribe, snapshot, snapshot);
}

/** A command of the registry with whether it can run now; re-renders only when that changes. */
export function useCommand(id: string): Command & { on: boolean; invoke: () => void } {
  const editor = useEditor();
  const command = editor.commands.get(id);
  const on = useEditorSelector((s) => command.enabled(s), Object.is);
  const invoke = useCallback(() => void editor.commands.run(id), [editor, id]);
  return { ...command, on, invoke };
}

/** The translation function of the present language; re-renders on a change of language. */
export function useT(): {
  t: (key: string, values?: Record<string, string | number>, fallback?: string) => string;
  language: string;
  text: (text: Text) => string;
} {
  const { t, i18n } = useTranslation();
  const tr = (key: string, values?: Record<string, string | number>, fallback?: string) =>
    t(key, { ...values, defaultValue: fallback ?? key }) as string;
  return { t: tr, language: i18n.language, text: (x: Text) => tr(x.key, x.values) };
}

/** Some fields of the editor's state; re-renders only when one of them gets another value. */
export function useEditorFields<K extends keyof EditorState>(...keys: K[]): Pick<EditorState, K> {
  return useEditorSelector((s) => {
    const picked = {} as Pick<EditorState, K>;
    for (const k of keys) picked[k] = s[k];
    return picked;
  });
}
