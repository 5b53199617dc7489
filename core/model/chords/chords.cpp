// The chord table and the three levels of chord recognition.
#include "core/model/chords/chords.h"

#include "core/base/text.h"

namespace velmora {

namespace {

// Tones wrap past the octave, so a minor triad on 9 tests 9, 0 and 4. Extra classes in the set
// don't matter here; callers limit them by comparing sizes.
bool contains(PitchClassSet set, const ChordShape& shape, int root) {
  for (int i : shape.intervals)
    if (!set.test(mod(root + i, 12))) return false;
  return true;
}

}  // namespace

PitchClassSet chordClasses(const ChordShape& shape, int root) {
  PitchClassSet out;
  for (int i : shape.intervals) out.set(mod(root + i, 12));
  return out;
}

std::vector<int> rootOrder(int preferredRoot) {
  int preferred = mod(preferredRoot, 12);
  std::vector<int> order{preferred};
  for (int r = 0; r < 12; ++r)
    if (r != preferred) order.push_back(r);
  return order;
}

// Row order decides which reading wins, and the first four rows must stay the button chords
// because BUTTON_CHORDS copies them by position.
const std::vector<ChordShape> CHORD_TABLE = {
    {Role::Major, {0, 4, 7}},         {Role::Minor, {0, 3, 7}},         {Role::Seventh, {0, 4, 10}},
    {Role::Diminished, {0, 3, 9}},    {Role::Seventh, {0, 4, 7, 10}},   {Role::Diminished, {0, 3, 6, 9}},
    {Role::Diminished, {0, 3, 6}},    {Role::Major, {0, 4}},            {Role::Minor, {0, 3}},
};

// Must stay below CHORD_TABLE: globals in one source file are initialised from top to bottom, and
// this one copies from the table.
const std::vector<ChordShape> BUTTON_CHORDS(CHORD_TABLE.begin(), CHORD_TABLE.begin() + 4);

PitchClassSet pitchClassesOf(const std::vector<int>& pitches) {
  PitchClassSet set;
  for (int p : pitches) set.set(mod(p, 12));
  return set;
}

std::optional<ChordMatch> recognizeChord(PitchClassSet set) {
  const size_t n = set.count();
  if (n < 2 || n > 4) return std::nullopt;
  for (const ChordShape& shape : CHORD_TABLE) {
    // With equal sizes, containing the shape means being exactly that chord.
    if (shape.intervals.size() != n) continue;
    for (int root = 0; root < 12; ++root)
      if (contains(set, shape, root)) return ChordMatch{shape.role, root, set};
  }
  return std::nullopt;
}

std::optional<ChordMatch> looseChord(PitchClassSet set, int preferredRoot) {
  const size_t n = set.count();
  if (n < 3 || n > 4) return std::nullopt;
  // Roots form the outer loop, so any button chord on the preferred root beats every chord
  // elsewhere: {0, 4, 7, 9} is minor on 9 when 9 is preferred, but major on 0 when 0 is.
  for (int root : rootOrder(preferredRoot)) {
    for (const ChordShape& shape : BUTTON_CHORDS) {
      if (contains(set, shape, root) && n - shape.intervals.size() <= 1)
        return ChordMatch{shape.role, root, chordClasses(shape, root)};
    }
  }
  return std::nullopt;
}

std::optional<ChordMatch> reducedChord(PitchClassSet set, int preferredRoot) {
  std::optional<ChordMatch> best;
  size_t bestScore = 0;
  const int preferred = mod(preferredRoot, 12);
  for (int root : rootOrder(preferredRoot)) {
    for (const ChordShape& shape : BUTTON_CHORDS) {
      PitchClassSet shared = set & chordClasses(shape, root);
      if (shared.count() < 2) continue;
      // The one-point bonus only separates equal counts, since each shared class is worth ten.
      size_t score = shared.count() * 10 + (root == preferred ? 1 : 0);
      // A strict comparison keeps the earliest of equal scores: {0, 7} with root 0 preferred
      // scores 21 as major and as minor, and major stays.
      if (!best || score > bestScore) {
        best = ChordMatch{shape.role, root, shared};
        bestScore = score;
      }
    }
  }
  return best;
}

}  // namespace velmora
