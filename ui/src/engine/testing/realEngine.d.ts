import type { RawEngine } from "../engine";

/** The engine object of the module, with the count of projects it holds. */
export type TestRawEngine = RawEngine & { handleCount(): number };

export function rawTestEngine(fflate: unknown): Promise<TestRawEngine>;
