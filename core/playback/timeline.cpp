/*
 * Turns a player document, whose events are placed in ticks, into presses placed in seconds, and
 * writes that timeline as JSON. One pass over the events builds the presses; a tempo map converts
 * ticks to seconds, and a register track for each hand supplies the reeds. Expression points and
 * mode changes then go through the same tempo map, so they line up with the presses. The JSON step
 * works on the finished timeline alone.
 */
#include "core/playback/timeline.h"

#include <algorithm>

#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

bool has(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The registers a hand uses over the piece: each change resolved once to its
// register (the hand's first register when the id is unknown), looked up by tick.
class RegisterTrack {
 public:
  // Keeps its own sorted copy of the changes but only pointers into `list`, so the instrument's
  // register list must outlive the track.
  RegisterTrack(const std::vector<RegisterChange>& changes, const std::vector<Register>& list)
      : changes_(changes), first_(list.empty() ? nullptr : &list.front()) {
    // The stable sort leaves changes at the same tick in document order. It must come before the
    // resolving loop, because resolved_[i] belongs to changes_[i].
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const RegisterChange& a, const RegisterChange& b) { return a.tick < b.tick; });
    resolved_.reserve(changes_.size());
    for (const auto& c : changes_) {
      const Register* found = first_;
      for (const auto& r : list)
        if (r.id == c.registerId) {
          found = &r;
          break;
        }
      resolved_.push_back(found);
    }
  }

  const Register* at(Tick tick) const {
    int i = findLastAtOrBefore(changes_, static_cast<double>(tick));
    // A tick before the first change gets the first register. The result is null only when the
    // hand has no registers.
    return i < 0 ? first_ : resolved_[i];
  }

 private:
  std::vector<RegisterChange> changes_;
  const Register* first_;
  std::vector<const Register*> resolved_;
};

const std::vector<Register>& handRegisters(const InstrumentPtr& instrument, char hand) {
  // Being static, the empty list can be returned by reference when there is no instrument.
  static const std::vector<Register> none;
  return instrument ? registersOf(*instrument, hand) : none;
}

}  // namespace

bool leftFingerHidden(const HandLayout& leftHand, const std::string& mode, const ButtonId& button,
                      std::optional<int> finger) {
  if (!finger) return true;
  const ButtonSound* sound = soundOf(leftHand, mode, button);
  // A button without a sound in this mode shows its finger, just as a free-bass note does.
  if (!sound || sound->role == Role::Note) return false;
  auto customary = CUSTOMARY_LEFT_FINGER.find(roleName(sound->role));
  return customary != CUSTOMARY_LEFT_FINGER.end() && customary->second == *finger;
}

PlaybackTimeline buildTimeline(const PlayerDocument& document) {
  const PlayerScore& score = document.score;
  const TempoMap tempo(score.ppq, score.tempo);
  const RegisterTrack right(score.registers.right, handRegisters(document.instrument, 'R'));
  const RegisterTrack left(score.registers.left, handRegisters(document.instrument, 'L'));
  static const HandLayout noHand;
  const HandLayout& leftHand = document.instrument ? document.instrument->leftHand : noHand;

  PlaybackTimeline t;
  t.presses.reserve(score.events.size());
  double latestEnd = 0;
  for (const PlayerEvent& e : score.events) {
    Press p;
    p.id = e.id;
    p.hand = e.hand;
    p.button = e.button;
    p.finger = e.finger;
    bool isLeft = e.hand == "L";
    // The mode is looked up at the event's own tick, so the same button and finger may be hidden
    // in one passage and shown in another.
    if (isLeft) p.fingerHidden = leftFingerHidden(leftHand, leftModeAt(score.leftMode, leftHand, e.tick), e.button, e.finger);
    p.pitches = e.pitches;
    // Without a register the press keeps an empty reed list.
    if (const Register* reg = (isLeft ? left : right).at(e.tick)) p.reeds = reg->reeds;
    if (has(e.articulations, "accent")) p.gain = kAccentGain;
    double length = static_cast<double>(e.dur);
    // Staccato halves the length in ticks, before conversion: 480 becomes 240. A length of 1 stays
    // 1 instead of dropping to 0.5.
    if (has(e.articulations, "staccato")) length = std::max(1.0, length * 0.5);
    p.start = tempo.tickToSeconds(static_cast<double>(e.tick));
    // The end is converted from its own tick, so a tempo change during the press counts towards
    // its length in seconds.
    p.end = tempo.tickToSeconds(static_cast<double>(e.tick) + length);
    // Presses are ordered by start, so an early long one can end after the last one; hence the
    // running maximum.
    latestEnd = std::max(latestEnd, p.end);
    t.maxPress = std::max(t.maxPress, p.end - p.start);
    t.presses.push_back(std::move(p));
  }
  // The manifest's length can exceed the last press end, which keeps silence at the close of the
  // piece.
  t.duration = std::max({tempo.tickToSeconds(static_cast<double>(document.manifest.lengthTicks)), latestEnd, 0.0});

  t.curve.reserve(score.expression.size());
  for (const auto& point : score.expression)
    t.curve.push_back({tempo.tickToSeconds(static_cast<double>(point.tick)), point.value, point.shape});
  t.modes.reserve(score.leftMode.size());
  for (const auto& change : score.leftMode) t.modes.push_back({tempo.tickToSeconds(static_cast<double>(change.tick)), change.mode});
  return t;
}

Json timelineToJson(const PlaybackTimeline& t) {
  Json presses = Json::array();
  for (const Press& p : t.presses) {
    Json reeds = Json::array();
    for (const Reed& r : p.reeds) {
      Json reed{{"offset", r.offset}};
      if (r.detune) reed["detune"] = jsonNumber(*r.detune);
      reeds.push_back(std::move(reed));
    }
    Json press{{"id", p.id},
               {"hand", p.hand},
               {"button", p.button},
               {"finger", p.finger ? Json(*p.finger) : Json(nullptr)},
               {"fingerHidden", p.fingerHidden},
               {"pitches", p.pitches},
               {"reeds", std::move(reeds)}};
    if (p.gain) press["gain"] = jsonNumber(*p.gain);
    press["start"] = jsonNumber(p.start);
    press["end"] = jsonNumber(p.end);
    presses.push_back(std::move(press));
  }
  Json curve = Json::array();
  for (const auto& c : t.curve)
    curve.push_back({{"time", jsonNumber(c.time)}, {"value", jsonNumber(c.value)}, {"shape", c.shape == CurveShape::Linear ? "linear" : "step"}});
  Json modes = Json::array();
  for (const auto& m : t.modes) modes.push_back({{"time", jsonNumber(m.time)}, {"mode", m.mode}});
  return Json{{"presses", std::move(presses)},
              {"curve", std::move(curve)},
              {"modes", std::move(modes)},
              {"duration", jsonNumber(t.duration)},
              {"maxPress", jsonNumber(t.maxPress)}};
}

}  // namespace velmora
