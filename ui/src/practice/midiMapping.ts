// From a MIDI accordion's messages to the instrument's buttons. Digital
// accordions send each section on its own channel (treble, bass, chords,
// free bass) and the bellows as expression (a controller, usually 11). A
// treble button sends its pitch; a bass button may send its root in two
// octaves and a chord button three or four pitches at once, so the left
// hand is decoded from the set of pitches held on its channel: the button
// whose sound is that set of pitch classes.
import type { Hand } from "../engine/types";

export type Section = "treble" | "bass" | "chords" | "freeBass";
export const SECTIONS: readonly Section[] = ["treble", "bass", "chords", "freeBass"];

/** One MIDI message as the page gets it; `channel` 0–15, `at` the arrival in ms on the page's clock. */
export type MidiMessage =
  | { kind: "on" | "off"; channel: number; note: number; velocity: number; at: number }
  | { kind: "cc"; channel: number; controller: number; value: number; at: number };

/** How an instrument's MIDI is laid out: a channel per section (0–15, or -1 when the section sends nothing) and the bellows' controller. */
export interface MidiLayout {
  id: string;
  channels: Record<Section, number>;
  bellows: number;
  /** Buttons found by the learn step: "channel:note" to the button (they win over decoding). */
  learned: Record<string, { hand: Hand; button: string }>;
}

/** The common layouts: sections on channels 1–4, or on 4–7 (as several digital accordions send by default). */
export const DEFAULT_LAYOUTS: readonly MidiLayout[] = [
  { id: "channels-1-4", channels: { treble: 0, bass: 1, chords: 2, freeBass: 3 }, bellows: 11, learned: {} },
  { id: "channels-4-7", channels: { treble: 3, bass: 4, chords: 5, freeBass: 6 }, bellows: 11, learned: {} },
  { id: "one-channel", channels: { treble: 0, bass: -1, chords: -1, freeBass: -1 }, bellows: 11, learned: {} },
];

/** What a button sounds, as the decoder matches it. */
export interface ButtonSound {
  hand: Hand;
  button: string;
  pitches: readonly number[];
  /** "bass", "counterbass", "major", "minor", "seventh", "diminished" or "note". */
  role?: string;
  /** Among the buttons of one role on one root, the one a player reaches for (nearest the middle column). */
  usual?: boolean;
}

export interface PressedButton {
  hand: Hand;
  button: string;
}

const pc = (p: number) => ((p % 12) + 12) % 12;
const classes = (pitches: Iterable<number>) => [...new Set([...pitches].map(pc))].sort((a, b) => a - b);
const sameSet = (a: readonly number[], b: readonly number[]) => a.length === b.length && a.every((x, i) => x === b[i]);
const CHORD_ROLES = new Set(["major", "minor", "seventh", "diminished"]);
/** Four pitches with a seventh among them: the seventh chord (sounded without its fifth) before the triad inside it. */
const seventhFirst = (a: ButtonSound, b: ButtonSound) => Number(b.role === "seventh") - Number(a.role === "seventh");
const usualFirst = (a: ButtonSound, b: ButtonSound) => Number(Boolean(b.usual)) - Number(Boolean(a.usual));
const preferredFirst = (a: ButtonSound, b: ButtonSound, prefer?: ReadonlySet<string>) => Number(Boolean(prefer?.has(b.button))) - Number(Boolean(prefer?.has(a.button)));

/** The sections of a channel in a layout (a channel may carry more than one). */
export function sectionsOf(layout: MidiLayout, channel: number): Section[] {
  return SECTIONS.filter((s) => layout.channels[s] === channel);
}

/** A bass row's button (by its role, or without one by its single pitch class). */
const isBass = (s: ButtonSound, classCount: number) => (s.role ? s.role === "bass" || s.role === "counterbass" : classCount === 1);
const isChord = (s: ButtonSound, classCount: number) => (s.role ? CHORD_ROLES.has(s.role) : classCount > 1);

/**
 * Finds buttons from what a section holds. Treble and free bass are exact
 * pitches; bass and chords are pitch classes: a single class is a bass
 * button (the main row before the counterbass row), several a chord button
 * whose classes are all held (the one with the most of them, exact sets
 * first). Among buttons that fit alike, one of `prefer` (the buttons the
 * piece uses) wins, then the usual one of its role and root, then the first.
 */
