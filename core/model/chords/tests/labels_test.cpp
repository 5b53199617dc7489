/*
 * Checks how left-hand chord labels are read and how a single written note is taken for a bass or
 * a whole chord. Small projects are built from note and label lists, then passed to the free
 * functions or to a SingleNoteChordReader. The tests go from label text to role, to the guess that
 * a project writes chords as single notes, and then to the reader's three answers: whether a note
 * is a chord, whether a tick is strong, and which quality applies. Ticks count 960 to the quarter,
 * so a 4/4 bar is 3840 long.
 */
#include <gtest/gtest.h>

#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

// A left-hand fixture: notes as (tick, pitch), quarter notes unless given.
struct N {
  Tick tick;
  int pitch;
  Tick dur = 960;
  char hand = 'L';
  bool ghost = false;
};

// Notes keep the order given and get ids from 1, so a test can find its own note by position.
// Leaving out the signatures gives 4/4, while passing {} leaves the project with no metre at all.
Project project(const std::vector<N>& notes, std::vector<ChordLabel> labels = {},
                std::vector<TimeSignature> signatures = {{0, 4, 4}}) {
  Project p;
  p.instrument = defaultInstrument();
  p.timeBase.metres = std::move(signatures);
  p.labels = std::move(labels);
  int id = 0;
  for (const N& n : notes) {
    ProjectNote note;
    note.id = ++id;
    note.tick = n.tick;
    note.pitch = n.pitch;
    note.dur = n.dur;
    note.hand = n.hand;
    note.ghost = n.ghost;
    p.notes.push_back(makeNote(note));
  }
  return p;
}

ChordLabel left(Tick tick, const char* text) { return ChordLabel{tick, 'L', text}; }

struct LabelCase {
  const char* text;
  std::optional<Role> role;
};

TEST(LabelChordRole, Texts) {
  // Case is ignored for the words but decides between M and m. Outer spaces and closing dots are
  // dropped, so " d " reads as diminished and ".." has nothing left to read. The whole text must
  // match: Maj7 is not taken as maj.
  const LabelCase cases[] = {
      {"M", Role::Major},        {"maj", Role::Major},     {"MAJ.", Role::Major},   {"m", Role::Minor},
      {"Min", Role::Minor},      {"7", Role::Seventh},     {"7.", Role::Seventh},   {"Dim.", Role::Diminished},
      {"O", Role::Diminished},   {"o", Role::Diminished},  {"°", Role::Diminished}, {"зм", Role::Diminished},
      {"Зм", Role::Diminished},  {" d ", Role::Diminished}, {"D", Role::Diminished},
      {"Maj7", std::nullopt},    {"mm", std::nullopt},     {"", std::nullopt},      {"..", std::nullopt},
      {"C", std::nullopt},
  };
  for (const LabelCase& c : cases) EXPECT_EQ(labelChordRole(c.text), c.role) << "'" << c.text << "'";
  EXPECT_EQ(chordLabelText(Role::Diminished), "зм");
  EXPECT_EQ(chordLabelText(Role::Major), "M");
  // Each role's own label text must read back as that role, or labels written by the program would
  // be lost on reading.
  for (Role r : {Role::Major, Role::Minor, Role::Seventh, Role::Diminished}) EXPECT_EQ(labelChordRole(chordLabelText(r)), r);
}

TEST(LeftChordLabels, FiltersAndSorts) {
  // Am is left-hand but names no role, and the M at 960 is right-hand, so both drop out. The other
  // three come back in tick order.
  std::vector<ChordLabel> labels = {left(1920, "m"), {960, 'R', "M"}, left(0, "Am"), left(960, "7"), left(0, "M")};
  EXPECT_EQ(leftChordLabels(labels),
            (std::vector<LabelRole>{{0, Role::Major}, {960, Role::Seventh}, {1920, Role::Minor}}));
}

TEST(DetectSingleNoteChords, Guess) {
  // Bass and a single chord note per beat, with labels.
  std::vector<N> oomPah;
  // Twenty passes give 40 onsets, 20 basses and 20 chord notes. The percentages below rest on that
  // count.
  for (int beat = 0; beat < 40; beat += 2) oomPah.push_back({beat * 960, 36}), oomPah.push_back({(beat + 1) * 960, 60});
  EXPECT_FALSE(detectSingleNoteChords(project(oomPah)));  // no labels
  Project single = project(oomPah, {left(960, "M")});
  EXPECT_TRUE(detectSingleNoteChords(single));
  EXPECT_TRUE(usesSingleNoteChords(single));
  // A stored value outranks the guess: the same notes and labels gave true while it was unset.
  single.singleNoteChords = false;
  EXPECT_FALSE(usesSingleNoteChords(single));

  // One written-out triad in 40 onsets is under 5%; two are 5%.
  std::vector<N> oneTriad = oomPah;
  // Tick 960 already holds a 60, so these two notes complete a triad without adding an onset: 1 of
  // 40 is 2.5%.
  oneTriad.push_back({960, 64});
  oneTriad.push_back({960, 67});
  EXPECT_TRUE(detectSingleNoteChords(project(oneTriad, {left(960, "M")})));
  std::vector<N> twoTriads = oneTriad;
  // The second triad makes 2 of 40, exactly 5%, which is already too many.
  twoTriads.push_back({2880, 64});
  twoTriads.push_back({2880, 67});
  EXPECT_FALSE(detectSingleNoteChords(project(twoTriads, {left(960, "M")})));

  // Triads written out everywhere: not single-note chords, labels or not.
  std::vector<N> triads;
  for (int beat = 0; beat < 8; ++beat)
    for (int p : {48, 52, 55}) triads.push_back({beat * 960, p});
  EXPECT_FALSE(detectSingleNoteChords(project(triads, {left(0, "M")})));

  // Only low single notes: no chord note at 52 or above.
  EXPECT_FALSE(detectSingleNoteChords(project({{0, 36}, {960, 43}}, {left(0, "M")})));
  // Right-hand, ghost and skipped notes do not count.
  EXPECT_FALSE(detectSingleNoteChords(project({{0, 36}, {960, 60, 960, 'R'}, {1920, 60, 960, 'L', true}}, {left(0, "M")})));
}

