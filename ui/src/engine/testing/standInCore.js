// A stand-in for the WebAssembly engine in the interface's unit tests: the
// module factory and the `Engine.call` contract of the real engine (operation
// names, arguments, answers and failure codes) over a toy arranger and
// checker. Projects are plain objects held by handle.

const CATALOGUE = [
  { id: "button-accordion-b", name: { uk: "Кнопковий акордеон, гриф B", en: "Button accordion, B-griff", pl: "Akordeon guzikowy, system B" }, family: "button", leftModes: 2 },
  { id: "button-accordion-c", name: { uk: "Кнопковий акордеон, гриф C", en: "Button accordion, C-griff", pl: "Akordeon guzikowy, system C" }, family: "button", leftModes: 2 },
  { id: "piano-accordion", name: { uk: "Клавішний акордеон", en: "Piano accordion", pl: "Akordeon klawiszowy" }, family: "piano", leftModes: 2 },
];
const ACCORDION = { pl: "Akordeon", de: "Akkordeon", fr: "Accordéon", it: "Fisarmonica", es: "Acordeón", "pt-BR": "Acordeão", sl: "Harmonika", sr: "Harmonika", cs: "Akordeon", fi: "Harmonikka" };

class Failure extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

function instrument(id) {
  const entry = CATALOGUE.find((c) => c.id === id);
  if (!entry) throw new Failure("bad-args", `unknown instrument ${id}`);
  return {
    id,
    name: { uk: entry.name.uk, en: entry.name.en },
    family: entry.family,
    rightHand: { kind: entry.family === "piano" ? "piano" : "chromatic" },
    leftHand: { kind: "converter", modes: [{ id: "ready" }, { id: "selective" }] },
  };
}

const baseName = (name) => {
  const file = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  const dot = file.lastIndexOf(".");
  return dot > 0 ? file.slice(0, dot) : file;
};

// ---- MIDI -------------------------------------------------------------------

function readMidi(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
  if (bytes.length < 14 || text(0) !== "MThd") throw new Failure("not-midi", "not a MIDI file");
  const ppq = view.getUint16(12);
  const tracks = [];
  let at = 8 + view.getUint32(4);
  while (at + 8 <= bytes.length) {
    const length = view.getUint32(at + 4);
    const end = Math.min(bytes.length, at + 8 + length);
    if (text(at) === "MTrk") tracks.push(readTrack(bytes, at + 8, end));
    at = end;
  }
  return { ppq, tracks };
}

function readTrack(bytes, at, end) {
  const notes = [];
  const open = new Map();
  let tick = 0;
  let status = 0;
  const vlq = () => {
    let v = 0;
    for (let i = 0; i < 4 && at < end; i++) {
      const b = bytes[at++];
      v = (v << 7) | (b & 0x7f);
      if (!(b & 0x80)) break;
    }
    return v;
  };
  while (at < end) {
    tick += vlq();
    if (bytes[at] & 0x80) status = bytes[at++];
    if (status === 0xff || status === 0xf0 || status === 0xf7) {
      if (status === 0xff) at++; // the meta type
      const length = vlq(); // read before moving on: vlq advances `at` itself
      at += length;
    } else {
      const kind = status & 0xf0;
      const a = bytes[at++];
      const b = kind === 0xc0 || kind === 0xd0 ? 0 : bytes[at++];
      if (kind === 0x90 && b > 0) open.set(a, tick);
      else if ((kind === 0x80 || kind === 0x90) && open.has(a)) {
        notes.push({ tick: open.get(a), dur: Math.max(1, tick - open.get(a)), pitch: a });
        open.delete(a);
      }
    }
  }
  return notes.sort((x, y) => x.tick - y.tick || x.pitch - y.pitch);
}

function importScore(args, bytes) {
  const midi = readMidi(bytes);
  const f = 960 / midi.ppq;
  const sources = [];
  const notes = [];
  midi.tracks.forEach((track, index) => {
    if (track.length === 0) return;
    sources.push({ key: `track:${index}`, name: "", track: index });
    for (const n of track) {
      notes.push({ id: notes.length + 1, tick: Math.round(n.tick * f), dur: Math.max(1, Math.round(n.dur * f)), pitch: n.pitch, source: { track: index, channel: 0 }, hand: null, assignment: null });
    }
  });
  if (notes.length === 0) throw new Failure("no-notes", "no notes");
  const title = args.title ?? baseName(args.name ?? "");
  const project = {
    format: "accproj",
    formatVersion: 1,
    meta: { title: { uk: title, en: title } },
    instrument: instrument(args.instrument ?? CATALOGUE[0].id),
    ppq: 960,
    tempo: [{ tick: 0, bpm: 120 }],
    timeSignatures: [{ tick: 0, num: 4, den: 4 }],
    expression: [{ tick: 0, value: 0.67, shape: "step" }],
    leftMode: [],
    sources,
    sourceHands: {},
    registers: { right: [], left: [] },
    notes,
    bellows: [],
    labels: [],
    slurs: [],
    dynamics: [],
    issues: [],
  };
  if (args.leftSystem) project.leftSystem = args.leftSystem;
  return args.arrange === false ? project : arrange(project);
}

