import { describe, expect, it } from "vitest";
import { ButtonDecoder, DEFAULT_LAYOUTS, learnButton, MidiFollower, parseMidiBytes, readLayout, type ButtonSound, type MidiMessage } from "./midiMapping";

// A small Stradella corner: C and G bass rows (bass, counterbass E and B), C and G chords, a few treble notes, and free-bass notes.
const SOUNDS: ButtonSound[] = [
  { hand: "R", button: "t60", pitches: [60] },
  { hand: "R", button: "t64", pitches: [64] },
  { hand: "R", button: "t67", pitches: [67] },
  { hand: "L", button: "bC", pitches: [48], role: "bass" },
  { hand: "L", button: "bG", pitches: [43], role: "bass" },
  { hand: "L", button: "bE", pitches: [52], role: "bass" },
  { hand: "L", button: "cbE", pitches: [52], role: "counterbass" },
  { hand: "L", button: "CM", pitches: [60, 64, 67], role: "major" },
  { hand: "L", button: "C7", pitches: [60, 64, 70], role: "seventh" },
  { hand: "L", button: "Cm", pitches: [60, 63, 67], role: "minor" },
  { hand: "L", button: "G7", pitches: [55, 59, 65], role: "seventh" },
  { hand: "L", button: "f40", pitches: [40] },
];
const decoder = new ButtonDecoder(SOUNDS);
const [standard] = DEFAULT_LAYOUTS;
let clock = 0;
const on = (channel: number, note: number): MidiMessage => ({ kind: "on", channel, note, velocity: 90, at: clock++ });
const off = (channel: number, note: number): MidiMessage => ({ kind: "off", channel, note, velocity: 0, at: clock++ });

describe("decoding what a section sends", () => {
  it.each([
    // section, held pitches, button
    ["bass", [36, 48], "bC"],
    ["bass", [31, 43], "bG"],
    ["bass", [40, 52], "bE"],
    ["chords", [48, 52, 55], "CM"],
    ["chords", [55, 60, 64], "CM"],
    ["chords", [48, 52, 55, 58], "C7"],
    ["chords", [48, 51, 55], "Cm"],
    ["chords", [43, 47, 53], "G7"],
    // a seventh sent with its fifth: every class of C7 is held
    ["chords", [60, 64, 67, 70], "C7"],
  ] as const)("%s holding %j is %s", (section, held, button) => expect(decoder.left(section, held)?.button).toBe(button));

  it("gives nothing for what no button sounds, and keeps bass and chord buttons apart", () => {
    expect(decoder.left("bass", [49])).toBeNull();
    expect(decoder.left("chords", [61, 65])).toBeNull();
    expect(decoder.left("bass", [48, 52, 55])).toBeNull();
    expect(decoder.left("chords", [48])).toBeNull();
  });

  it("takes the main bass row for a sound both rows have, unless the piece expects the counterbass", () => {
    expect(decoder.left("bass", [52])?.button).toBe("bE");
    expect(decoder.left("bass", [52], new Set(["cbE"]))?.button).toBe("cbE");
  });

  it("treble and free bass are exact pitches", () => {
    expect(decoder.exact("R", 64)?.button).toBe("t64");
    expect(decoder.exact("R", 76)).toBeNull();
    expect(decoder.exact("L", 40)?.button).toBe("f40");
  });
});

describe("decoding against every button of the instrument", () => {
  // Buttons that sound alike: two C basses (one the usual), a counterbass row's C, two C major chords, a free-bass C, two treble Cs.
  const every = new ButtonDecoder([
    { hand: "L", button: "bC-a", pitches: [36, 48], role: "bass" },
    { hand: "L", button: "bC-b", pitches: [36, 48], role: "bass", usual: true },
    { hand: "L", button: "cbC", pitches: [36, 48], role: "counterbass", usual: true },
    { hand: "L", button: "CM-a", pitches: [48, 52, 55], role: "major", usual: true },
    { hand: "L", button: "CM-b", pitches: [48, 52, 55], role: "major" },
    { hand: "L", button: "C7", pitches: [48, 52, 58], role: "seventh", usual: true },
    { hand: "L", button: "free48", pitches: [48], role: "note" },
    { hand: "R", button: "t60-a", pitches: [60], role: "note" },
    { hand: "R", button: "t60-b", pitches: [60], role: "note" },
  ]);
  it.each([
    // section, pitches held, the piece's buttons, the button
    ["bass", [36, 48], [], "bC-b"],
    ["bass", [48], [], "bC-b"],
    ["bass", [36, 48], ["bC-a"], "bC-a"],
    ["bass", [36, 48], ["cbC"], "cbC"],
    ["chords", [48, 52, 55], [], "CM-a"],
    ["chords", [48, 52, 55], ["CM-b"], "CM-b"],
    ["chords", [48, 52, 55, 58], ["CM-b"], "C7"],
    ["freeBass", [48], [], "free48"],
    ["treble", [60], [], "t60-a"],
    ["treble", [60], ["t60-b"], "t60-b"],
  ] as const)("%s holding %j with the piece's %j is %s: a button of the piece first, then the usual one", (section, held, piece, button) => {
    const prefer = new Set<string>(piece);
    const found =
      section === "treble" ? every.exact("R", held[0], prefer) : section === "freeBass" ? every.exact("L", held[0], prefer) : every.left(section, held, prefer);
    expect(found?.button).toBe(button);
  });
});

