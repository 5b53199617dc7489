import { describe, expect, it } from "vitest";
import { LANGUAGE_CODES, LANGUAGE_TABLES, LANGUAGES, initialLanguage, matchLanguage, type TranslationTable } from "./languages";
import { createTranslator } from "./i18n";

function flatten(table: TranslationTable, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(table)) {
    if (typeof v === "string") out.set(prefix + k, v);
    else for (const [kk, vv] of flatten(v, `${prefix}${k}.`)) out.set(kk, vv);
  }
  return out;
}

const placeholders = (text: string) => [...text.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

describe("translation tables", () => {
  const english = flatten(LANGUAGE_TABLES.find(([c]) => c === "en")![1]);

  it.each(LANGUAGE_TABLES.map(([code, table]) => [code, table] as const))("%s has every key and placeholder of English, and nothing else", (_code, table) => {
    const flat = flatten(table);
    expect([...flat.keys()].sort()).toEqual([...english.keys()].sort());
    for (const [key, text] of english) {
      expect(placeholders(flat.get(key)!), key).toEqual(placeholders(text));
      expect(flat.get(key)!.trim(), key).not.toBe("");
    }
  });

  it("names the keys of Linux, not the Mac's symbols", () => {
    for (const [code, table] of LANGUAGE_TABLES) {
      const flat = flatten(table);
      for (const [key, text] of flat) expect(text, `${code} ${key}`).not.toMatch(/[⌘⌥⇧]/);
      expect(flat.get("undo"), code).toMatch(/\(\S+\+Z\)$/);
      expect(flat.get("redo"), code).toMatch(/\(\S+\+\S+\+Z\)$/);
    }
  });

  it("keeps the chord and note-name samples the same in every language", () => {
    for (const [, table] of LANGUAGE_TABLES) {
      const flat = flatten(table);
      for (const key of ["chordsStandard", "chordsWords", "chordsUk", "chordsUkWords"]) expect(flat.get(key)).toBe(english.get(key));
      expect(flat.get("namesLetters")).toContain("C D E");
      expect(flat.get("namesGerman")).toContain("C Cis H");
      expect(flat.get("namesSolfege")).toContain("Do Re Mi");
      expect(flat.get("namesSolfegeUk")).toContain("До Ре Мі");
    }
  });

  it("lists the languages Ukrainian first, English second, then by code, by their own names", () => {
    expect(LANGUAGE_CODES).toEqual(["uk", "en", "cs", "de", "es", "fi", "fr", "it", "pl", "pt-BR", "sl", "sr"]);
    expect(LANGUAGES.find((l) => l.code === "pl")?.languageName).toBe("Polski");
    expect(LANGUAGES.find((l) => l.code === "uk")?.languageName).toBe("Українська");
  });
});

describe("language matching", () => {
  it.each([
    ["pt-PT", "pt-BR"],
    ["pt", "pt-BR"],
    ["PT-br", "pt-BR"],
    ["uk-UA", "uk"],
    ["en-GB", "en"],
    ["de", "de"],
    ["ru", null],
    ["", null],
    ["  ", null],
  ])("%s gives %s", (tag, code) => {
    expect(matchLanguage(tag)).toBe(code);
  });
});

describe("initialLanguage", () => {
  const storage = (value: string | null) => ({ getItem: () => value });
  const broken = {
    getItem: () => {
      throw new Error("denied");
    },
  };
  it.each([
    ["a stored de wins over the environment", { storage: storage("de"), languages: ["fr", "uk"] }, "de"],
    ["a stored value that is no code is ignored", { storage: storage("xx"), languages: ["it"] }, "it"],
    ["fr-CA then uk starts in French", { storage: storage(null), languages: ["fr-CA", "uk"] }, "fr"],
    ["only ru starts in English", { storage: storage(null), languages: ["ru"] }, "en"],
    ["the first preferred match wins", { languages: ["ru", "sr-Latn", "de"] }, "sr"],
    ["a single preferred language serves without a list", { languages: [], language: "pl-PL" }, "pl"],
    ["unreadable storage is ignored", { storage: broken, languages: ["cs"] }, "cs"],
    ["nothing known gives English", {}, "en"],
  ])("%s", (_name, env, code) => {
    expect(initialLanguage(env)).toBe(code);
  });
});

describe("translate", () => {
  it("fills placeholders, falls back to English, then to a given default or the key", () => {
    const i18n = createTranslator("pl");
    expect(i18n.t("error.export", { count: 3 })).toBe("Eksport niemożliwy: błędów 3. Popraw je na liście problemów.");
    i18n.addResource("en", "translation", "onlyEnglish", "Only {{n}}");
    expect(i18n.t("onlyEnglish", { n: 2 })).toBe("Only 2");
    expect(i18n.t("issue.bad-ppq", { defaultValue: "bad-ppq" })).toBe("bad-ppq");
    expect(i18n.t("no.such.key")).toBe("no.such.key");
  });

  it("inserts values as they are, without escaping", () => {
    const i18n = createTranslator("en");
    expect(i18n.t("variantsError", { names: "<B> & C" })).toBe("Could not prepare it for: <B> & C. The rest was exported.");
  });
});

describe("message texts in English", () => {
  const en = createTranslator("en");
  it.each([
    ["opened", { count: 3 }, "Opened: 3 notes"],
    ["saved", {}, "Project saved"],
    ["exported", {}, "Player file saved"],
    ["selectFirst", {}, "Select the notes to assign the button to first."],
    ["error.export", { count: 1 }, "Cannot export: 1 errors. Fix them in the issue list."],
    ["error.save", {}, "Could not save the file."],
    [
      "error.write.folder-not-writable",
      { folder: "/srv/shared" },
      "Not saved: new files cannot be made in the folder “/srv/shared”, and a file is only ever replaced whole. Save it in another folder.",
    ],
    ["error.wrongPitch", {}, "This button does not sound the selected notes in the current mode."],
    ["error.lilypond.failed", {}, "LilyPond could not process this file. Check that it compiles in LilyPond."],
    ["error.lilypond.no-notes", {}, "LilyPond found no notes in this file."],
    ["variantsError", { names: "Piano accordion, Button accordion, C-griff" }, "Could not prepare it for: Piano accordion, Button accordion, C-griff. The rest was exported."],
    [
      "error.open",
      {},
      "Could not open the file. MIDI (.mid), MusicXML (.musicxml, .xml, .mxl), MuseScore 3–4 (.mscz, .mscx), LilyPond (.ly) and .accproj projects are supported.",
    ],
    ["summary", { notes: 16, errors: 2 }, "Notes: 16 · errors: 2"],
    ["barBeat", { bar: 3, beat: 1 }, "Bar 3, beat 1"],
  ])("%s", (key, values, text) => {
    expect(en.t(key, values)).toBe(text);
  });
});
