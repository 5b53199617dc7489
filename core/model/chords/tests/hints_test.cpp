#include <gtest/gtest.h>

#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

struct N {
  Tick tick;
  int pitch;
  Tick dur = 480;
  bool ghost = false;
  char hand = 'L';
};

Project project(const std::vector<N>& notes, std::vector<ChordLabel> labels = {}) {
  Project p;
  p.instrument = defaultInstrument();
  p.timeBase.metres = {{0, 4, 4}};
  p.labels = std::move(labels);
  int id = 0;
  for (const N& n : notes)
    p.notes.push_back(makeNote(ProjectNote{
        .id = ++id, .tick = n.tick, .dur = n.dur, .pitch = n.pitch, .hand = n.hand, .ghost = n.ghost}));
  return p;
}

struct Hint {
  int id;
  Tick tick;
  int pitch;
  Tick dur;
  bool operator==(const Hint&) const = default;
};

std::vector<Hint> hints(const Project& p) {
  std::vector<Hint> out;
  for (const NotePtr& n : p.notes)
    if (n->ghost) {
      EXPECT_EQ(n->hand, 'L');
      EXPECT_FALSE(n->assignment.has_value());
      out.push_back({n->id, n->tick, n->pitch, n->dur});
    }
  return out;
}

void PrintTo(const Hint& h, std::ostream* os) { *os << "#" << h.id << "@" << h.tick << ":" << h.pitch << "/" << h.dur; }

ChordLabel left(Tick tick, const char* text) { return ChordLabel{tick, 'L', text}; }

// Bass and chord in turns: C bass, C major, G bass, C major, ...
const std::vector<N> kOomPah = {
    {0, 36}, {960, 52}, {960, 55}, {960, 60}, {1920, 43}, {2880, 52, 240}, {2880, 55}, {2880, 60},
};

TEST(ChordLabelsAndHints, LabelsChangesAndHintsTheRoot) {
  Project out = addChordLabelsAndHints(project(kOomPah));
  EXPECT_EQ(out.labels, (std::vector<ChordLabel>{left(960, "M")}));  // the repeated chord gets none
  // After the G bass the C chord gets its root: the last C bass seen, with the chord's lowest length.
  EXPECT_EQ(hints(out), (std::vector<Hint>{{9, 2880, 36, 240}}));
  for (size_t i = 1; i < out.notes.size(); ++i) {
    const ProjectNote &a = *out.notes[i - 1], &b = *out.notes[i];
    EXPECT_TRUE(a.tick < b.tick || (a.tick == b.tick && a.pitch <= b.pitch));
  }
}

TEST(ChordLabelsAndHints, BassUnderTheChordAndNearestRoot) {
  Project out = addChordLabelsAndHints(project({
      {0, 36}, {0, 48}, {0, 52}, {0, 55},              // C under C major: the 48 is an octave up
      {960, 55}, {960, 59}, {960, 62}, {960, 65},      // G7, no bass under it
      {1920, 41}, {1920, 57}, {1920, 60}, {1920, 65},  // F root of the F major above it
      {2880, 52}, {2880, 55}, {2880, 60},              // C major after the F bass
  }));
  EXPECT_EQ(out.labels, (std::vector<ChordLabel>{left(0, "M"), left(960, "7"), left(1920, "M"), left(2880, "M")}));
  // G7 after bass C: no G seen, so the G nearest C (six below to five above).
  // C after bass F: the C bass seen at 0.
  EXPECT_EQ(hints(out), (std::vector<Hint>{{16, 960, 31, 480}, {17, 2880, 36, 480}}));
}

TEST(ChordLabelsAndHints, OneHintPerBarBassAndChord) {
  Project out = addChordLabelsAndHints(project({
      {0, 43}, {960, 52}, {960, 55}, {960, 60}, {1920, 52}, {1920, 55}, {1920, 60},
      {3840, 52}, {3840, 55}, {3840, 60},  // next bar: hinted again
  }));
  // The C nearest the G bass lies five above it.
  EXPECT_EQ(hints(out), (std::vector<Hint>{{11, 960, 48, 480}, {12, 3840, 48, 480}}));
  EXPECT_EQ(out.labels, (std::vector<ChordLabel>{left(960, "M")}));
}

TEST(ChordLabelsAndHints, ExistingLabelsAndGhosts) {
  // Labels but no ghosts: the labels stay, the hints come.
  Project labelled = project(kOomPah, {left(0, "7")});
  Project out = addChordLabelsAndHints(labelled);
  EXPECT_EQ(out.labels, labelled.labels);
  EXPECT_EQ(hints(out).size(), 1u);

  // Labels and ghosts: nothing to do.
  std::vector<N> withGhost = kOomPah;
  withGhost.push_back({2880, 36, 480, true});
  Project done = project(withGhost, {left(0, "7")});
  EXPECT_EQ(addChordLabelsAndHints(done), done);

  // Ghosts but no labels: labels come, no hints.
  Project ghosted = project(withGhost);
  Project labelsOnly = addChordLabelsAndHints(ghosted);
  EXPECT_EQ(labelsOnly.labels, (std::vector<ChordLabel>{left(960, "M")}));
  EXPECT_EQ(hints(labelsOnly).size(), 1u);  // only the one it had
}

TEST(ChordLabelsAndHints, IgnoresRightSkippedAndTwoNoteChords) {
  Project p = project({{0, 43}, {960, 60, 480, false, 'R'}, {960, 64, 480, false, 'R'}, {960, 67, 480, false, 'R'},
                       {1920, 52}, {1920, 55}});  // a dyad is not recognised here
  Project out = addChordLabelsAndHints(p);
  EXPECT_TRUE(out.labels.empty());
  EXPECT_TRUE(hints(out).empty());
}

TEST(ChordLabelsAndHints, BracketedRootIsSpelledByTheKey) {
  // Bass F, then the B flat major chord over it: the bracketed root is B flat
  // in a flat key, and keeps its plain (sharp) spelling in C major and sharp keys.
  const std::vector<N> notes{{0, 41}, {960, 58}, {960, 62}, {960, 65}};
  struct Case {
    std::optional<std::vector<KeySignature>> keys;
    std::optional<int> alter;
  };
  const Case cases[] = {
      {std::vector<KeySignature>{{0, -2}}, -1},
      {std::vector<KeySignature>{{0, 0}, {960, -1}}, -1},  // the key in force at the chord
      {std::vector<KeySignature>{{0, -2}, {960, 2}}, std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Project p = project(notes);
    p.timeBase.keys = c.keys;
    const Project out = addChordLabelsAndHints(p);
    ASSERT_EQ(hints(out).size(), 1u);
    for (const NotePtr& n : out.notes)
      if (n->ghost) {
        EXPECT_EQ(n->pitch % 12, 10);
        EXPECT_EQ(n->alter, c.alter);
      }
  }
}

TEST(ChordLabelsAndHints, KeyInForce) {
  Project p = project({});
  EXPECT_EQ(keyFifthsAt(p, 0), 0);
  p.timeBase.keys = std::vector<KeySignature>{{960, -3}, {3840, 2}};
  EXPECT_EQ(keyFifthsAt(p, 0), -3);  // before the first key, the first
  EXPECT_EQ(keyFifthsAt(p, 3839), -3);
  EXPECT_EQ(keyFifthsAt(p, 3840), 2);
}

}  // namespace
}  // namespace velmora
