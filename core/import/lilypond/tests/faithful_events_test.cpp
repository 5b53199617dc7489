// Events tables where the plain rules misplaced notes: a reversed turn, a slur
// that ends on a grace note or never ends, a unison of two voices, pitches
// beyond the MIDI range; and a table of trills that would play too many notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/import/lilypond/lilypond_events.h"
#include "core/model/document/tests/played_notes.h"

namespace velmora {
namespace {

// Joins the moment, the kind and the values with tabs. A moment is two fractions: the place in
// whole notes, then the grace offset, so "1/2 -1/8" lies an eighth of grace time before the half.
std::string line(const std::string& moment, const std::string& kind, const std::vector<std::string>& values = {}) {
  std::string out = moment + "\t" + kind;
  for (const std::string& v : values) out += "\t" + v;
  return out + "\n";
}
std::string note(const std::string& moment, int pitch, const std::string& dur, const std::string& voice = "1") {
  return line(moment, "note", {"1", voice, std::to_string(pitch), dur, "-", "0"});
}
// Staff and voice are fixed at 1, so a mark belongs to voice 1 even in the table that has two
// voices.
std::string mark(const std::string& moment, const std::string& kind, const std::string& value) {
  return line(moment, kind, {"1", "1", value});
}
const std::string kStart = line("0/1 0/1", "score", {"1"}) + line("0/1 0/1", "staff", {"1", "1", "", "Melody"});

using testing::Played;

// Expected values are tick, length and pitch at 960 ticks a quarter. In the last case the trill
// cuts 960 ticks into eight strokes of 120, upper note first; the upper strokes would pass 127 and
// drop out, which leaves 127 at 1080, 1320, 1560 and 1800. In the grace case the 65 must end at
// 2880; a slur still open there would stretch it to 3840.
TEST(LilyPondFaithful, TurnsSlursAndUnisons) {
  struct Case {
    const char* what;
    std::string table;
    std::vector<Played> want;
  } cases[] = {
      {"a reversed turn starts from the lower note", note("0/1 0/1", 72, "1/4") + mark("0/1 0/1", "art", "reverseturn"),
       {{0, 240, 71}, {240, 240, 72}, {480, 240, 74}, {720, 240, 72}}},
      {"a slur that ends on a grace note is closed there",
       note("0/1 0/1", 60, "1/4") + mark("0/1 0/1", "slur", "-1") + note("1/4 0/1", 62, "1/4") +
           note("1/2 -1/8", 64, "1/8") + mark("1/2 -1/8", "slur", "1") + note("1/2 0/1", 65, "1/4") +
           note("1/1 0/1", 67, "1/1"),
       {{0, 960, 60}, {960, 960, 62}, {1920, 120, 64}, {2040, 840, 65}, {3840, 3840, 67}}},
      {"a slur that never closes fills no rest",
       note("0/1 0/1", 60, "1/4") + mark("0/1 0/1", "slur", "-1") + note("1/4 0/1", 62, "1/4") +
           note("1/1 0/1", 64, "1/1"),
       {{0, 960, 60}, {960, 960, 62}, {3840, 3840, 64}}},
      {"a unison of two voices is one note, the longer",
       note("0/1 0/1", 60, "1/4", "1") + note("0/1 0/1", 60, "1/2", "2") + note("1/4 0/1", 62, "1/4", "1"),
       {{0, 1920, 60}, {960, 960, 62}}},
      {"a pitch beyond the MIDI range is left out, and a trill that would pass it",
       note("0/1 0/1", 176, "1/4") + note("1/4 0/1", 127, "1/4") + mark("1/4 0/1", "art", "trill") +
           note("1/2 0/1", 60, "1/4"),
       {{1080, 120, 127}, {1320, 120, 127}, {1560, 120, 127}, {1800, 120, 127}, {1920, 960, 60}}},
  };
  for (const auto& c : cases) {
    ImportResult r = readLilyPondEvents(kStart + c.table);
    ASSERT_TRUE(r.ok()) << c.what;
    std::vector<Played> got;
    // Vector equality also checks the order of the notes, not just their values.
    for (const auto& n : r->notes) got.push_back({n.tick, n.dur, n.pitch});
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(LilyPondFaithful, TrillsThatWouldPlayTooManyNotesAreRefused) {
  std::string table = kStart;
  // The table holds only 40 notes, so the refusal has to come from expanding them. One note lasts
  // 1000 × 3840 = 3,840,000 ticks, which is 32,000 strokes of 120 ticks, or 1,280,000 for the
  // whole table.
  for (int i = 0; i < 40; ++i) {
    std::string at = std::to_string(i * 1000) + "/1 0/1";
    table += note(at, 72, "1000/1") + mark(at, "trill", "-1");
  }
  ImportResult r = readLilyPondEvents(table);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().code, "too-large");
}

}  // namespace
}  // namespace velmora
