// What it takes to bring a project back into a new engine when the old one
// stopped: the page keeps the document of the shown version (project.json as
// the view reads it), and the instrument comes from the new engine's
// catalogue, or, for an instrument of its own, from the project file it was
// opened from. Together they make a project file the new engine loads.
import { strFromU8, strToU8, unzipSync, zipSync } from "fflate";
import type { Engine } from "./engine";
import type { ProjectDocument } from "./types";

const PROJECT_FORMAT_VERSION = 1;

/** The instrument document for `id`: the catalogue's, else the one stored in `openedFile`. */
export function instrumentDocument(engine: Engine, id: string, openedFile: Uint8Array | null): unknown {
  const catalogue = engine.run<{ id: string }[]>("catalogue").json;
  const entry = catalogue.find((i) => i.id === id);
  if (entry) return entry;
  if (!openedFile) return null;
  const stored = unzipSync(openedFile, { filter: (f) => f.name === "instrument.json" })["instrument.json"];
  return stored ? JSON.parse(strFromU8(stored)) : null;
}

/** A project file (.accproj) of a document and its instrument. */
export function projectFileOf(doc: ProjectDocument, instrument: unknown): Uint8Array {
  const { instrumentId: _id, ...project } = doc;
  const version = (doc as { formatVersion?: number }).formatVersion ?? PROJECT_FORMAT_VERSION;
  const manifest = { format: "accproj", formatVersion: version, meta: doc.meta };
  return zipSync(
    {
      "manifest.json": strToU8(JSON.stringify(manifest)),
      "instrument.json": strToU8(JSON.stringify(instrument)),
      "project.json": strToU8(JSON.stringify(project)),
    },
    { level: 1 },
  );
}
