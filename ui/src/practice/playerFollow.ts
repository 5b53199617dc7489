// Following the player on a MIDI instrument: the buttons held (lit in the
// keyboard view in the player's own colour), wait mode's release once every
// button of the onset waited at is held, and follow mode's marks of each
// expected press while the piece plays on.
import type { Hand, Press } from "../engine/types";
import type { EditorState } from "../app/editorState";
import type { EditorParts } from "../app/parts";
import { secondsToTick } from "../app/music";
import { onMidiMessages } from "../native/midi";
import { barNumberAt } from "./bars";
import { followMarks, sameMarks } from "./followMarks";
import { gradeRun, worstBars, type ExpectedPress, type PlayedPress } from "./grading";
import { ButtonDecoder, DEFAULT_LAYOUTS, learnButton, MidiFollower, readLayout, soundsOfPresses, type MidiLayout, type MidiMessage } from "./midiMapping";

const LAYOUT_KEY = "velmora.midiLayout";
/** Presses within this many seconds of the onset waited at belong to it. */
const SAME_ONSET = 0.001;

/** The hands the player plays: those set to "I play it", else the right hand. */
export function playerHands(parts: EditorState["handParts"]): Hand[] {
  const own = (["R", "L"] as const).filter((h) => parts[h] === "self");
  return own.length > 0 ? own : ["R"];
}

/** The buttons the presses of `hands` starting at `position` need. */
export function onsetButtons(presses: readonly Press[], hands: readonly Hand[], position: number): { hand: Hand; button: string }[] {
  return presses.filter((p) => hands.includes(p.hand) && Math.abs(p.start - position) < SAME_ONSET).map((p) => ({ hand: p.hand, button: p.button }));
}

export class PlayerFollow {
  private follower: MidiFollower;
  private decoderOf: Press[] | null = null;
  private layout: MidiLayout;
  private played: PlayedPress[] = [];
  private held = new Set<string>();

  constructor(private readonly parts: EditorParts) {
    this.layout = readLayout(this.storage()?.getItem(LAYOUT_KEY) ?? null);
    this.follower = new MidiFollower(this.layout, new ButtonDecoder([]));
    if (typeof window !== "undefined") onMidiMessages((messages) => this.take(messages));
  }

  private storage(): Pick<Storage, "getItem" | "setItem"> | null {
    const own = this.parts.options.storage;
    if (own !== undefined) return own;
    try {
      return typeof localStorage !== "undefined" ? localStorage : null;
    } catch {
      return null;
    }
  }

  get midiLayout(): MidiLayout {
    return this.layout;
  }

  setLayout(layout: MidiLayout): void {
    this.layout = layout;
    this.follower.setLayout(layout);
    this.storage()?.setItem(LAYOUT_KEY, JSON.stringify(layout));
  }

  /** One of the default layouts by id, keeping what was learned. */
  chooseLayout(id: string): void {
    const base = DEFAULT_LAYOUTS.find((l) => l.id === id);
    if (base) this.setLayout({ ...base, learned: this.layout.learned });
  }

  /**
   * The learn step for the button of the first selected note (with a hand and a button): the next
   * press on the instrument is remembered as that button. Pressed again, it stops waiting.
   */
  learnSelected(): void {
    const s = this.state();
    if (s.learning) return this.parts.store.set({ learning: null });
    const note = s.derived?.doc.notes.find((n) => s.selection.has(n.id) && n.hand && n.assignment);
    if (!note?.hand || !note.assignment) return this.parts.session.showMessage("info", "practice.learnSelect");
    this.parts.store.set({ learning: { hand: note.hand, button: note.assignment.button } });
  }

  /** A new run (Play from stopped, or a new mode): the marks start again. */
  restart(): void {
    this.played = [];
    this.parts.store.set({ followSummary: null, followMarks: null });
  }

  private state(): EditorState {
    return this.parts.store.getState();
  }

  /** The messages of one batch, in order. */
  take(messages: readonly MidiMessage[]): void {
    const s = this.state();
    const presses = s.derived?.timeline.presses ?? null;
    if (presses && presses !== this.decoderOf) {
      // Every button of the instrument decodes (a press the piece does not expect is still known), the piece's own first.
      const every = this.parts.session.layouts.instrumentButtons();
      this.follower.setDecoder(new ButtonDecoder(every ?? soundsOfPresses(presses)));
      this.follower.prefer = new Set(presses.map((p) => p.button));
      this.decoderOf = presses as Press[];
    }
    const learning = s.learning;
    if (learning) {
      const learned = learnButton(this.layout, learning, messages);
      if (learned) {
        this.setLayout(learned);
        this.parts.store.set({ learning: null });
        this.parts.session.showMessage("info", "practice.learned");
      }
    }
    for (const m of messages) this.follower.take(m);
    const buttons = this.follower.state().buttons;
    const now = new Set(buttons.map((b) => `${b.hand}:${b.button}`));
    const pressed = buttons.filter((b) => !this.held.has(`${b.hand}:${b.button}`));
    const changed = pressed.length > 0 || now.size !== this.held.size;
    this.held = now;
    if (changed)
      this.parts.store.set({
        midiHeld: { R: buttons.filter((b) => b.hand === "R").map((b) => b.button), L: buttons.filter((b) => b.hand === "L").map((b) => b.button) },
      });
    const transport = this.parts.playback.transport();
    if (!transport || !s.playing || !presses) return;
    if (s.followMode === "wait") {
      const at = transport.waitingAt ?? null;
      if (at === null) return;
      const need = onsetButtons(presses, playerHands(s.handParts), at);
      if (need.every((b) => now.has(`${b.hand}:${b.button}`))) {
        transport.release?.();
        // For the measurement of how soon playback goes on after the last press.
        if (typeof performance !== "undefined") performance.mark("velmora-wait-released");
      }
    } else if (s.followMode === "follow" && pressed.length > 0) {
      const at = transport.position();
      for (const b of pressed) this.played.push({ ...b, at });
      this.grade(at);
    }
  }

  /** The marks of the run so far, into the store (also called as the playhead moves on, for the misses). */
  grade(position: number): void {
    const s = this.state();
    const derived = s.derived;
    if (!derived || s.followMode !== "follow") return;
    const bars = this.parts.practice.bars();
    const barOf = (seconds: number) => barNumberAt(bars, Math.round(secondsToTick(derived.tempoMap, seconds)));
    const hands = playerHands(s.handParts);
    const expected: ExpectedPress[] = derived.timeline.presses
      .filter((p) => hands.includes(p.hand))
      .map((p) => ({ id: p.id, hand: p.hand, button: p.button, start: p.start, bar: barOf(p.start) }));
    const r = gradeRun(expected, this.played, position, barOf);
    const made = followMarks(r.grades, r.wrong, derived.timeline.presses, derived.doc.notes, (seconds) => secondsToTick(derived.tempoMap, seconds));
    // Unchanged marks stay the same value: the staff strip draws its tiles again only when they change.
    const marks = sameMarks(made, s.followMarks) ? s.followMarks : made;
    const perBar = [...r.bars.entries()].sort((a, b) => a[0] - b[0]).map(([bar, counts]) => ({ bar, ...counts }));
    this.parts.store.set({ followSummary: { ...r.run, worst: worstBars(r.bars), bars: perBar }, followMarks: marks });
  }
}
