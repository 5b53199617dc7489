// Reading a SoundFont 2 file far enough to take one preset's recordings out:
// the RIFF chunks, the preset, instrument and sample headers, and the 16-bit
// sample data.

const text = (bytes, at, length) => String.fromCharCode(...bytes.subarray(at, at + length));
const zeroTerminated = (bytes, at, length) => text(bytes, at, length).replace(/\0.*$/s, "");

export class SoundFontError extends Error {}

/** The chunks of a RIFF list as a map from id to {at, size}; lists by "LIST:" + their type. */
function chunksOf(bytes, view, from, to) {
  const chunks = new Map();
  let at = from;
  while (at + 8 <= to) {
    const id = text(bytes, at, 4);
    const size = view.getUint32(at + 4, true);
    if (at + 8 + size > to) throw new SoundFontError(`chunk ${id} runs past the end of the file`);
    const key = id === "LIST" ? `LIST:${text(bytes, at + 8, 4)}` : id;
    chunks.set(key, { at: at + 8, size });
    at += 8 + size + (size & 1);
  }
  return chunks;
}

function records(chunk, size, name) {
  if (!chunk) throw new SoundFontError(`the ${name} chunk is missing`);
  if (chunk.size % size !== 0) throw new SoundFontError(`the ${name} chunk is not a whole number of records`);
  return chunk.size / size;
}

// Generator operators used here.
const GEN = {
  startAddrsOffset: 0,
  endAddrsOffset: 1,
  startloopAddrsOffset: 2,
  endloopAddrsOffset: 3,
  startAddrsCoarseOffset: 4,
  endAddrsCoarseOffset: 12,
  instrument: 41,
  keyRange: 43,
  startloopAddrsCoarseOffset: 45,
  endloopAddrsCoarseOffset: 50,
  fineTune: 52,
  sampleID: 53,
  overridingRootKey: 58,
  coarseTune: 51,
};

/**
 * Parses the file: the presets (name, bank, program, zones with their
 * generators), instruments (name, zones) and sample headers, and a reader of
 * the sample data.
 */
export function parseSoundFont(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 12 || text(bytes, 0, 4) !== "RIFF" || text(bytes, 8, 4) !== "sfbk")
    throw new SoundFontError("not a SoundFont 2 file");
  const top = chunksOf(bytes, view, 12, Math.min(bytes.length, 8 + view.getUint32(4, true)));
  const sdta = top.get("LIST:sdta");
  const pdta = top.get("LIST:pdta");
  if (!sdta || !pdta) throw new SoundFontError("the sample data or the preset data is missing");
  const data = chunksOf(bytes, view, sdta.at + 4, sdta.at + sdta.size);
  const smpl = data.get("smpl");
  if (!smpl) throw new SoundFontError("the smpl chunk is missing");
  const hydra = chunksOf(bytes, view, pdta.at + 4, pdta.at + pdta.size);

  const generators = (chunkName) => {
    const chunk = hydra.get(chunkName);
    const n = records(chunk, 4, chunkName);
    const out = [];
    for (let i = 0; i < n; i++) {
      const at = chunk.at + i * 4;
      out.push({ op: view.getUint16(at, true), lo: bytes[at + 2], hi: bytes[at + 3], amount: view.getInt16(at + 2, true) });
    }
    return out;
  };
  const bags = (chunkName) => {
    const chunk = hydra.get(chunkName);
    const n = records(chunk, 4, chunkName);
    const out = [];
    for (let i = 0; i < n; i++) out.push(view.getUint16(chunk.at + i * 4, true));
    return out;
  };
  // Zones of a header list: each header's bags up to the next header's, each bag's generators.
  const zonesOf = (headers, bagIndex, bagList, genList) =>
    headers.slice(0, -1).map((h, i) => {
      const zones = [];
      for (let b = h[bagIndex]; b < headers[i + 1][bagIndex]; b++) {
        const gens = new Map();
        for (let g = bagList[b]; g < (bagList[b + 1] ?? genList.length); g++) gens.set(genList[g].op, genList[g]);
        zones.push(gens);
      }
      return { ...h, zones };
    });

  const phdr = hydra.get("phdr");
  const presets = [];
  for (let i = 0; i < records(phdr, 38, "phdr"); i++) {
    const at = phdr.at + i * 38;
    presets.push({ name: zeroTerminated(bytes, at, 20), program: view.getUint16(at + 20, true), bank: view.getUint16(at + 22, true), bag: view.getUint16(at + 24, true) });
  }
  const inst = hydra.get("inst");
  const instruments = [];
  for (let i = 0; i < records(inst, 22, "inst"); i++) {
    const at = inst.at + i * 22;
    instruments.push({ name: zeroTerminated(bytes, at, 20), bag: view.getUint16(at + 20, true) });
  }
  const shdr = hydra.get("shdr");
  const samples = [];
  for (let i = 0; i < records(shdr, 46, "shdr"); i++) {
    const at = shdr.at + i * 46;
    samples.push({
      name: zeroTerminated(bytes, at, 20),
      start: view.getUint32(at + 20, true),
      end: view.getUint32(at + 24, true),
      loopStart: view.getUint32(at + 28, true),
      loopEnd: view.getUint32(at + 32, true),
      rate: view.getUint32(at + 36, true),
      pitch: bytes[at + 40],
      correction: view.getInt8(at + 41),
      link: view.getUint16(at + 42, true),
      type: view.getUint16(at + 44, true),
    });
  }
  const frameCount = smpl.size >> 1;
  /** Frames [from, to) of the 16-bit sample data. */
  const frames = (from, to) => {
    if (from < 0 || to > frameCount || from > to) throw new SoundFontError(`frames ${from}..${to} lie outside the sample data`);
    const out = new Int16Array(to - from);
    for (let i = 0; i < out.length; i++) out[i] = view.getInt16(smpl.at + (from + i) * 2, true);
    return out;
  };
  return {
    presets: zonesOf(presets, "bag", bags("pbag"), generators("pgen")),
    instruments: zonesOf(instruments, "bag", bags("ibag"), generators("igen")),
    samples,
    frames,
  };
}

