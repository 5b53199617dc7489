// What the arranger makes by itself must be playable: no finger holds two
// buttons, no button is pressed again while it is held. Checked the way the
// player sees it: the player document of the arrangement and its checker.
#include <map>
#include <random>
#include <set>

#include "core/model/arranger/tests/arranger_fixture.h"
#include "core/model/files/player_file.h"

namespace velmora::testing {
namespace {

const char* const kInstruments[] = {"button-accordion-b", "button-accordion-c", "piano-accordion"};

// The checker's errors, by code.
std::map<std::string, int> checkerErrors(const Project& arranged) {
  std::map<std::string, int> out;
  for (const Issue& issue : buildPlayerDocument(arranged).issues)
    if (issue.level == "error") ++out[issue.code];
  return out;
}

// Every finger of a note that another note of the same hand already holds on
// another button: "id/id finger" per clash.
std::vector<std::string> fingerClashes(const Project& arranged) {
  std::vector<std::string> out;
  for (const NotePtr& a : arranged.notes)
    for (const NotePtr& b : arranged.notes) {
      if (a->id == b->id || a->hand != b->hand || !a->assignment || !b->assignment) continue;
      if (!a->assignment->finger || a->assignment->finger != b->assignment->finger) continue;
      if (a->assignment->button == b->assignment->button) continue;
      if (a->tick < b->tick && a->end() > b->tick)
        out.push_back(std::to_string(a->id) + "/" + std::to_string(b->id) + " " +
                      std::to_string(*a->assignment->finger));
    }
  return out;
}

struct HeldCase {
  const char* name;
  std::vector<N> notes;
};

// The smallest pieces in which a note held over several onsets used to lose
// its finger to a later one.
const HeldCase kHeldCases[] = {
    {"right hand: whole note C4 under the quarters E4 F4 G4 A4",
     {{0, 60, 4 * kQuarter, 'R'},
      {0, 64, kQuarter, 'R'},
      {kQuarter, 65, kQuarter, 'R'},
      {2 * kQuarter, 67, kQuarter, 'R'},
      {3 * kQuarter, 69, kQuarter, 'R'}}},
    {"left hand: F major held a bar under the basses G, B, D, G",
     {{0, 53, kBar, 'L'},
      {0, 57, kBar, 'L'},
      {0, 60, kBar, 'L'},
      {0, 43, kQuarter, 'L'},
      {kQuarter, 47, kQuarter, 'L'},
      {2 * kQuarter, 38, kQuarter, 'L'},
      {3 * kQuarter, 43, kQuarter, 'L'}}},
    {"left hand: bass F held a bar under G major, then C3 E3 G3",
     {{0, 41, kBar, 'L'},
      {0, 55, 2 * kQuarter, 'L'},
      {0, 59, 2 * kQuarter, 'L'},
      {0, 62, 2 * kQuarter, 'L'},
      {2 * kQuarter, 48, 2 * kQuarter, 'L'},
      {2 * kQuarter, 52, 2 * kQuarter, 'L'},
      {2 * kQuarter, 55, 2 * kQuarter, 'L'}}},
};

TEST(Playable, HeldNoteKeepsItsFingerThroughLaterOnsets) {
  for (const HeldCase& c : kHeldCases)
    for (const char* instrument : kInstruments) {
      const Project arranged = arrangeProject(projectOf(instrument, c.notes));
      EXPECT_EQ(fingerClashes(arranged), std::vector<std::string>{}) << c.name << " on " << instrument;
      EXPECT_EQ(checkerErrors(arranged), (std::map<std::string, int>{})) << c.name << " on " << instrument;
      EXPECT_EQ(issuesOf(arranged), "") << c.name << " on " << instrument;
    }
}

TEST(Playable, HeldRightHandNoteOnTheButtonAccordion) {
  // Without the held note the quarters would take 2, 3, 4 / 2 (each row's own
  // finger): the C held by a finger of its own leaves the run the others.
  const Project arranged = arrangeProject(buttonB(kHeldCases[0].notes));
  const int held = fingerOf(arranged, 1);
  ASSERT_NE(held, 0);
  for (int id = 2; id <= 5; ++id) EXPECT_NE(fingerOf(arranged, id), held) << "note " << id;
}

TEST(Playable, ButtonPressedAgainIsLetGoFirst) {
  // A bass held a whole bar and the same bass again on beat 3: one button,
  // pressed twice; the player lets go just before, nothing else is in the way.
  const Project arranged = arrangeProject(buttonB({{0, 36, kBar, 'L'},
                                                   {kQuarter, 60, kQuarter, 'L'},
                                                   {kQuarter, 64, kQuarter, 'L'},
                                                   {kQuarter, 67, kQuarter, 'L'},
                                                   {2 * kQuarter, 36, kQuarter, 'L'},
                                                   {3 * kQuarter, 43, kQuarter, 'L'}}));
  EXPECT_EQ(buttonOf(arranged, 1), buttonOf(arranged, 5));
  EXPECT_EQ(checkerErrors(arranged), (std::map<std::string, int>{}));
  EXPECT_EQ(issuesOf(arranged), "");
}

TEST(Playable, TooManyNotesCountsDistinctButtonsStillSounding) {
  // A whole-bar bass C under the C major chord struck again and again, each
  // stroke still sounding when the next comes, then the bass G: three
  // buttons sound at once, however often the chord was struck.
  std::vector<N> notes{{0, 36, kBar, 'L'}};
  for (Tick tick = 0; tick < kQuarter; tick += kQuarter / 4)
    for (int pitch : {60, 64, 67}) notes.push_back({tick, pitch, kQuarter + kQuarter / 2, 'L'});
  notes.push_back({kQuarter, 43, kQuarter, 'L'});
  const Project arranged = arrangeProject(buttonB(notes));
  EXPECT_EQ(issuesOf(arranged), "");
  EXPECT_EQ(checkerErrors(arranged), (std::map<std::string, int>{}));

  // Six different buttons at once are still too many for five fingers.
  std::vector<N> cluster;
  for (int i = 0; i < 5; ++i) cluster.push_back({0, 60 + 2 * i, kBar, 'R'});
  cluster.push_back({kQuarter, 72, kQuarter, 'R'});
  const Project crowded = arrangeProject(buttonB(cluster));
  EXPECT_NE(issuesOf(crowded).find("too-many-notes:error:6"), std::string::npos) << issuesOf(crowded);
}

// A generated passage: two or three voices, each a line of notes of mixed
// lengths (long notes held under the others' moving ones), some voices of
// triads; the hands given per voice or left to the arranger.
Project passage(const char* instrument, unsigned seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  struct Voice {
    int low, high;
    char hand;
    bool triads;
  };
  const Voice kinds[] = {
      {67, 84, 'R', false}, {58, 72, 'R', false}, {60, 76, 'R', true},
      {36, 52, 'L', false}, {53, 62, 'L', true},  {40, 58, 'L', false},
  };
  const Tick lengths[] = {240, 480, 480, 960, 960, 1920, 3840};
  const bool byPitch = pick(3) == 0;  // one source, split at middle C
  std::vector<N> notes;
  const int voices = 2 + pick(2);
  for (int v = 0; v < voices; ++v) {
    const Voice& kind = kinds[pick(6)];
    int pitch = (kind.low + kind.high) / 2;
    for (Tick tick = pick(2) * 480; tick < 12 * kBar;) {
      const Tick dur = lengths[pick(7)];
      if (pick(8) == 0) {  // a rest
        tick += dur;
        continue;
      }
      pitch = std::clamp(pitch + pick(9) - 4, kind.low, kind.high);
      const char hand = byPitch ? 0 : kind.hand;
      notes.push_back({tick, pitch, dur, hand, track(byPitch ? 1 : v + 1)});
      if (kind.triads) {
        const bool minor = pick(2);
        notes.push_back({tick, pitch + (minor ? 3 : 4), dur, hand, track(byPitch ? 1 : v + 1)});
        notes.push_back({tick, pitch + 7, dur, hand, track(byPitch ? 1 : v + 1)});
      }
      tick += dur;
    }
  }
  std::sort(notes.begin(), notes.end(), [](const N& a, const N& b) { return a.tick < b.tick; });
  return projectOf(instrument, notes);
}

TEST(Playable, GeneratedPassagesNeverHoldTwoButtonsWithOneFinger) {
  int arranged = 0, withHeldNotes = 0, crowded = 0;
  for (const char* instrument : kInstruments)
    for (unsigned seed = 0; seed < 60; ++seed) {
      const Project project = arrangeProject(passage(instrument, seed));
      // A finger on two buttons, or a button pressed twice, only where more
      // buttons sound at once than the hand has fingers; no other errors.
      std::set<int> tooMany;
      std::map<std::string, int> others;
      const std::vector<Issue> issues = buildPlayerDocument(project).issues;
      for (const Issue& issue : issues)
        if (issue.code == "too-many-buttons") tooMany.insert(issue.eventId.value_or(0));
      for (const Issue& issue : issues) {
        if (issue.level != "error" || issue.code == "too-many-buttons") continue;
        const bool clash = issue.code == "finger-conflict" || issue.code == "button-overlap";
        if (!clash || !tooMany.count(issue.eventId.value_or(0))) ++others[issue.code];
      }
      EXPECT_EQ(others, (std::map<std::string, int>{})) << instrument << " seed " << seed;
      crowded += !tooMany.empty();
      ++arranged;
      // Count the passages that really hold a note over two later onsets of its hand.
      std::map<char, std::set<Tick>> onsets;
      for (const NotePtr& n : project.notes)
        if (n->hand) onsets[n->hand].insert(n->tick);
      for (const NotePtr& n : project.notes) {
        if (!n->hand) continue;
        const std::set<Tick>& ticks = onsets[n->hand];
        if (std::distance(ticks.upper_bound(n->tick), ticks.lower_bound(n->end())) >= 2) {
          ++withHeldNotes;
          break;
        }
      }
    }
  EXPECT_EQ(arranged, 180);
  EXPECT_GT(withHeldNotes, 120);
  EXPECT_LT(crowded, 60);
}

}  // namespace
}  // namespace velmora::testing
