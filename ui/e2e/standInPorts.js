// Runs inside the page before the interface starts (tests only): the native
// side as an in-memory file system with scripted open and save dialogs.
// The test drives it through window.standIn.
export function installStandInPorts() {
  const files = new Map(); // path -> Uint8Array
  const standIn = {
    picks: [], // paths the open dialog returns, in order
    saveDialogs: [], // default names the save dialog was opened with
    writes: [], // { path, size }
    importDelayMs: 0, // how long an import takes on top of the engine's work (a slow LilyPond)
    put(path, bytes) {
      files.set(path, Uint8Array.from(bytes));
    },
    get(path) {
      const bytes = files.get(path);
      return bytes ? Array.from(bytes) : null;
    },
  };
  const command = (name, args) => {
    if (name === "read_file") {
      const bytes = files.get(args.path);
      if (!bytes) return Promise.reject("No such file or directory (os error 2)");
      return Promise.resolve(Array.from(bytes));
    }
    if (name === "write_file") {
      files.set(args.path, Uint8Array.from(args.bytes));
      standIn.writes.push({ path: args.path, size: args.bytes.length });
      return Promise.resolve(null);
    }
    return Promise.reject(`command ${name} not found`);
  };
  const AUTHORS = "velmora.authors";
  const readAuthors = () => {
    try {
      const list = JSON.parse(localStorage.getItem(AUTHORS) ?? "[]");
      return Array.isArray(list) ? list.filter((x) => typeof x === "string") : [];
    } catch {
      return [];
    }
  };
  window.standIn = standIn;
  window.velmoraPorts = {
    async pickAndReadFile() {
      const path = standIn.picks.shift() ?? null;
      if (typeof path !== "string") return null;
      const bytes = await command("read_file", { path });
      return { name: path.slice(path.lastIndexOf("/") + 1), path, bytes: Uint8Array.from(bytes) };
    },
    async saveBytes(bytes, defaultName, _filter, path) {
      let target = path ?? null;
      if (!target) {
        standIn.saveDialogs.push(defaultName);
        target = `/saved/${defaultName}`;
      }
      await command("write_file", { path: target, bytes: Array.from(bytes) });
      return target;
    },
    baseName(name) {
      const file = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
      const dot = file.lastIndexOf(".");
      return dot > 0 ? file.slice(0, dot) : file;
    },
    recentAuthors: readAuthors,
    rememberAuthor(name) {
      const trimmed = name.trim();
      if (!trimmed) return;
      const list = [trimmed, ...readAuthors().filter((a) => a.toLowerCase() !== trimmed.toLowerCase())].slice(0, 200);
      try {
        localStorage.setItem(AUTHORS, JSON.stringify(list));
      } catch {
        // storage refused
      }
    },
    async importFile(engine, file, settings) {
      if (standIn.importDelayMs) await new Promise((resolve) => setTimeout(resolve, standIn.importDelayMs));
      return engine.importScore(file.name, file.bytes, settings);
    },
  };
}
