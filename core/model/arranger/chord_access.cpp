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
