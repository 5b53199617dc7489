// The page's entry, kept small so that it runs at once: the engine's files
// are asked for first (their WebAssembly compiles off the main thread), then
// the interface's own script is loaded and started with them.
import { startEngineFiles } from "./engine/files";
import "./styles.css";

const engineFiles = startEngineFiles();
void import("./interface").then(({ startInterface }) => startInterface(engineFiles));
