/*
 * Groups a project's notes into button presses, turns these into a time-ordered score with
 * numbered events, and packs the result as a zip of JSON files. The presses are collected first,
 * in the notes' stored order, then marked, sorted and numbered, and slurs are carried over from
 * note ids to event ids. Export runs this once for the project's own instrument and stops if the
 * checker finds errors. Only then does it repeat the build for each further instrument, where
 * errors drop that variant alone.
 */
#include "core/model/files/player_file.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "core/model/checker/checker.h"
#include "core/model/edits/edits.h"
#include "core/model/instrument/catalogue.h"
#include "core/zip/zip.h"

namespace velmora {

namespace {

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Narrower than "not Role::Note": these roles decide whether a score writes its chords as single
// notes, while the marking that follows covers each role but Note.
bool isChordRole(Role r) {
  return r == Role::Major || r == Role::Minor || r == Role::Seventh || r == Role::Diminished;
}

std::vector<std::string> articulationNames(uint8_t bits) {
  std::vector<std::string> names;
  if (bits & kStaccato) names.emplace_back("staccato");
  if (bits & kAccent) names.emplace_back("accent");
  return names;
}

// A button of a hand, by the texts of an event that outlives the map.
struct HandButton {
  std::string_view hand;
  std::string_view button;
  bool operator==(const HandButton&) const = default;
};

struct HandButtonHash {
  size_t operator()(const HandButton& k) const {
    return mixHash(std::hash<std::string_view>()(k.button), std::hash<std::string_view>()(k.hand));
  }
};

// The presses of the notes, in the notes' stored order, and for every note its press.
struct Presses {
  std::vector<PlayerEvent> events;
  // Runs parallel to `events`, so both must grow together and neither may be reordered alone.
  std::vector<std::vector<int>> distinctPitches;  // per event, in order of appearance
  std::unordered_map<int, size_t> eventOfNote;    // note id -> index into events
};

// Notes with the same hand, button and tick become one event. Its finger and alter come from the
// first of them; later ones can only lengthen it and add articulations or pitches. Notes without a
// hand or an assignment get no event and no entry in `eventOfNote`.
Presses collectPresses(const Project& project, const Instrument& instrument, const PlayerScore& score) {
  Presses out;
  std::unordered_map<NotePress, size_t, NotePressHash> open;  // the event of each press
  open.reserve(project.notes.size());
  for (const auto& n : project.notes) {
    if (!n->hand || !n->assignment) continue;
    const std::string hand(1, n->hand);
    const ButtonId& button = n->assignment->button;
    auto [it, fresh] = open.try_emplace(NotePress{n->hand, button, n->tick}, out.events.size());
    if (fresh) {
      PlayerEvent e;
      e.hand = hand;
      e.tick = n->tick;
      e.dur = n->dur;
      e.button = button;
      const HandLayout& layout = instrument.hand(n->hand);
      // The left hand's mode can change along the score, so it is looked up at the note's tick;
      // the other hand uses its layout's first mode, or an empty name if there is none.
      const std::string& mode = n->hand == 'L' ? leftModeAt(score.leftMode, layout, n->tick)
                                               : (layout.modes.empty() ? std::string() : layout.modes.front().id);
      // What the button sounds on this instrument, not what the note says; the notes' own pitches
      // are gathered in `distinctPitches`.
      if (const ButtonSound* sound = soundOf(layout, mode, button)) e.pitches = sound->pitches;
      e.finger = n->assignment->finger;
      e.alter = n->alter;
      e.articulations = articulationNames(n->articulations);
      out.events.push_back(std::move(e));
      out.distinctPitches.push_back({n->pitch});
    } else {
      PlayerEvent& e = out.events[it->second];
      // The press lasts until its longest note ends: at tick 480, lengths 240 and 480 end at 720
      // and 960, so the length becomes 480.
      e.dur = std::max(e.end(), n->end()) - e.tick;
      for (auto& a : articulationNames(n->articulations))
        if (std::find(e.articulations.begin(), e.articulations.end(), a) == e.articulations.end())
          e.articulations.push_back(std::move(a));
      auto& pitches = out.distinctPitches[it->second];
      if (std::find(pitches.begin(), pitches.end(), n->pitch) == pitches.end()) pitches.push_back(n->pitch);
    }
    out.eventOfNote.emplace(n->id, it->second);
  }
  return out;
}

// A score that writes left-hand chords as single notes shows each chord
// button's notes as written.
void markWrittenChords(Presses& presses, const Instrument& instrument, const PlayerScore& score) {
  auto roleOf = [&](const PlayerEvent& e) -> std::optional<Role> {
    const ButtonSound* sound = soundOf(instrument.leftHand, leftModeAt(score.leftMode, instrument.leftHand, e.tick), e.button);
    if (!sound) return std::nullopt;
    return sound->role;
  };
  // One left-hand chord button pressed for a single distinct pitch is enough to switch the whole
  // score to written notes.
  bool singleNoteChords = false;
  for (size_t i = 0; i < presses.events.size() && !singleNoteChords; ++i) {
    const PlayerEvent& e = presses.events[i];
    if (e.hand != "L" || presses.distinctPitches[i].size() != 1) continue;
    auto role = roleOf(e);
    singleNoteChords = role && isChordRole(*role);
  }
  if (!singleNoteChords) return;
  for (size_t i = 0; i < presses.events.size(); ++i) {
    PlayerEvent& e = presses.events[i];
    if (e.hand != "L") continue;
    auto role = roleOf(e);
    if (role && *role != Role::Note) e.written = presses.distinctPitches[i];
  }
}

}  // namespace

PlayerBuild buildPlayerDocument(const Project& project) {
  PlayerBuild build;
  PlayerDocument& doc = build.document;
  doc.instrument = project.instrument;
  doc.manifest.meta = project.meta;
  const Instrument& instrument = *project.instrument;

  PlayerScore& score = doc.score;
  score.timeBase = project.timeBase;
  if (!score.timeBase.hasKeys()) score.timeBase.keys.reset();  // the player file lists keys only when there are any
  score.chordNotes = project.chordNotes;
  score.expression = project.expression;
  score.leftMode = project.leftMode;
  // Must come before the presses are collected, since the sound of a left-hand button is looked up
  // through `score.leftMode`.
  if (score.leftMode.empty() && instrument.leftHand.modes.size() > 1)
    score.leftMode.push_back({0, instrument.leftHand.modes.front().id});
  score.registers = project.registers;
  score.dynamics = project.dynamics;
  score.bellows = project.bellows;
  score.labels = project.labels;

  Presses presses = collectPresses(project, instrument, score);
  markWrittenChords(presses, instrument, score);

  // Order by tick, left hand first; otherwise as the notes came.
  std::vector<size_t> order(presses.events.size());
  // Indexes are sorted instead of the events, because `eventOfNote` still refers to the stored
  // order.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const PlayerEvent& x = presses.events[a];
    const PlayerEvent& y = presses.events[b];
    if (x.tick != y.tick) return x.tick < y.tick;
    return x.hand == "L" && y.hand != "L";
  });
  // Leads from a stored index to the final id, counted from 1. Presses stored as right at 480,
  // left at 480, left at 0 get the ids 3, 2, 1.
  std::vector<int> idOfEvent(order.size());
  score.events.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    score.events.push_back(std::move(presses.events[order[i]]));
    idOfEvent[order[i]] = static_cast<int>(i) + 1;
  }

  // A button is released shortly before it is pressed again.
  std::unordered_map<HandButton, size_t, HandButtonHash> lastOnButton;
  // The map's keys view the texts inside `score.events`, so that vector must not grow or be
  // reordered while the map is in use.
  lastOnButton.reserve(score.events.size());
  for (size_t i = 0; i < score.events.size(); ++i) {
    PlayerEvent& e = score.events[i];
    e.id = static_cast<int>(i) + 1;
    auto [it, fresh] = lastOnButton.try_emplace(HandButton{e.hand, e.button}, i);
    if (!fresh) {
      PlayerEvent& previous = score.events[it->second];
      // Only an overlapping press is cut: one from 0 to 480, pressed again at 240, gets length
      // 210. With the next press 20 ticks on, 20 - 30 would be negative, so 1 is kept.
      if (previous.end() > e.tick) previous.dur = std::max<Tick>(1, e.tick - previous.tick - 30);
      it->second = i;
    }
  }

  for (const auto& s : project.slurs) {
    auto from = presses.eventOfNote.find(s.from);
    auto to = presses.eventOfNote.find(s.to);
    // A slur needs two different presses; it is dropped if either note has none or both fell into
    // the same one.
    if (from == presses.eventOfNote.end() || to == presses.eventOfNote.end() || from->second == to->second) continue;
    score.slurs.push_back({idOfEvent[from->second], idOfEvent[to->second]});
  }

  for (const auto& n : project.notes) {
    if (!n->ghost || n->isSkipped()) continue;
    // Without a hand the pitch decides: 59 goes left, 60 goes right.
    char hand = n->hand ? n->hand : (n->pitch < 60 ? 'L' : 'R');
    score.hints.push_back({hand, n->tick, n->pitch, n->alter});
  }

  // The event that starts last need not end last, so all ends are compared, after the cuts above.
  for (const auto& e : score.events) doc.manifest.lengthTicks = std::max(doc.manifest.lengthTicks, e.end());
  build.issues = validatePlayerDocument(instrument, score);
  return build;
}

