// Measuring what was played: the fundamental of a steady tone and the
// onsets of notes separated by silence.

/**
 * The fundamental frequency of a steady stretch of samples near `expected`
 * (within a fifth): the first normalised autocorrelation peak close to the
 * highest one, refined between samples by a parabola.
 */
export function fundamental(samples, rate, expected) {
  const lo = Math.floor(rate / (expected * 1.5));
  const hi = Math.ceil(rate / (expected / 1.5));
  const n = samples.length - hi - 1;
  if (n < 2 * hi) throw new Error(`too few samples (${samples.length}) for ${expected} Hz`);
  const corr = (lag) => {
    let s = 0;
    let e1 = 0;
    let e2 = 0;
    for (let i = 0; i < n; i++) {
      s += samples[i] * samples[i + lag];
      e1 += samples[i] * samples[i];
      e2 += samples[i + lag] * samples[i + lag];
    }
    return e1 > 0 && e2 > 0 ? s / Math.sqrt(e1 * e2) : 0;
  };
  const values = [];
  for (let lag = lo; lag <= hi; lag++) values.push(corr(lag));
  const top = Math.max(...values);
  let i = values.findIndex((v, k) => v >= 0.9 * top && k > 0 && v >= values[k - 1] && v >= (values[k + 1] ?? -Infinity));
  if (i < 0) i = values.indexOf(top);
  const lag = lo + i;
  const [l, c, r] = [corr(lag - 1), corr(lag), corr(lag + 1)];
  const denominator = l - 2 * c + r;
  return rate / (lag + (denominator !== 0 ? (l - r) / (2 * denominator) : 0));
}

export const cents = (frequency, reference) => 1200 * Math.log2(frequency / reference);
export const noteFrequency = (note) => 440 * 2 ** ((note - 69) / 12);

/**
 * The starts of sounds that follow at least `gap` seconds of silence: the
 * first sample above `threshold` after the quiet, in seconds.
 */
export function onsets(samples, rate, { threshold = 0.003, gap = 0.15 } = {}) {
  const out = [];
  let quiet = gap * rate;
  for (let i = 0; i < samples.length; i++) {
    if (Math.abs(samples[i]) > threshold) {
      if (quiet >= gap * rate) out.push(i / rate);
      quiet = 0;
    } else quiet++;
  }
  return out;
}
