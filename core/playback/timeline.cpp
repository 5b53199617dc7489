/*
 * Turns a player document, which counts in ticks, into presses, curve points and mode changes in
 * seconds, and writes the result as JSON text. One pass over the events resolves the register, the
 * hidden finger, the gain and the length of each press, with a tempo map converting the times.
 * After an edit, pressSplice compares the old and the new presses and finds the unchanged runs at
 * both ends, so that the text can carry just the presses between them. Curve, modes and durations
 * are written in full either way.
 */
#include "core/playback/timeline.h"

#include <algorithm>

#include "core/model/instrument/catalogue.h"
#include "core/playback/json_text.h"

namespace velmora {

namespace {

bool has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The registers a hand uses over the piece: each change resolved once to its
// register (the hand's first register when the id is unknown), looked up by tick.
class RegisterTrack {
 public:
  // Keeps a sorted copy of the changes but points into the given list of registers, which must
  // therefore outlive the track. The stable sort leaves changes at the same tick in their listed
  // order.
  RegisterTrack(const std::vector<RegisterChange>& changes, const std::vector<Register>& list)
      : changes_(changes), first_(list.empty() ? nullptr : &list.front()) {
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const RegisterChange& a, const RegisterChange& b) { return a.tick < b.tick; });
    resolved_.reserve(changes_.size());
    for (const auto& c : changes_) {
      // Starting from the first register makes it the fallback for an unknown id; it is null when
      // the hand has no registers.
      const Register* found = first_;
      for (const auto& r : list)
        if (r.id == c.registerId) {
          found = &r;
          break;
        }
      resolved_.push_back(found);
    }
  }

  // With changes at ticks 960 and 1920, tick 480 gives the first register and tick 1919 the one
  // set at 960. The result can be null, so callers must check it.
  const Register* at(Tick tick) const {
    int i = findLastAtOrBefore(changes_, static_cast<double>(tick));
    return i < 0 ? first_ : resolved_[i];
  }

 private:
  std::vector<RegisterChange> changes_;
  const Register* first_;
  // Filled after the sort, so that entry i belongs to changes_[i]; the two must stay in step.
  std::vector<const Register*> resolved_;
};

const std::vector<Register>& handRegisters(const InstrumentPtr& instrument, char hand) {
  // Static, so that the returned reference stays valid when there is no instrument.
  static const std::vector<Register> none;
  return instrument ? registersOf(*instrument, hand) : none;
}

}  // namespace

// A missing finger is settled before the button is looked up, so it is hidden for unknown buttons
// too. A finger on an unknown button, or on a role without a customary finger, is shown.
bool leftFingerHidden(const HandLayout& leftHand, const std::string& mode, const ButtonId& button,
                      std::optional<int> finger) {
  if (!finger) return true;
  const ButtonSound* sound = soundOf(leftHand, mode, button);
  if (!sound || sound->role == Role::Note) return false;
  auto customary = CUSTOMARY_LEFT_FINGER.find(roleName(sound->role));
  return customary != CUSTOMARY_LEFT_FINGER.end() && customary->second == *finger;
}

PlaybackTimeline buildTimeline(const PlayerDocument& document) {
  const PlayerScore& score = document.score;
  const TempoMap tempo(score.timeBase);
  const RegisterTrack right(score.registers.right, handRegisters(document.instrument, 'R'));
  const RegisterTrack left(score.registers.left, handRegisters(document.instrument, 'L'));
  static const HandLayout noHand;
  const HandLayout& leftHand = document.instrument ? document.instrument->leftHand : noHand;

  PlaybackTimeline t;
  t.presses.reserve(score.events.size());
  // Presses come in order of start, not of end: a long early press can outlast the last one, so
  // the maximum is tracked over all of them.
  double latestEnd = 0;
  for (const PlayerEvent& e : score.events) {
    Press p;
    p.id = e.id;
    p.hand = e.hand;
    p.button = e.button;
    p.finger = e.finger;
    bool isLeft = e.hand == "L";
    if (isLeft) p.fingerHidden = leftFingerHidden(leftHand, leftModeAt(score.leftMode, leftHand, e.tick), e.button, e.finger);
    p.pitches = e.pitches;
    if (const Register* reg = (isLeft ? left : right).at(e.tick)) p.reeds = reg->reeds;
    if (has(e.articulations, "accent")) p.gain = kAccentGain;
    double length = static_cast<double>(e.dur);
    // Halved in ticks, before the conversion to seconds. Fractions are kept (3 ticks become 1.5),
    // and the floor of one tick stops a very short press from shrinking further.
    if (has(e.articulations, "staccato")) length = std::max(1.0, length * 0.5);
    p.start = tempo.tickToSeconds(static_cast<double>(e.tick));
    // The end is converted from its own tick, not added to the start as a length, so a tempo
    // change in the middle of the press counts.
    p.end = tempo.tickToSeconds(static_cast<double>(e.tick) + length);
    latestEnd = std::max(latestEnd, p.end);
    t.maxPress = std::max(t.maxPress, p.end - p.start);
    t.presses.push_back(std::move(p));
  }
  t.duration = std::max({tempo.tickToSeconds(static_cast<double>(document.manifest.lengthTicks)), latestEnd, 0.0});

  t.curve.reserve(score.expression.size());
  for (const auto& point : score.expression)
    t.curve.push_back({tempo.tickToSeconds(static_cast<double>(point.tick)), point.value, point.shape});
  t.modes.reserve(score.leftMode.size());
  for (const auto& change : score.leftMode) t.modes.push_back({tempo.tickToSeconds(static_cast<double>(change.tick)), change.mode});
  return t;
}

