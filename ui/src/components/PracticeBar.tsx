// The practice controls of the transport bar: tempo, loop, count-in,
// metronome and what each hand does. Each control runs a registered command
// (or sets the practice choice it shows), so it works while playing.
import type { FollowCounts, HandPart } from "../app/editorState";
import { useEffect, useState } from "react";
import { chooseMidiPort, listMidiPorts, type MidiInputState } from "../native/midi";
import { printedBar } from "../app/music";
import { printedRange } from "../practice/bars";
import { DEFAULT_LAYOUTS } from "../practice/midiMapping";
import { HAND_PARTS, TEMPO_STEPS } from "../practice/practiceControl";
import { useCommand, useEditor, useEditorSelector, useT } from "./context";

const sameFields = <T extends object>(a: T, b: T) => (Object.keys(a) as (keyof T)[]).every((k) => Object.is(a[k], b[k]));

function Toggle({ id, on, label }: { id: string; on: boolean; label: string }) {
  const command = useCommand(id);
  const { t } = useT();
  return (
    <button
      type="button"
      className={on ? "btn on" : "btn"}
      name={id}
      aria-pressed={on}
      disabled={!command.on}
      title={command.shortcut ? `${t(command.labelKey)} (${command.shortcut})` : t(command.labelKey)}
      onClick={command.invoke}
    >
      {label}
    </button>
  );
}

function HandChoice({ hand, part }: { hand: "R" | "L"; part: HandPart }) {
  const editor = useEditor();
  const command = useCommand(hand === "R" ? "rightHandPart" : "leftHandPart");
  const { t } = useT();
  const label = t(command.labelKey);
  return (
    <select
      className="select"
      name={`hand-${hand}`}
      aria-label={label}
      title={command.shortcut ? `${label} (${command.shortcut})` : label}
      value={part}
      disabled={!command.on}
      onChange={(e) => editor.practice.setHandPart(hand, e.target.value as HandPart)}
    >
      {HAND_PARTS.map((p) => (
        <option key={p} value={p}>
          {t(`practice.hand.${hand}.${p}`)}
        </option>
      ))}
    </select>
  );
}

/** The desktop's MIDI input ports and the instrument's layout (only where the page has the desktop's bridge). */
function MidiChoice() {
  const editor = useEditor();
  const { t } = useT();
  const [state, setState] = useState<MidiInputState | null>(null);
  const [layout, setLayout] = useState(editor.practice.follow.midiLayout.id);
  const bridged = typeof window !== "undefined" && "velmoraBridge" in window;
  const refresh = () => void listMidiPorts().then(setState, () => setState(null));
  useEffect(() => {
    if (bridged) refresh();
  }, [bridged]);
  if (!bridged || !state) return null;
  const ports = state.chosen && !state.ports.some((p) => p.id === state.chosen) ? [...state.ports, { id: state.chosen, api: "", name: state.chosen }] : state.ports;
  return (
    <>
      <select
        className="select"
        name="midi-port"
        aria-label={t("practice.midiInput")}
        title={state.problem ? `${t("practice.midiInput")}: ${state.problem}` : t("practice.midiInput")}
        value={state.chosen ?? ""}
        onFocus={refresh}
        onChange={(e) => void chooseMidiPort(e.target.value).then(setState, () => undefined)}
      >
        <option value="">{t("practice.midiNone")}</option>
        {ports.map((p) => (
          <option key={p.id} value={p.id}>
            {p.id}
          </option>
        ))}
      </select>
      <LearnButton />
      <select
        className="select"
        name="midi-layout"
        aria-label={t("practice.midiLayout")}
        title={t("practice.midiLayout")}
        value={layout}
        onChange={(e) => {
          editor.practice.follow.chooseLayout(e.target.value);
          setLayout(e.target.value);
        }}
      >
        {DEFAULT_LAYOUTS.map((l) => (
          <option key={l.id} value={l.id}>
            {t(`practice.layout.${l.id}`)}
          </option>
        ))}
        {DEFAULT_LAYOUTS.some((l) => l.id === layout) ? null : <option value={layout}>{layout}</option>}
      </select>
    </>
  );
}

