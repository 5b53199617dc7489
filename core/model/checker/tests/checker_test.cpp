/*
 * Pins down which issues the checker reports for small hand-built scores, in what order and with
 * which texts, and how they are merged with a project's arranger issues. press and scoreOf build a
 * score that passes, and each test then spoils the part it is about. found reduces the issues to
 * code and event id, so most comparisons cover order and number as well as content. The merging
 * tests also need a Project, whose notes are matched to the score's events.
 */
#include "core/model/checker/checker.h"

#include <gtest/gtest.h>

#include "core/model/checker/tests/project_fixture.h"

namespace velmora {
namespace {

using testing::emptyProject;

const Instrument& buttonB() { return *catalogueInstrument("button-accordion-b"); }

// A press with the pitches its button sounds (right hand: main; left: ready).
PlayerEvent press(int id, const char* hand, Tick tick, Tick dur, const ButtonId& button, std::optional<int> finger) {
  PlayerEvent e;
  e.id = id;
  e.hand = hand;
  e.tick = tick;
  e.dur = dur;
  e.button = button;
  e.finger = finger;
  // The pitches come from the hand's first mode. A button the layout does not know leaves them
  // empty, and a test that needs other pitches replaces them afterwards. The first letter of hand
  // picks the layout, so it must name a real hand.
  const HandLayout& layout = buttonB().hand(hand[0]);
  if (const ButtonSound* s = soundOf(layout, layout.modes.front().id, button)) e.pitches = s->pitches;
  return e;
}

// Tempo, metre, expression and left mode all start at tick 0, so the document-wide checks find
// nothing and the expected lists hold event issues alone.
PlayerScore scoreOf(std::vector<PlayerEvent> events) {
  PlayerScore s;
  s.timeBase.tempo = {{0, 120}};
  s.timeBase.metres = {{0, 4, 4}};
  s.expression = {{0, 0.67, CurveShape::Step}};
  s.leftMode = {{0, "ready"}};
  s.events = std::move(events);
  return s;
}

using Found = std::vector<std::pair<std::string, int>>;  // code, event id (0: the whole document)

// Level and message are dropped, so tests that care about them read the issues directly. Zero
// stands for no event, which is why the events in these tests are numbered from 1.
Found found(const std::vector<Issue>& issues) {
  Found out;
  for (const auto& i : issues) out.emplace_back(i.code, i.eventId.value_or(0));
  return out;
}

struct EventCase {
  const char* name;
  std::vector<PlayerEvent> events;
  Found expected;
};

class EventChecks : public ::testing::TestWithParam<EventCase> {};

// The lists are compared as wholes: an extra issue, a missing one or a changed order fails the
// case.
TEST_P(EventChecks, FindsTheseIssuesInThisOrder) {
  const EventCase& c = GetParam();
  EXPECT_EQ(found(validatePlayerDocument(buttonB(), scoreOf(c.events))), c.expected);
}

PlayerEvent withPitches(PlayerEvent e, std::vector<int> pitches) {
  e.pitches = std::move(pitches);
  return e;
}

// A press ends before its end tick: one of 0 to 480 allows the same button again at 480, but one
// of 0 to 960 does not. With six presses held together, the sixth gives two issues, first for its
// missing finger and then for the count. The press on the unknown button shares finger 2 with a
// valid one at the same tick, yet no finger conflict is expected. Pitches are compared without
// regard to order.
INSTANTIATE_TEST_SUITE_P(
    Checker, EventChecks,
    ::testing::Values(
        EventCase{"clean", {press(1, "R", 0, 480, "R-r1-c0", 2), press(2, "L", 0, 480, "L-r2-c0", 3)}, {}},
        EventCase{"overlap", {press(1, "R", 0, 960, "R-r1-c0", 2), press(2, "R", 480, 480, "R-r1-c0", 2)},
                  {{"button-overlap", 2}}},
        EventCase{"re-press after release",
                  {press(1, "R", 0, 480, "R-r1-c0", 2), press(2, "R", 480, 480, "R-r1-c0", 2)}, {}},
        EventCase{"six presses, five fingers",
                  {press(1, "R", 0, 960, "R-r1-c0", 1), press(2, "R", 0, 960, "R-r1-c1", 2),
                   press(3, "R", 0, 960, "R-r1-c2", 3), press(4, "R", 0, 960, "R-r1-c3", 4),
                   press(5, "R", 0, 960, "R-r1-c4", 5), press(6, "R", 0, 960, "R-r1-c5", std::nullopt)},
                  {{"missing-finger", 6}, {"too-many-buttons", 6}}},
        EventCase{"one finger on two buttons",
                  {press(1, "R", 0, 960, "R-r1-c0", 2), press(2, "R", 480, 960, "R-r1-c1", 2)},
                  {{"finger-conflict", 2}}},
        EventCase{"same finger, same button: only the overlap",
                  {press(1, "R", 0, 960, "R-r1-c0", 2), press(2, "R", 480, 960, "R-r1-c0", 2)},
                  {{"button-overlap", 2}}},
        EventCase{"same finger on the other hand", {press(1, "R", 0, 960, "R-r1-c0", 2), press(2, "L", 0, 960, "L-r2-c0", 2)},
                  {}},
        EventCase{"missing finger is a warning only", {press(1, "R", 0, 480, "R-r1-c0", std::nullopt)},
                  {{"missing-finger", 1}}},
        EventCase{"unknown button takes no part in later checks",
                  {press(1, "R", 0, 960, "R-r9-c0", 2), press(2, "R", 0, 960, "R-r1-c0", 2)},
                  {{"unknown-button", 1}}},
        EventCase{"finger outside the hand's fingers",
                  {press(1, "L", 0, 480, "L-r2-c0", 7)}, {{"bad-finger", 1}}},
        EventCase{"pitch mismatch", {withPitches(press(1, "R", 0, 480, "R-r1-c0", 1), {42})}, {{"pitch-mismatch", 1}}},
        EventCase{"same pitches in another order match",
                  {withPitches(press(1, "L", 0, 480, "L-r3-c0", 2), {65, 57, 60})}, {}},
        EventCase{"unsorted and bad duration",
                  {press(1, "R", 960, 480, "R-r1-c0", 1), press(2, "R", 0, 0, "R-r1-c1", 2)},
                  {{"unsorted", 2}, {"bad-duration", 2}}},
        EventCase{"bad hand stops the event's checks",
                  {[] {
                    // The press is built for a real hand first, because the helper needs a layout,
                    // and the hand is changed afterwards. Finger 9 gives a later check something
                    // to complain about if the checker went on past the bad hand.
                    PlayerEvent e = press(1, "R", 0, 480, "R-r1-c0", 9);
                    e.hand = "X";
                    return e;
                  }()},
                  {{"bad-hand", 1}}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "re-press after
      // release" becomes "re_press_after_release". Names must still differ after this change. The
      // cast is needed because isalnum is undefined for negative char values.
      std::string n;
      for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return n;
    });

TEST(Checker, DocumentChecksComeFirstInTheirOrder) {
  PlayerScore s = scoreOf({press(1, "R", 0, 480, "R-r1-c0", std::nullopt)});
  // Each line below spoils one part. The empty tempo list and the expression starting at 480 give
  // one missing-start each. In the mode and register lists a known name stands beside the unknown
  // one, except for the left register, where the only entry is unknown.
  s.timeBase.ppq = 0;
  s.timeBase.tempo.clear();
  s.expression = {{480, 0.5, CurveShape::Step}};
  s.leftMode = {{0, "ready"}, {960, "stradella"}};
  s.registers.right = {{0, "clarinet"}, {960, "flute"}};
  s.registers.left = {{0, "bassoon"}};
  auto issues = validatePlayerDocument(buttonB(), s);
  EXPECT_EQ(found(issues), (Found{{"bad-ppq", 0},
                                  {"missing-start", 0},
                                  {"missing-start", 0},
                                  {"unknown-mode", 0},
                                  {"unknown-register", 0},
                                  {"unknown-register", 0},
                                  {"missing-finger", 1}}));
  std::vector<std::string> messages;
  for (const auto& i : issues) messages.push_back(i.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"ppq must be positive", "tempo must start at tick 0",
                                                "expression must start at tick 0",
                                                "unknown left-hand mode \"stradella\"",
                                                "unknown right-hand register \"flute\"",
                                                "unknown left-hand register \"bassoon\"", "finger is not set"}));
  // Index 4 is the unknown right-hand register, which is a warning, while the bad ppq at index 0
  // is an error.
  EXPECT_EQ(issues[4].level, "warning");
  EXPECT_EQ(issues[0].level, "error");
}

// Only the first message of each case is compared, so a case may raise further issues without
// failing. The case with no pitches shows that an empty list on a sounding button counts as a
// mismatch.
TEST(Checker, EventMessagesNameTheirValues) {
  struct Case {
    PlayerEvent event;
    const char* message;
  } cases[] = {
      {press(1, "R", 0, 480, "R-r9-c0", 1), "button \"R-r9-c0\" does not exist"},
      {withPitches(press(1, "R", 0, 480, "R-r1-c0", 1), {}), "pitches do not match button \"R-r1-c0\""},
      {press(1, "R", 0, 480, "R-r1-c0", 6), "finger 6 is not available"},
      {[] {
         PlayerEvent e = press(1, "R", 0, 480, "R-r1-c0", 1);
         e.hand = "Q";
         return e;
       }(),
       "unknown hand \"Q\""},
      {press(1, "R", 0, 0, "R-r1-c0", 1), "duration must be positive"},
  };
  for (const auto& c : cases) {
    auto issues = validatePlayerDocument(buttonB(), scoreOf({c.event}));
    ASSERT_FALSE(issues.empty()) << c.message;
    EXPECT_EQ(issues.front().message, c.message);
  }
}

TEST(Checker, SilentButtonInTheModeInForce) {
  // Free bass from bar 2: L-r3-c19 would sound 27 there and is silent.
  PlayerScore s = scoreOf({press(1, "L", 3840, 480, "L-r3-c19", 2)});
  // The change falls on the very tick of the press and already applies to it. Only the silent
  // button is expected: the pitches that press took from the first mode are not reported as a
  // mismatch too.
  s.leftMode = {{0, "ready"}, {3840, "selective"}};
  auto issues = validatePlayerDocument(buttonB(), s);
  ASSERT_EQ(found(issues), (Found{{"silent-button", 1}}));
  EXPECT_EQ(issues[0].message, "button \"L-r3-c19\" is silent in mode \"selective\"");
}

// An empty mode list is no issue in itself. The press carries the first mode's pitches, so the
// absence of a mismatch shows which mode the checker fell back to.
TEST(Checker, NoLeftModeMeansTheFirstMode) {
  PlayerScore s = scoreOf({press(1, "L", 0, 480, "L-r3-c0", 2)});
  s.leftMode.clear();
  EXPECT_TRUE(validatePlayerDocument(buttonB(), s).empty());
}

TEST(CollectIssues, SortsByTickArrangerFirstAndFindsTheNotesOfEvents) {
  Project p = emptyProject();
  p.notes = {testing::note(1, 960, 480, 41, 'R', testing::on("R-r1-c0")),
             testing::note(2, 960, 480, 53, 'R', testing::on("R-r1-c0")),  // same press
             testing::note(3, 0, 480, 20, 'L')};
  p.issues = {Issue{"error", "out-of-range", {3}, "", std::nullopt},
              Issue{"warning", "octave-shift", {2}, "", std::nullopt},
              Issue{"warning", "reduced", {99}, "", std::nullopt}};
  // The event shares hand, tick and button with notes 1 and 2, so its issue must list both. The
  // arranger issues carry note ids instead and take their tick from the note: 0 for note 3, 960
  // for note 2, and 0 for id 99, which no note has.
  PlayerScore score = scoreOf({press(1, "R", 960, 480, "R-r1-c0", std::nullopt)});
  auto checker = validatePlayerDocument(buttonB(), score);
  // A document-wide issue has no event, so it lands at tick 0, after the two arranger entries
  // there.
  checker.insert(checker.begin(), Issue{"error", "missing-start", {}, "tempo must start at tick 0", std::nullopt});

  auto list = collectIssues(p, score, checker);
  std::vector<std::tuple<std::string, Tick, std::vector<int>>> got;
  for (const auto& e : list) got.emplace_back(e.code, e.tick, e.noteIds);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, Tick, std::vector<int>>>{
                     {"out-of-range", 0, {3}},
                     {"reduced", 0, {99}},  // its note is gone
                     {"missing-start", 0, {}},
                     {"octave-shift", 960, {2}},
                     {"missing-finger", 960, {1, 2}},
                 }));
  // The set merges equal keys, so equal sizes mean that no key occurs twice.
  std::set<std::string> keys;
  for (const auto& e : list) keys.insert(e.key);
  EXPECT_EQ(keys.size(), list.size());
}

TEST(CollectIssues, AnEventNotInTheScoreHasNoPlaceAndNoNotes) {
  Project p = emptyProject();
  p.notes = {testing::note(1, 960, 480, 41, 'R', testing::on("R-r1-c0"))};
  PlayerScore score = scoreOf({press(1, "R", 960, 480, "R-r1-c0", 2)});
  // Event 7 does not exist in the score and falls back to tick 0 with no notes, while event 1 is
  // found at 960 with its note.
  std::vector<Issue> checker{Issue{"error", "button-overlap", {}, "", 7}, Issue{"error", "button-overlap", {}, "", 1}};
  auto list = collectIssues(p, score, checker);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].tick, 0);
  EXPECT_EQ(list[0].noteIds, std::vector<int>{});
  EXPECT_EQ(list[1].tick, 960);
  EXPECT_EQ(list[1].noteIds, std::vector<int>{1});
}

// The last code has no text of its own and comes back unchanged.
TEST(Checker, TextsFallBackToTheCode) {
  EXPECT_EQ(issueText("button-overlap"), "Button pressed again while held");
  EXPECT_EQ(issueText("no-hand"), "Note without a hand");
  EXPECT_EQ(issueText("missing-start"), "missing-start");
}

}  // namespace
}  // namespace velmora
