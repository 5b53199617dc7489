// The toolbar: file, export and edit commands from the command registry, the
// instrument and the display lists. It takes at most two rows; what does not
// fit goes, in a fixed order, to the "More" menu at its end, where lists show
// with their captions. Lists are as wide as their longest entry, never cut.
import { useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import type { LeftSystem } from "../engine/types";
import type { ChordStyle, ViewSide } from "../app/editor";
import type { MarksChoice } from "../app/editorState";
import type { NamingStyle, OctaveStyle } from "../app/music";
import { LANGUAGES } from "../i18n/languages";
import { setLanguage } from "../i18n/i18n";
import { Dropdown, MenuItem } from "./Dropdown";
import { AccountMenu } from "./account/AccountMenu";
import { useAccount } from "./account/context";
import { useCommand, useEditor, useEditorSelector, useT } from "./context";
import { overflowingItems } from "./toolbarFit";

interface Option<T extends string> {
  value: T;
  key: string;
  disabled?: boolean;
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
const MARKS_OPTIONS: Option<MarksChoice>[] = [
  { value: "fingers,bellows,registers", key: "marksAll" },
  { value: "fingers,bellows,registers,rows", key: "marksAllRows" },
  { value: "fingers,bellows", key: "marksFingersBellows" },
  { value: "fingers", key: "marksFingers" },
  { value: "", key: "marksNone" },
];
const OCTAVE_OPTIONS: Option<OctaveStyle>[] = [
  { value: "ordinal", key: "octavesOrdinal" },
  { value: "scientific", key: "octavesScientific" },
];

/** The order in which items leave the bar for the "More" menu; the others always stay. */
const COLLAPSE_ORDER = [
  "octaves",
  "chords",
  "names",
  "view",
  "chordNotes",
  "leftSystem",
  "variants",
  "info",
  "fingering",
  "sources",
  "rearrange",
  "exportScore",
  "saveAs",
  "export",
  "save",
  "instrument",
];
const TOOLBAR_ROWS = 2;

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

/** A button of a command: its label, its shortcut in the tooltip, disabled when it cannot run. */
function CommandButton({ id, className = "btn", label, title }: { id: string; className?: string; label?: ReactNode; title?: string }) {
  const command = useCommand(id);
  const { t } = useT();
  const text = t(command.labelKey);
  return (
    <button
      type="button"
      className={className}
      title={title ?? (command.shortcut ? `${text} (${command.shortcut})` : undefined)}
      aria-label={label === undefined ? undefined : text}
      disabled={!command.on}
      onClick={command.invoke}
    >
      {label ?? text}
    </button>
  );
}

/** A menu entry of a command. */
function CommandItem({ id, close }: { id: string; close: () => void }) {
  const command = useCommand(id);
  const { t } = useT();
  return (
    <MenuItem close={close} onSelect={command.invoke} disabled={!command.on} title={command.shortcut}>
      {t(command.labelKey)}
    </MenuItem>
  );
}

/** What the toolbar draws from the state: the project's choices, not its notes. */
function useToolbarState() {
  return useEditorSelector((s) => {
    const doc = s.derived?.doc ?? null;
    return {
      engineReady: s.engineReady,
      catalogue: s.catalogue,
      hasDoc: doc !== null,
      instrumentId: doc?.instrumentId ?? null,
      docSystem: doc ? (doc.leftSystem ?? "auto") : null,
      variants: doc?.variants ?? null,
      chordNotes: (doc?.chordNotes ?? "") as "" | "full" | "single",
      leftModes: s.derived?.leftModes ?? null,
      instrumentChoice: s.instrumentChoice,
      leftSystemChoice: s.leftSystemChoice,
      view: s.view,
      names: s.names,
      chords: s.chords,
      octaves: s.octaves,
      marks: s.marks,
    };
  });
}

interface Item {
  key: string;
  /** The item in the bar. */
  bar: ReactNode;
  /** The item in the "More" menu (the bar's form when not given). */
  menu?: (close: () => void) => ReactNode;
}

export function Toolbar() {
  const editor = useEditor();
  const s = useToolbarState();
  const { t, language } = useT();
  const account = useAccount();
  const nameOf = (id: string) => editor.session.instrumentName(id, language);

  const shownSystem: LeftSystem = s.docSystem ?? s.leftSystemChoice;
  const leftModes = s.leftModes ?? s.catalogue.find((c) => c.id === s.instrumentChoice)?.leftModes ?? 2;
  const systemOptions: Option<LeftSystem>[] = [
    { value: "auto", key: "leftSystemAuto" },
    { value: "ready", key: "leftSystemReady" },
    { value: "free", key: "leftSystemFree" },
    { value: "manual", key: "leftSystemManual", disabled: shownSystem !== "manual" },
  ];
  const variants = s.variants ? s.variants.filter((id) => id !== s.instrumentId) : [];
  // Until the engine has started there are no instrument names to show: the list says it is loading.
  const loading = !s.engineReady || s.catalogue.length === 0;
  const { choices, edits } = editor;

  const lists: Item[] = [
    {
      key: "instrument",
      bar: (
        <select
          className="select"
          name="instrument"
          aria-label={t("instrument")}
          title={loading ? t("instrument") : `${t("instrument")}: ${nameOf(s.instrumentChoice)}`}
          value={loading ? "" : s.instrumentChoice}
          disabled={loading}
          onChange={(e) => edits.chooseInstrument(e.target.value)}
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
      ),
    },
  ];
  if (s.hasDoc) {
    const variantBoxes = s.catalogue
      .filter((c) => c.id !== s.instrumentId)
      .map((c) => (
        <label key={c.id} className="check">
          <input type="checkbox" checked={variants.includes(c.id)} onChange={() => edits.project("toggleVariant", c.id)} />
          {nameOf(c.id)}
        </label>
      ));
    lists.push({
      key: "variants",
      bar: (
        <Dropdown label={t("variants", { count: variants.length })} className="variants-menu">
          {() => (
            <>
              <p className="muted">{t("variantsHint")}</p>
              {variantBoxes}
            </>
          )}
        </Dropdown>
      ),
      menu: () => (
        <div className="menu-group">
          <span className="menu-caption">{t("variants", { count: variants.length })}</span>
          {variantBoxes}
        </div>
      ),
    });
  }
  lists.push(
    {
      key: "leftSystem",
      bar: <Select name="leftSystem" label={t("leftSystem")} value={shownSystem} options={systemOptions} disabled={leftModes < 2} onChange={(v) => edits.chooseLeftSystem(v)} />,
    },
    { key: "view", bar: <Select name="view" label={t("view")} value={s.view} options={VIEW_OPTIONS} onChange={(v) => choices.setView(v)} /> },
    { key: "names", bar: <Select name="names" label={t("names")} value={s.names} options={NAME_OPTIONS} onChange={(v) => choices.setNames(v)} /> },
    { key: "chords", bar: <Select name="chords" label={t("chords")} value={s.chords} options={CHORD_OPTIONS} onChange={(v) => choices.setChords(v)} /> },
    {
      key: "chordNotes",
      bar: (
        <Select
          name="chordNotes"
          label={t("chordNotes")}
          value={s.chordNotes}
          options={CHORD_NOTE_OPTIONS}
          disabled={!s.hasDoc}
          onChange={(v) => edits.project("setChordNotes", v === "" ? null : v)}
        />
      ),
    },
    { key: "octaves", bar: <Select name="octaves" label={t("octaves")} value={s.octaves} options={OCTAVE_OPTIONS} onChange={(v) => choices.setOctaves(v)} /> },
  );
  // Lists show in the menu under their caption.
  for (const item of lists)
    if (!item.menu && item.key !== "variants") {
      const label = t(item.key === "instrument" ? "instrument" : item.key);
      item.menu = () => (
        <label className="menu-field">
          <span className="menu-caption">{label}</span>
          {item.bar}
        </label>
      );
    }

  const exportEntries = (close: () => void) => (
    <>
      <CommandItem id="exportPlayer" close={close} />
      {account && <CommandItem id="exportLibrary" close={close} />}
    </>
  );
  const scoreEntries = (close: () => void) => (
    <>
      <CommandItem id="exportMusicXml" close={close} />
      <CommandItem id="exportPdf" close={close} />
      {/* The marks the exported score shows (and the staff strip with it). */}
      <span className="menu-caption">{t("marks")}</span>
      <Select name="marks" label={t("marks")} value={s.marks} options={MARKS_OPTIONS} onChange={(v) => choices.setMarks(v)} />
    </>
  );
  const commandItem = (key: string, id: string, bar: ReactNode = <CommandButton id={id} />): Item => ({
    key,
    bar,
    menu: (close) => <CommandItem id={id} close={close} />,
  });
  const items: Item[] = [
    commandItem("open", "open", <CommandButton id="open" className="btn primary" title={`${t("openHint")} (Ctrl+O)`} />),
    commandItem("save", "save"),
    commandItem("saveAs", "saveAs"),
    {
      key: "export",
      bar: (
        <Dropdown label={t("export")} title={`${t("export")} (Ctrl+E)`} disabled={!s.hasDoc} className="export-menu">
          {exportEntries}
        </Dropdown>
      ),
      menu: (close) => (
        <div className="menu-group">
          <span className="menu-caption">{t("export")}</span>
          {exportEntries(close)}
        </div>
      ),
    },
    {
      key: "exportScore",
      bar: <ScoreMenu label={t("exportScore")}>{scoreEntries}</ScoreMenu>,
      menu: (close) => (
        <div className="menu-group">
          <span className="menu-caption">{t("exportScore")}</span>
          <div className="side-by-side">{scoreEntries(close)}</div>
        </div>
      ),
    },
    commandItem("undo", "undo", <CommandButton id="undo" className="btn icon" label="↶" title={t("undo")} />),
    commandItem("redo", "redo", <CommandButton id="redo" className="btn icon" label="↷" title={t("redo")} />),
    commandItem("rearrange", "rearrange"),
    commandItem("sources", "sources"),
    commandItem("fingering", "fingering"),
    commandItem("info", "info"),
    ...lists,
    { key: "account", bar: <AccountMenu /> },
    {
      key: "language",
      bar: (
        <select className="select" name="language" aria-label={t("language")} title={t("language")} value={language} onChange={(e) => setLanguage(e.target.value)}>
          {LANGUAGES.map((l) => (
            <option key={l.code} value={l.code}>
              {l.languageName}
            </option>
          ))}
        </select>
      ),
    },
  ];

  const barRef = useRef<HTMLElement>(null);
  const hidden = useOverflow(barRef, items, `${language}|${s.hasDoc}|${variants.length}|${s.engineReady}|${account ? 1 : 0}`);
  const shown = items.filter((i) => !hidden.has(i.key));
  const folded = items.filter((i) => hidden.has(i.key));
  // The menu's button goes before the language list.
  const languageAt = shown.findIndex((i) => i.key === "language");
  const bar = shown.map((i) => (
    <span key={i.key} className="toolbar-item" data-item={i.key}>
      {i.bar}
    </span>
  ));
  if (folded.length > 0)
    bar.splice(
      languageAt < 0 ? bar.length : Math.max(0, languageAt - 1),
      0,
      <span key="more" className="toolbar-item" data-item="more">
        <Dropdown label={t("more")} className="more-menu" menuClassName="more">
          {(close) => folded.map((i) => <div key={i.key}>{i.menu ? i.menu(close) : i.bar}</div>)}
        </Dropdown>
      </span>,
    );
  return (
    <header className="toolbar" ref={barRef}>
      {bar}
    </header>
  );
}

function ScoreMenu({ label, children }: { label: string; children: (close: () => void) => ReactNode }) {
  const musicXml = useCommand("exportMusicXml");
  return (
    <Dropdown label={label} disabled={!musicXml.on} className="export-score-menu" menuClassName="side-by-side">
      {children}
    </Dropdown>
  );
}

/**
 * The keys of the items that do not fit in the toolbar's rows. Whenever the
 * window's width or what the items say changes, every item is drawn once in
 * the bar and measured (before the page is painted), then the ones that do
 * not fit leave for the menu.
 */
function useOverflow(barRef: RefObject<HTMLElement | null>, items: readonly Item[], content: string): ReadonlySet<string> {
  const [state, setState] = useState<{ key: string; hidden: ReadonlySet<string> } | null>(null);
  const [width, setWidth] = useState(0);
  const measureKey = `${content}|${width}`;
  const measuring = state?.key !== measureKey;
  const keys = items.map((i) => i.key).join(",");
  const more = useRef(0);

  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar) return;
    const observer = new ResizeObserver(() => setWidth(Math.round(bar.clientWidth)));
    observer.observe(bar);
    return () => observer.disconnect();
  }, [barRef]);

  useLayoutEffect(() => {
    if (!measuring) return;
    const bar = barRef.current;
    if (!bar) return;
    const style = getComputedStyle(bar);
    const gap = parseFloat(style.columnGap) || 0;
    // A row holds one gap more than it shows (the last item's is not needed).
    const rowWidth = bar.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0) + gap - 1;
    const measured = [...bar.querySelectorAll<HTMLElement>(":scope > .toolbar-item")].map((el) => {
      const margins = getComputedStyle(el);
      return {
        key: el.dataset.item ?? "",
        width: Math.ceil(el.getBoundingClientRect().width + (parseFloat(margins.marginLeft) || 0) + (parseFloat(margins.marginRight) || 0)) + gap,
      };
    });
    const moreItem = measured.find((m) => m.key === "more");
    if (moreItem) more.current = moreItem.width;
    const list = measured.filter((m) => m.key !== "more");
    const hidden = overflowingItems({ items: list, collapseOrder: COLLAPSE_ORDER, moreWidth: more.current || 90, rowWidth, rows: TOOLBAR_ROWS });
    setState({ key: measureKey, hidden: new Set(hidden) });
  }, [barRef, measuring, measureKey, keys]);

  return measuring ? EMPTY : (state?.hidden ?? EMPTY);
}

const EMPTY: ReadonlySet<string> = new Set();
