#pragma once
// What the arranger asks of the chord module, in the arranger's own terms:
// Stradella fits (remembered per mode and pitches within a pass, since left
// hands repeat a few patterns) and the reading of chords written as single
// notes.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/model/document/project.h"

namespace velmora::arranging {

// One entry per pitch of the group in ascending order: its button or none.
using StradellaButtons = std::vector<std::optional<ButtonId>>;

class StradellaFitter {
 public:
  explicit StradellaFitter(const HandLayout& hand) : hand_(hand) {}
  const HandLayout& hand() const { return hand_; }
  // The fit at the most tolerant level ("reduced"); none when the group
  // cannot be fitted. `pitches` ascending. With the pitch of a bass heard
  // just before (below them), the group is read as a chord over that bass
  // when that plays as many of its notes: A-C after bass F is F major.
  const std::optional<StradellaButtons>& fit(const std::string& modeId, const std::vector<int>& pitches,
                                             std::optional<int> bass = std::nullopt);
  // The fit and the other readings as faithful as it (empty when there is no fit).
  const std::vector<StradellaButtons>& readings(const std::string& modeId, const std::vector<int>& pitches,
                                                std::optional<int> bass = std::nullopt);

  // The readings a group was fitted with, by its notes in ascending pitch
  // (kept for the choice of columns; only groups with more than one).
  struct Reading {
    std::vector<ProjectNote*> notes;
    const std::vector<StradellaButtons>* buttons = nullptr;
  };
  void remember(std::vector<ProjectNote*> notes, const std::vector<StradellaButtons>& buttons);
  const Reading* readingOf(const ProjectNote* firstNote) const;

 private:
  using Key = std::pair<std::string, std::vector<int>>;
  // The fit over the bass (the first of the key's pitches), without the bass; none when the group alone plays more.
  const std::optional<StradellaButtons>& overBass(const std::string& modeId, const std::vector<int>& pitches, int bass);

  const HandLayout& hand_;
  std::map<Key, std::optional<StradellaButtons>> cache_;
  std::map<Key, std::vector<StradellaButtons>> readings_;
  std::map<Key, std::optional<StradellaButtons>> overBass_;
  std::map<Key, std::vector<StradellaButtons>> overBassReadings_;
  std::map<const ProjectNote*, Reading> remembered_;
  // The keys being looked up, one buffer for each kind of look-up.
  Key fitKey_, overBassKey_, readingsKey_;
};

// Left-hand chords written as one note with a label over it.
class SingleNoteChords {
 public:
  explicit SingleNoteChords(const Project& project);
  ~SingleNoteChords();
  bool inUse() const { return inUse_; }
  // Whether a note of the group (the group's notes in order) stands for a chord.
  bool isChord(const ProjectNote& note, const std::vector<const ProjectNote*>& group) const;
  // The role named by the label in force at the tick.
  std::optional<Role> quality(Tick tick) const;

 private:
  struct Reader;
  bool inUse_ = false;
  std::unique_ptr<Reader> reader_;
};

}  // namespace velmora::arranging
