import { describe, expect, it } from "vitest";
import { needsPieceInfo, pitchName, secondsToTick, spellingOf, tempoSegments, tickToBarBeat, tickToSeconds } from "./music";

describe("needsPieceInfo", () => {
  it.each([
    ["a real title and composer", { title: { uk: "Пісня", en: "Song" }, composer: "Folk" }, "en", false],
    ["an empty title", { title: { en: "" }, composer: "Folk" }, "en", true],
    ["the generic Accordion in any case, padded", { title: { en: "  ACCORDION " }, composer: "Folk" }, "en", true],
    ["the Ukrainian generic word", { title: { uk: "Акордеон", en: "Tune" }, composer: "Folk" }, "uk", true],
    ["a generic word of another language", { title: { en: "Fisarmonica" }, composer: "Folk" }, "it", true],
    ["the title looked up through English", { title: { en: "Harmonikka" }, composer: "Folk" }, "fi", true],
    ["a composer of blanks", { title: { en: "Song" }, composer: "   " }, "en", true],
    ["no composer", { title: { en: "Song" } }, "en", true],
    ["a title containing the word is not generic", { title: { en: "Accordion waltz" }, composer: "Folk" }, "en", false],
  ])("%s", (_name, meta, language, expected) => {
    expect(needsPieceInfo(meta, language)).toBe(expected);
  });

  it.each([
    ["a generic title the user confirmed", "Accordion", "Accordion", "Folk", false],
    ["confirmed, but the composer is still missing", "Accordion", "Accordion", "", true],
    ["another generic title than the confirmed one", "Akordeon", "Accordion", "Folk", true],
    ["an empty title is never confirmed", "", "", "Folk", true],
  ])("%s", (_name, title, accepted, composer, expected) => {
    expect(needsPieceInfo({ title: { en: title }, composer }, "en", accepted)).toBe(expected);
  });
});

describe("tickToBarBeat", () => {
  const fourFour = [{ tick: 0, num: 4, den: 4 }];
  it.each([
    [0, fourFour, 1, 1],
    [3840, fourFour, 2, 1],
    [4799, fourFour, 2, 1],
    [4800, fourFour, 2, 2],
    [4320, [{ tick: 0, num: 3, den: 4 }, { tick: 4320, num: 4, den: 4 }], 3, 1],
    [960, [], 1, 2],
  ])("tick %i", (tick, sigs, bar, beat) => {
    expect(tickToBarBeat(tick, 960, sigs)).toEqual({ bar, beat });
  });
  const beatPickupInThree = [{ tick: 0, num: 1, den: 4 }, { tick: 960, num: 3, den: 4 }];
  const eighthPickupInFour = [{ tick: 0, num: 1, den: 8 }, { tick: 480, num: 4, den: 4 }];
  it.each([
    ["3/4 one-beat pickup", 0, beatPickupInThree, 0, 0, 3],
    ["3/4 first full bar", 960, beatPickupInThree, 0, 1, 1],
    ["3/4 second bar, beat 3", 960 + 2880 + 1920, beatPickupInThree, 0, 2, 3],
    ["4/4 eighth pickup", 0, eighthPickupInFour, 0, 0, 4],
    ["4/4 first full bar, beat 2", 480 + 960, eighthPickupInFour, 0, 1, 2],
    ["a first bar the engine calls bar 1", 960, beatPickupInThree, 1, 2, 1],
  ])("%s", (_what, tick, sigs, firstBar, bar, beat) => {
    expect(tickToBarBeat(tick, 960, sigs, firstBar)).toEqual({ bar, beat });
  });
});

describe("tempo map", () => {
  const map = tempoSegments(960, [
    { tick: 0, bpm: 120 },
    { tick: 1920, bpm: 60 },
  ]);
  it("converts both ways across a tempo change", () => {
    expect(tickToSeconds(map, 1920)).toBeCloseTo(1);
    expect(tickToSeconds(map, 2880)).toBeCloseTo(2);
    expect(secondsToTick(map, 1.5)).toBeCloseTo(2400);
  });
});

describe("pitchName", () => {
  it.each([
    [60, "ordinal", "letters", "C5"],
    [60, "scientific", "letters", "C4"],
    [70, "scientific", "german", "B4"],
    [71, "scientific", "german", "H4"],
    [61, "ordinal", "solfege-uk", "До♯5"],
  ] as const)("%i %s %s", (pitch, octaves, naming, name) => {
    expect(pitchName(pitch, octaves, naming)).toBe(name);
  });

  it.each([
    [70, "letters", -2, "B♭4"],
    [70, "letters", 2, "A♯4"],
    [63, "german", -3, "Es4"],
    [70, "german", -1, "B4"],
    [66, "solfege", -6, "Sol♭4"],
    [71, "letters", -6, "B4"],
  ] as const)("%i %s in the key of %i fifths", (pitch, naming, fifths, name) => {
    expect(pitchName(pitch, "scientific", naming, fifths)).toBe(name);
  });
});

describe("spellingOf", () => {
  const keys = [
    { tick: 960, fifths: -3 },
    { tick: 3840, fifths: 2 },
  ];
  it.each([
    [{ tick: 0 }, undefined, 0],
    [{ tick: 0 }, keys, -3],
    [{ tick: 3839 }, keys, -3],
    [{ tick: 3840 }, keys, 2],
    [{ tick: 0, alter: 1 }, keys, 1],
    [{ tick: 3840, alter: -1 }, keys, -1],
    [{ tick: 3840, alter: 0 }, keys, 2],
  ])("%j in %j", (note, given, fifths) => {
    expect(spellingOf(note, given)).toBe(fifths);
  });
});
