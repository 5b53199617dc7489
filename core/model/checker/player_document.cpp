/*
 * Turns the manifest and score of a player document into JSON and finds the left-hand mode in
 * force at a tick. Meta, time base and marks go through a temporary Project and projectToJson, and
 * the wanted sections are picked out by key. Events, slurs and hints are formed here, each event
 * by playerEventToJson.
 */
#include "core/model/checker/player_document.h"

#include "core/base/version.h"
#include "core/model/document/timebase.h"

namespace velmora {

// The result refers into leftMode, into leftHand or to a static string, so both arguments must
// outlive its use. With changes at 0 and 3840, tick 3839 still gets the first mode and 3840 the
// second.
const std::string& leftModeAt(const std::vector<LeftModeChange>& leftMode, const HandLayout& leftHand, Tick tick) {
  int i = findLastAtOrBefore(leftMode, static_cast<double>(tick));
  if (i >= 0) return leftMode[i].mode;
  static const std::string none;
  return leftHand.modes.empty() ? none : leftHand.modes.front().id;
}

Json playerManifestToJson(const PlayerManifest& manifest) {
  // The meta record is written exactly as the project file writes it.
  Project holder;
  // Everything but meta stays at its defaults, since only that section is taken from the result.
  holder.meta = manifest.meta;
  Json meta = projectToJson(holder)["meta"];
  return Json{{"format", "accplay"},
              {"formatVersion", 1},
              {"createdWith", Json{{"app", "velmora"}, {"version", kVelmoraVersion}}},
              {"meta", std::move(meta)},
              {"lengthTicks", manifest.lengthTicks},
              {"signature", nullptr}};
}

Json playerEventToJson(const PlayerEvent& e) {
  Json j{{"id", e.id}, {"hand", e.hand}, {"tick", e.tick}, {"dur", e.dur}, {"button", e.button},
         {"pitches", e.pitches}};
  // An unset finger is written as null, while alter, articulations and written are left out when
  // there is nothing to say.
  j["finger"] = e.finger ? Json(*e.finger) : Json(nullptr);
  if (e.alter) j["alter"] = *e.alter;
  if (!e.articulations.empty()) j["articulations"] = e.articulations;
  if (e.written) j["written"] = *e.written;
  return j;
}

Json playerScoreToJson(const PlayerScore& score) {
  // The time base and the marks have the shapes of the project file: let its
  // writer form them so both files always agree.
  Project holder;
  holder.timeBase = score.timeBase;
  holder.expression = score.expression;
  holder.leftMode = score.leftMode;
  holder.registers = score.registers;
  holder.dynamics = score.dynamics;
  holder.bellows = score.bellows;
  holder.labels = score.labels;
  // One call forms all the borrowed sections; a field not copied into holder above would come out
  // with its default value.
  Json p = projectToJson(holder);

  Json j = Json::object();
  j["ppq"] = score.timeBase.ppq;
  j["tempo"] = p["tempo"];
  j["timeSignatures"] = p["timeSignatures"];
  // Expression, modes, registers and events are written even when empty; the conditional sections
  // are dropped instead.
  if (score.timeBase.hasKeys()) j["keySignatures"] = p["keySignatures"];
  if (score.chordNotes) j["chordNotes"] = *score.chordNotes;
  j["expression"] = p["expression"];
  j["leftMode"] = p["leftMode"];
  j["registers"] = p["registers"];
  Json events = Json::array();
  for (const auto& e : score.events) events.push_back(playerEventToJson(e));
  j["events"] = std::move(events);
  if (!score.dynamics.empty()) j["dynamics"] = p["dynamics"];
  if (!score.bellows.empty()) j["bellows"] = p["bellows"];
  if (!score.labels.empty()) j["labels"] = p["labels"];
  if (!score.slurs.empty()) {
    Json slurs = Json::array();
    for (const auto& s : score.slurs) slurs.push_back(Json{{"from", s.from}, {"to", s.to}});
    j["slurs"] = std::move(slurs);
  }
  if (!score.hints.empty()) {
    Json hints = Json::array();
    for (const auto& h : score.hints) {
      // The hand is a single char here, so it is made into a one-letter string to be written as
      // text and not as a number.
      Json hj{{"hand", std::string(1, h.hand)}, {"tick", h.tick}, {"pitch", h.pitch}};
      if (h.alter) hj["alter"] = *h.alter;
      hints.push_back(std::move(hj));
    }
    j["hints"] = std::move(hints);
  }
  return j;
}

}  // namespace velmora
