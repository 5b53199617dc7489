/*
 * Builds one JSON object from a finished Notation, which it only reads. Control starts at
 * notationToJson, which turns flat lists into arrays one after another, then has byHand turn each
 * pair of staff lists into an object keyed by hand. Segments and grace chords share one head
 * converter, so their heads have the same keys. A head's event number is an index into the events
 * array, so events must be written in stored order with none left out. Absent values follow two
 * conventions: some become null, others leave their key out.
 */
#include "core/notation/notation_json.h"

namespace velmora {

namespace {

// An absent value becomes null, so the key is still there: a head without a printed accidental
// differs from one that prints a natural, which is 0.
Json optionalInt(const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); }

Json headToJson(const Head& h) {
  return Json{{"pitch", h.pitch}, {"step", h.step}, {"alter", h.alter}, {"accidental", optionalInt(h.accidental)},
              {"event", h.event}, {"tieToNext", h.tieToNext}};
}

Json headsToJson(const std::vector<Head>& heads) {
  Json out = Json::array();
  for (const Head& h : heads) out.push_back(headToJson(h));
  return out;
}

Json segmentToJson(const Segment& s) {
  Json j{{"hand", std::string(1, s.hand)}, {"tick", s.tick},  {"len", s.len},           {"value", s.value},
         {"dots", s.dots},                 {"rest", s.rest},  {"wholeBar", s.wholeBar}, {"heads", headsToJson(s.heads)},
         {"beam", optionalInt(s.beam)},    {"stemUp", s.stemUp}};
  // The key is left out when no bit is set, while events below write the list even when it is
  // empty.
  if (s.articulations) j["articulations"] = articulationsToJson(s.articulations);
  return j;
}

// Index 0 becomes "R" and index 1 "L". A staff with nothing in it still gets its key, with an
// empty array.
template <class T, class F>
Json byHand(const std::array<std::vector<T>, 2>& lists, F convert) {
  Json out = Json::object();
  for (int staff = 0; staff < 2; ++staff) {
    Json list = Json::array();
    for (const T& item : lists[staff]) list.push_back(convert(item));
    out[std::string(1, handOfStaff(staff))] = std::move(list);
  }
  return out;
}

}  // namespace

// Names come in a fixed order whatever the bits; a bit other than these two adds nothing to the
// list.
Json articulationsToJson(uint8_t articulations) {
  Json out = Json::array();
  if (articulations & kStaccato) out.push_back("staccato");
  if (articulations & kAccent) out.push_back("accent");
  return out;
}

Json notationToJson(const Notation& n) {
  Json tempo = Json::array();
  // secPerTick times ppq is the length of a quarter note in seconds, and 60 divided by that is the
  // tempo: at 960 ticks a quarter lasting 0.5 seconds gives 120.
  for (const TempoMap::Segment& s : n.tempo.segments())
    tempo.push_back(Json{{"tick", jsonNumber(s.tick)}, {"bpm", jsonNumber(60.0 / (s.secPerTick * n.ppq))}});
  Json keys = Json::array();
  for (const KeySignature& k : n.keys) keys.push_back(Json{{"tick", k.tick}, {"fifths", k.fifths}});
  Json bars = Json::array();
  for (const NotationBar& b : n.bars) {
    Json j{{"tick", b.tick}, {"end", b.end}, {"num", b.num}, {"den", b.den}, {"number", b.number}};
    // A missing count means a single bar. With count 20 the entry is a multi-bar rest, and tick
    // and end span the whole run.
    if (b.count > 1) j["count"] = b.count;
    if (b.pickup) j["pickup"] = true;
    bars.push_back(std::move(j));
  }
  Json events = Json::array();
  for (const NotationEvent& e : n.events) {
    Json j{{"hand", std::string(1, e.hand)}, {"tick", e.tick}, {"end", e.end}, {"finger", optionalInt(e.finger)}, {"id", e.id}};
    // Unlike finger, which is null when absent, a missing written alteration leaves its key out.
    if (e.alter) j["alter"] = *e.alter;
    j["articulations"] = articulationsToJson(e.articulations);
    events.push_back(std::move(j));
  }
  Json slurs = Json::array();
  for (const NotationSlur& s : n.slurs)
    slurs.push_back(Json{{"hand", std::string(1, s.hand)}, {"from", s.from}, {"to", s.to}, {"fromStep", s.fromStep},
                         {"toStep", s.toStep}, {"above", s.above}});
  Json dynamics = Json::array();
  for (const DynamicMark& d : n.dynamics) {
    Json j{{"tick", d.tick}, {"mark", d.mark}};
    // The end is written only for a mark that has one.
    if (d.end) j["end"] = *d.end;
    dynamics.push_back(std::move(j));
  }
  Json bellows = Json::array();
  for (const BellowsMark& b : n.bellows) bellows.push_back(Json{{"tick", b.tick}, {"dir", b.dir}});
  Json labels = Json::array();
  for (const ChordLabel& l : n.labels) labels.push_back(Json{{"tick", l.tick}, {"hand", std::string(1, l.hand)}, {"text", l.text}});
  Json registers = Json::array();
  for (const RegisterMark& r : n.registers)
    registers.push_back(Json{{"hand", std::string(1, r.hand)}, {"tick", r.tick}, {"low", r.profile.low},
                             {"middle", r.profile.middle}, {"high", r.profile.high}});
  Json hints = Json::array();
  for (const NotationHint& h : n.hints)
    hints.push_back(Json{{"hand", std::string(1, h.hand)}, {"tick", h.tick}, {"step", h.step}, {"alter", h.alter}});
  return Json{{"ppq", n.ppq},
              {"tempo", std::move(tempo)},
              {"fifths", n.fifths},
              {"keys", std::move(keys)},
              {"bars", std::move(bars)},
              {"events", std::move(events)},
              {"segments", byHand(n.segments, segmentToJson)},
              {"voice2", byHand(n.voice2, segmentToJson)},
              {"voice3", byHand(n.voice3, segmentToJson)},
              {"voice4", byHand(n.voice4, segmentToJson)},
              {"graces", byHand(n.graces, [](const GraceChord& g) {
                 return Json{{"hand", std::string(1, g.hand)}, {"tick", g.tick}, {"heads", headsToJson(g.heads)}};
               })},
              {"slurs", std::move(slurs)},
              {"dynamics", std::move(dynamics)},
              {"bellows", std::move(bellows)},
              {"labels", std::move(labels)},
              {"registers", std::move(registers)},
              {"hints", std::move(hints)},
              {"maxLen", n.maxLen}};
}

}  // namespace velmora
