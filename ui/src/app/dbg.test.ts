import * as fflate from "fflate";
import { it } from "vitest";
import createModule from "../../e2e/stand-in/velmora-core.js";
import { twoTrackMidi } from "../../e2e/fixtures.mjs";
it("dbg", async () => {
  const m = await createModule({ fflate });
  const e = new m.Engine();
  console.log(e.call("importScore", JSON.stringify({ name: "a.mid", instrument: "button-accordion-b", title: "a" }), twoTrackMidi()));
});