// ---- arranging and checking -----------------------------------------------------

const sourceKey = (note) => (note.source.track !== undefined ? `track:${note.source.track}` : `part:${note.source.part ?? ""}|staff:${note.source.staff ?? 1}`);

function arrange(project) {
  const issues = [];
  const notes = project.notes.map((note) => {
    if (note.skipped || note.ghost) return note;
    const hand = note.hand ?? (note.pitch < 60 ? "L" : "R");
    const locked = note.assignment?.locked ?? false;
    const finger = locked ? note.assignment.finger : (note.pitch % 5) + 1;
    if (note.pitch > 100) {
      issues.push({ level: "error", code: "out-of-range", noteIds: [note.id] });
      return { ...note, hand, assignment: null };
    }
    return { ...note, hand, assignment: { button: locked ? note.assignment.button : `${hand}-p${note.pitch}`, finger, locked } };
  });
  return { ...project, notes, issues };
}

function playerDocument(project) {
  const events = project.notes
    .filter((n) => n.assignment && !n.skipped)
    .sort((a, b) => a.tick - b.tick)
    .map((n, i) => ({ id: i + 1, tick: n.tick, dur: n.dur, hand: n.hand, button: n.assignment.button, finger: n.assignment.finger, pitches: [n.pitch] }));
  const issues = [];
  for (const e of events) {
    if (e.finger === null || e.finger === undefined) issues.push({ level: "warning", code: "missing-finger", message: "finger is not set", eventId: e.id });
    else if (!(e.finger >= 1 && e.finger <= 5)) issues.push({ level: "error", code: "bad-finger", message: `finger ${e.finger} is not available`, eventId: e.id });
  }
  return { document: { format: "accplay", instrument: project.instrument.id, score: { ppq: project.ppq, events } }, issues };
}

// At the stand-in's fixed 120 bpm and 960 ppq: 1920 ticks a second, one reed.
function buildTimeline(project) {
  const seconds = (tick) => tick / 1920;
  const presses = playerDocument(project).document.score.events.map((e) => ({
    id: e.id,
    hand: e.hand,
    button: e.button,
    finger: e.finger ?? null,
    fingerHidden: e.hand === "L" && (e.finger === null || e.finger === undefined),
    pitches: e.pitches,
    reeds: [{ offset: 0 }],
    start: seconds(e.tick),
    end: seconds(e.tick + e.dur),
  }));
  const duration = Math.max(0, ...presses.map((p) => p.end));
  const maxPress = Math.max(0, ...presses.map((p) => p.end - p.start));
  const curve = (project.expression ?? []).map((p) => ({ time: seconds(p.tick), value: p.value, shape: p.shape ?? "step" }));
  return { presses, curve, modes: [], duration, maxPress };
}

function collectIssues(project) {
  const byId = new Map(project.notes.map((n) => [n.id, n]));
  const out = project.issues.map((issue, i) => ({ key: `a${i}`, level: issue.level, code: issue.code, noteIds: issue.noteIds, tick: byId.get(issue.noteIds[0])?.tick ?? 0, order: 0 }));
  const { document, issues } = playerDocument(project);
  issues.forEach((issue, i) => {
    const e = document.score.events.find((x) => x.id === issue.eventId);
    const noteIds = e ? project.notes.filter((n) => n.hand === e.hand && n.assignment?.button === e.button && n.tick === e.tick).map((n) => n.id) : [];
    out.push({ key: `c${i}`, level: issue.level, code: issue.code, noteIds, tick: e?.tick ?? 0, order: 1 });
  });
  return out.sort((a, b) => a.tick - b.tick || a.order - b.order).map(({ order: _order, ...rest }) => rest);
}

// ---- edits -------------------------------------------------------------------------

function editNotes(project, selected, change) {
  const ids = new Set(selected);
  return arrange({ ...project, notes: project.notes.map((n) => (ids.has(n.id) ? change(n) : n)) });
}

function projectView(project) {
  const { instrument, ...document } = project;
  const issues = collectIssues(project);
  const errors = issues.filter((i) => i.level === "error").length;
  const exportErrors = playerDocument(project).issues.filter((i) => i.level === "error").length;
  return { document, instrument: instrument.id, leftModes: instrument.leftHand.modes.length, issues, errors, exportErrors };
}

