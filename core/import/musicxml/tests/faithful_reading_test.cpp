// Real scores where the plain rules lost or misplaced notes: slurs that end on
// a grace note or in another voice, ties across voices or over rests, grace
// notes written on the other staff, ornaments in keys with flats, inverted
// turns, unisons of two voices, divisions after the first note, UTF-16.
#include <gtest/gtest.h>

#include "core/import/musicxml/tests/musicxml_fixture.h"
#include "core/zip/zip.h"

namespace velmora {
namespace {

using namespace mxml;

// Both slur constants use number 1, so a start and a stop pair up by number, even when the stop
// sits on a grace note or in voice 2.
const std::string kSlurStart = notations("<slur type=\"start\" number=\"1\"/>");
const std::string kSlurStop = notations("<slur type=\"stop\" number=\"1\"/>");
// The tie element stands for the sound and the tied element for its notation; real scores write
// both, so both are given together here.
const std::string kTieStart = "<tie type=\"start\"/>" + notations("<tied type=\"start\"/>");
const std::string kTieStop = "<tie type=\"stop\"/>" + notations("<tied type=\"stop\"/>");

// Builds the expected notes of a trill, which begins on the upper note: even places hold upper,
// odd ones main. With 8 notes of 120 ticks it fills a 960-tick quarter and ends on the main note.
std::vector<Played> trilled(int main, int upper, int count, double unit) {
  std::vector<Played> out;
  for (int i = 0; i < count; ++i) out.push_back({i * unit, unit, i % 2 ? main : upper});
  return out;
}

// With divisions at 1 a quarter is 960 ticks, so a duration of 4 is 3840. In the first case the
// grace E takes 120 ticks from the F after it, which moves from 1920 to 2040 and keeps 840. In the
// tie over a rest, the C sounds for 1 + 2 quarters, 2880 ticks, without the rest's quarter in
// between.
TEST(MusicXmlFaithful, SlursTiesAndGracesAcrossVoicesAndRests) {
  const std::string v1 = voice(1), v2 = voice(2);
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    std::vector<Played> want;
  } cases[] = {
      {"a slur that ends on a grace note is closed there",
       {kDivisions1 + note(pitched("C", 4), 1, v1 + kSlurStart) + note(pitched("D", 4), 1, v1) +
            grace(pitched("E", 4), v1 + kSlurStop) + note(pitched("F", 4), 1, v1) + rest(1, v1),
        note(pitched("G", 4), 4, v1)},
       {{0, 960, 60}, {960, 960, 62}, {1920, 120, 64}, {2040, 840, 65}, {3840, 3840, 67}}},
      {"a slur that ends in another voice is closed there",
       {kDivisions1 + note(pitched("C", 4), 1, v1 + kSlurStart) + note(pitched("D", 4), 1, v1) + rest(2, v1) +
            backup(4) + rest(1, v2) + note(pitched("E", 4), 1, v2 + kSlurStop) + rest(2, v2),
        note(pitched("F", 4), 1, v1) + rest(1, v1) + note(pitched("G", 4), 2, v1)},
       {{0, 960, 60}, {960, 960, 62}, {960, 960, 64}, {3840, 960, 65}, {5760, 1920, 67}}},
      {"a slur that never closes fills no rest",
       {kDivisions1 + note(pitched("C", 4), 1, v1 + kSlurStart) + note(pitched("D", 4), 1, v1) + rest(2, v1),
        note(pitched("E", 4), 4, v1)},
       {{0, 960, 60}, {960, 960, 62}, {3840, 3840, 64}}},
      {"a tie from one voice to another joins the notes",
       {kDivisions1 + note(pitched("C", 4), 2, kTieStart + v1) + rest(2, v1) + backup(4) + rest(2, v2) +
        note(pitched("C", 4), 2, kTieStop + v2)},
       {{0, 3840, 60}}},
      {"a tie over a rest: the later note is not struck; the tied one lasts as long as both",
       {kDivisions1 + note(pitched("C", 4), 1, kTieStart + v1) + rest(1, v1) + note(pitched("C", 4), 2, kTieStop + v1)},
       {{0, 2880, 60}}},
      {"a grace note written on the other staff is kept",
       {"<attributes><divisions>1</divisions><staves>2</staves></attributes>" +
        grace(pitched("B", 4), v1 + "<staff>2</staff>") + note(pitched("C", 5), 1, v1 + "<staff>1</staff>") +
        rest(3, v1 + "<staff>1</staff>")},
       {{0, 120, 71}, {120, 840, 72}}},
      {"a unison of two voices is one note, the longer",
       {kDivisions1 + note(pitched("C", 4), 4, v1) + backup(4) + note(pitched("C", 4), 2, v2) +
        note(pitched("D", 4), 2, v2)},
       {{0, 3840, 60}, {1920, 1920, 62}}},
  };
  // The text of the case is streamed into the failure, since all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(played(read(score(c.measures))), c.want) << c.what;
}

// One flat in the key makes B flat the upper neighbour of A, so a trill there would reach 70; the
// natural written above raises it to 71. The E flat, 63, is not in the key, yet its neighbour F,
// 65, is taken from it.
TEST(MusicXmlFaithful, OrnamentsTakeTheNeighboursOfTheWrittenNoteInTheKey) {
  const std::string fMajor = "<attributes><divisions>1</divisions><key><fifths>-1</fifths></key></attributes>";
  auto ornament = [](const std::string& inner) { return notations("<ornaments>" + inner + "</ornaments>"); };
  struct Case {
    const char* what;
    std::string measure;
    std::vector<Played> want;
  } cases[] = {
      {"a trill on E flat in F major goes to F", fMajor + note(pitched("E", 4, -1), 1, ornament("<trill-mark/>")),
       trilled(63, 65, 8, 120)},
      {"a natural written above the trill", fMajor + note(pitched("A", 4), 1,
                                                           ornament("<trill-mark/><accidental-mark placement=\"above\">"
                                                                    "natural</accidental-mark>")),
       trilled(69, 71, 8, 120)},
      {"an inverted turn starts from the lower note", kDivisions1 + note(pitched("C", 5), 1, ornament("<inverted-turn/>")),
       {{0, 240, 71}, {240, 240, 72}, {480, 240, 74}, {720, 240, 72}}},
      {"a mordent on B flat in F major goes to A", fMajor + note(pitched("B", 4, -1), 1, ornament("<mordent/>")),
       {{0, 120, 70}, {120, 120, 69}, {240, 720, 70}}},
  };
  // Each case is a bar with one quarter, so the expected notes must fill exactly 0 to 960: four
  // turn notes of 240, or a mordent of 120, 120 and 720.
  for (const auto& c : cases) EXPECT_EQ(played(read(score({c.measure}))), c.want) << c.what;
}

TEST(MusicXmlFaithful, DivisionsWrittenAfterTheFirstNoteCountFromTheStart) {
  // The C comes before the divisions it is counted in. At 2 per quarter its duration of 2 is 960
  // ticks; counted at 1 it would last 1920 and push every later note back.
  ImportedScore s = read(score({note(pitched("C", 4), 2) + "<attributes><divisions>2</divisions></attributes>" +
                                    note(pitched("D", 4), 2) + note(pitched("E", 4), 4),
                                note(pitched("F", 4), 8)}));
  EXPECT_EQ(played(s), (std::vector<Played>{{0, 960, 60}, {960, 960, 62}, {1920, 1920, 64}, {3840, 3840, 65}}));
  // The bar adds up to 2 + 2 + 4 = 8 divisions, four quarters, so no second metre may appear for a
  // bar of odd length.
  ASSERT_EQ(s.timeBase.metres.size(), 1u);
  EXPECT_EQ(s.timeBase.metres[0].num, 4);
}

// The text in UTF-16 with a byte order mark, either byte order.
Bytes utf16(const std::string& ascii, bool little) {
  // The byte order mark comes first and must match the order used in the loop: FF FE for little
  // endian, FE FF for big.
  Bytes out = little ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
  for (char c : ascii) {
    // Each character becomes one unit with a zero high byte, which holds for ASCII text alone. The
    // cast is needed because a plain char may not narrow to uint8_t inside the braces below.
    uint8_t b = static_cast<uint8_t>(c);
    if (little) out.insert(out.end(), {b, 0});
    else out.insert(out.end(), {0, b});
  }
  return out;
}

TEST(MusicXmlFaithful, CompressedScoresInUtf16AreRead) {
  // The fixture's score already begins with an XML declaration. It is cut off by its exact length
  // and replaced, because a document may have just one, at its very start.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" +
                          score({kDivisions1 + note(pitched("G", 4), 4)}).substr(std::string("<?xml version=\"1.0\"?>").size());
  // The container has no declaration, so its byte order mark is what tells the encoding.
  const std::string container =
      "<container><rootfiles><rootfile full-path=\"score.musicxml\"/></rootfiles></container>";
  for (bool little : {true, false}) {
    auto r = readMxl(writeZip({{"META-INF/container.xml", utf16(container, little)}, {"score.musicxml", utf16(xml, little)}}));
    ASSERT_TRUE(r.ok()) << r.failure().message;
    EXPECT_EQ(played(*r), (std::vector<Played>{{0, 3840, 67}}));
  }
}

}  // namespace
}  // namespace velmora
