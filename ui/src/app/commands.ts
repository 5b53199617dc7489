// The command registry: every action of the window once, with its id, the
// translation key of its label, its shortcut, when it can run and what it
// does. The toolbar, its overflow menu and the keyboard shortcuts all read
// commands from here, so an action is named in one place.
import type { EditorState } from "./editorState";
import type { Editor } from "./editor";
import { SHORTCUT_KEYS, shortcutFor, type KeyPress, type Shortcut } from "./shortcuts";
import { dialogOpen } from "./editorState";

/** Numbers (a finger, a tick, steps), or a text a field gave (null: none). */
export type CommandArgs = Readonly<Record<string, number | string | null>>;

export interface Command {
  id: string;
  /** Translation key of the label (a key without a text shows itself: "MusicXML"). */
  labelKey: string;
  /** How the shortcut is written, when the command has one. */
  shortcut?: string;
  /** Whether the command can run in a state of the window (a pure function of the state). */
  enabled: (state: EditorState) => boolean;
  run: (args: CommandArgs) => void | Promise<void>;
}

const hasProject = (s: EditorState) => s.present !== null;
const always = () => true;

/** The commands of an editor, in the order a menu lists them. */
function definitions(editor: Editor): Omit<Command, "shortcut">[] {
  const { documents, exports, dialogs, session, playback, selection, edits, choices, practice } = editor;
  const playable = (s: EditorState) => s.derived !== null;
  const args = (a: CommandArgs, name: string) => Number(a[name] ?? 0);
  const text = (a: CommandArgs, name: string) => (typeof a[name] === "string" ? (a[name] as string) : null);
  return [
    { id: "open", labelKey: "open", enabled: (s) => s.engineReady, run: () => documents.openOrImport() },
    { id: "save", labelKey: "saveProject", enabled: hasProject, run: () => void documents.saveProject(false) },
    { id: "saveAs", labelKey: "saveProjectAs", enabled: hasProject, run: () => void documents.saveProject(true) },
    { id: "exportPlayer", labelKey: "library.menuFile", enabled: hasProject, run: () => exports.exportPlayer("file") },
    { id: "exportLibrary", labelKey: "library.menuUpload", enabled: hasProject, run: () => exports.exportPlayer("library") },
    { id: "exportMusicXml", labelKey: "MusicXML", enabled: (s) => hasProject(s) && !s.scoreEngraving, run: () => exports.exportScore("musicxml") },
    { id: "exportPdf", labelKey: "PDF", enabled: (s) => hasProject(s) && !s.scoreEngraving, run: () => exports.exportScore("pdf") },
    { id: "undo", labelKey: "undo", enabled: (s) => s.canUndo, run: () => session.undo() },
    { id: "redo", labelKey: "redo", enabled: (s) => s.canRedo, run: () => session.redo() },
    { id: "rearrange", labelKey: "rearrange", enabled: hasProject, run: () => void edits.project("rearrange") },
    { id: "sources", labelKey: "sources.button", enabled: (s) => (s.derived?.doc.sources.length ?? 0) > 0, run: () => dialogs.openSources() },
    { id: "fingering", labelKey: "fingering.button", enabled: hasProject, run: () => dialogs.setFingeringOpen(true) },
    { id: "info", labelKey: "info.button", enabled: hasProject, run: () => dialogs.openInfoDialog() },
    { id: "togglePlay", labelKey: "play", enabled: (s) => s.derived !== null, run: () => playback.togglePlay() },
    { id: "toStart", labelKey: "toStart", enabled: (s) => s.derived !== null, run: () => playback.toStart() },
    { id: "toEnd", labelKey: "toEnd", enabled: (s) => s.derived !== null, run: () => playback.toEnd() },
    { id: "slower", labelKey: "practice.slower", enabled: (s) => playable(s) && s.tempoPercent > 25, run: () => practice.stepTempo(-1) },
    { id: "faster", labelKey: "practice.faster", enabled: (s) => playable(s) && s.tempoPercent < 150, run: () => practice.stepTempo(1) },
    { id: "loop", labelKey: "practice.loop", enabled: playable, run: () => practice.toggleLoop() },
    { id: "countIn", labelKey: "practice.countIn", enabled: playable, run: () => practice.toggleCountIn() },
    { id: "metronome", labelKey: "practice.metronome", enabled: playable, run: () => practice.toggleMetronome() },
    { id: "waitMode", labelKey: "practice.wait", enabled: playable, run: () => practice.toggleFollowMode("wait") },
    { id: "followMode", labelKey: "practice.follow", enabled: playable, run: () => practice.toggleFollowMode("follow") },
    { id: "loopWorst", labelKey: "practice.loopWorst", enabled: (s) => (s.followSummary?.worst.length ?? 0) > 0, run: () => practice.loopWorst() },
    { id: "learnButton", labelKey: "practice.learn", enabled: (s) => s.present !== null, run: () => practice.follow.learnSelected() },
    { id: "rightHandPart", labelKey: "practice.rightHand", enabled: playable, run: () => practice.cycleHand("R") },
    { id: "leftHandPart", labelKey: "practice.leftHand", enabled: playable, run: () => practice.cycleHand("L") },
    { id: "zoomIn", labelKey: "zoomIn", enabled: hasProject, run: () => choices.zoomRoll(1) },
    { id: "zoomOut", labelKey: "zoomOut", enabled: hasProject, run: () => choices.zoomRoll(-1) },
    { id: "selectAll", labelKey: "selectAll", enabled: hasProject, run: () => selection.selectAll() },
    { id: "clearSelection", labelKey: "clearSelection", enabled: always, run: () => selection.clear() },
    { id: "finger", labelKey: "finger", enabled: (s) => s.selection.size > 0, run: (a) => void edits.selected("setFinger", args(a, "finger")) },
    { id: "delete", labelKey: "deleteNotes", enabled: (s) => s.selection.size > 0, run: () => void edits.selected("deleteNotes") },
    {
      id: "move",
      labelKey: "moveNotes",
      enabled: (s) => s.selection.size > 0,
      run: (a) => void edits.selected("moveNotes", args(a, "ticks"), args(a, "semitones")),
    },
    { id: "accompany", labelKey: "accompany", enabled: (s) => s.selection.size > 0, run: () => void edits.selected("accompany") },
    {
      id: "chordSymbol",
      labelKey: "chordSymbol",
      enabled: (s) => s.selection.size > 0,
      run: (a) => void edits.selected("setChordSymbol", args(a, "tick"), text(a, "text")),
    },
    { id: "resize", labelKey: "resizeNotes", enabled: (s) => s.selection.size > 0, run: (a) => void edits.selected("resizeNotes", args(a, "ticks")) },
  ];
}

