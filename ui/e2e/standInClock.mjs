// Runs in the page before the interface (tests and measurements only): the
// audio clock stands at `window.standInClock.now` (seconds) while that is set,
// with no output latency, so that the transport reports a known position.
export function standInClock() {
  const Real = window.AudioContext;
  window.standInClock = { now: null };
  if (!Real) return;
  window.AudioContext = class extends Real {
    get currentTime() {
      return window.standInClock.now ?? super.currentTime;
    }
    get outputLatency() {
      return 0;
    }
    get baseLatency() {
      return 0;
    }
    getOutputTimestamp() {
      return { contextTime: 0, performanceTime: 0 };
    }
  };
}