export class ButtonDecoder {
  private readonly byPitch = new Map<string, ButtonSound[]>();
  private readonly leftClasses: { sound: ButtonSound; classes: number[] }[] = [];

  constructor(sounds: readonly ButtonSound[]) {
    for (const s of sounds) {
      if (s.pitches.length === 1 && (s.role === undefined || s.role === "note")) {
        const key = `${s.hand}:${s.pitches[0]}`;
        const list = this.byPitch.get(key) ?? [];
        list.push(s);
        this.byPitch.set(key, list);
      }
      if (s.hand === "L") this.leftClasses.push({ sound: s, classes: classes(s.pitches) });
    }
  }

  /** The button a single pitch of a hand's exact section gives. */
  exact(hand: Hand, pitch: number, prefer?: ReadonlySet<string>): PressedButton | null {
    const list = this.byPitch.get(`${hand}:${pitch}`);
    if (!list) return null;
    const pick = list.find((s) => prefer?.has(s.button)) ?? list[0];
    return { hand: pick.hand, button: pick.button };
  }

  /** The left-hand button the pitches held on a bass or chord channel give; null when none fits. */
  left(section: "bass" | "chords", held: Iterable<number>, prefer?: ReadonlySet<string>): PressedButton | null {
    const want = classes(held);
    if (want.length === 0) return null;
    const fits = this.leftClasses.filter(({ sound, classes: c }) => (section === "chords" ? isChord(sound, c.length) : isBass(sound, c.length)));
    const rank = (s: ButtonSound) => (s.role === "bass" ? 0 : s.role === "counterbass" ? 1 : 2);
    const exact = fits.filter((f) => sameSet(f.classes, want));
    if (exact.length > 0) {
      const preferred = exact.find((f) => prefer?.has(f.sound.button));
      const best = preferred ?? [...exact].sort((a, b) => rank(a.sound) - rank(b.sound) || usualFirst(a.sound, b.sound))[0];
      return { hand: "L", button: best.sound.button };
    }
    const inside = fits
      .filter((f) => f.classes.length > 1 && f.classes.every((c) => want.includes(c)))
      .sort((a, b) => b.classes.length - a.classes.length || seventhFirst(a.sound, b.sound) || preferredFirst(a.sound, b.sound, prefer) || usualFirst(a.sound, b.sound));
    return inside.length > 0 ? { hand: "L", button: inside[0].sound.button } : null;
  }
}

/** Sounds of the buttons a piece uses, from its presses (each button once). */
export function soundsOfPresses(presses: readonly { hand: Hand; button: string; pitches: readonly number[] }[], roles?: (hand: Hand, button: string) => string | undefined): ButtonSound[] {
  const seen = new Map<string, ButtonSound>();
  for (const p of presses) {
    const key = `${p.hand}:${p.button}`;
    if (!seen.has(key)) seen.set(key, { hand: p.hand, button: p.button, pitches: [...p.pitches], role: roles?.(p.hand, p.button) });
  }
  return [...seen.values()];
}

/** What the player holds now, as the messages build it up. */
export interface HeldState {
  buttons: PressedButton[];
  /** The bellows' expression, 0–1 (none until the controller was sent). */
  bellows: number | null;
}

/**
 * Follows the messages of one instrument: the notes held per channel and
 * the bellows. `state` gives the buttons they make now: on a left-hand
 * channel the button the whole set of held pitches gives, so a chord sent
 * as three note-ons is the chord button once the three are held.
 */
export class MidiFollower {
  private readonly held = new Map<number, Set<number>>();
  private bellows: number | null = null;
  prefer: ReadonlySet<string> = new Set();

  constructor(
    private layout: MidiLayout,
    private decoder: ButtonDecoder,
  ) {}

  setLayout(layout: MidiLayout): void {
    this.layout = layout;
  }

  setDecoder(decoder: ButtonDecoder): void {
    this.decoder = decoder;
  }

