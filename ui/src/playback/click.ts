// The metronome's click: a short sine blip, higher on the first beat of a bar.
import { CLICK_LENGTH } from "./practiceTime";

export const CLICK_PITCH = { accent: 1760, beat: 1320 };
export const CLICK_LEVEL = 0.35;

export type ClickContext = Pick<BaseAudioContext, "createOscillator" | "createGain">;

/** A click scheduled at `time`: when it starts, and how to silence it before it has sounded. */
export interface ClickSound {
  start: number;
  stop(time: number): void;
}

export function startClick(ctx: ClickContext, destination: AudioNode, time: number, accent: boolean): ClickSound {
  const osc = ctx.createOscillator();
  osc.type = "sine";
  osc.frequency.value = accent ? CLICK_PITCH.accent : CLICK_PITCH.beat;
  const gain = ctx.createGain();
  gain.gain.value = 0;
  gain.gain.setValueAtTime(0, time);
  gain.gain.linearRampToValueAtTime(CLICK_LEVEL * (accent ? 1 : 0.7), time + 0.002);
  gain.gain.linearRampToValueAtTime(0, time + CLICK_LENGTH);
  osc.connect(gain);
  gain.connect(destination);
  osc.start(time);
  osc.stop(time + CLICK_LENGTH + 0.01);
  osc.onended = () => gain.disconnect();
  return {
    start: time,
    stop(at: number) {
      try {
        osc.stop(at);
      } catch {
        // already stopped
      }
    },
  };
}
