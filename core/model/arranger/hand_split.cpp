// Which hand plays each note that has none yet: by source (track or staff),
// by the singer's part a source is named for, by the sources' registers, and
// finally by pitch around middle C.
#include <algorithm>
#include <cctype>
#include <optional>
#include <map>
#include <set>
#include <unordered_map>

#include "core/model/arranger/steps.h"
#include "core/model/document/imported_score.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/lower_case.h"

namespace velmora {

namespace {

// Unassigned notes that share one source key. splitHands creates a group only together with its
// first note, so notes.front() is valid in every function here.
struct SourceGroup {
  std::vector<ProjectNote*> notes;
  double average = 0;
};

double averagePitch(const std::vector<ProjectNote*>& notes) {
  double sum = 0;
  for (const ProjectNote* n : notes) sum += n->pitch;
  return notes.empty() ? 0 : sum / static_cast<double>(notes.size());
}

const NoteSource& sourceOf(const ProjectNote* n) { return n->source ? *n->source : *emptySource(); }

void setHand(const std::vector<ProjectNote*>& notes, char hand) {
  for (ProjectNote* n : notes) n->hand = hand;
}

// A piano part written on several staves: the first staff is the right hand.
bool splitByStaff(const std::vector<SourceGroup>& groups) {
  // A single source gives nothing to compare, so the decision is left to the pitch rule at the end
  // of splitHands.
  if (groups.size() < 2) return false;
  const std::string part = sourceOf(groups.front().notes.front()).part.value_or("");
  for (const SourceGroup& g : groups) {
    const NoteSource& s = sourceOf(g.notes.front());
    // Any group with a track number, or from another part, rejects the whole split. No hand has
    // been set by then, so splitByRegister starts from untouched notes.
    if (s.track || s.part.value_or("") != part) return false;
  }
  // A missing staff number counts as staff 1. Staves 1, 2 and 3 give R, L and L.
  for (const SourceGroup& g : groups) setHand(g.notes, sourceOf(g.notes.front()).staff.value_or(1) == 1 ? 'R' : 'L');
  return true;
}

// The highest source is the right hand; in bars where it rests, a lower
// source that lies high enough takes over the melody.
void splitByRegister(const Project& project, std::vector<SourceGroup>& groups) {
  size_t top = 0;
  for (size_t i = 1; i < groups.size(); ++i)
    if (groups[i].average > groups[top].average) top = i;
  for (size_t i = 0; i < groups.size(); ++i) setHand(groups[i].notes, i == top ? 'R' : 'L');

  auto barOf = [&](const ProjectNote* n) { return tickToBarBeat(n->tick, project.timeBase).bar; };
  std::set<int64_t> taken;
  for (const ProjectNote* n : groups[top].notes) taken.insert(barOf(n));

  std::vector<size_t> others;
  for (size_t i = 0; i < groups.size(); ++i)
    if (i != top) others.push_back(i);
  std::stable_sort(others.begin(), others.end(),
                   [&](size_t a, size_t b) { return groups[a].average > groups[b].average; });
  for (size_t i : others) {
    std::map<int64_t, std::vector<ProjectNote*>> byBar;
    for (ProjectNote* n : groups[i].notes) byBar[barOf(n)].push_back(n);
    for (auto& [bar, notes] : byBar) {
      if (taken.count(bar) || averagePitch(notes) < arranging::kSplitPitch) continue;
      setHand(notes, 'R');
      taken.insert(bar);
    }
  }
}

// The hand that a singer's part suggests by its name: the upper voices
// (soprano, alto, treble) the right, the lower (tenor, baritone, bass) the
// left; none for any other name. The first word decides ("Soprano 1",
// "Alto Solo", "Basso continuo" is a bass).
std::optional<char> singersHand(const std::string& name) {
  static const std::pair<const char*, char> kParts[] = {
      {"soprano", 'R'}, {"sopran", 'R'}, {"mezzo", 'R'}, {"alto", 'R'},   {"alt", 'R'},   {"contralto", 'R'},
      {"treble", 'R'},  {"descant", 'R'}, {"cantus", 'R'}, {"s", 'R'},    {"a", 'R'},     {"tenor", 'L'},
      {"ténor", 'L'},   {"tenore", 'L'},  {"baritone", 'L'}, {"bariton", 'L'}, {"bass", 'L'}, {"basso", 'L'},
      {"basse", 'L'},   {"bas", 'L'},     {"bajo", 'L'},   {"baixo", 'L'}, {"t", 'L'},     {"b", 'L'},
  };
  const std::string lower = lowerCaseText(name);
  size_t end = 0;
  while (end < lower.size() && lower[end] != ' ' && lower[end] != '.' && !std::isdigit(static_cast<unsigned char>(lower[end])))
    ++end;
  const std::string word = lower.substr(0, end);
  for (const auto& [part, hand] : kParts)
    if (word == part) return hand;
  return std::nullopt;
}

// Sources named for singers' parts take the hand of their part; the others
// are left to the other rules.
void splitBySingersParts(const Project& project, std::vector<SourceGroup>& groups) {
  if (project.sources.empty()) return;
  std::unordered_map<std::string, std::string> names;
  for (const SourceEntry& e : project.sources) names.emplace(e.key, e.name);
  std::vector<SourceGroup> rest;
  for (SourceGroup& g : groups) {
    auto name = names.find(sourceKey(sourceOf(g.notes.front())));
    std::optional<char> hand = name == names.end() ? std::nullopt : singersHand(name->second);
    if (hand)
      setHand(g.notes, *hand);
    else
      rest.push_back(g);
  }
  if (rest.size() < groups.size()) groups = std::move(rest);
}

}  // namespace

void splitHands(const Project& project, const std::vector<ProjectNote*>& notes) {
  std::vector<SourceGroup> groups;
  std::unordered_map<std::string, size_t> index;
  // Notes share their source records: each record's key is made once.
  std::unordered_map<const NoteSource*, size_t> byRecord;
  for (ProjectNote* n : notes) {
    if (n->hand) continue;
    const NoteSource* record = &sourceOf(n);
    auto [at, newRecord] = byRecord.try_emplace(record, 0);
    if (newRecord) {
      auto [it, fresh] = index.emplace(sourceKey(*record), groups.size());
      if (fresh) groups.emplace_back();
      at->second = it->second;
    }
    groups[at->second].notes.push_back(n);
  }
  if (groups.empty()) return;
  for (SourceGroup& g : groups) g.average = averagePitch(g.notes);

  bool rightNamed = std::any_of(project.sourceHands.begin(), project.sourceHands.end(),
                                [](const auto& entry) { return entry.second == "R"; });
  if (rightNamed) {
    for (SourceGroup& g : groups) setHand(g.notes, 'L');
  } else {
    splitBySingersParts(project, groups);
    if (!splitByStaff(groups) && groups.size() >= 2) splitByRegister(project, groups);
  }
  for (ProjectNote* n : notes)
    if (!n->hand) n->hand = n->pitch >= arranging::kSplitPitch ? 'R' : 'L';
}

}  // namespace velmora
