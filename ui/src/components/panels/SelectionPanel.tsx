// The selected notes and the rows of buttons that change them: hand, finger,
// marks, bellows, chord label, dynamics, fingers set by hand and skipping.
import type { CSSProperties, ReactNode } from "react";
import type { ProjectNote } from "../../engine/types";
import { pitchName, placeIn, spellingOf } from "../../app/music";
import { useEditor, useEditorFields, useT } from "../context";
import { OrnamentBox } from "./OrnamentBox";
import { CHORD_LABELS, LEVEL_MARKS, namesLine, selectionState } from "./selectionState";

function Row({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <div className="panel-row">
      <span className="label">{caption}</span>
      <div className="buttons">{children}</div>
    </div>
  );
}

function Toggle(props: { on?: boolean; disabled?: boolean; title?: string; className?: string; style?: CSSProperties; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      className={`btn ${props.className ?? ""}${props.on ? " on" : ""}`}
      aria-pressed={props.on}
      disabled={props.disabled}
      title={props.title}
      style={props.style}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export function SelectionPanel({ notes }: { notes: readonly ProjectNote[] }) {
  const editor = useEditor();
  const s = useEditorFields("derived", "names", "octaves");
  const { t } = useT();
  const doc = s.derived?.doc;
  if (!doc) return null;
  const state = selectionState(doc, notes);
  const place = placeIn(doc, state.first.tick);
  const names = namesLine(notes, (pitch, note) => pitchName(pitch, s.octaves, s.names, spellingOf(note, doc.keySignatures)));
  const allSkipped = state.skipped === notes.length;
  return (
    <section className="selection-panel">
      <h3>{t("selected", { count: notes.length })}</h3>
      <p className="muted selection-names">
        {names} · {t("barBeat", { bar: place.bar, beat: place.beat })}
      </p>
      <Row caption={t("hand")}>
        <Toggle on={state.hand === "R"} onClick={() => editor.edits.selected("setHand", "R")}>
          {t("rightHand")}
        </Toggle>
        <Toggle on={state.hand === "L"} onClick={() => editor.edits.selected("setHand", "L")}>
          {t("leftHand")}
        </Toggle>
      </Row>
      <Row caption={t("finger")}>
        {[1, 2, 3, 4, 5].map((f) => (
          <Toggle key={f} className="finger" on={state.finger === f} style={{ "--finger-colour": `var(--finger-${f})` } as CSSProperties} onClick={() => editor.edits.selected("setFinger", f)}>
            {f}
          </Toggle>
        ))}
      </Row>
      <Row caption={t("marks")}>
        <Toggle on={state.staccato} onClick={() => editor.edits.selected("toggleArticulation", "staccato")}>
          {t("mark.staccato")}
        </Toggle>
        <Toggle on={state.accent} onClick={() => editor.edits.selected("toggleArticulation", "accent")}>
          {t("mark.accent")}
        </Toggle>
        <Toggle disabled={notes.length < 2} onClick={() => editor.edits.selected("toggleSlur")}>
          {t("mark.slur")}
        </Toggle>
        <Toggle title={t("mark.respellHint")} onClick={() => editor.edits.selected("respell")}>
          {t("mark.respell")}
        </Toggle>
        <Toggle on={state.ghost} title={t("mark.ghostHint")} onClick={() => editor.edits.selected("setGhost", !state.ghost)}>
          {t("mark.ghost")}
        </Toggle>
      </Row>
      <Row caption={t("bellows")}>
        <Toggle on={state.push} onClick={() => editor.edits.selected("setBellows", "push")}>
          › {t("mark.push")}
        </Toggle>
        <Toggle on={state.pull} onClick={() => editor.edits.selected("setBellows", "pull")}>
          ⌉ {t("mark.pull")}
        </Toggle>
        <Toggle onClick={() => editor.edits.selected("setBellows", null)}>{t("mark.clear")}</Toggle>
      </Row>
      <Row caption={t("chordLabel")}>
        {CHORD_LABELS.map((label) => (
          <Toggle key={label} on={state.label === label} onClick={() => editor.edits.selected("setChordLabel", label)}>
            {label}
          </Toggle>
        ))}
        <TextField
          key={`${state.first.id}|${state.label ?? ""}`}
          value={state.label}
          name="chordLabel"
          maxLength={8}
          placeholder={t("mark.labelOther")}
          set={(text) => editor.edits.selected("setChordLabel", text)}
        />
        <Toggle onClick={() => editor.edits.selected("setChordLabel", null)}>{t("mark.clear")}</Toggle>
        <Toggle title={t("accompanyHint")} onClick={() => void editor.commands.run("accompany")}>
          {t("accompany")}
        </Toggle>
      </Row>
      <Row caption={t("dynamics")}>
        {LEVEL_MARKS.map((mark) => (
          <Toggle key={mark} on={state.levels.has(mark)} onClick={() => editor.edits.selected("setLevelMark", mark)}>
            {mark}
          </Toggle>
        ))}
        <Toggle title={t("mark.cresc")} onClick={() => editor.edits.selected("setHairpin", "cresc")}>
          {"<"}
        </Toggle>
        <Toggle title={t("mark.dim")} onClick={() => editor.edits.selected("setHairpin", "dim")}>
          {">"}
        </Toggle>
        <Toggle onClick={() => editor.edits.selected("clearDynamics")}>{t("mark.clear")}</Toggle>
      </Row>
      <Row caption={t("chordSymbol")}>
        {/* A symbol entered takes effect at the beat of the first note; Clear removes the one in force. */}
        <TextField
          key={`${state.symbolTick}|${state.symbol?.text ?? ""}`}
          value={state.symbol?.text ?? null}
          name="chordSymbol"
          maxLength={24}
          placeholder={t("chordSymbolHint")}
          set={(text) => void editor.commands.run("chordSymbol", { tick: state.symbolTick, text })}
        />
        <Toggle disabled={!state.symbol} onClick={() => void editor.commands.run("chordSymbol", { tick: state.symbol!.tick, text: null })}>
          {t("mark.clear")}
        </Toggle>
      </Row>
      <Row caption={t("locked", { count: state.locked })}>
        <Toggle disabled={state.locked === 0} onClick={() => editor.edits.selected("releaseNotes")}>
          {t("unlock")}
        </Toggle>
      </Row>
      <Row caption={t("skippedCount", { count: state.skipped })}>
        <Toggle onClick={() => editor.edits.selected("setSkipped", !allSkipped)}>{allSkipped ? t("restore") : t("skip")}</Toggle>
      </Row>
      {state.ornamentNote && <OrnamentBox note={state.ornamentNote} />}
      <p className="muted">{t("assignHint")}</p>
    </section>
  );
}

/** A label or symbol as free text: set on Enter, or on leaving the field when it changed. */
function TextField({ value, name, maxLength, placeholder, set }: { value: string | null; name: string; maxLength: number; placeholder: string; set: (text: string | null) => void }) {
  const commit = (input: HTMLInputElement) => {
    const text = input.value.trim();
    if (text !== (value ?? "")) set(text === "" ? null : text);
  };
  return (
    <input
      type="text"
      className="label-input"
      name={name}
      maxLength={maxLength}
      placeholder={placeholder}
      defaultValue={value ?? ""}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit(e.currentTarget);
      }}
      onBlur={(e) => commit(e.currentTarget)}
    />
  );
}
