// The desktop's MIDI input: the ports the shell can read, the chosen one
// (the shell remembers it between runs), and the messages of that port,
// which the shell hands to the page in batches as the event "velmora-midi".
import { invokeCommand } from "./bridge";
import { parseMidiBytes, type MidiMessage } from "../practice/midiMapping";

export interface MidiPortInfo {
  id: string;
  api: string;
  name: string;
}

export interface MidiInputState {
  ports: MidiPortInfo[];
  chosen: string | null;
  open: boolean;
  problem: string | null;
}

export const listMidiPorts = (): Promise<MidiInputState> => invokeCommand<MidiInputState>("midi_ports", {});
/** Opens the port (an empty id closes the input). */
export const chooseMidiPort = (port: string): Promise<MidiInputState> => invokeCommand<MidiInputState>("midi_choose", { port });

/** Calls `listener` with every batch of messages, each stamped with the page's clock on arrival; answers how to stop. */
export function onMidiMessages(listener: (messages: MidiMessage[]) => void, now: () => number = () => performance.now()): () => void {
  const handler = (e: Event) => {
    const detail = (e as CustomEvent<unknown>).detail;
    if (!Array.isArray(detail)) return;
    const at = now();
    const out: MidiMessage[] = [];
    for (const item of detail) {
      const bytes = (item as { bytes?: unknown })?.bytes;
      if (!Array.isArray(bytes) || !bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) continue;
      const m = parseMidiBytes(bytes as number[], at);
      if (m) out.push(m);
    }
    if (out.length > 0) listener(out);
  };
  window.addEventListener("velmora-midi", handler);
  return () => window.removeEventListener("velmora-midi", handler);
}
