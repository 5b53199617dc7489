import type { LeftSystem } from "../engine/types";
import type { ChordStyle, ViewSide } from "../app/editor";
import type { NamingStyle, OctaveStyle } from "../app/music";
import { LANGUAGES } from "../i18n/languages";
import { setLanguage } from "../i18n/i18n";
import { Dropdown, MenuItem } from "./Dropdown";
import { AccountMenu } from "./account/AccountMenu";
import { useAccount } from "./account/context";
import { useEditor, useEditorFields, useT } from "./context";

interface Option<T extends string> {
  value: T;
  key: string;
  disabled?: boolean;
}

function Select<T extends string>(props: {
  label: string;
  value: T;
  options: readonly Option<T>[];
  onChange: (value: T) => void;
  disabled?: boolean;
  name: string;
}) {
  const { t } = useT();
  const shown = props.options.find((o) => o.value === props.value);
  return (
    <select
      className="select"
      name={props.name}
      aria-label={props.label}
      title={shown ? `${props.label}: ${t(shown.key)}` : props.label}
      value={props.value}
      disabled={props.disabled}
      onChange={(e) => props.onChange(e.target.value as T)}
    >
      {props.options.map((o) => (
        <option key={o.value} value={o.value} disabled={o.disabled}>
          {t(o.key)}
        </option>
      ))}
    </select>
  );
}

const VIEW_OPTIONS: Option<ViewSide>[] = [
  { value: "front", key: "viewFront" },
  { value: "player", key: "viewPlayer" },
];
const NAME_OPTIONS: Option<NamingStyle>[] = [
  { value: "letters", key: "namesLetters" },
  { value: "german", key: "namesGerman" },
  { value: "solfege", key: "namesSolfege" },
  { value: "solfege-uk", key: "namesSolfegeUk" },
];
const CHORD_OPTIONS: Option<ChordStyle>[] = [
  { value: "standard", key: "chordsStandard" },
  { value: "words", key: "chordsWords" },
  { value: "uk", key: "chordsUk" },
  { value: "uk-words", key: "chordsUkWords" },
];
const CHORD_NOTE_OPTIONS: Option<"" | "full" | "single">[] = [
  { value: "", key: "chordNotesFile" },
  { value: "full", key: "chordNotesFull" },
  { value: "single", key: "chordNotesSingle" },
];
const OCTAVE_OPTIONS: Option<OctaveStyle>[] = [
  { value: "ordinal", key: "octavesOrdinal" },
  { value: "scientific", key: "octavesScientific" },
];

