// Translation lookup: i18next over the twelve tables, English as fallback.
import i18next, { type i18n as I18n } from "i18next";
import { LANGUAGE_STORAGE_KEY, LANGUAGE_TABLES, initialLanguage } from "./languages";

export type Values = Record<string, string | number>;

export function createTranslator(language: string): I18n {
  const instance = i18next.createInstance();
  const resources = Object.fromEntries(LANGUAGE_TABLES.map(([code, table]) => [code, { translation: table }]));
  void instance.init({
    resources,
    lng: language,
    fallbackLng: "en",
    supportedLngs: LANGUAGE_TABLES.map(([code]) => code),
    load: "currentOnly",
    interpolation: { escapeValue: false },
    returnNull: false,
    initAsync: false,
  } as Parameters<I18n["init"]>[0]);
  return instance;
}

/** The environment of the page, read at start-up. */
export function browserLanguage(): string {
  let storage: Storage | null = null;
  try {
    storage = window.localStorage;
  } catch {
    storage = null;
  }
  return initialLanguage({ storage, languages: navigator.languages, language: navigator.language });
}

export const i18n: I18n = createTranslator(typeof window === "undefined" ? "en" : browserLanguage());

if (typeof document !== "undefined") document.documentElement.lang = i18n.language;

/** The text for a key in the present language; `fallback` when no table has it. */
export function translate(key: string, values?: Values, fallback?: string): string {
  return i18n.t(key, { ...values, defaultValue: fallback ?? key }) as string;
}

/** Switches the language at once and remembers it for the next start. */
export function setLanguage(code: string): void {
  void i18n.changeLanguage(code);
  if (typeof document !== "undefined") document.documentElement.lang = code;
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // storage refused: the choice lasts for this run only
  }
}
