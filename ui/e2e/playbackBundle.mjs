// The playback code (e2e/playbackModule.ts) built as one ES module in memory
// and served to the page at /e2e/playback.mjs, for the browser tests and the
// measurements of the voices and the transport.
import { fileURLToPath } from "node:url";
import { build } from "vite";

const uiRoot = fileURLToPath(new URL("..", import.meta.url));
export const PLAYBACK_MODULE = "/e2e/playback.mjs";

export async function routePlaybackModule(context) {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    root: uiRoot,
    build: { write: false, minify: false, lib: { entry: "e2e/playbackModule.ts", formats: ["es"], fileName: "playback" } },
  });
  const code = (Array.isArray(out) ? out[0] : out).output[0].code;
  await context.route(`**${PLAYBACK_MODULE}`, (route) => route.fulfill({ status: 200, contentType: "text/javascript", body: code }));
}

/** Counts, in every audio context of the page, the recordings and oscillators started. */
export function countAudioSources() {
  const counts = { buffers: 0, oscillators: 0, contexts: 0 };
  window.velmoraAudioCounts = counts;
  const proto = BaseAudioContext.prototype;
  const buffer = proto.createBufferSource;
  const oscillator = proto.createOscillator;
  proto.createBufferSource = function () {
    counts.buffers++;
    return buffer.call(this);
  };
  proto.createOscillator = function () {
    counts.oscillators++;
    return oscillator.call(this);
  };
  const Original = window.AudioContext;
  window.AudioContext = class extends Original {
    constructor(...args) {
      super(...args);
      counts.contexts++;
    }
  };
}