function setSourceHands(project, choices) {
  const stored = project.sourceHands;
  const notes = project.notes.map((note) => {
    const key = sourceKey(note);
    const now = choices[key] ?? "auto";
    if (now === (stored[key] ?? "auto")) return note;
    if (now === "skip") return { ...note, skipped: true, hand: null, assignment: null };
    return { ...note, skipped: false, assignment: null, hand: now === "auto" ? null : now };
  });
  return arrange({ ...project, notes, sourceHands: { ...choices } });
}

function pieceInfo(project, language) {
  const t = project.meta.title;
  return {
    title: t[language] ?? t.en ?? Object.values(t)[0] ?? "",
    subtitle: project.meta.subtitle ?? "",
    composer: project.meta.composer ?? "",
    copyright: project.meta.copyright ?? "",
    tempo: project.meta.tempoMark ?? String(Math.round(project.tempo[0]?.bpm ?? 120)),
  };
}

function setPieceInfo(project, args) {
  const meta = { title: { uk: args.title.trim(), en: args.title.trim() } };
  for (const [field, key] of [["subtitle", "subtitle"], ["composer", "composer"], ["copyright", "copyright"], ["tempo", "tempoMark"]]) {
    const v = (args[field] ?? "").trim();
    if (v) meta[key] = v;
  }
  return { ...project, meta };
}

// ---- the engine --------------------------------------------------------------------

