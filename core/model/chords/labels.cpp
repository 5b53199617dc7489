// Chord labels and chords written as single notes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/document/timebase.h"

namespace velmora {

namespace {

bool isLeftPlayed(const ProjectNote& n) { return n.hand == 'L' && !n.ghost && !n.isSkipped(); }

}  // namespace

const std::map<Role, std::string> CHORD_LABEL_TEXT = {
    {Role::Major, "M"}, {Role::Minor, "m"}, {Role::Seventh, "7"}, {Role::Diminished, "зм"}};

std::string chordLabelText(Role role) {
  auto it = CHORD_LABEL_TEXT.find(role);
  return it == CHORD_LABEL_TEXT.end() ? std::string() : it->second;
}

// Case separates "M" from "m", so those two are compared before folding, while the longer words
// match in any case. One trailing period is dropped: "Min." names minor.
std::optional<Role> labelChordRole(std::string_view text) {
  std::string_view t = trim(text);
  if (!t.empty() && t.back() == '.') t.remove_suffix(1);
  const std::string lower = toLower(t);
  if (t == "M" || lower == "maj") return Role::Major;
  if (t == "m" || lower == "min") return Role::Minor;
  if (t == "7") return Role::Seventh;
  // "зм" in any case: the Cyrillic letters are written out.
  for (const char* dim : {"d", "dim", "°", "o", "зм", "Зм", "ЗМ", "зМ"})
    if (lower == dim) return Role::Diminished;
  return std::nullopt;
}

std::vector<LabelRole> leftChordLabels(const std::vector<ChordLabel>& labels) {
  std::vector<LabelRole> out;
  for (const ChordLabel& label : labels)
    if (label.hand == 'L')
      if (std::optional<Role> role = labelChordRole(label.text)) out.push_back({label.tick, *role});
  // Labels at one tick keep their list order, so quality() picks the later one.
  std::stable_sort(out.begin(), out.end(), [](const LabelRole& a, const LabelRole& b) { return a.tick < b.tick; });
  return out;
}

// Guesses yes only when a left-hand label names a role, full chords are rare and at least one
// onset is a lone note at 52 or above. Without such a label there is nothing to give the single
// notes a chord quality.
bool detectSingleNoteChords(const Project& project) {
  if (leftChordLabels(project.labels).empty()) return false;
  std::map<Tick, std::vector<int>> onsets;
  for (const NotePtr& n : project.notes)
    if (isLeftPlayed(*n)) onsets[n->tick].push_back(n->pitch);
  size_t full = 0;
  bool singleHigh = false;
  for (const auto& [tick, pitches] : onsets) {
    if (pitchClassesOf(pitches).count() >= 3) ++full;
    if (pitches.size() == 1 && pitches.front() >= STRADELLA_BASS_BELOW) singleHigh = true;
  }
  // Fewer than 5% of the onsets hold three or more pitch classes.
  return full * 20 < onsets.size() && singleHigh;
}

bool usesSingleNoteChords(const Project& project) {
  return project.singleNoteChords.value_or(detectSingleNoteChords(project));
}

// isStrong and barOf are called in the body and rely on ppq_ and signatures_, which are set by
// then. Both lookup vectors come out sorted by bar, as the binary searches in isChord and quality
// need.
SingleNoteChordReader::SingleNoteChordReader(const Project& project)
    : ppq_(project.timeBase.ppq), signatures_(project.timeBase.metres), labels_(leftChordLabels(project.labels)) {
  std::map<int64_t, int> lowest;
  for (const NotePtr& n : project.notes) {
    if (!isLeftPlayed(*n) || !isStrong(n->tick)) continue;
    int64_t bar = barOf(n->tick).number;
    auto [it, added] = lowest.emplace(bar, n->pitch);
    if (!added) it->second = std::min(it->second, n->pitch);
  }
  lowestStrong_.assign(lowest.begin(), lowest.end());
  labelBars_.reserve(labels_.size());
  for (const LabelRole& label : labels_) labelBars_.push_back(barOf(label.tick).number);
}

SingleNoteChordReader::Bar SingleNoteChordReader::barOf(Tick tick) const {
  Bar bar;
  bar.number = tickToBarBeat(tick, ppq_, signatures_).bar;
  bar.start = barStartTick(bar.number, ppq_, signatures_);
  int num = 4, den = 4;
  int at = findLastAtOrBefore(signatures_, static_cast<double>(bar.start));
  // Without signatures the bar counts as 4/4; a bar before the first signature uses that first
  // one.
  if (!signatures_.empty()) {
    const TimeSignature& sig = signatures_[std::max(at, 0)];
    num = sig.num;
    den = sig.den;
  }
  bar.numerator = num;
  // At 480 ticks per quarter, 6/8 gives 480 * 4 * 6 / 8 = 1440. A zero denominator gives length 0
  // instead of a division by zero.
  bar.length = den > 0 ? static_cast<Tick>(ppq_) * 4 * num / den : 0;
  return bar;
}

bool SingleNoteChordReader::isStrong(Tick tick) const {
  const Bar bar = barOf(tick);
  // The tolerance is a thirty-second note, 60 ticks at 480 per quarter. It reaches only forward
  // from the bar's start, because an earlier tick belongs to the previous bar, but to both sides
  // of the middle.
  const double window = ppq_ / 8.0;
  const double d = static_cast<double>(tick - bar.start);
  if (d < window) return true;
  const bool hasMiddle = bar.numerator == 4 || bar.numerator == 6 || bar.numerator == 12;
  return hasMiddle && std::fabs(d - bar.length / 2.0) < window;
}

// Pitch alone settles everything except 52 to 54. There a lower bass in the group makes the note a
// chord; otherwise it is a bass on a strong position, and on a weak one a chord only if it lies
// above the bar's lowest strong note or the bar has none.
bool SingleNoteChordReader::isChord(const ProjectNote& note, const std::vector<const ProjectNote*>& group) const {
  if (note.pitch >= SINGLE_NOTE_CHORD_FROM) return true;
  if (note.pitch < STRADELLA_BASS_BELOW) return false;
  for (const ProjectNote* other : group)
    if (other->pitch < STRADELLA_BASS_BELOW) return true;
  if (isStrong(note.tick)) return false;
  const int64_t bar = barOf(note.tick).number;
  // The smallest int as second member makes the search land on the bar's entry whatever its pitch.
  auto it = std::lower_bound(lowestStrong_.begin(), lowestStrong_.end(), std::make_pair(bar, std::numeric_limits<int>::min()));
  return it == lowestStrong_.end() || it->first != bar || note.pitch > it->second;
}

// A label of the tick's own bar wins over an earlier bar's, even when it comes after the tick. In
// 4/4 at 480 per quarter, with "M" at 0 and "m" at 2880, tick 1920 already reads minor.
std::optional<Role> SingleNoteChordReader::quality(Tick tick) const {
  const auto byTick = [](Tick t, const LabelRole& label) { return t < label.tick; };
  // The number of labels at or before the tick, so the last of them is at after - 1.
  const size_t after = std::upper_bound(labels_.begin(), labels_.end(), tick, byTick) - labels_.begin();
  const int64_t bar = barOf(tick).number;
  const size_t from = std::lower_bound(labelBars_.begin(), labelBars_.end(), bar) - labelBars_.begin();
  const size_t to = std::upper_bound(labelBars_.begin(), labelBars_.end(), bar) - labelBars_.begin();
  if (from < to) {
    // The bar's last label at or before the tick, else its first.
    size_t end = std::min(after, to);
    return labels_[end > from ? end - 1 : from].role;
  }
  // A bar without labels carries on the last earlier one; before the first label there is no
  // quality.
  if (after > 0) return labels_[after - 1].role;
  return std::nullopt;
}

}  // namespace velmora
