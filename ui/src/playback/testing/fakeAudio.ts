// A stand-in for the Web Audio graph in unit tests: nodes remember how they
// were connected, parameters record every scheduled change, and the clock
// moves only when the test says so.

export interface ParamEvent {
  kind: "set" | "ramp" | "target" | "cancel";
  value: number;
  time: number;
  constant?: number;
}

export class FakeParam {
  value: number;
  events: ParamEvent[] = [];
  constructor(value = 0) {
    this.value = value;
  }
  setValueAtTime(value: number, time: number) {
    this.events.push({ kind: "set", value, time });
    return this;
  }
  linearRampToValueAtTime(value: number, time: number) {
    this.events.push({ kind: "ramp", value, time });
    return this;
  }
  setTargetAtTime(value: number, time: number, constant: number) {
    this.events.push({ kind: "target", value, time, constant });
    return this;
  }
  cancelScheduledValues(time: number) {
    this.events.push({ kind: "cancel", value: 0, time });
    return this;
  }
}

export class FakeNode {
  outputs: FakeNode[] = [];
  disconnected = false;
  constructor(readonly kind: string) {}
  connect(node: FakeNode) {
    this.outputs.push(node);
    return node;
  }
  disconnect() {
    this.disconnected = true;
    this.outputs = [];
  }
}

export class FakeSource extends FakeNode {
  startedAt: number | null = null;
  stops: number[] = [];
  onended: (() => void) | null = null;
  start(time = 0) {
    this.startedAt = time;
  }
  stop(time = 0) {
    if (this.startedAt === null) throw new Error("InvalidStateError: not started");
    this.stops.push(time);
  }
  /** Ends the sound as the audio system would. */
  end() {
    this.onended?.();
  }
}

export class FakeBufferSource extends FakeSource {
  buffer: unknown = null;
  loop = false;
  loopStart = 0;
  loopEnd = 0;
  playbackRate = new FakeParam(1);
  constructor() {
    super("buffer");
  }
}

export class FakeOscillator extends FakeSource {
  type = "sine";
  frequency = new FakeParam(440);
  detune = new FakeParam(0);
  constructor() {
    super("oscillator");
  }
}

export class FakeGain extends FakeNode {
  gain = new FakeParam(1);
  constructor() {
    super("gain");
  }
}

export class FakeFilter extends FakeNode {
  type = "lowpass";
  frequency = new FakeParam(350);
  Q = new FakeParam(1);
  constructor() {
    super("filter");
  }
}

export class FakeCompressor extends FakeNode {
  threshold = new FakeParam(-24);
  knee = new FakeParam(30);
  ratio = new FakeParam(12);
  attack = new FakeParam(0.003);
  release = new FakeParam(0.25);
  constructor() {
    super("compressor");
  }
}

export class FakeAudioContext {
  currentTime = 0;
  state: "running" | "suspended" | "closed" = "running";
  baseLatency: number | undefined = 0;
  outputLatency: number | undefined = 0;
  outputTimestamp: { contextTime?: number; performanceTime?: number } | null = null;
  readonly destination = new FakeNode("destination");
  readonly sources: FakeSource[] = [];
  readonly gains: FakeGain[] = [];
  readonly filters: FakeFilter[] = [];
  resumeCalls = 0;
  /** What a resume does: by default the context runs at once. */
  onResume: () => Promise<void> = async () => {
    this.state = "running";
  };

  createGain() {
    const g = new FakeGain();
    this.gains.push(g);
    return g;
  }
  createDynamicsCompressor() {
    return new FakeCompressor();
  }
  createBufferSource() {
    const s = new FakeBufferSource();
    this.sources.push(s);
    return s;
  }
  createOscillator() {
    const o = new FakeOscillator();
    this.sources.push(o);
    return o;
  }
  createBiquadFilter() {
    const f = new FakeFilter();
    this.filters.push(f);
    return f;
  }
  async decodeAudioData(data: ArrayBuffer) {
    if (data.byteLength === 0) throw new Error("EncodingError: empty");
    return { duration: data.byteLength, length: data.byteLength } as unknown as AudioBuffer;
  }
  resume() {
    this.resumeCalls++;
    return this.onResume();
  }
  getOutputTimestamp() {
    return this.outputTimestamp ?? {};
  }
  oscillators() {
    return this.sources.filter((s): s is FakeOscillator => s instanceof FakeOscillator);
  }
  players() {
    return this.sources.filter((s): s is FakeBufferSource => s instanceof FakeBufferSource);
  }
}

/** The fake as the typed audio context the playback code expects. */
export function asContext<T>(ctx: FakeAudioContext): T {
  return ctx as unknown as T;
}
