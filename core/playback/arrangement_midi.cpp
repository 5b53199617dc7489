/*
 * Turns a player document and its playback timeline into the bytes of a multi-track Standard MIDI
 * File. Timeline seconds become ticks through one tempo map built from the score. A conductor
 * track carries title, tempo, metre and key, and each hand with notes gets a track of its own.
 * Events are collected at absolute ticks in any order, and become sorted, delta-timed bytes when a
 * track's chunk is built. The header's track count and resolution are added last, once it is known
 * which hands had notes.
 */
#include "core/playback/arrangement_midi.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/model/files/player_file.h"

namespace velmora {

namespace {

// At one tick: names and tempo first, then programs and bends, the
// controller, the notes that end, and the notes that begin.
enum Order : int { kMeta = 0, kProgram = 1, kBend = 2, kController = 3, kNoteOff = 4, kNoteOn = 5 };

struct TrackEvent {
  int64_t tick;
  Order order;
  Bytes bytes;
};

// Collects events at absolute ticks, so callers may add them in any order. Delta times exist only
// in the output of chunk().
class Track {
 public:
  // Negative ticks move to 0, because the first delta is counted from 0 and is written unsigned.
  void add(int64_t tick, Order order, Bytes bytes) { events_.push_back({std::max<int64_t>(0, tick), order, std::move(bytes)}); }

  void meta(int64_t tick, uint8_t type, const Bytes& data) {
    Bytes b{0xFF, type};
    appendLength(b, data.size());
    b.insert(b.end(), data.begin(), data.end());
    add(tick, kMeta, std::move(b));
  }

  void text(int64_t tick, uint8_t type, const std::string& s) { meta(tick, type, Bytes(s.begin(), s.end())); }

