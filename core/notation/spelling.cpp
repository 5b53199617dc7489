// Keys and the spelling of pitches as letters with alterations.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/base/text.h"
#include "core/notation/notation.h"

namespace velmora {

namespace {

constexpr std::array<int, 7> NATURAL_PC{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> SHARP_ORDER{3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr std::array<int, 7> FLAT_ORDER{6, 2, 5, 1, 4, 0, 3};   // B E A D G C F

int floorDiv(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

SpelledPitch spelled(int pitch, int letter, int alter) {
  int octave = floorDiv(pitch - alter - NATURAL_PC[letter], 12) - 1;
  return SpelledPitch{letter, alter, 7 * octave + letter};
}

constexpr std::array<double, 12> MAJOR_PROFILE{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> MINOR_PROFILE{6.33, 2.68, 3.52, 5.38, 2.6, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

double correlation(const std::array<double, 12>& histogram, const std::array<double, 12>& profile, int tonic) {
  double mx = 0, my = 0;
  for (int i = 0; i < 12; ++i) {
    mx += histogram[i];
    my += profile[i];
  }
  mx /= 12;
  my /= 12;
  double sxy = 0, sxx = 0, syy = 0;
  for (int pc = 0; pc < 12; ++pc) {
    double x = histogram[pc] - mx;
    double y = profile[mod(pc - tonic, 12)] - my;
    sxy += x * y;
    sxx += x * x;
    syy += y * y;
  }
  return sxy / std::sqrt(sxx * syy);  // NaN for a flat histogram: never the best
}

int majorFifths(int tonic) {
  int f = mod(7 * tonic, 12);
  return f > 6 ? f - 12 : f;
}

// The key whose major or minor profile best follows the histogram of
// durations by pitch class; C major for an empty one.
int keyOfHistogram(const std::array<double, 12>& histogram, bool any) {
  if (!any) return 0;
  double best = -std::numeric_limits<double>::infinity();
  int fifths = 0;
  for (int tonic = 0; tonic < 12; ++tonic) {
    double major = correlation(histogram, MAJOR_PROFILE, tonic);
    if (major > best) {
      best = major;
      fifths = majorFifths(tonic);
    }
    double minor = correlation(histogram, MINOR_PROFILE, tonic);
    if (minor > best) {
      best = minor;
      fifths = majorFifths(mod(tonic + 3, 12));
    }
  }
  return fifths;
}

}  // namespace

int naturalLetter(int pitchClass) {
  for (int letter = 0; letter < 7; ++letter)
    if (NATURAL_PC[letter] == pitchClass) return letter;
  return -1;
}

int keyAlteration(int fifths, int letter) {
  int n = std::min(7, std::abs(fifths));
  const auto& order = fifths > 0 ? SHARP_ORDER : FLAT_ORDER;
  for (int i = 0; i < n; ++i)
    if (order[i] == letter) return fifths > 0 ? 1 : -1;
  return 0;
}

SpelledPitch spellPitch(int pitch, int fifths, std::optional<int> writtenAlter) {
  int pc = mod(pitch, 12);
  if (writtenAlter) {
    int letter = naturalLetter(mod(pitch - *writtenAlter, 12));
    if (letter >= 0) return spelled(pitch, letter, *writtenAlter);
  }
  for (int letter = 0; letter < 7; ++letter) {
    int alter = keyAlteration(fifths, letter);
    if (mod(NATURAL_PC[letter] + alter, 12) == pc) return spelled(pitch, letter, alter);
  }
  if (int letter = naturalLetter(pc); letter >= 0) return spelled(pitch, letter, 0);
  // A black key the key does not name: flat keys read it as the letter above
  // with a flat, the others as the letter below with a sharp.
  if (fifths < 0) return spelled(pitch, naturalLetter(mod(pc + 1, 12)), -1);
  return spelled(pitch, naturalLetter(mod(pc - 1, 12)), 1);
}

int stepToPitch(int step, int fifths) {
  int letter = mod(step, 7);
  return 12 * (floorDiv(step, 7) + 1) + NATURAL_PC[letter] + keyAlteration(fifths, letter);
}

int estimateKey(const std::vector<NotationNote>& notes) {
  // Each pitch a note shows counts once, for the note's length (at least a tick).
  std::array<double, 12> histogram{};
  bool any = false;
  for (const NotationNote& n : notes) {
    const auto& pitches = n.pitches;
    for (size_t i = 0; i < pitches.size(); ++i) {
      if (std::find(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(i), pitches[i]) !=
          pitches.begin() + static_cast<std::ptrdiff_t>(i))
        continue;
      histogram[mod(pitches[i], 12)] += static_cast<double>(std::max<Tick>(1, n.dur));
      any = true;
    }
  }
  return keyOfHistogram(histogram, any);
}

std::vector<KeySignature> notationKeys(const NotationInput& input) {
  std::vector<KeySignature> keys;
  if (input.timeBase.hasKeys()) {
    keys = *input.timeBase.keys;
    std::stable_sort(keys.begin(), keys.end(), [](const KeySignature& a, const KeySignature& b) { return a.tick < b.tick; });
  } else {
    keys.push_back(KeySignature{0, estimateKey(input.notes)});
  }
  for (KeySignature& k : keys) k.fifths = std::clamp(k.fifths, -7, 7);
  return keys;
}

int keyAt(const std::vector<KeySignature>& keys, Tick tick) {
  if (keys.empty()) return 0;
  int i = findLastAtOrBefore(keys, static_cast<double>(tick));
  return i >= 0 ? keys[i].fifths : keys.front().fifths;
}

}  // namespace velmora