  take(message: MidiMessage): void {
    if (message.kind === "cc") {
      if (message.controller === this.layout.bellows) this.bellows = Math.max(0, Math.min(1, message.value / 127));
      return;
    }
    const set = this.held.get(message.channel) ?? new Set<number>();
    if (message.kind === "on" && message.velocity > 0) set.add(message.note);
    else set.delete(message.note);
    this.held.set(message.channel, set);
  }

  /** The buttons held now. */
  state(): HeldState {
    const out: PressedButton[] = [];
    const seen = new Set<string>();
    const add = (b: PressedButton | null) => {
      if (!b) return;
      const key = `${b.hand}:${b.button}`;
      if (!seen.has(key)) {
        seen.add(key);
        out.push(b);
      }
    };
    for (const [channel, notes] of this.held) {
      if (notes.size === 0) continue;
      const rest: number[] = [];
      for (const note of notes) {
        const learned = this.layout.learned[`${channel}:${note}`];
        if (learned) add(learned);
        else rest.push(note);
      }
      if (rest.length === 0) continue;
      for (const section of sectionsOf(this.layout, channel)) {
        if (section === "treble") for (const n of rest) add(this.decoder.exact("R", n, this.prefer));
        else if (section === "freeBass") for (const n of rest) add(this.decoder.exact("L", n, this.prefer));
        else add(this.decoder.left(section, rest, this.prefer));
      }
    }
    return { buttons: out, bellows: this.bellows };
  }
}

/**
 * The learn step: the program names a button, the player presses it, and
 * the notes that arrive (on one channel, within the press) are remembered
 * for that button. Answers the layout with the button learned, or null
 * while nothing usable has come.
 */
export function learnButton(layout: MidiLayout, target: PressedButton, messages: readonly MidiMessage[]): MidiLayout | null {
  const ons = messages.filter((m): m is Extract<MidiMessage, { note: number }> => m.kind === "on" && m.velocity > 0);
  if (ons.length === 0) return null;
  const channel = ons[0].channel;
  const learned = { ...layout.learned };
  for (const key of Object.keys(learned)) if (learned[key].hand === target.hand && learned[key].button === target.button) delete learned[key];
  for (const m of ons) if (m.channel === channel) learned[`${channel}:${m.note}`] = { ...target };
  return { ...layout, learned };
}

/** A layout as kept between runs, read back; a damaged one gives the first default. */
export function readLayout(text: string | null): MidiLayout {
  const fallback = DEFAULT_LAYOUTS[0];
  if (!text) return fallback;
  try {
    const v = JSON.parse(text) as Partial<MidiLayout>;
    const channel = (c: unknown) => (Number.isInteger(c) && (c as number) >= -1 && (c as number) <= 15 ? (c as number) : -1);
    const channels = Object.fromEntries(SECTIONS.map((s) => [s, channel(v.channels?.[s])])) as Record<Section, number>;
    const bellows = Number.isInteger(v.bellows) && v.bellows! >= 0 && v.bellows! <= 127 ? v.bellows! : 11;
    const learned: MidiLayout["learned"] = {};
    for (const [key, b] of Object.entries(v.learned ?? {})) {
      if (/^\d{1,2}:\d{1,3}$/.test(key) && b && (b.hand === "R" || b.hand === "L") && typeof b.button === "string") learned[key] = { hand: b.hand, button: b.button };
    }
    return { id: typeof v.id === "string" ? v.id : "custom", channels, bellows, learned };
  } catch {
    return fallback;
  }
}

/** Reads the bytes of a MIDI message (status, data…) arriving at `at`; null for what the mapping does not use. */
export function parseMidiBytes(bytes: readonly number[], at: number): MidiMessage | null {
  if (bytes.length < 3) return null;
  const status = bytes[0] & 0xf0;
  const channel = bytes[0] & 0x0f;
  const [, a, b] = bytes;
  if (status === 0x90) return { kind: b > 0 ? "on" : "off", channel, note: a & 0x7f, velocity: b & 0x7f, at };
  if (status === 0x80) return { kind: "off", channel, note: a & 0x7f, velocity: b & 0x7f, at };
  if (status === 0xb0) return { kind: "cc", channel, controller: a & 0x7f, value: b & 0x7f, at };
  return null;
}
