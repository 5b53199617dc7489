#include "core/model/arranger/chord_access.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora::arranging {

namespace {

// A cache key written into a buffer that is reused, so that a key found in the
// cache costs no allocation.
template <class Key>
const Key& keyOf(Key& buffer, const std::string& modeId, const std::vector<int>& pitches) {
  buffer.first.assign(modeId);
  buffer.second.assign(pitches.begin(), pitches.end());
  return buffer;
}

// The same with the bass before the pitches.
template <class Key>
const Key& keyOf(Key& buffer, const std::string& modeId, int bass, const std::vector<int>& pitches) {
  buffer.first.assign(modeId);
  buffer.second.clear();
  buffer.second.push_back(bass);
  buffer.second.insert(buffer.second.end(), pitches.begin(), pitches.end());
  return buffer;
}

size_t playedNotes(const StradellaButtons& buttons) {
  return static_cast<size_t>(std::count_if(buttons.begin(), buttons.end(), [](const auto& b) { return b.has_value(); }));
}


// A seventh chord written without its third or fifth (G-B flat-C) over a
// bass of the chord, its root or another of its notes (the alternating bass
// C, G), is the seventh button's chord, as the four-note seventh chord is:
// the button sounds root, third and seventh, so every note of the chord, the
// fifth too, plays on it. For a fit over a bass (the first pitch, below the
// others) that leaves a note out; none when the notes are not such a chord.
std::optional<StradellaButtons> seventhOverItsBass(const HandLayout& hand, const std::string& modeId,
                                                   const std::vector<int>& pitches, const StradellaButtons& fit) {
  if (pitches.size() < 3 || pitches.front() >= STRADELLA_BASS_BELOW || playedNotes(fit) == fit.size()) return std::nullopt;
  const PitchClassSet written = pitchClassesOf(std::vector<int>(pitches.begin() + 1, pitches.end()));
  PitchClassSet heard = written;
  heard.set(mod(pitches.front(), 12));
  std::optional<ButtonId> bass = chordButton(hand, modeId, Role::Bass, pitches.front());
  if (!bass) return std::nullopt;
  for (int root : rootOrder(mod(pitches.front(), 12))) {
    const PitchClassSet chord = pitchClassesOf({root, root + 4, root + 7, root + 10});
    if ((heard & ~chord).any() || !heard.test(root) || !written.test(mod(root + 10, 12))) continue;
    std::optional<ButtonId> seventh = chordButton(hand, modeId, Role::Seventh, root);
    if (!seventh) return std::nullopt;
    StradellaButtons out(pitches.size(), seventh);
    out.front() = bass;
    return out;
  }
  return std::nullopt;
}

// The readings of a group begin with its fit; a fit the chord search did not
// make (a seventh over its bass) is the only one.
std::vector<StradellaButtons> onlyTheFit(std::vector<StradellaButtons> readings, const StradellaButtons& fit) {
  if (!readings.empty() && readings.front() == fit) return readings;
  return {fit};
}

}  // namespace

const std::optional<StradellaButtons>& StradellaFitter::fit(const std::string& modeId, const std::vector<int>& pitches,
                                                            std::optional<int> bass) {
  if (bass) {
    if (const auto& over = overBass(modeId, pitches, *bass)) return over;
  }
  auto it = cache_.find(keyOf(fitKey_, modeId, pitches));
  if (it != cache_.end()) return it->second;
  std::optional<StradellaButtons> buttons;
  if (auto fit = fitWrittenHarmony(hand_, modeId, pitches, FitLevel::Reduced)) {
    buttons = std::move(fit->buttons);
    if (auto seventh = seventhOverItsBass(hand_, modeId, pitches, *buttons)) buttons = std::move(seventh);
  }
  return cache_.emplace(Key(modeId, pitches), std::move(buttons)).first->second;
}

const std::optional<StradellaButtons>& StradellaFitter::overBass(const std::string& modeId,
                                                                 const std::vector<int>& pitches, int bass) {
  auto it = overBass_.find(keyOf(overBassKey_, modeId, bass, pitches));
  if (it != overBass_.end()) return it->second;
  Key key = overBassKey_;
  std::optional<StradellaButtons> buttons;
  if (auto over = fitWrittenHarmony(hand_, modeId, key.second, FitLevel::Reduced)) {
    if (auto seventh = seventhOverItsBass(hand_, modeId, key.second, over->buttons)) over->buttons = std::move(*seventh);
    StradellaButtons chord(over->buttons.begin() + 1, over->buttons.end());
    const std::optional<StradellaButtons>& alone = fit(modeId, pitches);
    if (!alone || playedNotes(chord) >= playedNotes(*alone)) buttons = std::move(chord);
  }
  return overBass_.emplace(std::move(key), std::move(buttons)).first->second;
}

const std::vector<StradellaButtons>& StradellaFitter::readings(const std::string& modeId,
                                                               const std::vector<int>& pitches,
                                                               std::optional<int> bass) {
  if (bass && overBass(modeId, pitches, *bass)) {
    auto it = overBassReadings_.find(keyOf(readingsKey_, modeId, *bass, pitches));
    if (it != overBassReadings_.end()) return it->second;
    Key key = readingsKey_;
    std::vector<StradellaButtons> out;
    for (StradellaFit& f : equalReadings(hand_, modeId, key.second, FitLevel::Reduced)) {
      StradellaButtons chord(f.buttons.begin() + 1, f.buttons.end());
      if (std::find(out.begin(), out.end(), chord) == out.end()) out.push_back(std::move(chord));
    }
    return overBassReadings_.emplace(std::move(key), onlyTheFit(std::move(out), *overBass(modeId, pitches, *bass)))
        .first->second;
  }
  auto it = readings_.find(keyOf(readingsKey_, modeId, pitches));
  if (it != readings_.end()) return it->second;
  Key key = readingsKey_;
  std::vector<StradellaButtons> out;
  for (StradellaFit& f : equalReadings(hand_, modeId, pitches, FitLevel::Reduced)) out.push_back(std::move(f.buttons));
  const std::optional<StradellaButtons>& chosen = fit(modeId, pitches);
  if (chosen) out = onlyTheFit(std::move(out), *chosen);
  return readings_.emplace(std::move(key), std::move(out)).first->second;
}

void StradellaFitter::remember(std::vector<ProjectNote*> notes, const std::vector<StradellaButtons>& buttons) {
  if (notes.empty() || buttons.size() < 2) return;
  const ProjectNote* first = notes.front();
  remembered_[first] = Reading{std::move(notes), &buttons};
}

const StradellaFitter::Reading* StradellaFitter::readingOf(const ProjectNote* firstNote) const {
  auto it = remembered_.find(firstNote);
  return it == remembered_.end() ? nullptr : &it->second;
}

struct SingleNoteChords::Reader : SingleNoteChordReader {
  using SingleNoteChordReader::SingleNoteChordReader;
};

SingleNoteChords::SingleNoteChords(const Project& project) : inUse_(usesSingleNoteChords(project)) {
  if (inUse_) reader_ = std::make_unique<Reader>(project);
}

// Defined here because the unique_ptr can only delete a complete Reader.
SingleNoteChords::~SingleNoteChords() = default;

bool SingleNoteChords::isChord(const ProjectNote& note, const std::vector<const ProjectNote*>& group) const {
  return reader_ && reader_->isChord(note, group);
}

std::optional<Role> SingleNoteChords::quality(Tick tick) const {
  return reader_ ? reader_->quality(tick) : std::nullopt;
}

}  // namespace velmora::arranging
