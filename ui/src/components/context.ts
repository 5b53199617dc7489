import { createContext, useContext, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import type { Editor, EditorState } from "../app/editor";
import type { Text } from "../app/sources";

export const EditorContext = createContext<Editor | null>(null);

export function useEditor(): Editor {
  const editor = useContext(EditorContext);
  if (!editor) throw new Error("no editor");
  return editor;
}

export function useEditorState(): EditorState {
  const editor = useEditor();
  return useSyncExternalStore(editor.subscribe, editor.getState);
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