export function Toolbar() {
  const editor = useEditor();
  const s = useEditorFields("canRedo", "canUndo", "catalogue", "chords", "derived", "engineReady", "instrumentChoice", "leftSystemChoice", "names", "octaves", "scoreEngraving", "view");
  const { t, language } = useT();
  const account = useAccount();
  const doc = s.derived?.doc ?? null;
  const has = doc !== null;
  const nameOf = (id: string) => editor.session.instrumentName(id, language);

  const shownSystem: LeftSystem = doc ? (doc.leftSystem ?? "auto") : s.leftSystemChoice;
  const leftModes = s.derived
    ? s.derived.leftModes
    : (s.catalogue.find((c) => c.id === s.instrumentChoice)?.leftModes ?? 2);
  const systemOptions: Option<LeftSystem>[] = [
    { value: "auto", key: "leftSystemAuto" },
    { value: "ready", key: "leftSystemReady" },
    { value: "free", key: "leftSystemFree" },
    { value: "manual", key: "leftSystemManual", disabled: shownSystem !== "manual" },
  ];
  const variants = doc ? (doc.variants ?? []).filter((id) => id !== doc.instrumentId) : [];
  // Until the engine has started there are no instrument names to show: the list says it is loading.
  const loading = !s.engineReady || s.catalogue.length === 0;

  return (
    <header className="toolbar">
      <div className="group">
        <button type="button" className="btn primary" title={t("openHint")} onClick={() => void editor.documents.openOrImport()} disabled={!s.engineReady}>
          {t("open")}
        </button>
        <button type="button" className="btn" disabled={!has} onClick={() => void editor.documents.saveProject(false)}>
          {t("saveProject")}
        </button>
        <button type="button" className="btn" disabled={!has} onClick={() => void editor.documents.saveProject(true)}>
          {t("saveProjectAs")}
        </button>
        <Dropdown label={t("export")} disabled={!has} className="export-menu">
          {(close) => (
            <>
              <MenuItem close={close} onSelect={() => void editor.exports.exportPlayer("file")}>
                {t("library.menuFile")}
              </MenuItem>
              {account && (
                <MenuItem close={close} onSelect={() => void editor.exports.exportPlayer("library")}>
                  {t("library.menuUpload")}
                </MenuItem>
              )}
            </>
          )}
        </Dropdown>
        <Dropdown label={t("exportScore")} disabled={!has || s.scoreEngraving !== null} className="export-score-menu" menuClassName="side-by-side">
          {(close) => (
            <>
              <MenuItem close={close} onSelect={() => void editor.exports.exportScore("musicxml")}>
                MusicXML
              </MenuItem>
              <MenuItem close={close} onSelect={() => void editor.exports.exportScore("pdf")}>
                PDF
              </MenuItem>
            </>
          )}
        </Dropdown>
      </div>
      <div className="group">
        <button type="button" className="btn icon" title={t("undo")} aria-label={t("undo")} disabled={!s.canUndo} onClick={() => editor.session.undo()}>
          ↶
        </button>
        <button type="button" className="btn icon" title={t("redo")} aria-label={t("redo")} disabled={!s.canRedo} onClick={() => editor.session.redo()}>
          ↷
        </button>
        <button type="button" className="btn" disabled={!has} onClick={() => editor.edits.project("rearrange")}>
          {t("rearrange")}
        </button>
        <button type="button" className="btn" disabled={!doc || doc.sources.length === 0} onClick={() => editor.dialogs.openSources()}>
          {t("sources.button")}
        </button>
        <button type="button" className="btn" disabled={!has} onClick={() => editor.dialogs.setFingeringOpen(true)}>
          {t("fingering.button")}
        </button>
        <button type="button" className="btn" disabled={!has} onClick={() => editor.dialogs.openInfoDialog()}>
          {t("info.button")}
        </button>
      </div>
      <div className="group">
        <select
          className="select"
          name="instrument"
          aria-label={t("instrument")}
          title={loading ? t("instrument") : `${t("instrument")}: ${nameOf(s.instrumentChoice)}`}
          value={loading ? "" : s.instrumentChoice}
          disabled={loading}
          onChange={(e) => editor.edits.chooseInstrument(e.target.value)}
        >
          {loading ? (
            <option value="">{t("loading")}</option>
          ) : (
            s.catalogue.map(({ id }) => (
              <option key={id} value={id}>
                {nameOf(id)}
              </option>
            ))
          )}
        </select>
        {doc && (
          <Dropdown label={t("variants", { count: variants.length })} className="variants-menu">
            {() => (
              <>
                <p className="muted">{t("variantsHint")}</p>
                {s.catalogue
                  .filter((c) => c.id !== doc.instrumentId)
                  .map((c) => (
                    <label key={c.id} className="check">
                      <input type="checkbox" checked={variants.includes(c.id)} onChange={() => editor.edits.project("toggleVariant", c.id)} />
                      {nameOf(c.id)}
                    </label>
                  ))}
              </>
            )}
          </Dropdown>
        )}
        <Select
          name="leftSystem"
          label={t("leftSystem")}
          value={shownSystem}
          options={systemOptions}
          disabled={leftModes < 2}
          onChange={(v) => editor.edits.chooseLeftSystem(v)}
        />
        <Select name="view" label={t("view")} value={s.view} options={VIEW_OPTIONS} onChange={(v) => editor.choices.setView(v)} />
        <Select name="names" label={t("names")} value={s.names} options={NAME_OPTIONS} onChange={(v) => editor.choices.setNames(v)} />
        <Select name="chords" label={t("chords")} value={s.chords} options={CHORD_OPTIONS} onChange={(v) => editor.choices.setChords(v)} />
        <Select
          name="chordNotes"
          label={t("chordNotes")}
          value={doc?.chordNotes ?? ""}
          options={CHORD_NOTE_OPTIONS}
          disabled={!has}
          onChange={(v) => editor.edits.project("setChordNotes", v === "" ? null : v)}
        />
        <Select name="octaves" label={t("octaves")} value={s.octaves} options={OCTAVE_OPTIONS} onChange={(v) => editor.choices.setOctaves(v)} />
        <AccountMenu />
        <select
          className="select"
          name="language"
          aria-label={t("language")}
          title={t("language")}
          value={language}
          onChange={(e) => setLanguage(e.target.value)}
        >
          {LANGUAGES.map((l) => (
            <option key={l.code} value={l.code}>
              {l.languageName}
            </option>
          ))}
        </select>
      </div>
    </header>
  );
}
