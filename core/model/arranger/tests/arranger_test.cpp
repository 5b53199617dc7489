// The whole pass: what it keeps, odd input, and that a pass is a pure function.
#include <set>

#include "core/model/arranger/fingering_memo.h"
#include "core/model/arranger/tests/arranger_fixture.h"

namespace velmora::testing {
namespace {

// Notes are shared between projects, so each is copied, changed and put back as a new object
// instead of being edited in place.
Project everyNote(Project p, const std::function<void(ProjectNote&)>& change) {
  for (NotePtr& n : p.notes) {
    ProjectNote copy = *n;
    change(copy);
    n = makeNote(copy);
  }
  return p;
}

// The notes start with a button so that a test can see it removed. The third keeps its written
// left hand although 65 lies above the split pitch, hence "LRL".
Project ghostsOnly() {
  return everyNote(buttonB({{0, 40}, {0, 70}, {960, 65, kQuarter, 'L'}}), [](ProjectNote& n) {
    n.ghost = true;
    n.assignment = Assignment{"R-r1-c1", 2, false};
  });
}

// Here the buttons are even locked, and the first note has a hand. The expected "--" shows that
// skipped notes come out with no hand.
Project allSkipped() {
  return everyNote(buttonB({{0, 40, kQuarter, 'L'}, {0, 70}}), [](ProjectNote& n) {
    n.skipped = true;
    n.assignment = Assignment{"R-r1-c1", 2, true};
  });
}

// The catalogue instrument is copied before it is cut down, so other tests do not see the change.
// With fewer than two modes chooseLeftModes returns an empty list, hence 0 mode changes.
Project singleLeftMode() {
  auto instrument = std::make_shared<Instrument>(*catalogueInstrument("button-accordion-b"));
  instrument->leftHand.modes.resize(1);
  instrument->leftHand.reindex();
  Project p = buttonB({{0, 36}, {0, 60}, {0, 61}, {0, 62}});
  p.instrument = instrument;
  return p;
}

Project withoutRegisters() {
  auto instrument = std::make_shared<Instrument>(*catalogueInstrument("button-accordion-b"));
  instrument->registers.reset();
  Project p = buttonB({{0, 36}, {0, 72}});
  p.instrument = instrument;
  return p;
}

Project farAway() {
  // A note thousands of bars in: the modes list stays short.
  return buttonB({{0, 36}, {Tick(4'000'000'000), 60, kQuarter, 'L'}, {Tick(4'000'000'000), 61, kQuarter, 'L'},
                  {Tick(4'000'000'000), 62, kQuarter, 'L'}});
}

// Expected results are written in the fixture's string forms. The mode count includes the entry
// that opens the list at bar 1.
struct OddCase {
  const char* name;
  Project (*make)();
  const char* hands;
  const char* issues;
  size_t modeChanges;
};

class OddInput : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddInput, GivesASensibleResult) {
  const OddCase& c = GetParam();
  Project out = arrangeProject(c.make());
  EXPECT_EQ(handsOf(out), c.hands);
  EXPECT_EQ(issuesOf(out), c.issues);
  EXPECT_EQ(out.leftMode.size(), c.modeChanges);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OddInput,
    ::testing::Values(OddCase{"no_notes", [] { return buttonB({}); }, "", "", 1},
                      OddCase{"ghosts_only", ghostsOnly, "LRL", "", 1},
                      OddCase{"all_skipped", allSkipped, "--", "", 1},
                      OddCase{"single_left_mode", singleLeftMode, "LRRR", "", 0},
                      OddCase{"instrument_without_registers", withoutRegisters, "LR", "", 1},
                      OddCase{"far_away_bar", farAway, "LLLL", "", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Adjacent semitones, all at tick 0 in one hand: from 60 with count 20 gives 60 to 79.
std::vector<N> simultaneous(char hand, int from, int count) {
  std::vector<N> notes;
  for (int p = from; p < from + count; ++p) notes.push_back({0, p, kQuarter, hand});
  return notes;
}

// Every playable note either has a button or is named by an issue.
TEST(Arranger, ANoteWithoutAButtonIsAlwaysReported) {
  // The piles hold far more notes than a hand has fingers. The two piano cases cover every MIDI
  // pitch from 0 to 127, and the last one fixes the left hand to free bass.
  const Project cases[] = {
      buttonB(simultaneous('R', 60, 20)),
      buttonB(simultaneous('L', 36, 20)),
      piano(simultaneous('R', 0, 128)),
      piano(simultaneous('L', 0, 128)),
      [] {
        Project p = buttonB(simultaneous('L', 40, 20));
        p.leftSystem = "free";
        return p;
      }(),
  };
  for (const Project& p : cases) {
    Project out = arrangeProject(p);
    std::set<int> reported;
    for (const Issue& issue : out.issues) reported.insert(issue.noteIds.begin(), issue.noteIds.end());
    // A note may have both, since one moved by octaves keeps its button and is still named in a
    // warning.
    for (const NotePtr& n : out.notes) EXPECT_TRUE(n->assignment || reported.count(n->id)) << n->id;
  }
}

// Both projects start with buttons on all their notes, so the test fails if the pass merely leaves
// such notes alone.
TEST(Arranger, GhostAndSkippedNotesGetNoButton) {
  for (Project (*make)() : {ghostsOnly, allSkipped}) {
    Project out = arrangeProject(make());
    for (const NotePtr& n : out.notes) EXPECT_FALSE(n->assignment) << n->id;
  }
}

TEST(Arranger, WithoutAnInstrumentTheProjectIsReturned) {
  Project p = buttonB({{0, 60}});
  p.instrument = nullptr;
  EXPECT_EQ(arrangeProject(p), p);
}

// Two bars from two tracks without hands. Track 1 averages 66.25 and track 2 about 53.3, so the
// register rule gives track 1 to the right. Both tracks sound in both bars, so no bar changes
// hands.
Project melodyAndBass() {
  std::vector<N> notes;
  const int melody[] = {60, 62, 64, 65, 67, 69, 71, 72};
  for (int i = 0; i < 8; ++i) {
    notes.push_back({i * kQuarter, melody[i], kQuarter, 0, track(1)});
    notes.push_back({i * kQuarter, i % 2 ? 60 : 36, kQuarter, 0, track(2)});
    if (i % 2) notes.push_back({i * kQuarter, 64, kQuarter, 0, track(2)});
  }
  return piano(notes);
}

TEST(Arranger, DoesNotChangeItsInput) {
  Project p = melodyAndBass();
  Project copy = p;
  // The values are saved because p and copy share their note objects. A change made through a
  // shared pointer would show in both, and comparing the two projects alone would miss it.
  std::vector<ProjectNote> before;
  for (const NotePtr& n : p.notes) before.push_back(*n);
  arrangeProject(p);
  ASSERT_EQ(p.notes.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(*p.notes[i], before[i]);
  EXPECT_EQ(p, copy);
}

TEST(Arranger, ArrangingAgainKeepsEveryNote) {
  Project once = arrangeProject(melodyAndBass());
  Project twice = arrangeProject(once);
  ASSERT_EQ(once.notes.size(), twice.notes.size());
  // Pointers are compared, not values: a second pass must hand back the very same note objects
  // when nothing has changed.
  for (size_t i = 0; i < once.notes.size(); ++i) EXPECT_EQ(once.notes[i].get(), twice.notes[i].get()) << i;
  EXPECT_EQ(once.leftMode, twice.leftMode);
  EXPECT_EQ(once.issues, twice.issues);
}

TEST(Arranger, FingersEveryAssignedNote) {
  Project out = arrangeProject(melodyAndBass());
  for (const NotePtr& n : out.notes) {
    ASSERT_TRUE(n->assignment) << n->id;
    EXPECT_TRUE(n->assignment->finger) << n->id;
  }
}

TEST(Arranger, PianoScaleFingering) {
  std::vector<N> notes;
  // The list size is read before the note is added, so the onsets fall on quarters 0 to 4 and the
  // ids run from 1 to 5, the same as the expected fingers.
  for (int p : {60, 62, 64, 65, 67}) notes.push_back({Tick(notes.size()) * kQuarter, p, kQuarter, 'R'});
  Project out = arrangeProject(piano(notes));
  for (int id = 1; id <= 5; ++id) EXPECT_EQ(fingerOf(out, id), id);
}

TEST(Arranger, LockedFingerIsKeptAndOnlyThatNoteIsNew) {
  Project once = arrangeProject(melodyAndBass());
  // Id 3 is the second melody note, pitch 62, because each even step adds two notes and each odd
  // step three.
  Project edited = withNote(once, 3, [](ProjectNote& n) {
    n.assignment->finger = 5;
    n.assignment->locked = true;
  });
  Project out = arrangeProject(edited);
  EXPECT_EQ(fingerOf(out, 3), 5);
  EXPECT_TRUE(noteById(out, 3).assignment->locked);
  // Notes whose value did not change must still be the same objects. Those that did change, such
  // as the locked one, are passed over.
  for (size_t i = 0; i < out.notes.size(); ++i)
    if (*out.notes[i] == *once.notes[i]) EXPECT_EQ(out.notes[i].get(), once.notes[i].get()) << i;
}

// Sixteen bars for both hands: an eighth-note melody over chords in the
// right hand; bass and chord in the left, with every fourth bar's semitone
// clusters going to free bass.
Project twoHandPiece() {
  // Each hand ends up with 144 notes, so the positions used by the edits below exist.
  std::vector<N> notes;
  const int scale[] = {0, 2, 4, 5, 7, 9, 11, 12, 14, 12, 11, 9, 7, 5, 4, 2};
  for (int bar = 0; bar < 16; ++bar) {
    const Tick start = bar * kBar;
    // The start in the scale moves by 3 per bar and wraps at 16, so neighbouring bars differ. Bar
    // 1 starts at scale[3], pitch 72.
    for (int e = 0; e < 8; ++e) notes.push_back({start + e * kQuarter / 2, 67 + scale[(bar * 3 + e) % 16], kQuarter / 2, 'R'});
    if (bar % 2 == 0)
      for (int p : {60, 64}) notes.push_back({start, p + bar % 5, kQuarter, 'R'});
    for (int q = 0; q < 4; ++q) {
      if (bar % 4 == 3) {
        // Three adjacent semitones on each quarter, moving up by one: 50 to 52, then 51 to 53.
        // These are the bars meant for free bass.
        for (int k = 0; k < 3; ++k) notes.push_back({start + q * kQuarter, 50 + q + k, kQuarter, 'L'});
      } else if (q % 2 == 0) {
        notes.push_back({start + q * kQuarter, 36 + (bar * 5 + q) % 12, kQuarter, 'L'});
      } else {
        // The remainder folds the major chord into 60 to 71. In bar 1 the offsets 5, 9 and 12 give
        // 65, 69 and 60.
        for (int interval : {0, 4, 7}) notes.push_back({start + q * kQuarter, 60 + (bar * 5 + interval) % 12, kQuarter, 'L'});
      }
    }
  }
  return buttonB(notes);
}

// The id of the n-th note (from 0; negative from the end) of a hand.
int nthOfHand(const Project& p, char hand, int n) {
  std::vector<int> ids;
  for (const NotePtr& note : p.notes)
    if (note->hand == hand) ids.push_back(note->id);
  // With 144 notes -1 becomes 143. A position outside the list makes at() throw.
  return ids.at(static_cast<size_t>(n < 0 ? static_cast<int>(ids.size()) + n : n));
}

TEST(Arranger, RememberedFingeringGivesTheResultOfAFullPass) {
  using Edit = std::function<void(Project&)>;
  // The position is looked up when the edit runs, not when the table is built, so it follows
  // earlier edits that moved notes between hands or removed them.
  auto onNote = [](char hand, int n, std::function<void(ProjectNote&)> change) -> Edit {
    return [=](Project& p) { p = withNote(p, nthOfHand(p, hand, n), change); };
  };
  auto lockFinger = [](int finger) {
    return [=](ProjectNote& n) {
      // The current button is kept and locked along with the finger. A note without a button stays
      // unchanged.
      if (n.assignment) n.assignment = Assignment{n.assignment->button, finger, true};
    };
  };
  struct Case {
    const char* name;
    Edit edit;
  };
  // The order matters because edits add up: "lock removed" undoes the lock of an earlier case, and
  // "instrument again" returns to the first instrument after a change.
  const Case cases[] = {
      {"nothing", [](Project&) {}},
      {"finger of the first right note", onNote('R', 0, lockFinger(5))},
      {"finger of the last right note", onNote('R', -1, lockFinger(1))},
      {"finger of a right note in the middle", onNote('R', 60, lockFinger(2))},
      {"finger of the first left note", onNote('L', 0, lockFinger(4))},
      {"finger of the last left note", onNote('L', -1, lockFinger(2))},
      {"finger of a left note in free bass", onNote('L', 40, lockFinger(1))},
      {"the same note again", onNote('L', 40, lockFinger(3))},
      {"button locked to the duplicate row", onNote('R', 30, [](ProjectNote& n) {
         const HandLayout& hand = catalogueInstrument("button-accordion-b")->rightHand;
         const std::vector<ButtonId> buttons = buttonsForPitch(hand, hand.modes.front().id, n.pitch);
         // The last button listed for the pitch is locked without a finger, which leaves the
         // finger to the pass.
         n.assignment = Assignment{buttons.back(), std::nullopt, true};
       })},
      {"lock removed", onNote('R', 30, [](ProjectNote& n) { n.assignment->locked = false; })},
      {"pitch of a right note", onNote('R', 45, [](ProjectNote& n) { n.pitch += 1; })},
      {"longer left note", onNote('L', 20, [](ProjectNote& n) { n.dur *= 3; })},
      {"note to the other hand", onNote('R', 70, [](ProjectNote& n) { n.hand = 'L'; })},
      {"option", [](Project& p) { p.fingering = {{{"fifth", "avoid"}}}; }},
      {"another option on top", [](Project& p) { p.fingering = {{{"fifth", "avoid"}, {"auxRows", "when-helpful"}}}; }},
      {"note deleted", [](Project& p) { p.notes.erase(p.notes.begin() + 100); }},
      {"note added at the end", [](Project& p) {
         ProjectNote n = *p.notes.back();
         // The id must be unique, and 10'000 lies well above the 288 ids of the piece. The copied
         // button is dropped so that the pass has to find one.
         n.id = 10'000;
         n.tick += kBar;
         n.assignment.reset();
         p.notes.push_back(makeNote(n));
       }},
      {"instrument", [](Project& p) { p.instrument = catalogueInstrument("button-accordion-c"); }},
      {"instrument again", [](Project& p) { p.instrument = catalogueInstrument("button-accordion-b"); }},
  };
  // One memo lives through all cases, so each pass meets what the earlier edits left in it. A pass
  // without a memo gives the reference, and any difference means that remembered fingering was
  // wrongly reused.
  ArrangeMemo memo;
  Project p = arrangeProject(twoHandPiece(), &memo);
  for (const Case& c : cases) {
    c.edit(p);
    Project remembered = arrangeProject(p, &memo);
    Project full = arrangeProject(p, nullptr);
    EXPECT_EQ(remembered, full) << c.name;
    // The next edit builds on this result, buttons and locks included, as in a continued editing
    // session.
    p = remembered;
  }
}

}  // namespace
}  // namespace velmora::testing
