// Repeats, voltas, markers and jumps played out.
#include <gtest/gtest.h>

#include "core/import/expand/expand.h"
#include "core/import/musescore/tests/mscx_fixture.h"

namespace velmora {
namespace {

using namespace mscx;

// A whole note of `pitch` in a measure with `marks` outside its voice.
std::string bar(int pitch, const std::string& marks = "") { return measure(chord("whole", note(pitch)), "", marks); }

// The location under "next" tells how many measures ahead the volta ends, so volta("1", 2) covers
// the measure it is written in and the one after.
std::string volta(const std::string& endings, int measures) {
  return "<Spanner type=\"Volta\"><Volta><endings>" + endings + "</endings></Volta><next><location><measures>" +
         std::to_string(measures) + "</measures></location></next></Spanner>";
}

std::string marker(const std::string& label) { return "<Marker><label>" + label + "</label></Marker>"; }
// The target is matched with a marker's label: jump("segno") goes to the bar with marker("segno"),
// while "start" needs no marker.
std::string jump(const std::string& to) { return "<Jump><jumpTo>" + to + "</jumpTo></Jump>"; }

// Pitches alone are enough to show the playing order, because the bars within each case have
// different pitches.
std::vector<int> played(const ImportedScore& s) {
  std::vector<int> pitches;
  for (const auto& n : s.notes) pitches.push_back(n.pitch);
  return pitches;
}

TEST(MuseScoreRepeats, PlaysTheScoreOut) {
  struct Case {
    std::string name, measures;
    std::vector<int> want;
  } cases[] = {
      {"a section played twice", bar(60, "<startRepeat/>") + bar(62, "<endRepeat>2</endRepeat>") + bar(64),
       {60, 62, 60, 62, 64}},
      {"three times", bar(60, "<startRepeat/>") + bar(62, "<endRepeat>3</endRepeat>"), {60, 62, 60, 62, 60, 62}},
      {"an empty count means twice", bar(60) + bar(62, "<endRepeat></endRepeat>"), {60, 62, 60, 62}},
      {"first and second endings",
       bar(60) + bar(62) + bar(64) + bar(65, volta("1", 1) + "<endRepeat>2</endRepeat>") + bar(67, volta("2", 1)),
       {60, 62, 64, 65, 60, 62, 64, 67}},
      {"a volta over two measures", bar(60) + bar(62, volta("1", 2)) + bar(64, "<endRepeat/>") + bar(65, volta("2", 1)),
       {60, 62, 64, 60, 65}},
      {"dal segno al coda",
       bar(60) + bar(62, marker("segno")) + bar(64, marker("coda")) + bar(65, jump("segno")) + bar(67, marker("codab")),
       {60, 62, 64, 65, 62, 64, 67}},
      {"da capo al fine", bar(60) + bar(62, marker("fine")) + bar(64, jump("start")), {60, 62, 64, 60, 62}},
      {"a jump to a segno that is not there", bar(60) + bar(62, jump("segno")) + bar(64), {60, 62, 64}},
  };
  // In the case of a volta over two measures, the second pass leaves out both bars of the first
  // ending, 62 and 64, and goes from 60 straight to 65. In "dal segno al coda" the jump after 65
  // returns to 62, and the second time through, playing leaves after 64 for the bar marked
  // "codab". A repeat end without a start goes back to the first bar, and a jump without its
  // target is ignored.
  for (const auto& c : cases) EXPECT_EQ(played(read(single(c.measures))), c.want) << c.name;
}

TEST(MuseScoreRepeats, ATieFromTheFirstEndingIntoTheSecondIsNotStruckAgain) {
  const std::string tieStart = "<Spanner type=\"Tie\"><Tie/></Spanner>";
  const std::string tieEnd = "<Spanner type=\"Tie\"><prev/></Spanner>";
  ImportedScore s = read(single(
      bar(60) + measure(chord("half", note(64)) + chord("half", note(67, tieStart)), "", volta("1", 1) + "<endRepeat/>") +
      measure(chord("half", note(67, tieEnd)) + chord("half", note(60)), "", volta("2", 1))));
  // Each pair is a start and a length in ticks, with 3840 to a whole note. The first ending's G
  // starts at 5760 and lasts 1920 + 1920 = 3840, so it sounds on past the end of its bar at 7680.
  // The second ending starts at 11520, but its first struck note is the one at 13440.
  std::vector<std::pair<double, double>> spans;
  for (const auto& n : s.notes) spans.push_back({n.tick, n.dur});
  // Bar 1, the first ending (its G held on as long as both Gs are written),
  // bar 1 again, the second ending without its tied G.
  EXPECT_EQ(spans, (std::vector<std::pair<double, double>>{{0, 3840}, {3840, 1920}, {5760, 3840}, {7680, 3840}, {13440, 1920}}));
}

TEST(MuseScoreRepeats, TiesIntoTheSecondEndingAndBackToTheRepeat) {
  const std::string tieStart = "<Spanner type=\"Tie\"><Tie/></Spanner>";
  const std::string tieEnd = "<Spanner type=\"Tie\"><prev/></Spanner>";
  auto spans = [](const ImportedScore& s) {
    std::vector<std::pair<double, double>> out;
    for (const auto& n : s.notes) out.push_back({n.tick, n.dur});
    return out;
  };
  // Bar 1's G is tied into the first ending; the second ending's G has no
  // tie end, and the tie reaches it on the second pass.
  ImportedScore endings = read(single(
      measure(chord("half", note(60)) + chord("half", note(67, tieStart))) +
      measure(chord("half", note(67, tieEnd)) + chord("half", note(64)), "", volta("1", 1) + "<endRepeat/>") +
      measure(chord("half", note(67)) + chord("half", note(60)), "", volta("2", 1))));
  // Both passes tie the G of bar 1 onward: 1920 + 1920 = 3840 ticks from 1920, and again from
  // 9600. The second of these runs through the start of the second ending at 11520, so no note is
  // struck there.
  EXPECT_EQ(spans(endings), (std::vector<std::pair<double, double>>{
                                {0, 1920}, {1920, 3840}, {5760, 1920}, {7680, 1920}, {9600, 3840}, {13440, 1920}}));
  // The repeat goes back to a bar that begins with a tie end: not struck again.
  ImportedScore back = read(single(measure(chord("half", note(60)) + chord("half", note(67, tieStart))) +
                                   measure(chord("half", note(67, tieEnd)) + chord("half", note(64)), "",
                                           "<startRepeat/><endRepeat/>")));
  // The repeated bar starts at 7680 with its tied G silent, which makes the 64 at 9600 the only
  // note of the second pass. The G struck at 1920 keeps its length of 3840 and gains nothing from
  // the repeat.
  EXPECT_EQ(spans(back), (std::vector<std::pair<double, double>>{{0, 1920}, {1920, 3840}, {5760, 1920}, {9600, 1920}}));
}

TEST(MuseScoreRepeats, RepeatedMeasuresStartWhereThePreviousEnds) {
  // The second measure is written with an actual length of 1/2, which is 1920 ticks, so one pass
  // takes 3840 + 1920 = 5760 ticks and the second pass starts there, not at 7680.
  ImportedScore s = read(single(bar(60, "<startRepeat/>") + measure(chord("half", note(62)), " len=\"1/2\"", "<endRepeat/>")));
  std::vector<double> ticks;
  for (const auto& n : s.notes) ticks.push_back(n.tick);
  EXPECT_EQ(ticks, (std::vector<double>{0, 3840, 5760, 9600}));
  // The short bar is listed as 2/4, and the change is listed again on each pass, since the metres
  // follow the bars as played.
  EXPECT_EQ(s.timeBase.metres,
            (std::vector<TimeSignature>{{0, 4, 4}, {3840, 2, 4}, {5760, 4, 4}, {9600, 2, 4}}));
}

TEST(MuseScoreRepeats, ARepeatThatNeverEndsIsRefused) {
  // The count is far beyond what an int can hold. The test calls readMscx itself because it needs
  // the failure and not a score.
  auto s = readMscx(single(bar(60, "<startRepeat/><endRepeat>1e300</endRepeat>")));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.failure().code, "too-large");
}

TEST(MuseScoreRepeats, KeysFollowThePlayingOrder) {
  const std::string g = "<KeySig><accidental>1</accidental></KeySig>";
  ImportedScore s = read(single(measure(chord("whole", note(60))) + measure(g + chord("whole", note(62)), "", "<endRepeat/>")));
  // Going back to bar 1 at 7680 must restore its key of 0, although no key signature is written
  // there; the one sharp then returns with bar 2 at 11520.
  EXPECT_EQ(s.timeBase.keys, (std::vector<KeySignature>{{0, 0}, {3840, 1}, {7680, 0}, {11520, 1}}));
}

}  // namespace
}  // namespace velmora
