// The playback code as one module for the browser tests and measurements.
export { Sampler, startSynthVoice, playbackRate, noteFrequency, SAMPLE_ENVELOPE, SYNTH_ENVELOPE } from "../src/playback/voices";
export { Transport, SCHEDULER_PERIOD_MS, START_DELAY, LOOK_AHEAD } from "../src/playback/transport";
export { ZONE_TABLE, zoneFor } from "../src/playback/zones";
