#include "core/model/arranger/chord_access.h"

#include "core/model/chords/chords.h"

namespace velmora::arranging {

const std::optional<StradellaButtons>& StradellaFitter::fit(const std::string& modeId, const std::vector<int>& pitches) {
  auto key = std::make_pair(modeId, pitches);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  std::optional<StradellaButtons> buttons;
  if (auto fit = fitWrittenHarmony(hand_, modeId, pitches, FitLevel::Reduced)) buttons = std::move(fit->buttons);
  return cache_.emplace(std::move(key), std::move(buttons)).first->second;
}

const std::vector<StradellaButtons>& StradellaFitter::readings(const std::string& modeId,
                                                               const std::vector<int>& pitches) {
  auto key = std::make_pair(modeId, pitches);
  auto it = readings_.find(key);
  if (it != readings_.end()) return it->second;
  std::vector<StradellaButtons> out;
  for (StradellaFit& f : equalReadings(hand_, modeId, pitches, FitLevel::Reduced)) out.push_back(std::move(f.buttons));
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

SingleNoteChords::~SingleNoteChords() = default;

bool SingleNoteChords::isChord(const ProjectNote& note, const std::vector<const ProjectNote*>& group) const {
  return reader_ && reader_->isChord(note, group);
}

std::optional<Role> SingleNoteChords::quality(Tick tick) const {
  return reader_ ? reader_->quality(tick) : std::nullopt;
}

}  // namespace velmora::arranging