  // The chunk, its events in time (stable, so that the order of adding holds among equals).
  Bytes chunk(int64_t endTick) {
    std::stable_sort(events_.begin(), events_.end(), [](const TrackEvent& a, const TrackEvent& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    Bytes body;
    int64_t at = 0;
    for (const auto& e : events_) {
      appendLength(body, static_cast<uint64_t>(e.tick - at));
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
      at = e.tick;
    }
    // The end marker falls at endTick, or at the last event if that is later. Without the max, a
    // late event would make this difference negative and it would wrap to a huge delta.
    appendLength(body, static_cast<uint64_t>(std::max(at, endTick) - at));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    Bytes out{'M', 'T', 'r', 'k'};
    // The length includes the end marker, so the body has to be complete first.
    appendU32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  // Writes seven bits per byte, highest group first, with the top bit set on all but the last
  // byte. The groups come out lowest first, hence the stack: 200 gives 0x48, then 0x81, and is
  // written 81 48. Ten bytes are enough for 64 bits.
  static void appendLength(Bytes& b, uint64_t v) {
    uint8_t stack[10];
    int n = 0;
    stack[n++] = v & 0x7F;
    while (v >>= 7) stack[n++] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    while (n) b.push_back(stack[--n]);
  }

  static void appendU32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  }

 private:
  std::vector<TrackEvent> events_;
};

struct Note {
  int channel;
  int pitch;
  int64_t start;
  int64_t end;
  int velocity;
  double detune;
};

uint8_t clamp7(double v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 0, 127)); }

// Notes of one pitch on one channel may not overlap: a later one cuts the
// earlier short, and of two that begin together the longer stays.
void releaseBeforeRepress(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
  std::map<std::pair<int, int>, size_t> sounding;
  std::vector<bool> dropped(notes.size(), false);
  for (size_t i = 0; i < notes.size(); ++i) {
    auto key = std::make_pair(notes[i].channel, notes[i].pitch);
    auto it = sounding.find(key);
    if (it != sounding.end()) {
      Note& prev = notes[it->second];
      // Here prev stays the sounding note and keeps its own velocity and detune. Only its end may
      // grow.
      if (prev.start == notes[i].start) {
        // One key pressed twice at once: keep the longer.
        prev.end = std::max(prev.end, notes[i].end);
        dropped[i] = true;
        continue;
      }
      // The cut note still lasts at least one tick, as its start is earlier. Its release and the
      // new press share a tick, where kNoteOff sorts before kNoteOn.
      if (prev.end > notes[i].start) prev.end = notes[i].start;
    }
    sounding[key] = i;
  }
  std::vector<Note> kept;
  for (size_t i = 0; i < notes.size(); ++i)
    if (!dropped[i]) kept.push_back(notes[i]);
  notes = std::move(kept);
}

// The exponent of a power of two up to 256, or -1 for anything else: 8 gives 3, while 6 stops at
// power 3 and fails the comparison, as do 0 and negatives.
int denominatorPower(int den) {
  int power = 0;
  while ((1 << power) < den && power < 8) ++power;
  return (1 << power) == den ? power : -1;
}

}  // namespace

Bytes writeArrangementMidi(const PlayerDocument& document, const PlaybackTimeline& timeline) {
  const PlayerScore& score = document.score;
  // The resolution must fit in 15 bits, since the top bit of the header's division word selects a
  // different time format.
  const int ppq = score.timeBase.ppq > 0 && score.timeBase.ppq < 0x8000 ? score.timeBase.ppq : 960;
  const TempoMap tempo(ppq, score.timeBase.tempo);
  auto tickOf = [&](double seconds) { return static_cast<int64_t>(std::llround(tempo.secondsToTick(seconds))); };
  const int64_t endTick = tickOf(timeline.duration);
  const int baseVelocity = document.instrument ? document.instrument->velocity : 100;

  // The conductor track.
  Track conductor;
  std::string title = document.manifest.meta.titleFor("en");
  if (!title.empty()) conductor.text(0, 0x03, title);
  for (const auto& t : score.timeBase.tempo) {
    // Written this way round, the test skips NaN as well as zero and negative tempos.
    if (!(t.bpm > 0)) continue;
    // Microseconds per quarter note, held to the three bytes the event has: 120 bpm gives 500000,
    // written 07 A1 20.
    uint32_t micros = static_cast<uint32_t>(std::clamp(std::llround(60'000'000.0 / t.bpm), 1LL, 0xFFFFFFLL));
    conductor.meta(t.tick, 0x51, Bytes{uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
  }
  for (const auto& ts : score.timeBase.metres) {
    int power = denominatorPower(ts.den);
    if (power < 0 || ts.num < 1 || ts.num > 255) continue;
    conductor.meta(ts.tick, 0x58, Bytes{uint8_t(ts.num), uint8_t(power), 24, 8});
  }
  if (score.timeBase.keys)
    for (const auto& k : *score.timeBase.keys)
      conductor.meta(k.tick, 0x59, Bytes{static_cast<uint8_t>(static_cast<int8_t>(std::clamp(k.fifths, -7, 7))), 0});

  // The hands: channels 0 and 1 for the reeds at pitch, 2 and 3 for the tuned ones.
  struct Hand {
    const char* id;
    const char* name;
    int channel;
    int tunedChannel;
  };
  const Hand hands[] = {{"R", "Right hand", 0, 2}, {"L", "Left hand", 1, 3}};
  Bytes file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  std::vector<Bytes> chunks{conductor.chunk(endTick)};
  for (const Hand& hand : hands) {
    std::vector<Note> notes;
    for (const Press& p : timeline.presses) {
      if (p.hand != hand.id) continue;
      // A press without reeds counts as one default reed, so its pitches still sound and the
      // division below is never by zero.
      std::vector<Reed> reeds = p.reeds.empty() ? std::vector<Reed>{Reed{}} : p.reeds;
      // Playback's level for each reed, as a velocity on a square-law scale.
      double level = p.gain.value_or(1.0) / std::sqrt(static_cast<double>(reeds.size()));
      // With base velocity 100, gain 1 and four reeds, level is 0.5 and the velocity 71. The
      // minimum is 1 because a note-on with velocity 0 means a release.
      int velocity = std::clamp(static_cast<int>(std::lround(baseVelocity * std::sqrt(level))), 1, 127);
      int64_t start = tickOf(p.start);
      // At least one tick long, or the release would sort before its own press.
      int64_t end = std::max(start + 1, tickOf(p.end));
      for (int pitch : p.pitches)
        for (const Reed& r : reeds) {
          int key = pitch + r.offset;
          if (key < 0 || key > 127) continue;
          double detune = r.detune.value_or(0);
          // A bend moves a whole channel, so detuned reeds are kept off the plain one. This also
          // lets a plain and a detuned reed sound the same key without cutting each other short.
          notes.push_back({detune != 0 ? hand.tunedChannel : hand.channel, key, start, end, velocity, detune});
        }
    }
    if (notes.empty()) continue;
    releaseBeforeRepress(notes);

    Track track;
    track.text(0, 0x03, hand.name);
    bool tuned = std::any_of(notes.begin(), notes.end(), [](const Note& n) { return n.detune != 0; });
    std::vector<int> channels{hand.channel};
    if (tuned) channels.push_back(hand.tunedChannel);
    for (int ch : channels) track.add(0, kProgram, Bytes{uint8_t(0xC0 | ch), uint8_t(kAccordionProgram)});

    // The volume curve as expression: a step at each point, and along a linear
    // stretch a new value every 32nd note where the value changes.
    auto expression = [&](int64_t tick, double value) {
      for (int ch : channels) track.add(tick, kController, Bytes{uint8_t(0xB0 | ch), 11, clamp7(127 * value)});
    };
    const auto& curve = timeline.curve;
    int last = -1;
    auto expressionAt = [&](int64_t tick, double seconds) {
      int v = clamp7(127 * curveValueAt(curve, seconds, 0.67));
      // Starting from -1, the first value is always written; after that only changes are. Dividing
      // by 127 is undone by clamp7 in expression, which gives back the same v.
      if (v != last) expression(tick, v / 127.0);
      last = v;
    };
    expressionAt(0, 0);
    for (size_t i = 0; i < curve.size(); ++i) {
      int64_t at = tickOf(curve[i].time);
      // The shape belongs to the point a stretch leads to, hence the look at the next one. The
      // loop stops short of that point, which its own turn writes.
      if (i + 1 < curve.size() && curve[i + 1].shape == CurveShape::Linear) {
        int64_t to = tickOf(curve[i + 1].time);
        for (int64_t t = at; t < to; t += std::max(1, ppq / 8)) expressionAt(t, tempo.tickToSeconds(static_cast<double>(t)));
      } else {
        expressionAt(at, curve[i].time);
      }
    }

    // Tuned reeds: a bend of the tuned channel whenever the tuning changes (a range of ±2 semitones).
    double bent = 0;
    // Relies on the start order left by releaseBeforeRepress, since bent follows the notes in
    // time.
    for (const Note& n : notes) {
      if (n.detune != 0 && n.detune != bent) {
        // Detune is in cents around the centre 8192: 15 cents gives 8806, sent as low bits 102 and
        // high bits 68. A full +200 would reach 16384, one too many for 14 bits, hence the clamp.
        int value = std::clamp(8192 + static_cast<int>(std::lround(n.detune / 200.0 * 8192)), 0, 16383);
        track.add(n.start, kBend, Bytes{uint8_t(0xE0 | n.channel), uint8_t(value & 0x7F), uint8_t(value >> 7)});
        bent = n.detune;
      }
      track.add(n.start, kNoteOn, Bytes{uint8_t(0x90 | n.channel), uint8_t(n.pitch), uint8_t(n.velocity)});
      track.add(n.end, kNoteOff, Bytes{uint8_t(0x80 | n.channel), uint8_t(n.pitch), 0});
    }
    chunks.push_back(track.chunk(endTick));
  }
  file.push_back(0);
  file.push_back(static_cast<uint8_t>(chunks.size()));
  file.push_back(static_cast<uint8_t>(ppq >> 8));
  file.push_back(static_cast<uint8_t>(ppq & 0xFF));
  for (const auto& c : chunks) file.insert(file.end(), c.begin(), c.end());
  return file;
}

Bytes arrangementMidi(const Project& project) {
  // The timeline must come from this same document, because its seconds are turned back into ticks
  // with the document's own tempo list.
  PlayerDocument document = buildPlayerDocument(project).document;
  return writeArrangementMidi(document, buildTimeline(document));
}

}  // namespace velmora
