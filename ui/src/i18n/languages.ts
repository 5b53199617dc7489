// The languages of the interface, in the order of the language list.
import uk from "../../../assets/i18n/uk.json";
import en from "../../../assets/i18n/en.json";
import cs from "../../../assets/i18n/cs.json";
import de from "../../../assets/i18n/de.json";
import es from "../../../assets/i18n/es.json";
import fi from "../../../assets/i18n/fi.json";
import fr from "../../../assets/i18n/fr.json";
import it from "../../../assets/i18n/it.json";
import pl from "../../../assets/i18n/pl.json";
import ptBR from "../../../assets/i18n/pt-BR.json";
import sl from "../../../assets/i18n/sl.json";
import sr from "../../../assets/i18n/sr.json";

export type TranslationTable = { [key: string]: string | TranslationTable };

export const LANGUAGE_TABLES: ReadonlyArray<readonly [string, TranslationTable]> = [
  ["uk", uk],
  ["en", en],
  ["cs", cs],
  ["de", de],
  ["es", es],
  ["fi", fi],
  ["fr", fr],
  ["it", it],
  ["pl", pl],
  ["pt-BR", ptBR],
  ["sl", sl],
  ["sr", sr],
];

export const LANGUAGE_CODES: readonly string[] = LANGUAGE_TABLES.map(([code]) => code);

export interface Language {
  code: string;
  languageName: string;
}

/** The language list: each code with its own name. */
export const LANGUAGES: readonly Language[] = LANGUAGE_TABLES.map(([code, table]) => ({
  code,
  languageName: table.languageName as string,
}));

/**
 * The language for a tag such as "pt-PT" or "uk-UA": the code equal to it
 * (ignoring case), else the first code with the same primary subtag, else none.
 */
export function matchLanguage(tag: string | null | undefined): string | null {
  const lower = (tag ?? "").trim().toLowerCase();
  if (!lower) return null;
  const exact = LANGUAGE_CODES.find((code) => code.toLowerCase() === lower);
  if (exact) return exact;
  const primary = lower.split("-")[0];
  return LANGUAGE_CODES.find((code) => code.toLowerCase().split("-")[0] === primary) ?? null;
}

export const LANGUAGE_STORAGE_KEY = "velmora.lang";

/** What the start-up choice reads from its surroundings. */
export interface LanguageEnvironment {
  storage?: Pick<Storage, "getItem"> | null;
  languages?: readonly string[] | null; // the preferred list
  language?: string | null; // the single preferred language
}

/**
 * The stored choice when it is one of the codes, else the first preferred
 * language of the environment that matches, else English.
 */
export function initialLanguage(env: LanguageEnvironment): string {
  try {
    const stored = env.storage?.getItem(LANGUAGE_STORAGE_KEY);
    if (stored && LANGUAGE_CODES.includes(stored)) return stored;
  } catch {
    // unreadable storage: choose again from the environment
  }
  const preferred = env.languages && env.languages.length > 0 ? env.languages : env.language ? [env.language] : [];
  for (const tag of preferred) {
    const code = matchLanguage(tag);
    if (code) return code;
  }
  return "en";
}
