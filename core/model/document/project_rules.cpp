#include "core/model/document/project_rules.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/base/text.h"

namespace velmora {

namespace {

// The longest a note's own fields can be written, beyond its source, its
// written note and its button's name: id, tick, length, pitch, fingering,
// hand, finger and lock, alteration, articulations, ghost and skip marks, the
// punctuation (about 250 characters); and the chord label and the issue
// arranging may add for it.
constexpr size_t kNoteFieldsBound = 512;
// The instrument's document and the manifest besides the project.
constexpr size_t kOtherDocumentsBound = size_t(1) << 20;

std::string tickText(Tick tick) { return std::to_string(tick); }

bool outside(Tick tick) { return tick < 0 || tick > kTickLimit; }

template <class List>
std::optional<Tick> firstTickOutside(const List& list) {
  for (const auto& e : list)
    if (outside(e.tick)) return e.tick;
  return std::nullopt;
}

}  // namespace

size_t projectDataBound(const Project& p) {
  Project rest = p;
  rest.notes.clear();
  size_t bound = projectToJson(rest).dump(-1, ' ', false, Json::error_handler_t::replace).size();
  bound += kOtherDocumentsBound;
  // What notes share is written once to measure it; each note pays that and
  // the longest its own fields can be.
  std::unordered_map<const void*, size_t> shared;
  const auto measured = [&](const void* key, auto write) {
    auto [it, fresh] = shared.try_emplace(key, 0);
    if (fresh) it->second = write().dump(-1, ' ', false, Json::error_handler_t::replace).size();
    return it->second;
  };
  for (const NotePtr& n : p.notes) {
    bound += kNoteFieldsBound;
    if (n->source) bound += measured(n->source.get(), [&] { return sourceToJson(*n->source); });
    if (n->origin) bound += measured(n->origin.get(), [&] { return originToJson(*n->origin); });
    if (n->assignment) bound += n->assignment->button.size() * 6;  // a control character is written \u0000
  }
  return bound;
}

std::optional<std::string> projectProblem(const Project& p, const RuleOptions& options) {
  if (p.timeBase.ppq <= 0) return "the time base has " + std::to_string(p.timeBase.ppq) + " ticks a quarter note";
  for (const auto& t : p.timeBase.tempo) {
    if (outside(t.tick)) return "a tempo change lies at tick " + tickText(t.tick) + ", outside the piece";
    if (!std::isfinite(t.bpm) || t.bpm < kSlowestTempo || t.bpm > kFastestTempo)
      return "a tempo of " + formatNumber(t.bpm) + " quarter notes a minute cannot be played (" +
             formatNumber(kSlowestTempo) + " to " + formatNumber(kFastestTempo) + ")";
  }
  for (const auto& s : p.timeBase.metres) {
    if (outside(s.tick)) return "a time signature lies at tick " + tickText(s.tick) + ", outside the piece";
    if (s.num < 1 || s.den < 1)
      return "a time signature of " + std::to_string(s.num) + "/" + std::to_string(s.den) + " has no beats";
  }
  for (std::optional<Tick> far :
       {p.timeBase.keys ? firstTickOutside(*p.timeBase.keys) : std::nullopt, firstTickOutside(p.expression),
        firstTickOutside(p.leftMode), firstTickOutside(p.registers.right), firstTickOutside(p.registers.left),
        firstTickOutside(p.bellows), firstTickOutside(p.labels), firstTickOutside(p.dynamics)})
    if (far) return "a mark lies at tick " + tickText(*far) + ", outside the piece";
  for (const auto& e : p.expression)
    if (!std::isfinite(e.value)) return "the volume curve has a value that is not a number";
  for (const auto& d : p.dynamics)
    if (d.end && (*d.end < d.tick || outside(*d.end))) return "a dynamic mark ends before it starts";
  std::unordered_set<int> ids;
  ids.reserve(p.notes.size());
  for (const NotePtr& n : p.notes) {
    if (!n || n->id < 1 || !ids.insert(n->id).second) return "two notes share an id, or a note has none";
    if (outside(n->tick) || n->dur < 1 || n->dur > kTickLimit)
      return "a note lies at tick " + tickText(n->tick) + " with length " + tickText(n->dur) +
             ", beyond the longest piece the editor keeps";
    if (n->pitch < 0 || n->pitch > 127) return "a note has the pitch " + std::to_string(n->pitch) + ", outside 0 to 127";
    if (n->writtenPitch && (*n->writtenPitch < 0 || *n->writtenPitch > 127))
      return "a note is written at the pitch " + std::to_string(*n->writtenPitch) + ", outside 0 to 127";
    if (n->hand != 0 && n->hand != 'R' && n->hand != 'L') return "a note has a hand other than R or L";
    if (n->assignment && !n->hand) return "a note has a button but no hand";
  }
  if (options.checkSize && projectDataBound(p) > options.dataLimit)
    return "the project would be larger than a project file can hold (" + std::to_string(options.dataLimit >> 20) +
           " MB)";
  return std::nullopt;
}

}  // namespace velmora