const offset = (gens, fine, coarse) => (gens.get(fine)?.amount ?? 0) + 32768 * (gens.get(coarse)?.amount ?? 0);

/**
 * The recordings of one preset: for every key range of its instrument, the
 * samples that play it (a stereo pair or one mono sample) with start, end and
 * loop in frames of the sample data (the zone's address offsets applied), the
 * rate and the root key.
 */
export function presetRecordings(font, bank, program) {
  const preset = font.presets.find((p) => p.bank === bank && p.program === program);
  if (!preset) throw new SoundFontError(`no preset ${bank}:${program}`);
  const byRange = new Map();
  for (const pzone of preset.zones) {
    const instGen = pzone.get(GEN.instrument);
    if (!instGen) continue;
    const instrument = font.instruments[instGen.amount];
    if (!instrument) throw new SoundFontError(`preset ${preset.name} names a missing instrument`);
    let global = new Map();
    instrument.zones.forEach((zone, index) => {
      if (!zone.has(GEN.sampleID)) {
        if (index === 0) global = zone;
        return;
      }
      const gens = new Map([...global, ...zone]);
      const sample = font.samples[gens.get(GEN.sampleID).amount];
      if (!sample) throw new SoundFontError(`instrument ${instrument.name} names a missing sample`);
      const range = gens.get(GEN.keyRange);
      const low = range ? range.lo : 0;
      const high = range ? range.hi : 127;
      const key = `${low}-${high}`;
      const part = {
        name: sample.name,
        type: sample.type,
        rate: sample.rate,
        root: gens.has(GEN.overridingRootKey) && gens.get(GEN.overridingRootKey).amount >= 0 ? gens.get(GEN.overridingRootKey).amount : sample.pitch,
        tune: sample.correction + (gens.get(GEN.fineTune)?.amount ?? 0) + 100 * (gens.get(GEN.coarseTune)?.amount ?? 0),
        start: sample.start + offset(gens, GEN.startAddrsOffset, GEN.startAddrsCoarseOffset),
        end: sample.end + offset(gens, GEN.endAddrsOffset, GEN.endAddrsCoarseOffset),
        loopStart: sample.loopStart + offset(gens, GEN.startloopAddrsOffset, GEN.startloopAddrsCoarseOffset),
        loopEnd: sample.loopEnd + offset(gens, GEN.endloopAddrsOffset, GEN.endloopAddrsCoarseOffset),
      };
      if (!byRange.has(key)) byRange.set(key, { low, high, parts: [] });
      byRange.get(key).parts.push(part);
    });
  }
  return [...byRange.values()].sort((a, b) => a.low - b.low);
}
