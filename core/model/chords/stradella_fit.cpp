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

namespace {

// What a fit sounds against what is written: the pitch classes its buttons
// add, and how many of the group's notes it plays.
struct FitSound {
  size_t foreign = 0;
  size_t played = 0;
};

FitSound soundOfFit(const HandLayout& left, const std::string& modeId, const std::vector<int>& pitches,
                    const StradellaFit& fit) {
  const PitchClassSet written = pitchClassesOf(pitches);
  PitchClassSet sounding;
  FitSound out;
  for (const std::optional<ButtonId>& b : fit.buttons) {
    if (!b) continue;
    ++out.played;
    if (const ButtonSound* s = soundOf(left, modeId, *b))
      for (int pitch : s->pitches) sounding.set(mod(pitch, 12));
  }
  out.foreign = (sounding & ~written).count();
  return out;
}

}  // namespace

namespace {

// Every button chord, over the bass of the lowest note or alone, in the order
// of the fit's own search, that adds no pitch class foreign to `allowed`
// beyond `foreignLimit`: each given to `take` with how many notes it plays.
template <class Take>
void eachButtonChord(const HandLayout& left, const std::string& modeId, const std::vector<int>& pitches,
                     FitLevel level, size_t foreignLimit, Take take) {
  const PitchClassSet written = pitchClassesOf(pitches);
  const int preferredRoot = mod(pitches.front(), 12);
  std::optional<ButtonId> bass = chordButton(left, modeId, Role::Bass, pitches.front());
  const bool bassFirst = pitches.front() < STRADELLA_BASS_BELOW;
  for (bool withBass : {bassFirst, !bassFirst}) {
    if (withBass && !bass) continue;
    const size_t first = withBass ? 1 : 0;
    for (int root : rootOrder(preferredRoot)) {
      for (const ChordShape& shape : BUTTON_CHORDS) {
        const PitchClassSet chord = chordClasses(shape, root);
        PitchClassSet sounding = chord;
        if (withBass) sounding.set(preferredRoot);
        if ((sounding & ~written).count() > foreignLimit) continue;
        std::optional<ButtonId> button = chordButton(left, modeId, shape.role, root);
        if (!button) continue;
        StradellaFit candidate{std::vector<std::optional<ButtonId>>(pitches.size()), level};
        if (withBass) candidate.buttons.front() = bass;
        size_t played = withBass ? 1 : 0;
        for (size_t i = first; i < pitches.size(); ++i)
          if (chord.test(mod(pitches[i], 12))) candidate.buttons[i] = button, ++played;
        take(std::move(candidate), played);
      }
    }
  }
}

}  // namespace

std::optional<StradellaFit> fitWrittenHarmony(const HandLayout& left, const std::string& modeId,
                                              std::vector<int> pitches, FitLevel highest) {
  std::optional<StradellaFit> fit = fitStradella(left, modeId, pitches, highest);
  if (!fit || pitches.size() < 2) return fit;
  std::sort(pitches.begin(), pitches.end());
  const FitSound chosen = soundOfFit(left, modeId, pitches, *fit);
  std::optional<ButtonId> bass = chordButton(left, modeId, Role::Bass, pitches.front());
  const bool bassFirst = pitches.front() < STRADELLA_BASS_BELOW;
  // A low note played on a chord button loses its bass: G-B-E from G2 up is
  // bass G with E minor, not E minor alone.
  const bool bassLost = bassFirst && bass && fit->buttons.front() != bass;
  if (chosen.foreign == 0 && !bassLost) return fit;

  // The first button chord that adds nothing foreign and plays the most
  // notes replaces the fit when it plays at least as many.
  std::optional<StradellaFit> best;
  size_t bestPlayed = 0;
  eachButtonChord(left, modeId, pitches, fit->fit, 0, [&](StradellaFit candidate, size_t played) {
    if (played > bestPlayed) best = std::move(candidate), bestPlayed = played;
  });
  if (!best || bestPlayed < chosen.played) return fit;
  if (chosen.foreign == 0 && best->buttons.front() != bass) return fit;  // nothing gained
  return best;
}

std::vector<StradellaFit> equalReadings(const HandLayout& left, const std::string& modeId, std::vector<int> pitches,
                                        FitLevel highest) {
  std::optional<StradellaFit> fit = fitWrittenHarmony(left, modeId, pitches, highest);
  if (!fit) return {};
  std::vector<StradellaFit> out{*fit};
  std::sort(pitches.begin(), pitches.end());
  const PitchClassSet written = pitchClassesOf(pitches);
  // Only a fit with a chord button has other readings; they are triads, or
  // chords of the fit's own kind (a dyad is not read as a diminished chord
  // unless the fit itself is one).
  auto chordRole = [&](const StradellaFit& f) -> std::optional<Role> {
    for (const auto& b : f.buttons)
      if (const ButtonSound* sound = b ? soundOf(left, modeId, *b) : nullptr; sound && sound->role != Role::Bass)
        return sound->role;
    return std::nullopt;
  };
  const std::optional<Role> role = chordRole(*fit);
  if (!role || written.count() < 2) return out;
  const FitSound sound = soundOfFit(left, modeId, pitches, *fit);
  const bool bassKept = fit->buttons.front() == chordButton(left, modeId, Role::Bass, pitches.front());
  eachButtonChord(left, modeId, pitches, fit->fit, sound.foreign, [&](StradellaFit candidate, size_t played) {
    if (played != sound.played || candidate == *fit) return;
    const std::optional<Role> other = chordRole(candidate);
    if (other != role && other != Role::Major && other != Role::Minor) return;
    if ((candidate.buttons.front() == chordButton(left, modeId, Role::Bass, pitches.front())) != bassKept) return;
    if (soundOfFit(left, modeId, pitches, candidate).foreign != sound.foreign) return;
    if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
  });
  return out;
}

}  // namespace velmora
