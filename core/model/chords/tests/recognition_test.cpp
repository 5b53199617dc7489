#include <gtest/gtest.h>

#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

// Kept outside the unnamed namespace so that GoogleTest finds it by argument-dependent lookup on
// StradellaFit.
void PrintTo(const StradellaFit& fit, std::ostream* os) {
  *os << fitLevelName(fit.fit) << " [";
  // A dash marks a note without a button, so positions in the output still line up with the
  // pitches.
  for (const auto& b : fit.buttons) *os << " " << b.value_or("-");
  *os << " ]";
}

namespace {

PitchClassSet pcs(std::initializer_list<int> classes) { return pitchClassesOf(std::vector<int>(classes)); }

struct RecognizeCase {
  PitchClassSet set;
  // Role first, then root; empty when no chord should be found.
  std::optional<std::pair<Role, int>> expected;
};

// Exact matching accepts some incomplete chords: 0, 8 is major on 8 without its fifth, and 4, 7 is
// minor on 4. The set 0, 4, 9 shows that the root need not be the lowest class.
TEST(RecognizeChord, Table) {
  const RecognizeCase cases[] = {
      {pcs({0, 4, 7}), std::pair{Role::Major, 0}},
      {pcs({0, 4, 9}), std::pair{Role::Minor, 9}},
      {pcs({0, 8}), std::pair{Role::Major, 8}},
      {pcs({1, 4, 7, 10}), std::pair{Role::Diminished, 1}},
      {pcs({0, 3, 6, 9}), std::pair{Role::Diminished, 0}},  // symmetric: the lowest root
      {pcs({0, 4, 7, 10}), std::pair{Role::Seventh, 0}},
      {pcs({2, 5, 11}), std::pair{Role::Diminished, 2}},  // 0, 3, 9 on D comes before 0, 3, 6 on B
      {pcs({0, 3, 6}), std::pair{Role::Diminished, 3}},
      {pcs({4, 7}), std::pair{Role::Minor, 4}},
      {pcs({0, 2}), std::nullopt},
      {pcs({0}), std::nullopt},
      {pcs({}), std::nullopt},
      {pcs({0, 2, 4, 5, 7}), std::nullopt},
  };
  for (const RecognizeCase& c : cases) {
    std::optional<ChordMatch> m = recognizeChord(c.set);
    SCOPED_TRACE(c.set.to_string());
    // A fatal check: it ends the test before a mismatch could lead to reading an empty optional
    // below.
    ASSERT_EQ(m.has_value(), c.expected.has_value());
    if (!m) continue;
    EXPECT_EQ(m->role, c.expected->first);
    EXPECT_EQ(m->root, c.expected->second);
    // An exact match drops nothing, so keep must equal the input set.
    EXPECT_EQ(m->keep, c.set);
  }
}

struct TolerantCase {
  PitchClassSet set;
  // The pitch class tried first as root; it need not belong to the set.
  int preferred;
  std::optional<ChordMatch> expected;
};

// One class may be left over: 0, 4, 7, 9 becomes minor on 9 without the 7, or major on 0 without
// the 9, depending on the preferred root.
TEST(LooseChord, Table) {
  const TolerantCase cases[] = {
      {pcs({0, 2, 4, 7}), 0, ChordMatch{Role::Major, 0, pcs({0, 4, 7})}},
      // The preferred root is tried first.
      {pcs({0, 4, 7, 9}), 9, ChordMatch{Role::Minor, 9, pcs({9, 0, 4})}},
      {pcs({0, 4, 7, 9}), 0, ChordMatch{Role::Major, 0, pcs({0, 4, 7})}},
      {pcs({0, 4, 10}), 0, ChordMatch{Role::Seventh, 0, pcs({0, 4, 10})}},
      {pcs({0, 1, 2}), 0, std::nullopt},
      {pcs({0, 4}), 0, std::nullopt},          // two classes: not loose
      {pcs({0, 2, 4, 7, 9}), 0, std::nullopt}, // five classes
      {pcs({0, 1, 4, 7, 11}), 0, std::nullopt},
  };
  for (const TolerantCase& c : cases) EXPECT_EQ(looseChord(c.set, c.preferred), c.expected) << c.set.to_string();
}

// Here a chord may cover just part of the set. From 0, 1, 2 the seventh on 2 keeps 0 and 2, as 0
// lies ten semitones above 2. Classes 1 and 2 share no chord, and a single class is not enough.
TEST(ReducedChord, Table) {
  const TolerantCase cases[] = {
      {pcs({0, 1, 2}), 0, ChordMatch{Role::Seventh, 2, pcs({0, 2})}},
      {pcs({0, 4}), 4, ChordMatch{Role::Major, 0, pcs({0, 4})}},
      // The preferred root wins an equal share.
      {pcs({0, 4}), 9, ChordMatch{Role::Minor, 9, pcs({0, 4})}},
      {pcs({0, 4, 7, 11}), 0, ChordMatch{Role::Major, 0, pcs({0, 4, 7})}},
      {pcs({1, 2}), 0, std::nullopt},
      {pcs({5}), 5, std::nullopt},
  };
  for (const TolerantCase& c : cases) EXPECT_EQ(reducedChord(c.set, c.preferred), c.expected) << c.set.to_string();
}

using Buttons = std::vector<std::optional<ButtonId>>;
// Marks a note without a button in the expected lists.
const std::optional<ButtonId> none;

struct FitCase {
  const char* instrument;
  const char* mode;
  std::vector<int> pitches;
  // The loosest level allowed; a fit found at a stricter level still reports that stricter one.
  FitLevel highest;
  std::optional<StradellaFit> expected;
};

// For 36, 61, 62 the bass arrangement fails on classes 1 and 2, so all three notes are tried as a
// chord, and the seventh on 2 keeps 36 and 62. In "selective" mode 60, 64, 67 finds no chord
// button, so at the reduced level just the 60 gets a bass.
TEST(FitStradella, Examples) {
  const char* b = "button-accordion-b";
  const char* c = "button-accordion-c";
  const FitCase cases[] = {
      {b, "ready", {36, 60, 64, 67}, FitLevel::Exact,
       StradellaFit{{"L-r2-c11", "L-r3-c11", "L-r3-c11", "L-r3-c11"}, FitLevel::Exact}},
      {c, "ready", {60, 64, 67, 70}, FitLevel::Exact,
       StradellaFit{{"L-r5-c11", "L-r5-c11", "L-r5-c11", "L-r5-c11"}, FitLevel::Exact}},
      {b, "ready", {60, 62, 64, 67}, FitLevel::Loose,
       StradellaFit{{"L-r3-c11", none, "L-r3-c11", "L-r3-c11"}, FitLevel::Loose}},
      {b, "ready", {60, 62, 64, 67}, FitLevel::Exact, std::nullopt},
      {b, "ready", {48, 52, 55}, FitLevel::Exact, StradellaFit{{"L-r2-c11", "L-r4-c7", "L-r4-c7"}, FitLevel::Exact}},
      {b, "ready", {60, 61, 62}, FitLevel::Reduced, StradellaFit{{"L-r5-c9", none, "L-r5-c9"}, FitLevel::Reduced}},
      {b, "ready", {60, 61, 62}, FitLevel::Loose, std::nullopt},
      // Bass and chord fails (no button chord holds 1 and 2): chord only.
      {b, "ready", {36, 61, 62}, FitLevel::Reduced, StradellaFit{{"L-r5-c9", none, "L-r5-c9"}, FitLevel::Reduced}},
      // One pitch class: the bass button, even high up.
      {b, "ready", {72}, FitLevel::Exact, StradellaFit{{"L-r2-c11"}, FitLevel::Exact}},
      {b, "ready", {60, 48}, FitLevel::Exact, StradellaFit{{"L-r2-c11", "L-r2-c11"}, FitLevel::Exact}},
      // Any order in, ascending out.
      {b, "ready", {67, 36, 64, 60}, FitLevel::Exact,
       StradellaFit{{"L-r2-c11", "L-r3-c11", "L-r3-c11", "L-r3-c11"}, FitLevel::Exact}},
      // Nothing fits at any level: the lowest note keeps its bass.
      {b, "ready", {36, 37}, FitLevel::Reduced, StradellaFit{{"L-r2-c11", none}, FitLevel::Reduced}},
      {b, "ready", {36, 37}, FitLevel::Loose, std::nullopt},
      // Free bass keeps the bass rows but has no chord buttons.
      {b, "selective", {48}, FitLevel::Exact, StradellaFit{{"L-r2-c11"}, FitLevel::Exact}},
      {b, "selective", {60, 64, 67}, FitLevel::Exact, std::nullopt},
      {b, "selective", {60, 64, 67}, FitLevel::Reduced, StradellaFit{{"L-r2-c11", none, none}, FitLevel::Reduced}},
      {b, "ready", {}, FitLevel::Reduced, std::nullopt},
      // The piano accordion's columns start on B♭.
      {"piano-accordion", "ready", {36, 60, 64, 67}, FitLevel::Exact,
       StradellaFit{{"L-r2-c10", "L-r3-c10", "L-r3-c10", "L-r3-c10"}, FitLevel::Exact}},
  };
  for (const FitCase& fc : cases) {
    std::string trace = std::string(fc.instrument) + " " + fc.mode;
    for (int p : fc.pitches) trace += " " + std::to_string(p);
    SCOPED_TRACE(trace);
    // The catalogue result is dereferenced unchecked, so each row must name an instrument the
    // catalogue holds.
    EXPECT_EQ(fitStradella(catalogueInstrument(fc.instrument)->leftHand, fc.mode, fc.pitches, fc.highest), fc.expected);
  }
  EXPECT_STREQ(fitLevelName(FitLevel::Loose), "loose");
}

// The arranger's fit: a chord button that with the bass sounds a pitch class
// not written gives way to one that sounds none and plays as many notes.
TEST(FitWrittenHarmony, PrefersTheChordOfTheWrittenHarmony) {
  const char* b = "button-accordion-b";
  const FitCase cases[] = {
      // E-G over C: C major, where the bare fit takes E minor (adding B).
      {b, "ready", {48, 52, 55}, FitLevel::Reduced,
       StradellaFit{{"L-r2-c11", "L-r3-c11", "L-r3-c11"}, FitLevel::Exact}},
      // A-C over F: F major, not A minor (adding E).
      {b, "ready", {41, 57, 60}, FitLevel::Reduced,
       StradellaFit{{"L-r2-c12", "L-r3-c12", "L-r3-c12"}, FitLevel::Exact}},
      // B-E over G: bass G and E minor, not E major (adding G sharp) nor G on the chord button.
      {b, "ready", {43, 59, 64}, FitLevel::Reduced,
       StradellaFit{{"L-r2-c10", "L-r4-c7", "L-r4-c7"}, FitLevel::Exact}},
      // C major seventh over C: E minor adds nothing foreign, so it stays.
      {b, "ready", {36, 64, 67, 71}, FitLevel::Reduced,
       StradellaFit{{"L-r2-c11", "L-r4-c7", "L-r4-c7", "L-r4-c7"}, FitLevel::Exact}},
      // A cluster has no clean button chord: the bare fit stands.
      {b, "ready", {60, 61, 62}, FitLevel::Reduced, StradellaFit{{"L-r5-c9", none, "L-r5-c9"}, FitLevel::Reduced}},
  };
  for (const FitCase& fc : cases) {
    std::string trace;
    for (int p : fc.pitches) trace += " " + std::to_string(p);
    SCOPED_TRACE(trace);
    EXPECT_EQ(fitWrittenHarmony(catalogueInstrument(fc.instrument)->leftHand, fc.mode, fc.pitches, fc.highest),
              fc.expected);
  }
}

// Readings as faithful as the fit: the same notes played, as many foreign
// pitch classes, the bass kept or not alike; triads or the fit's own kind.
TEST(EqualReadings, OtherChordsThatPlayTheSameNotes) {
  const HandLayout& left = catalogueInstrument("button-accordion-b")->leftHand;
  struct Case {
    std::vector<int> pitches;
    std::vector<std::vector<std::optional<ButtonId>>> expected;
  };
  const Case cases[] = {
      // G-B flat: G minor (adds D) or E flat major (adds E flat).
      {{55, 58}, {{"L-r4-c10", "L-r4-c10"}, {"L-r3-c14", "L-r3-c14"}}},
      // F major over its bass is the only faithful reading.
      {{41, 57, 60}, {{"L-r2-c12", "L-r3-c12", "L-r3-c12"}}},
      // A single bass has no other reading.
      {{36}, {{"L-r2-c11"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::optional<ButtonId>>> got;
    for (const StradellaFit& f : equalReadings(left, "ready", c.pitches, FitLevel::Reduced)) got.push_back(f.buttons);
    EXPECT_EQ(got, c.expected) << c.pitches.front();
  }
}

}  // namespace
}  // namespace velmora