describe("following an instrument's messages", () => {
  it("builds the buttons held from notes on the section channels; a chord once its notes are held; releases drop them", () => {
    const f = new MidiFollower(standard, decoder);
    for (const m of [on(0, 60), on(1, 36), on(1, 48), on(2, 48), on(2, 52)]) f.take(m);
    // two notes of a chord fit no chord button yet
    expect(f.state().buttons.map((b) => b.button)).toEqual(["t60", "bC"]);
    f.take(on(2, 55));
    expect(f.state().buttons.map((b) => b.button)).toEqual(["t60", "bC", "CM"]);
    f.take({ kind: "on", channel: 0, note: 60, velocity: 0, at: clock++ }); // note-on with velocity 0 is a release
    f.take(off(1, 36));
    expect(f.state().buttons.map((b) => b.button)).toEqual(["bC", "CM"]);
    f.take({ kind: "cc", channel: 0, controller: 11, value: 127, at: clock++ });
    expect(f.state().bellows).toBe(1);
    f.take({ kind: "cc", channel: 0, controller: 7, value: 0, at: clock++ });
    expect(f.state().bellows).toBe(1);
  });

  it("other channels than the layout's sections are left out", () => {
    const f = new MidiFollower(DEFAULT_LAYOUTS[1], decoder);
    f.take(on(0, 60));
    f.take(on(3, 64));
    expect(f.state().buttons.map((b) => b.button)).toEqual(["t64"]);
  });

  it("a learned button wins over decoding; learning again moves it", () => {
    const learned = learnButton(standard, { hand: "L", button: "G7" }, [on(9, 20), off(9, 20), on(10, 21)])!;
    expect(learned.learned).toEqual({ "9:20": { hand: "L", button: "G7" } });
    const f = new MidiFollower(learned, decoder);
    f.take(on(9, 20));
    expect(f.state().buttons).toEqual([{ hand: "L", button: "G7" }]);
    const again = learnButton(learned, { hand: "L", button: "G7" }, [on(9, 22)])!;
    expect(again.learned).toEqual({ "9:22": { hand: "L", button: "G7" } });
    expect(learnButton(standard, { hand: "R", button: "t60" }, [off(0, 60)])).toBeNull();
  });
});

describe("the wire and the kept layout", () => {
  it.each([
    [[0x90, 60, 100], { kind: "on", channel: 0, note: 60, velocity: 100 }],
    [[0x93, 60, 0], { kind: "off", channel: 3, note: 60, velocity: 0 }],
    [[0x81, 48, 64], { kind: "off", channel: 1, note: 48, velocity: 64 }],
    [[0xb0, 11, 90], { kind: "cc", channel: 0, controller: 11, value: 90 }],
    [[0xe0, 0, 64], null],
    [[0x90, 60], null],
  ])("bytes %j read as %o", (bytes, message) => {
    const m = parseMidiBytes(bytes, 5);
    expect(m).toEqual(message ? { ...message, at: 5 } : null);
  });

  it("a kept layout reads back; damaged parts fall back", () => {
    const layout = learnButton(DEFAULT_LAYOUTS[1], { hand: "R", button: "t60" }, [on(3, 60)])!;
    expect(readLayout(JSON.stringify(layout))).toEqual(layout);
    expect(readLayout("{not json")).toBe(DEFAULT_LAYOUTS[0]);
    expect(readLayout(null)).toBe(DEFAULT_LAYOUTS[0]);
    const odd = readLayout(JSON.stringify({ id: 3, channels: { treble: 40, bass: 2 }, bellows: "x", learned: { "1:2": { hand: "X", button: "a" }, "3:4": { hand: "R", button: "b" } } }));
    expect(odd).toEqual({ id: "custom", channels: { treble: -1, bass: 2, chords: -1, freeBass: -1 }, bellows: 11, learned: { "3:4": { hand: "R", button: "b" } } });
  });
});