VariantsBuild buildVariants(const Project& project) {
  VariantsBuild out;
  if (!project.variants) return out;
  for (const auto& id : *project.variants) {
    InstrumentPtr instrument = catalogueInstrument(id);
    if (!instrument || (project.instrument && id == project.instrument->id)) continue;
    PlayerBuild build = buildPlayerDocument(changeInstrument(project, instrument));
    if (countErrors(build.issues) > 0) {
      out.failed.push_back(id);
    } else {
      // The variant's manifest is dropped; only its instrument and score are kept.
      out.variants.push_back({build.document.instrument, std::move(build.document.score)});
    }
  }
  return out;
}

// `doc.instrument` and each variant's instrument must be set, as they are dereferenced. Without
// variants the zip has no variants.json at all.
Bytes writePlayerFile(const PlayerDocument& doc) {
  ZipEntries entries;
  entries.emplace_back("manifest.json", textBytes(playerManifestToJson(doc.manifest).dump(2)));
  entries.emplace_back("instrument.json", textBytes(instrumentToJson(*doc.instrument).dump()));
  entries.emplace_back("score.json", textBytes(playerScoreToJson(doc.score).dump()));
  if (!doc.variants.empty()) {
    Json variants = Json::array();
    for (const auto& v : doc.variants)
      variants.push_back(Json{{"instrument", instrumentToJson(*v.instrument)}, {"score", playerScoreToJson(v.score)}});
    entries.emplace_back("variants.json", textBytes(variants.dump()));
  }
  return writeZip(entries);
}

std::string exportRefusal(size_t errorCount) {
  return "Cannot export: " + std::to_string(errorCount) + " errors. Fix them in the issue list.";
}

std::string variantsNotice(const std::vector<std::string>& failedIds) {
  if (failedIds.empty()) return {};
  std::string names;
  for (const auto& id : failedIds) {
    if (!names.empty()) names += ", ";
    InstrumentPtr instrument = catalogueInstrument(id);
    // An id the catalogue does not know is shown as it stands.
    names += instrument ? localizedName(instrument->name, "en") : id;
  }
  return "Could not prepare it for: " + names + ". The rest was exported.";
}

Result<PlayerExport> exportPlayerFile(const Project& project) {
  PlayerBuild build = buildPlayerDocument(project);
  if (size_t errors = countErrors(build.issues)) return Failure{"export-errors", exportRefusal(errors)};
  VariantsBuild variants = buildVariants(project);
  build.document.variants = std::move(variants.variants);
  PlayerExport out;
  out.bytes = writePlayerFile(build.document);
  // The notice reads the failed ids, so it has to be made before they are moved out.
  out.notice = variantsNotice(variants.failed);
  out.failed = std::move(variants.failed);
  return out;
}

}  // namespace velmora
