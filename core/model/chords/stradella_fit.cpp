// Fitting a group of simultaneous left-hand notes onto Stradella buttons.
#include <algorithm>

#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

// The exact level ignores preferredRoot; the two tolerant levels pass it on to choose between
// possible roots.
std::optional<ChordMatch> recognizeAt(FitLevel level, PitchClassSet set, int preferredRoot) {
  switch (level) {
    case FitLevel::Exact: return recognizeChord(set);
    case FitLevel::Loose: return looseChord(set, preferredRoot);
    case FitLevel::Reduced: return reducedChord(set, preferredRoot);
  }
  return std::nullopt;
}

// The notes from `first` on whose pitch class the chord keeps get its button.
std::optional<StradellaFit> chordFit(const HandLayout& left, const std::string& modeId, const std::vector<int>& pitches,
                                     size_t first, FitLevel level, int preferredRoot) {
  std::vector<int> chordPitches(pitches.begin() + first, pitches.end());
  std::optional<ChordMatch> match = recognizeAt(level, pitchClassesOf(chordPitches), preferredRoot);
  // A recognised chord is not enough: the layout must also have a button for it in this mode, or
  // the fit fails.
  if (!match) return std::nullopt;
  std::optional<ButtonId> button = chordButton(left, modeId, match->role, match->root);
  if (!button) return std::nullopt;
  // Buttons are indexed like pitches. Entries before first and notes whose class the chord drops
  // stay empty.
  StradellaFit fit{std::vector<std::optional<ButtonId>>(pitches.size()), level};
  for (size_t i = first; i < pitches.size(); ++i)
    if (match->keep.test(mod(pitches[i], 12))) fit.buttons[i] = button;
  return fit;
}

std::optional<StradellaFit> bassAndChord(const HandLayout& left, const std::string& modeId,
                                         const std::vector<int>& pitches, FitLevel level, int preferredRoot) {
  std::optional<ButtonId> bass = chordButton(left, modeId, Role::Bass, pitches.front());
  if (!bass) return std::nullopt;
  // The chord is matched without the lowest note, yet preferredRoot still comes from that note.
  std::optional<StradellaFit> fit = chordFit(left, modeId, pitches, 1, level, preferredRoot);
  if (fit) fit->buttons.front() = bass;
  return fit;
}

}  // namespace

const char* fitLevelName(FitLevel level) {
  switch (level) {
    case FitLevel::Exact: return "exact";
    case FitLevel::Loose: return "loose";
    case FitLevel::Reduced: return "reduced";
  }
  return "exact";
}

// Takes the pitches by value because it sorts them; the returned buttons follow ascending pitch,
// not the caller's order.
std::optional<StradellaFit> fitStradella(const HandLayout& left, const std::string& modeId, std::vector<int> pitches,
                                         FitLevel highest) {
  if (pitches.empty()) return std::nullopt;
  std::sort(pitches.begin(), pitches.end());
  const int preferredRoot = mod(pitches.front(), 12);

  // Handled before the levels so that a lone note or octaves get a bass button even when high.
  // Without such a button there is no fit at any level.
  if (pitchClassesOf(pitches).count() == 1) {
    std::optional<ButtonId> bass = chordButton(left, modeId, Role::Bass, pitches.front());
    if (!bass) return std::nullopt;
    return StradellaFit{std::vector<std::optional<ButtonId>>(pitches.size(), bass), FitLevel::Exact};
  }

  const bool bassFirst = pitches.front() < STRADELLA_BASS_BELOW;
  // Both arrangements are tried at one level before the next, looser one, and the break relies on
  // the levels comparing in this order.
  for (FitLevel level : {FitLevel::Exact, FitLevel::Loose, FitLevel::Reduced}) {
    if (level > highest) break;
    auto withBass = [&] { return bassAndChord(left, modeId, pitches, level, preferredRoot); };
    auto chordOnly = [&] { return chordFit(left, modeId, pitches, 0, level, preferredRoot); };
    // The lowest pitch decides which arrangement goes first. 48, 52, 55 starts below the limit, so
    // 48 takes a bass button and 52 and 55 share a chord button, although all three would also
    // match one chord.
    std::optional<StradellaFit> fit = bassFirst ? withBass() : chordOnly();
    if (!fit) fit = bassFirst ? chordOnly() : withBass();
    if (fit) return fit;
  }

  // Last resort, for the loosest setting only: the lowest note gets its bass button and the others
  // stay empty, as with 36, 37.
  if (highest == FitLevel::Reduced) {
    std::optional<ButtonId> bass = chordButton(left, modeId, Role::Bass, pitches.front());
    if (bass) {
      StradellaFit fit{std::vector<std::optional<ButtonId>>(pitches.size()), FitLevel::Reduced};
      fit.buttons.front() = bass;
      return fit;
    }
  }
  return std::nullopt;
}

}  // namespace velmora
