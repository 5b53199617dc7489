import { describe, expect, it } from "vitest";
import { shortcutFor, type KeyPress } from "./shortcuts";

const press = (p: Partial<KeyPress>): KeyPress => ({ key: "", code: "", ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, inField: false, ...p });
const ctx = { hasProject: true, hasSelection: true, grid: 240 };

describe("shortcutFor", () => {
  it.each([
    ["Ctrl+Z undoes", press({ key: "z", ctrlKey: true }), { action: "undo" }, true],
    ["Cmd+Z with Caps Lock undoes", press({ key: "Z", metaKey: true }), { action: "undo" }, true],
    ["Ctrl+Shift+Z redoes", press({ key: "Z", ctrlKey: true, shiftKey: true }), { action: "redo" }, true],
    ["Ctrl+Y redoes", press({ key: "y", ctrlKey: true }), { action: "redo" }, true],
    ["Space plays", press({ key: " ", code: "Space" }), { action: "togglePlay" }, true],
    ["Escape clears the selection", press({ key: "Escape" }), { action: "clearSelection" }, false],
    ["3 sets the finger", press({ key: "3", code: "Digit3" }), { action: "finger", finger: 3 }, false],
    ["Backspace deletes", press({ key: "Backspace" }), { action: "delete" }, true],
    ["Shift+ArrowUp moves an octave up", press({ key: "ArrowUp", shiftKey: true }), { action: "move", ticks: 0, semitones: 12 }, true],
    ["ArrowDown moves a semitone down", press({ key: "ArrowDown" }), { action: "move", ticks: 0, semitones: -1 }, true],
    ["ArrowLeft moves back by a sixteenth", press({ key: "ArrowLeft" }), { action: "move", ticks: -240, semitones: 0 }, true],
    ["Alt+ArrowRight lengthens by a sixteenth", press({ key: "ArrowRight", altKey: true }), { action: "resize", ticks: 240 }, true],
    ["Ctrl+O opens", press({ key: "o", ctrlKey: true }), { action: "open" }, true],
    ["Ctrl+S saves", press({ key: "s", ctrlKey: true }), { action: "save" }, true],
    ["Ctrl+Shift+S saves under another name", press({ key: "S", ctrlKey: true, shiftKey: true }), { action: "saveAs" }, true],
    ["Ctrl+E exports for the player", press({ key: "e", ctrlKey: true }), { action: "exportPlayer" }, true],
    ["Ctrl+A selects every note", press({ key: "a", ctrlKey: true }), { action: "selectAll" }, true],
    ["Home goes to the start", press({ key: "Home" }), { action: "toStart" }, true],
    ["End goes to the end", press({ key: "End" }), { action: "toEnd" }, true],
    ["Ctrl+Z in a toolbar list undoes", press({ key: "z", ctrlKey: true, inField: true, inList: true }), { action: "undo" }, true],
    ["Ctrl+S in a toolbar list saves", press({ key: "s", ctrlKey: true, inField: true, inList: true }), { action: "save" }, true],
  ])("%s", (_name, p, shortcut, preventDefault) => {
    expect(shortcutFor(p, ctx)).toEqual({ shortcut, preventDefault });
  });

  it.each([
    ["Space in a text field types a blank", press({ key: " ", code: "Space", inField: true }), ctx],
    ["Ctrl+Z in a text field is the field's own", press({ key: "z", ctrlKey: true, inField: true }), ctx],
    ["Space without a project", press({ key: " ", code: "Space" }), { ...ctx, hasProject: false }],
    ["a finger key without a selection", press({ key: "2" }), { ...ctx, hasSelection: false }],
    ["Ctrl+2 is no finger key", press({ key: "2", ctrlKey: true }), ctx],
    ["6 is no finger", press({ key: "6" }), ctx],
    ["an arrow key in a toolbar list is the list's own", press({ key: "ArrowDown", inField: true, inList: true }), ctx],
    ["Ctrl+A in a text field selects its text", press({ key: "a", ctrlKey: true, inField: true }), ctx],
    ["Home without a project", press({ key: "Home" }), { ...ctx, hasProject: false }],
  ])("ignores %s", (_name, p, c) => {
    expect(shortcutFor(p, c)).toBeNull();
  });
});