export class CommandRegistry {
  private readonly byId = new Map<string, Command>();

  constructor(private readonly editor: Editor) {
    for (const d of definitions(editor)) this.register({ ...d, shortcut: SHORTCUT_KEYS[d.id as keyof typeof SHORTCUT_KEYS] });
  }

  /** Adds a command (or replaces the one of the same id). */
  register(command: Command): void {
    this.byId.set(command.id, command);
  }

  get(id: string): Command {
    const command = this.byId.get(id);
    if (!command) throw new Error(`no command ${id}`);
    return command;
  }

  list(): Command[] {
    return [...this.byId.values()];
  }

  isEnabled(id: string, state = this.editor.store.getState()): boolean {
    return this.get(id).enabled(state);
  }

  /** Runs a command when it can run now; false when it cannot. */
  run(id: string, args: CommandArgs = {}): boolean {
    const command = this.get(id);
    if (!command.enabled(this.editor.store.getState())) return false;
    void command.run(args);
    return true;
  }

  /** The command a key press stands for, run; null when the press is not a shortcut now (the page keeps it). */
  runShortcut(press: KeyPress): { preventDefault: boolean } | null {
    const state = this.editor.store.getState();
    if (dialogOpen(state)) return null;
    const { selection } = this.editor;
    const hit = shortcutFor(press, { hasProject: state.present !== null, hasSelection: selection.selectedIds().length > 0, grid: selection.grid() });
    if (!hit) return null;
    const { action, ...rest } = hit.shortcut as Shortcut & CommandArgs;
    this.run(action, rest as CommandArgs);
    return { preventDefault: hit.preventDefault };
  }
}