export default async function createModule(options = {}) {
  const module = { fflate: options.fflate };
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  class Engine {
    constructor() {
      this.projects = new Map();
      this.next = 1;
    }
    hold(project) {
      const h = this.next++;
      this.projects.set(h, project);
      return { project: h };
    }
    get(args) {
      const p = this.projects.get(args.project);
      if (!p) throw new Failure("bad-args", `project: no project with handle ${args.project}`);
      return p;
    }
    call(op, argsJson, bytes) {
      try {
        const args = argsJson ? JSON.parse(argsJson) : {};
        const [json, out] = this.run(op, args, bytes);
        return { ok: true, json: JSON.stringify(json ?? {}), bytes: out ?? new Uint8Array(0) };
      } catch (e) {
        const code = e instanceof Failure ? e.code : "internal";
        return { ok: false, json: JSON.stringify({ code, message: String(e.message ?? e) }), bytes: new Uint8Array(0) };
      }
    }
    run(op, a, bytes) {
      switch (op) {
        case "catalogue":
          return [CATALOGUE.map((c) => instrument(c.id))];
        case "catalogueEntries":
          return [
            CATALOGUE.map((c) => {
              const { id, name, family, rightHand, leftHand } = instrument(c.id);
              return { id, name, family, leftModes: leftHand.modes.length, rightKind: rightHand.kind };
            }),
          ];
        case "summary": {
          const p = this.get(a);
          return [{ title: p.meta.title.en ?? "", instrument: p.instrument.id, notes: p.notes.length }];
        }
        case "projectView":
          return [projectView(this.get(a))];
        case "localizedName":
          return [{ text: a.name[a.language] ?? (a.name.en === "Accordion" ? ACCORDION[a.language] : undefined) ?? a.name.en ?? "" }];
        case "importScore":
          return [this.hold(importScore(a, bytes))];
        case "loadProjectFile": {
          let files;
          try {
            files = module.fflate.unzipSync(bytes);
          } catch {
            throw new Failure("not-project", "not a project file");
          }
          if (!files["project.json"]) throw new Failure("not-project", "no project.json");
          const project = JSON.parse(decoder.decode(files["project.json"]));
          // A file as the real engine writes it keeps the instrument apart.
          if (files["instrument.json"]) project.instrument = JSON.parse(decoder.decode(files["instrument.json"]));
          return [this.hold(project)];
        }
        case "saveProjectFile":
          return [{}, module.fflate.zipSync({ "project.json": encoder.encode(JSON.stringify(this.get(a))) }, { level: 6 })];
        case "releaseProject":
          return [{ released: this.projects.delete(a.project) }];
        case "projectJson": {
          const { instrument: stored, ...p } = this.get(a);
          return [a.instrument ? { ...p, instrument: stored } : p];
        }
        case "arrangeProject": {
          const p = arrange(this.get(a));
          return [{ ...this.hold(p), issues: p.issues }];
        }
        case "addChordLabelsAndHints":
          return [this.hold({ ...this.get(a) })];
        case "applyImportSettings": {
          if (!["auto", "ready", "free"].includes(a.leftSystem)) throw new Failure("bad-args", "leftSystem: expected \"auto\", \"ready\" or \"free\"");
          const { singleNoteChords: _old, ...p } = { ...this.get(a), leftMode: [], instrument: instrument(a.instrument), leftSystem: a.leftSystem };
          return [this.hold(typeof a.singleNoteChords === "boolean" ? { ...p, singleNoteChords: a.singleNoteChords } : p)];
        }
        case "setSingleNoteChords": {
          const { singleNoteChords: _old, ...p } = this.get(a);
          return [this.hold(typeof a.singleNoteChords === "boolean" ? { ...p, singleNoteChords: a.singleNoteChords } : p)];
        }
        case "buildTimeline":
          return [buildTimeline(this.get(a))];
        case "collectIssues": {
          const { issues, errors, exportErrors } = projectView(this.get(a));
          return [{ issues, errors, exportErrors }];
        }
        case "writePlayerFile": {
          const p = this.get(a);
          const { document, issues } = playerDocument(p);
          const errors = issues.filter((i) => i.level === "error").length;
          if (errors > 0) throw new Failure("export-errors", `Cannot export: ${errors} errors. Fix them in the issue list.`);
          const failed = (p.variants ?? []).filter((id) => id !== p.instrument.id && !CATALOGUE.some((c) => c.id === id));
          return [{ failed, notice: "" }, encoder.encode(JSON.stringify(document))];
        }
        case "setSourceHands":
          return [this.hold(setSourceHands(this.get(a), a.sourceHands))];
        case "changeInstrument": {
          const p = this.get(a);
          if (p.instrument.id === a.instrument) return [this.hold(p)];
          return [this.hold(arrange({ ...p, instrument: instrument(a.instrument), notes: p.notes.map((n) => ({ ...n, assignment: null })) }))];
        }
        case "setLeftSystem":
          return [this.hold(arrange({ ...this.get(a), leftSystem: a.system }))];
        case "setFingeringOptions": {
          const p = this.get(a);
          return [this.hold(arrange({ ...p, fingering: { ...(p.fingering ?? {}), ...a.options } }))];
        }
        case "toggleVariant": {
          const p = this.get(a);
          const v = p.variants ?? [];
          return [this.hold({ ...p, variants: v.includes(a.instrument) ? v.filter((x) => x !== a.instrument) : [...v, a.instrument] })];
        }
        case "setChordNotes": {
          if (a.chordNotes !== null && !["full", "single"].includes(a.chordNotes)) throw new Failure("bad-args", "chordNotes: expected \"full\", \"single\" or null");
          const { chordNotes: _old, ...p } = this.get(a);
          return [this.hold(a.chordNotes ? { ...p, chordNotes: a.chordNotes } : p)];
        }
        case "pieceInfo":
          return [pieceInfo(this.get(a), a.language)];
        case "setPieceInfo":
          return [this.hold(setPieceInfo(this.get(a), a))];
        case "assignButton": {
          const p = this.get(a);
          const ids = new Set(a.notes);
          const sounds = (n) => a.button === `${a.hand}-p${n.pitch}`;
          if (!p.notes.some((n) => ids.has(n.id) && sounds(n))) throw new Failure("wrong-pitch", "the button does not sound the notes");
          return [this.hold(editNotes(p, a.notes, (n) => (sounds(n) ? { ...n, hand: a.hand, assignment: { button: a.button, finger: n.assignment?.finger ?? null, locked: true } } : n)))];
        }
        case "setFinger":
          return [this.hold(editNotes(this.get(a), a.notes, (n) => (n.assignment ? { ...n, assignment: { ...n.assignment, finger: a.finger, locked: true } } : n)))];
        case "deleteNotes": {
          const ids = new Set(a.notes);
          const p = this.get(a);
          return [this.hold(arrange({ ...p, notes: p.notes.filter((n) => !ids.has(n.id)) }))];
        }
        case "moveNotes":
          return [this.hold(editNotes(this.get(a), a.notes, (n) => ({ ...n, tick: Math.max(0, n.tick + a.tickDelta), pitch: Math.min(127, Math.max(0, n.pitch + a.pitchDelta)), ...(a.pitchDelta ? { assignment: null } : {}) })))];
        case "resizeNotes":
          return [this.hold(editNotes(this.get(a), a.notes, (n) => ({ ...n, dur: Math.max(120, n.dur + a.lengthDelta) })))];
        case "staffLayout": {
          this.get(a);
          const a8 = Math.min(12, a.height / 19);
          return [{ staffSpace: a8, headerWidth: 6 * a8, gutter: 8.2 * a8, ppq: 960, maxLen: 960, end: 3840, staves: { y0: 0, yR: 4 * a8, yL: 12 * a8 }, signatures: [{ tick: 0, fifths: 0, num: 4, den: 4 }] }];
        }
        case "writeMusicXml": {
          const p = this.get(a);
          const title = p.meta.title[a.language] ?? p.meta.title.en ?? a.name;
          return [{}, new TextEncoder().encode(`<score-partwise><work-title>${title}</work-title></score-partwise>`)];
        }
        default:
          throw new Failure("bad-op", `unknown operation ${op}`);
      }
    }
  }

  module.Engine = Engine;
  return module;
}