struct IsChordCase {
  const char* what;
  std::vector<N> others;  // the bar's other left notes
  N note;
  std::vector<int> group;  // other pitches sounding with the note
  bool chord;
};

TEST(SingleNoteChordReader, IsChord) {
  // Pitch decides alone below 52 and from 55 up; the 53 used in most cases lies between, where
  // beat and company decide. In the other-bar case the 48 at 3840 would make the 53 a chord if it
  // counted, but only the 54 at 0 shares its bar, so the answer is bass.
  const IsChordCase cases[] = {
      {"beat 3 of 4/4 is strong: a bass", {}, {1920, 53}, {}, false},
      {"beat 2, no strong note in the bar", {}, {960, 53}, {}, true},
      {"beat 2, lowest strong note below", {{0, 48}}, {960, 53}, {}, true},
      {"beat 2, lowest strong note equal", {{0, 53}}, {960, 53}, {}, false},
      {"beat 2, lowest strong note above", {{1920, 54}}, {960, 53}, {}, false},
      {"the strong note of another bar does not count", {{3840, 48}, {0, 54}}, {960, 53}, {}, false},
      {"near the bar start is strong", {}, {119, 53}, {}, false},
      {"just beyond the window", {}, {120, 53}, {}, true},
      {"55 and above is always a chord", {{0, 40}}, {0, 55}, {}, true},
      {"below 52 is always a bass", {}, {960, 51}, {}, false},
      {"a bass sounds with it", {}, {0, 53}, {40}, true},
  };
  for (const IsChordCase& c : cases) {
    std::vector<N> notes = c.others;
    // Added last so that p.notes.back() below is the note under test.
    notes.push_back(c.note);
    Project p = project(notes);
    SingleNoteChordReader reader(p);
    std::vector<ProjectNote> groupNotes;
    for (int pitch : c.group) groupNotes.push_back(ProjectNote{.tick = c.note.tick, .pitch = pitch});
    const ProjectNote& note = *p.notes.back();
    std::vector<const ProjectNote*> group{&note};
    // Pointers are taken only once groupNotes is complete, as a later push_back could move its
    // elements. These notes are not in the project, so the reader can know them only through the
    // group.
    for (const ProjectNote& g : groupNotes) group.push_back(&g);
    EXPECT_EQ(reader.isChord(note, group), c.chord) << c.what;
  }
}

TEST(SingleNoteChordReader, StrongPositionsByMetre) {
  struct Case {
    TimeSignature sig;
    Tick tick;
    bool strong;
  };
  // The window is open at 120 ticks: 1800 lies exactly 120 before beat 3 and is weak, 2039 lies
  // 119 after it and is strong. The middle of the bar is strong in 4/4, 6/8 and 12/8, but not in
  // 3/4 or 2/4.
  const Case cases[] = {
      {{0, 4, 4}, 1920, true},  {{0, 4, 4}, 1800, false}, {{0, 4, 4}, 2039, true},
      {{0, 3, 4}, 1440, false}, {{0, 3, 4}, 2880, true},  {{0, 6, 8}, 1440, true},
      {{0, 12, 8}, 2880, true}, {{0, 2, 4}, 960, false},
  };
  for (const Case& c : cases) {
    Project p = project({}, {}, {c.sig});
    EXPECT_EQ(SingleNoteChordReader(p).isStrong(c.tick), c.strong) << c.sig.num << "/" << c.sig.den << " " << c.tick;
  }
  // Without time signatures the bar is 4/4.
  EXPECT_TRUE(SingleNoteChordReader(project({}, {}, {})).isStrong(1920));
}

TEST(SingleNoteChordReader, Quality) {
  // Two labels here must be ignored. The right-hand M at 4000 comes before the 7 in bar 2, and x
  // at 8000 names no role, which leaves bar 3 without a label.
  Project p = project({}, {left(960, "m"), left(5760, "7"), {4000, 'R', "M"}, left(8000, "x")});
  SingleNoteChordReader reader(p);
  EXPECT_EQ(reader.quality(0), Role::Minor);       // the bar's first label, though later
  EXPECT_EQ(reader.quality(1000), Role::Minor);
  EXPECT_EQ(reader.quality(3840), Role::Seventh);  // bar 2: its first label
  EXPECT_EQ(reader.quality(6000), Role::Seventh);
  EXPECT_EQ(reader.quality(9000), Role::Seventh);  // bar 3 has none: the last before
  // The only label is in bar 3, and a bar never borrows from a later one.
  EXPECT_EQ(SingleNoteChordReader(project({}, {left(7680, "M")})).quality(0), std::nullopt);
  EXPECT_EQ(SingleNoteChordReader(project({})).quality(0), std::nullopt);
  // With two labels in a bar, the latest one at or before the tick applies, so the change falls
  // exactly on 1920.
  Project twoInBar = project({}, {left(0, "M"), left(1920, "m")});
  EXPECT_EQ(SingleNoteChordReader(twoInBar).quality(1919), Role::Major);
  EXPECT_EQ(SingleNoteChordReader(twoInBar).quality(1920), Role::Minor);
}

}  // namespace
}  // namespace velmora