namespace {

// Equal but for the id, which is `shift` more in `b`.
bool samePress(const Press& a, const Press& b, int shift) {
  // Times are compared exactly: the same ticks under the same tempo give the same doubles, while
  // an earlier tempo change makes later presses differ, so they are sent again.
  return a.id + shift == b.id && a.start == b.start && a.end == b.end && a.hand == b.hand && a.button == b.button &&
         a.finger == b.finger && a.fingerHidden == b.fingerHidden && a.pitches == b.pitches && a.reeds == b.reeds &&
         a.gain == b.gain;
}

// A null splice writes all presses, and `since` is then unused. Otherwise head + tail must not
// exceed the number of presses, or the unsigned subtraction below wraps around.
std::string timelineText(const PlaybackTimeline& t, const PressSplice* splice, int since) {
  size_t from = splice ? splice->head : 0;
  size_t to = splice ? t.presses.size() - splice->tail : t.presses.size();
  // A rough size estimate to avoid repeated growth; longer text still fits, as the string grows
  // when needed.
  JsonText j(160 * (to - from) + 64 * (t.curve.size() + t.modes.size()) + 256);
  j.raw("{").key("presses").raw("[");
  bool first = true;
  for (size_t i = from; i < to; ++i) {
    const Press& p = t.presses[i];
    j.raw(first ? "{" : ",{");
    first = false;
    j.key("id").integer(p.id).raw(",").key("hand").string(p.hand).raw(",").key("button").string(p.button);
    j.raw(",").key("finger");
    if (p.finger) j.integer(*p.finger);
    else j.raw("null");
    j.raw(",").key("fingerHidden").boolean(p.fingerHidden).raw(",").key("pitches").raw("[");
    for (size_t i = 0; i < p.pitches.size(); ++i) j.raw(i ? "," : "").integer(p.pitches[i]);
    j.raw("],").key("reeds").raw("[");
    for (size_t i = 0; i < p.reeds.size(); ++i) {
      j.raw(i ? ",{" : "{").key("offset").integer(p.reeds[i].offset);
      if (p.reeds[i].detune) j.raw(",").key("detune").number(*p.reeds[i].detune);
      j.raw("}");
    }
    j.raw("]");
    if (p.gain) j.raw(",").key("gain").number(*p.gain);
    j.raw(",").key("start").number(p.start).raw(",").key("end").number(p.end).raw("}");
  }
  j.raw("]");
  if (splice) {
    j.raw(",").key("pressChanges").raw("{").key("since").integer(since).raw(",").key("head").integer(static_cast<long long>(splice->head));
    j.raw(",").key("tail").integer(static_cast<long long>(splice->tail)).raw(",").key("idShift").integer(splice->idShift).raw("}");
  }
  j.raw(",").key("curve").raw("[");
  for (size_t i = 0; i < t.curve.size(); ++i) {
    const CurvePoint& c = t.curve[i];
    j.raw(i ? ",{" : "{").key("time").number(c.time).raw(",").key("value").number(c.value);
    j.raw(",").key("shape").string(c.shape == CurveShape::Linear ? "linear" : "step").raw("}");
  }
  j.raw("],").key("modes").raw("[");
  for (size_t i = 0; i < t.modes.size(); ++i)
    j.raw(i ? ",{" : "{").key("time").number(t.modes[i].time).raw(",").key("mode").string(t.modes[i].mode).raw("}");
  j.raw("],").key("duration").number(t.duration).raw(",").key("maxPress").number(t.maxPress).raw("}");
  return j.take();
}

}  // namespace

// Matches from the front with equal ids, then from the back with shifted ones. Going from 4
// presses to 5 with one inserted third gives head 2, shift 5 - 4 = 1 and tail 2.
PressSplice pressSplice(const std::vector<Press>& before, const std::vector<Press>& after) {
  PressSplice s;
  size_t common = std::min(before.size(), after.size());
  while (s.head < common && samePress(before[s.head], after[s.head], 0)) ++s.head;
  if (s.head < common) {
    // Neither list is empty here, since head < common, so back() is valid. The last ids give the
    // shift because a tail, if there is one, includes the last press.
    s.idShift = after.back().id - before.back().id;
    while (s.head + s.tail < common &&
           samePress(before[before.size() - 1 - s.tail], after[after.size() - 1 - s.tail], s.idShift))
      ++s.tail;
  }
  // Without a tail there is nothing to renumber, so the shift is cleared.
  if (s.tail == 0) s.idShift = 0;
  return s;
}

std::string timelineToJsonText(const PlaybackTimeline& timeline) { return timelineText(timeline, nullptr, 0); }

// The splice must come from pressSplice with this timeline's presses as `after`, as its head and
// tail are used as positions in them.
std::string timelineToJsonText(const PlaybackTimeline& timeline, const PressSplice& splice, int since) {
  return timelineText(timeline, &splice, since);
}

}  // namespace velmora
