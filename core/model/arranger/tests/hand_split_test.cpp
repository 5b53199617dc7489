#include "core/model/arranger/steps.h"
#include "core/model/arranger/tests/arranger_fixture.h"

namespace velmora::testing {
namespace {

struct SplitCase {
  const char* name;
  std::vector<N> notes;
  // In the row that fills this, track 1 is named right, so its 80 goes right while the higher 90
  // on track 2 goes left.
  std::vector<std::pair<std::string, std::string>> sourceHands;
  // For example, RRLL in the first row puts 72 and 60 on the right and 59 and 40 on the left, so
  // 60 itself still belongs to the right hand.
  const char* hands;  // expected hand per note, in note order
};

class HandSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(HandSplit, GivesEachNoteAHand) {
  const SplitCase& c = GetParam();
  Project p = buttonB(c.notes);
  // buttonB takes only the notes, so the named sources have to be added here, before the project
  // is arranged.
  p.sourceHands = c.sourceHands;
  EXPECT_EQ(handsOf(arrangeProject(p)), c.hands);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandSplit,
    ::testing::Values(
        SplitCase{"single_track_by_pitch",
                  {{0, 72, kQuarter, 0, track(1)}, {0, 60, kQuarter, 0, track(1)},
                   {0, 59, kQuarter, 0, track(1)}, {960, 40, kQuarter, 0, track(1)}},
                  {},
                  "RRLL"},
        // Soprano (average 70) and bass (45); in bar 2 the soprano rests and
        // a third track averaging 64 takes the melody; in bar 3 it does not.
        SplitCase{"highest_track_and_takeover",
                  {{0, 68, kQuarter, 0, track(1)},
                   {2 * kBar, 72, kQuarter, 0, track(1)},
                   {0, 45, kQuarter, 0, track(2)},
                   {kBar, 44, kQuarter, 0, track(2)},
                   {2 * kBar, 46, kQuarter, 0, track(2)},
                   {kBar, 62, kQuarter, 0, track(3)},
                   {kBar + kQuarter, 66, kQuarter, 0, track(3)},
                   {2 * kBar, 64, kQuarter, 0, track(3)}},
                  {},
                  "RRLLLRRL"},
        // A lower track that averages below 60 in a free bar stays left.
        SplitCase{"takeover_needs_average_60",
                  {{0, 70, kQuarter, 0, track(1)}, {kBar, 61, kQuarter, 0, track(2)},
                   {kBar, 58, kQuarter, 0, track(2)}},
                  {},
                  "RLL"},
        SplitCase{"piano_staves_whatever_the_pitch",
                  {{0, 50, kQuarter, 0, staff("P1", 1)}, {0, 70, kQuarter, 0, staff("P1", 2)},
                   {960, 48, kQuarter, 0, staff("P1", 1)}},
                  {},
                  "RLR"},
        // Two parts are compared by register, not by staff.
        SplitCase{"two_parts_by_register",
                  {{0, 50, kQuarter, 0, staff("P1", 1)}, {0, 70, kQuarter, 0, staff("P2", 1)}},
                  {},
                  "LR"},
        SplitCase{"right_source_named_sends_the_rest_left",
                  {{0, 80, kQuarter, 'R', track(1)}, {0, 90, kQuarter, 0, track(2)},
                   {0, 30, kQuarter, 0, track(3)}},
                  {{"track:1", "R"}},
                  "RLL"},
        SplitCase{"hands_already_given_stay",
                  {{0, 80, kQuarter, 'L', track(1)}, {0, 30, kQuarter, 'R', track(1)},
                   {0, 61, kQuarter, 0, track(1)}},
                  {},
                  "LRR"},
        SplitCase{"equal_averages_first_source_is_right",
                  {{0, 55, kQuarter, 0, track(2)}, {0, 55, kQuarter, 0, track(1)}},
                  {},
                  "RL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupOnsets, JoinsOnsetsWithinTheWindowOfTheFirst) {
  std::vector<ProjectNote> notes(5);
  // The ticks are out of order on purpose of the check: the ids expected below come out right only
  // if the notes are sorted by tick.
  const Tick ticks[] = {25, 0, 24, 10, 49};
  const int pitches[] = {60, 64, 50, 62, 70};
  std::vector<ProjectNote*> refs;
  // These point into notes, which has its full size from the start; growing it after this would
  // leave them dangling.
  for (int i = 0; i < 5; ++i) {
    notes[i].id = i + 1;
    notes[i].tick = ticks[i];
    notes[i].pitch = pitches[i];
    refs.push_back(&notes[i]);
  }
  // The window is measured from a group's first note, not from the previous one. Tick 24 still
  // joins the group of tick 0, while 25 opens a new one although it is only 1 after 24. Tick 49 is
  // again exactly 24 after 25 and joins.
  std::vector<OnsetGroup> groups = groupOnsets(refs);
  ASSERT_EQ(groups.size(), 2u);
  std::vector<int> first, second;
  for (const ProjectNote* n : groups[0]) first.push_back(n->id);
  for (const ProjectNote* n : groups[1]) second.push_back(n->id);
  EXPECT_EQ(first, (std::vector<int>{2, 4, 3}));  // ticks 0, 10, 24
  EXPECT_EQ(second, (std::vector<int>{1, 5}));    // 25 opens a group, 49 lies within its window
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// Sources named for singers' parts: the upper voices go right, the lower
// left, whatever their staves and registers; other sources follow the usual rules.
struct SingerCase {
  const char* name;
  std::vector<N> notes;
  std::vector<std::pair<std::string, std::string>> sources;  // key, name
  const char* hands;
};

TEST(HandSplit, BySingersParts) {
  const SingerCase cases[] = {
      // One part on two staves, the soprano on the second: the staff rule alone would send it left.
      {"soprano_on_the_second_staff",
       {{0, 52, kQuarter, 0, staff("P1", 1)}, {0, 64, kQuarter, 0, staff("P1", 2)}},
       {{"part:P1|staff:1", "Tenor"}, {"part:P1|staff:2", "Soprano"}},
       "LR"},
      // An alto that lies low still goes right; the bass left.
      {"low_alto_and_a_bass",
       {{0, 57, kQuarter, 0, track(1)}, {0, 48, kQuarter, 0, track(2)}, {0, 59, kQuarter, 0, track(3)}},
       {{"track:1", "Alto 2"}, {"track:2", "Bass"}, {"track:3", "Organ"}},
       "RLL"},
      // Names that are no singer's part change nothing.
      {"instruments_only",
       {{0, 72, kQuarter, 0, track(1)}, {0, 48, kQuarter, 0, track(2)}},
       {{"track:1", "Basset horn"}, {"track:2", "Strings"}},
       "RL"},
  };
  for (const SingerCase& c : cases) {
    Project p = buttonB(c.notes);
    for (const auto& [key, name] : c.sources) p.sources.push_back({key, name, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(handsOf(arrangeProject(p)), c.hands) << c.name;
  }
}

}  // namespace
}  // namespace velmora::testing
