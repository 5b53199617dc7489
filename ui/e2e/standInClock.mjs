// Runs in the page before the interface (tests and measurements only): a
// transport handed in to the editor window whose position heard is
// `window.standInClock.now` (seconds) while it plays and that is set, so that
// the views show a known time. It makes no sound; it answers both to the
// window's transport calls (playing, start) and to the fuller transport's
// (isPlaying, play, replace, onEnded).
export function standInClock() {
  const clock = { now: null };
  window.standInClock = clock;
  let playing = false;
  let at = 0;
  const transport = {
    onEnded: null,
    get playing() {
      return playing;
    },
    get isPlaying() {
      return playing;
    },
    position() {
      return playing && clock.now !== null ? clock.now : at;
    },
    start() {
      playing = true;
      return Promise.resolve();
    },
    play() {
      return transport.start();
    },
    pause() {
      at = transport.position();
      playing = false;
    },
    seek(seconds) {
      at = seconds;
      if (playing && clock.now !== null) clock.now = seconds;
    },
    replace() {},
    scheduleAhead() {},
  };
  window.velmoraTransport = () => transport;
}
