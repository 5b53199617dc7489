// Playback as the window drives it: the transport (made when the first
// document opens), the timeline it follows from version to version, Play and
// Pause, the position poll while playing, and seeking.
import type { PlaybackTimeline } from "../engine/types";
import { tickToSeconds } from "./music";
import { EDIT_COVER_SECONDS } from "./session";
import type { EditorParts, TransportPort } from "./parts";

export class PlaybackControl {
  private instance: TransportPort | null = null;
  /** The timeline the transport holds. */
  private played: PlaybackTimeline | null = null;
  private practiceGiven = false;

  constructor(private readonly parts: EditorParts) {
    parts.session.coverWork = () => this.instance?.scheduleAhead?.(EDIT_COVER_SECONDS);
  }

  /** The transport, made when the first document opens (or on first use) with the present timeline. */
  transport(): TransportPort | null {
    if (!this.instance && this.parts.options.transport) {
      this.instance = this.parts.options.transport();
      this.played = null;
      this.followTimeline();
    }
    return this.instance;
  }

  /** A document opens: playback stops and goes back to the start. */
  rewindForOpen(): void {
    this.instance?.pause();
    this.instance?.seek(0);
  }

  /** Hands a changed timeline to the transport; playback goes on from where it is. */
  followTimeline(): void {
    const transport = this.instance;
    const { store } = this.parts;
    const timeline = store.getState().derived?.timeline ?? null;
    if (!transport || timeline === this.played) return;
    this.played = timeline;
    transport.replace(timeline?.presses ?? [], timeline?.curve ?? [], timeline?.duration ?? 0);
    transport.onEnded = () => store.set({ playing: false, position: transport.position() });
    if (!transport.isPlaying) transport.seek(Math.min(store.getState().position, timeline?.duration ?? 0));
    // The clicks and the loop follow the piece's bars; the other practice choices stay with the transport once given.
    this.parts.practice.applyTo(transport, this.practiceGiven ? ["loopBars"] : undefined);
    this.practiceGiven = true;
  }

  async togglePlay(): Promise<void> {
    const { store, session } = this.parts;
    if (!store.getState().derived) return;
    const transport = this.transport();
    if (!transport) return;
    if (transport.isPlaying) {
      transport.pause();
      store.set({ playing: false, position: transport.position() });
      return;
    }
    this.parts.practice.follow.restart();
    await transport.play();
    store.set({ playing: transport.isPlaying });
    // Without a sound output the transport runs silently: the window says so.
    if (transport.isPlaying && transport.canSound === false) session.showMessage("error", "noSound");
  }

  /** Called 12 times a second while playing. */
  pollPosition(): void {
    const { store } = this.parts;
    if (this.instance && store.getState().playing) {
      store.set({ position: this.instance.position() });
      this.parts.practice.positionChanged(store.getState().position);
    }
  }

  seekTick(tick: number): void {
    const { store } = this.parts;
    const derived = store.getState().derived;
    if (!derived) return;
    // The transport keeps its own position within the piece; the playhead goes where it was put.
    const seconds = tickToSeconds(derived.tempoMap, Math.max(0, tick));
    this.instance?.seek(seconds);
    store.set({ position: seconds });
  }

  /** "To start": the playhead to the beginning, and the views scroll back to it. */
  toStart(): void {
    this.seekTick(0);
    const { store } = this.parts;
    store.set({ rewindCount: store.getState().rewindCount + 1 });
  }

  /** End: the playhead to the end of the piece. */
  toEnd(): void {
    const { store } = this.parts;
    const derived = store.getState().derived;
    if (!derived) return;
    const seconds = derived.timeline.duration;
    this.instance?.seek(seconds);
    store.set({ position: seconds });
  }
}