function LearnButton() {
  const learning = useEditorSelector((x) => x.learning, Object.is);
  const { t } = useT();
  return <Toggle id="learnButton" on={learning !== null} label={learning ? t("practice.learning") : t("practice.learn")} />;
}

function FollowSummary({ firstBar }: { firstBar: number | undefined }) {
  const summary = useEditorSelector((x) => x.followSummary, Object.is);
  const loopWorst = useCommand("loopWorst");
  const { t } = useT();
  if (!summary) return null;
  const counts = (c: FollowCounts) => t("practice.summary", { onTime: c.onTime, early: c.early, late: c.late, wrong: c.wrong, missed: c.missed });
  const perBar = summary.bars.map((b) => `${t("practice.bar", { bar: printedBar(b.bar, firstBar) })}: ${counts(b)}`).join("\n");
  const worst = summary.worst.map((bar) => printedBar(bar, firstBar));
  return (
    <span className="follow-summary muted" title={perBar}>
      {t("practice.summary", { onTime: summary.onTime, early: summary.early, late: summary.late, wrong: summary.wrong, missed: summary.missed })}
      {worst.length > 0 ? ` · ${t("practice.worst", { bars: worst.join(", ") })}` : ""}
      {loopWorst.on ? (
        <button type="button" className="btn" name="loopWorst" onClick={loopWorst.invoke}>
          {t(loopWorst.labelKey)}
        </button>
      ) : null}
    </span>
  );
}

export function PracticeBar() {
  const editor = useEditor();
  const s = useEditorSelector(
    (x) => ({
      tempo: x.tempoPercent,
      loop: x.loopBars,
      countIn: x.countIn,
      metronome: x.metronome,
      mode: x.followMode,
      right: x.handParts.R,
      left: x.handParts.L,
      firstBar: x.derived?.doc.firstBar,
    }),
    sameFields,
  );
  const slower = useCommand("slower");
  const faster = useCommand("faster");
  const { t } = useT();
  const steps: number[] = TEMPO_STEPS.includes(s.tempo as (typeof TEMPO_STEPS)[number]) ? [...TEMPO_STEPS] : [...TEMPO_STEPS, s.tempo].sort((a, b) => a - b);
  return (
    <span className="practice">
      <button type="button" className="btn small" name="slower" aria-label={t(slower.labelKey)} title={`${t(slower.labelKey)} (${slower.shortcut})`} disabled={!slower.on} onClick={slower.invoke}>
        −
      </button>
      <select
        className="select"
        name="tempo"
        aria-label={t("practice.tempo")}
        title={t("practice.tempo")}
        value={s.tempo}
        onChange={(e) => editor.practice.setTempo(Number(e.target.value))}
      >
        {steps.map((p) => (
          <option key={p} value={p}>
            {t("practice.percent", { percent: p })}
          </option>
        ))}
      </select>
      <button type="button" className="btn small" name="faster" aria-label={t(faster.labelKey)} title={`${t(faster.labelKey)} (${faster.shortcut})`} disabled={!faster.on} onClick={faster.invoke}>
        +
      </button>
      <Toggle id="loop" on={s.loop !== null} label={s.loop ? t("practice.loopBars", { ...printedRange(s.loop, s.firstBar) }) : t("practice.loop")} />
      <Toggle id="countIn" on={s.countIn} label={t("practice.countIn")} />
      <Toggle id="metronome" on={s.metronome} label={t("practice.metronome")} />
      <HandChoice hand="R" part={s.right} />
      <HandChoice hand="L" part={s.left} />
      <Toggle id="waitMode" on={s.mode === "wait"} label={t("practice.wait")} />
      <Toggle id="followMode" on={s.mode === "follow"} label={t("practice.follow")} />
      <MidiChoice />
      <FollowSummary firstBar={s.firstBar} />
    </span>
  );
}
