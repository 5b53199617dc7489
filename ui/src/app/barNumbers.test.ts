// Bar numbers as the printed music has them, from a score read by the real engine.
import { describe, expect, it } from "vitest";
import { createTranslator } from "../i18n/i18n";
import { Editor } from "./editor";
import { placeIn } from "./music";
import { openedEditor } from "./testing/openedEditor";
import { printedRange } from "../practice/bars";

const quarter = "<note><pitch><step>G</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>";

/** One quarter, then a full 4/4 bar; with a pickup the first bar is numbered 0 as in the score. */
function score(pickup: boolean): Uint8Array {
  const time = "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
  const first = pickup ? `<measure number="0" implicit="yes">${time}${quarter}</measure>` : `<measure number="1">${time}${quarter.repeat(4)}</measure>`;
  const xml =
    `<?xml version="1.0"?><score-partwise version="3.1"><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list>` +
    `<part id="P1">${first}<measure number="2">${quarter.repeat(4)}</measure></part></score-partwise>`;
  return new TextEncoder().encode(xml);
}

async function openScore(bytes: Uint8Array): Promise<Editor> {
  return openedEditor({ name: "tune.musicxml", bytes });
}

describe("the position readout", () => {
  const { t } = createTranslator("en");
  it.each([
    ["a pickup score starts in bar 0 on the pickup's beat", true, "Bar 0, beat 4", "Bar 1, beat 1"],
    ["a score of full bars starts in bar 1", false, "Bar 1, beat 1", "Bar 2, beat 1"],
  ])("%s", async (_what, pickup, atStart, secondBar) => {
    const editor = await openScore(score(pickup));
    const doc = editor.getState().derived!.doc;
    expect(t("barBeat", { ...placeIn(doc, 0) })).toBe(atStart);
    const second = doc.notes.map((n) => n.tick).sort((a, b) => a - b)[pickup ? 1 : 4];
    expect(t("barBeat", { ...placeIn(doc, second) })).toBe(secondBar);
  });
});

describe("the practice loop and follow mode's bars", () => {
  it.each([
    ["with a pickup the loop on its note is bar 0, on the next bar's bar 1", true, { first: 0, last: 0 }, { first: 1, last: 1 }],
    ["without one the first bar is bar 1", false, { first: 1, last: 1 }, { first: 2, last: 2 }],
  ])("%s", async (_what, pickup, onFirst, onSecond) => {
    const editor = await openScore(score(pickup));
    const doc = editor.getState().derived!.doc;
    const ticks = [...new Set(doc.notes.map((n) => n.tick))].sort((a, b) => a - b);
    const loopOn = (tick: number) => {
      editor.selection.select(doc.notes.filter((n) => n.tick === tick).map((n) => n.id), "replace");
      editor.practice.toggleLoop();
      const shown = printedRange(editor.getState().loopBars!, doc.firstBar);
      editor.practice.toggleLoop();
      return shown;
    };
    expect(loopOn(ticks[0])).toEqual(onFirst);
    expect(loopOn(ticks[pickup ? 1 : 4])).toEqual(onSecond);
    // the readout names the same bar as the loop
    expect(placeIn(doc, ticks[pickup ? 1 : 4]).bar).toBe(onSecond.first);
  });
});
