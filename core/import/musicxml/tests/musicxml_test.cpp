/*
 * Builds small MusicXML texts by hand, reads them with readMusicXml, or with readMxl when packed
 * into a zip, and checks the score or the failure that comes back. The text helpers nest: notes
 * and rests go into measures, measures into parts, parts into a score, which read turns into an
 * ImportedScore. What sounds is then compared as tick, duration and pitch. A quarter is 960 ticks
 * throughout, so at one division per quarter a duration of 4 is 3840 ticks, a full 4/4 bar. The
 * tests share constants and helpers but no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/import/musicxml/musicxml_reader.h"
#include "core/zip/zip.h"
#include "core/model/document/tests/played_notes.h"

namespace velmora {
namespace {

// Put at the start of a first measure, it makes a duration count quarters. The setting carries
// into the later measures of the part, which do not repeat it.
const std::string kDivisions1 = "<attributes><divisions>1</divisions></attributes>";

// Measures are numbered from 1 by their place in the list. The id must match one in the part list,
// which score takes care of by using the same pair for both.
std::string part(const std::string& id, const std::vector<std::string>& measures) {
  std::string out = "<part id=\"" + id + "\">";
  for (size_t i = 0; i < measures.size(); ++i)
    out += "<measure number=\"" + std::to_string(i + 1) + "\">" + measures[i] + "</measure>";
  return out + "</part>";
}

// A partwise score: a part list naming each part, then the parts.
std::string score(const std::vector<std::pair<std::string, std::vector<std::string>>>& parts,
                  const std::string& head = "") {
  // The head goes before the part list, where MusicXML places the work, the credits and the
  // identification.
  std::string out = "<?xml version=\"1.0\"?><score-partwise version=\"3.1\">" + head + "<part-list>";
  // Each part name gets a space on both sides, so a source named "P1 name" shows that the reader
  // trims it.
  for (const auto& p : parts)
    out += "<score-part id=\"" + p.first + "\"><part-name> " + p.first + " name </part-name></score-part>";
  out += "</part-list>";
  for (const auto& p : parts) out += part(p.first, p.second);
  return out + "</score-partwise>";
}
// Shorthand for a score of one part, so the sources made from it have keys that begin with
// part:P1.
std::string score(const std::vector<std::string>& measures) { return score({{"P1", measures}}); }

// Writes an unaltered pitch; notes with sharps or flats are spelled out in the tests. The extra
// text follows the duration, and the chord element is passed there too, so the reader has to find
// it wherever it stands in the note.
std::string note(const std::string& step, int octave, int duration, const std::string& extra = "") {
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
         std::to_string(duration) + "</duration>" + extra + "</note>";
}
// A rest moves the time on without a note, and takes the voice in its extra text.
std::string rest(int duration, const std::string& extra = "") {
  return "<note><rest/><duration>" + std::to_string(duration) + "</duration>" + extra + "</note>";
}

// ASSERT macros need a function that returns void, so a refusal is recorded with EXPECT and an
// empty score is returned. The test is marked as failed but goes on, so a caller that indexes
// notes should assert their count first.
ImportedScore read(const std::string& text) {
  auto r = readMusicXml(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.failure().message);
  return r.ok() ? std::move(r.value()) : ImportedScore{};
}

using testing::Played;
using testing::played;

// The cases go from the outside in: text that is not well-formed XML, a wrong root element, a
// score without parts, and last a score whose only note has no pitch. Several share the code
// not-musicxml, so the message is compared as well to tell them apart.
TEST(MusicXmlDocument, RejectsWhatIsNotAPartwiseScore) {
  // A hundred thousand elements opened and never closed. The refusal has to come back as a
  // failure, not as a stack overflow.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<x>";
  struct Case {
    std::string text;
    const char* code;
    const char* message;
  } cases[] = {
      {"<score-partwise><part-list>", "not-musicxml", "not a valid XML file"},
      {"<score-partwise><part id='P1'></score-partwise>", "not-musicxml", "not a valid XML file"},
      {"no markup at all", "not-musicxml", "not a valid XML file"},
      {"<score-partwise>" + deep, "not-musicxml", "not a valid XML file"},
      {"<score-timewise><measure/></score-timewise>", "timewise", "timewise MusicXML is not supported"},
      {"<museScore version='3.02'/>", "not-musicxml", "not a MusicXML score"},
      {"<score-partwise><part-list/></score-partwise>", "not-musicxml", "score has no parts"},
      {score(std::vector<std::string>{"<note><unpitched><display-step>C</display-step><display-octave>5</display-octave>"
                                      "</unpitched><duration>4</duration></note>"}),
       "percussion-only", "the score holds only percussion: there are no pitched notes to import"},
  };
  for (const auto& c : cases) {
    auto r = readMusicXml(c.text);
    // The text is cut to 60 characters, because the deep case is about 300,000 characters long.
    ASSERT_FALSE(r.ok()) << c.text.substr(0, 60);
    EXPECT_EQ(r.failure().code, c.code);
    EXPECT_EQ(r.failure().message, c.message);
  }
}

// The same depth as in the refused case above, but every element is closed, so the text is
// well-formed and must be read. Code that called itself for each level would need 100,000 nested
// calls here.
TEST(MusicXmlDocument, DeepNestingInsideAMeasureIsReadWithoutRecursion) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<x>";
  for (int i = 0; i < 100000; ++i) deep += "</x>";
  auto s = read(score({kDivisions1 + note("C", 4, 1) + deep}));
  // The unknown elements add neither notes nor time: the one C before them is all that sounds.
  EXPECT_EQ(played(s), (std::vector<Played>{{0, 960, 60}}));
}

TEST(MusicXmlDocument, ReadsTitlesCreditsAndParts) {
  // Several values compete here. The work title stands beside a movement title and a title credit,
  // the lyricist comes before the composer, and the subtitle credit has two credit-words. The
  // padded ones also check trimming.
  std::string head =
      "<work><work-title>The Work</work-title></work><movement-title>Movement</movement-title>"
      "<identification><creator type='lyricist'>L</creator><creator type='composer'> J. S. B. </creator>"
      "<rights>(c) 1720</rights></identification>"
      "<credit><credit-type>title</credit-type><credit-words>T</credit-words></credit>"
      "<credit><credit-type>subtitle</credit-type><credit-words> Sub </credit-words><credit-words>x</credit-words></credit>";
  // P2 declares two staves but has notes on staves 2 and 3. The E also lacks an octave, and it
  // still has to give its staff a source.
  auto s = read(score({{"P1", {kDivisions1 + note("C", 4, 4)}},
                       {"P2", {"<attributes><divisions>1</divisions><staves>2</staves></attributes>" +
                               note("C", 3, 4, "<staff>2</staff>") + "<note><pitch><step>E</step></pitch><duration>4</duration><notehead parentheses='yes'>normal</notehead><staff>3</staff></note>"}}},
                      head));
  // The work title wins over both the movement title and the credit.
  EXPECT_EQ(s.title, "The Work");
  // The first credit-words of the subtitle credit is taken and trimmed; the second, x, is left
  // out.
  EXPECT_EQ(s.subtitle, "Sub");
  EXPECT_EQ(s.composer, "J. S. B.");
  EXPECT_EQ(s.copyright, "(c) 1720");
  EXPECT_EQ(s.timeBase.ppq, 960);
  // Staff 1 of P2 holds nothing; a staff past the declared count still gets its source.
  ASSERT_EQ(s.sources.size(), 3u);
  // The key joins the part id and the staff number. P1 never names a staff, so its notes count as
  // staff 1.
  EXPECT_EQ(s.sources[0], (SourceEntry{"part:P1|staff:1", "P1 name", std::nullopt, "P1", 1}));
  EXPECT_EQ(s.sources[1].key, "part:P2|staff:2");
  EXPECT_EQ(s.sources[2].key, "part:P2|staff:3");

  // No work title, so the movement title is used. The score also has no part list and its part
  // holds no measures: that reads as an empty score, not as a failure, unlike a score with no part
  // at all.
  auto movementOnly = read("<score-partwise><movement-title>M</movement-title><part id='P1'/></score-partwise>");
  EXPECT_EQ(movementOnly.title, "M");
  EXPECT_FALSE(movementOnly.subtitle);
  EXPECT_TRUE(movementOnly.notes.empty());
}

TEST(MusicXmlTime, DurationsDivisionsAndBarLengths) {
  // divisions 2: a duration of 3 is a dotted quarter.
  auto s = read(score({"<attributes><divisions>2</divisions></attributes>" + note("C", 4, 3) + note("D", 4, 5)}));
  // At 2 divisions per quarter, 3 divisions are 3 / 2 x 960 = 1440 ticks and 5 are 2400.
  EXPECT_EQ(played(s), (std::vector<Played>{{0, 1440, 60}, {1440, 2400, 62}}));
  // No time signature is written. The 3 + 5 = 8 divisions make four quarters, which fits the 4/4
  // assumed, so a single metre stands at tick 0.
  EXPECT_EQ(s.timeBase.metres, (std::vector<TimeSignature>{{0, 4, 4}}));

  // Divisions of 0 or not a number are ignored; a duration that is not a number is 0.
  auto bad = read(score({"<attributes><divisions>0</divisions></attributes>" + note("C", 4, 1),
                         "<attributes><divisions>x</divisions></attributes>" + note("D", 4, 2) +
                             "<note><pitch><step>E</step><octave>4</octave></pitch><duration>long</duration></note>"}));
  // Both bad divisions leave one per quarter in force: the C lasts 960 and the D 1920. The E,
  // whose duration reads as 0, still sounds for 1 tick, as no note may have an empty length. The D
  // starts at 960 because the first bar is only as long as its content.
  EXPECT_EQ(played(bad), (std::vector<Played>{{0, 960, 60}, {960, 1920, 62}, {2880, 1, 64}}));

  // A bar is as long as its longest part; a part's divisions are its own.
  auto parts = read(score({{"P1", {kDivisions1 + note("C", 4, 1), note("D", 4, 1)}},
                           {"P2", {"<attributes><divisions>4</divisions></attributes>" + note("E", 4, 8), note("F", 4, 4)}}}));
  // In bar 1 P1 has one quarter and P2 has 8 / 4 = 2 quarters, so bar 2 starts at 1920 in both
  // parts. The D of P1 waits for it instead of starting at 960.
  EXPECT_EQ(played(parts), (std::vector<Played>{{0, 960, 60}, {0, 1920, 64}, {1920, 960, 62}, {1920, 960, 65}}));
}

TEST(MusicXmlTime, PickupVoicesAndEmptyBars) {
  // The time signature is 4/4, yet the bars below hold one, five, no and four quarters.
  std::string timeSig = "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>";
  auto s = read(score({timeSig + note("G", 4, 1),
                       note("C", 5, 4) + "<backup><duration>4</duration></backup>" + note("C", 4, 2, "<voice>2</voice>") +
                           note("D", 4, 3, "<voice>2</voice>"),
                       "", note("E", 4, 4)}));
  // The pickup of one quarter becomes 1/4. In bar 2 voice 2 goes back to the start and plays 2 + 3
  // = 5 quarters, longer than voice 1, which gives 5/4 from 960 to 960 + 4800 = 5760. There the
  // written 4/4 returns.
  EXPECT_EQ(s.timeBase.metres, (std::vector<TimeSignature>{{0, 1, 4}, {960, 5, 4}, {5760, 4, 4}}));
  // The empty bar takes its nominal length: the last note starts one 4/4 bar after it.
  EXPECT_EQ(s.notes.back().tick, 960 + 4800 + 3840);

  // Compound beats leave the metre unchanged; 6/8 bars stand.
  auto compound = read(score({"<attributes><divisions>2</divisions><time><beats>3+2</beats><beat-type>8</beat-type></time></attributes>",
                              "<attributes><time><beats>6</beats><beat-type>8</beat-type></time></attributes>" + note("C", 4, 6)}));
  // The first bar is empty and its 3+2 beats are not taken over, so it lasts a 4/4 bar of 3840
  // ticks. The 6/8 bar holds 6 eighths, 2880 ticks, as its metre says, and so needs no correction.
  EXPECT_EQ(compound.timeBase.metres, (std::vector<TimeSignature>{{0, 4, 4}, {3840, 6, 8}}));
}

TEST(MusicXmlPitch, TranspositionAndSpelling) {
  // The part sounds two semitones below what is written: D4, 62, becomes 60 and F sharp 4, 66,
  // becomes 64.
  std::string clarinet = "<attributes><divisions>1</divisions><transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>";
  auto s = read(score({clarinet + note("D", 4, 1) + "<note><pitch><step>F</step><alter>1</alter><octave>4</octave></pitch><duration>1</duration></note>"}));
  ASSERT_EQ(s.notes.size(), 2u);
  EXPECT_EQ(s.notes[0].pitch, 60);
  // A transposed note has no alter, since the written spelling does not belong to the pitch that
  // sounds: the F sharp is heard as an E.
  EXPECT_FALSE(s.notes[0].alter);
  EXPECT_EQ(s.notes[1].pitch, 64);

  // The transposition comes in the middle of the bar and acts on the notes after it, so the D and
  // the B flat keep their written pitch.
  auto plain = read(score({kDivisions1 + note("D", 4, 1) + "<note><pitch><step>B</step><alter>-1</alter><octave>3</octave></pitch><duration>1</duration></note>" +
                           "<attributes><transpose><chromatic>0</chromatic><octave-change>-1</octave-change></transpose></attributes>" + note("C", 5, 1)}));
  ASSERT_EQ(plain.notes.size(), 3u);
  // An alter of 0 is a known natural and differs from a missing alter, which the transposed notes
  // have.
  EXPECT_EQ(plain.notes[0].alter, 0);
  EXPECT_EQ(plain.notes[1].pitch, 58);
  EXPECT_EQ(plain.notes[1].alter, -1);
  // The chromatic part is 0 and the octave change takes off 12: C5, 72, becomes 60. Even a shift
  // by whole octaves drops the alter.
  EXPECT_EQ(plain.notes[2].pitch, 60);  // octave-change -1
  EXPECT_FALSE(plain.notes[2].alter);
}

// MIDI pitches run from 0 to 127 and are checked after transposition. A4, 69, goes up by 60 to 129
// and is dropped, while C0, 12, goes to 72 and stays. C flat below C-1 would be -1.
TEST(MusicXmlPitch, PitchesBeyondTheMidiRangeAreDropped) {
  const std::string up5 = "<attributes><divisions>1</divisions><transpose><chromatic>0</chromatic><octave-change>5</octave-change></transpose></attributes>";
  // The inverted mordent plays main, upper, main. On G9, 127, the upper note would be 129, so that
  // one is dropped and the two main notes remain.
  const std::string upperMordent = "<notations><ornaments><inverted-mordent/></ornaments></notations>";
  struct Case {
    const char* name;
    std::string measure;
    std::vector<int> pitches;
  } cases[] = {
      {"five octaves up", up5 + note("A", 4, 1) + note("C", 0, 1), {72}},
      {"below C-1", kDivisions1 + note("C", -1, 1) + "<note><pitch><step>C</step><alter>-1</alter><octave>-1</octave></pitch><duration>1</duration></note>", {0}},
      {"top note G9 and above", kDivisions1 + note("G", 9, 1) + note("A", 9, 1), {127}},
      {"an upper mordent on G9 keeps its main notes", kDivisions1 + note("G", 9, 1, upperMordent), {127, 127}},
  };
  for (const auto& c : cases) {
    std::vector<int> pitches;
    // The loop refers to a member of the returned score, which keeps that whole temporary alive
    // until the loop ends. Going through a function that returns a reference would not extend its
    // life in the same way.
    for (const auto& n : read(score({c.measure})).notes) pitches.push_back(n.pitch);
    EXPECT_EQ(pitches, c.pitches) << c.name;
  }
}

TEST(MusicXmlNotes, TiesJoinNotesPitchByPitch) {
  // Some notes below use the tie element, others just the tied notation, and either one has to
  // join the notes.
  std::string tieStart = "<tie type='start'/>", tieStop = "<tie type='stop'/>";
  // The E is held through three notes, 1 + 2 + 1 quarters or 3840 ticks, across the bar line. The
  // G struck with it stops after 1 + 2 quarters, 2880 ticks, so each chord note follows its own
  // ties. The last A has a tie stop with no start before it, and is struck as a plain note.
  auto s = read(score({kDivisions1 + note("C", 4, 1, tieStart) + note("C", 4, 1, tieStop) +
                       note("E", 4, 1, tieStart) + note("G", 4, 1, "<chord/>" + tieStart) +
                       note("E", 4, 2, tieStop + "<notations><tied type='start'/></notations>") +
                       note("G", 4, 2, "<chord/>" + tieStop),
                       note("E", 4, 1, "<notations><tied type='stop'/></notations>") + note("A", 4, 1, tieStop)}));
  EXPECT_EQ(played(s), (std::vector<Played>{{0, 1920, 60}, {1920, 3840, 64}, {1920, 2880, 67}, {5760, 960, 69}}));
}

TEST(MusicXmlNotes, GhostsGracesFingeringsAndArticulations) {
  // The bar takes the cases in turn: two graces before a C5 of two quarters, a C4 with staccato
  // and accent, a D4 with tenuto and detached-legato, and an F4 with its notehead in parentheses.
  auto s = read(score({kDivisions1 +
                       "<note><grace slash='yes'/><pitch><step>D</step><octave>5</octave></pitch><notations><technical><fingering>2</fingering></technical></notations></note>"
                       "<note><grace/><pitch><step>E</step><octave>5</octave></pitch></note>" +
                       note("C", 5, 2, "<notations><technical><fingering>x4</fingering><fingering>1</fingering></technical></notations>") +
                       note("C", 4, 1, "<notations><articulations><staccato/><accent/></articulations></notations>") +
                       note("D", 4, 1, "<notations><articulations><tenuto/><detached-legato/></articulations></notations>") +
                       "<note><pitch><step>F</step><octave>4</octave></pitch><duration>1</duration><notehead parentheses='yes'>normal</notehead></note>"}));
  // The count is asserted first because the checks below index up to notes[5].
  ASSERT_EQ(s.notes.size(), 6u);
  // Two slashed graces take 120 each from the main note.
  EXPECT_EQ(played(s), (std::vector<Played>{{0, 120, 74}, {120, 120, 76}, {240, 1680, 72}, {1920, 960, 60},
                                            {2880, 720, 62}, {3840, 960, 65}}));
  // A grace note keeps a fingering of its own.
  EXPECT_EQ(s.notes[0].fingering, 2);
  EXPECT_FALSE(s.notes[1].fingering);
  // Two fingerings are written, x4 and 1. The first one counts, and its digit is read past the
  // letter.
  EXPECT_EQ(s.notes[2].fingering, 4);
  // The main note remembers the graces it was played with, as pitches in written order.
  ASSERT_TRUE(s.notes[2].origin && s.notes[2].origin->graces);
  EXPECT_EQ(s.notes[2].origin->graces->pitches, (std::vector<int>{74, 76}));
  // Only the first of the two graces has a slash, and the group as a whole counts as slashed.
  EXPECT_TRUE(s.notes[2].origin->graces->slash);
  // The written note keeps the start and length from before the graces took their 240 ticks: 0 and
  // 1920, against 240 and 1680 as played.
  EXPECT_EQ(s.notes[2].origin->written, (WrittenNote{0, 1920, 72}));
  // Grace and main note have equal origins, which ties them together as one written figure.
  EXPECT_EQ(s.notes[0].origin, s.notes[2].origin);
  // Staccato and accent are kept as flags, and the played length stays the full 960.
  EXPECT_EQ(s.notes[3].articulations, kStaccato | kAccent);
  // Tenuto with detached-legato sets no flag; it shows in the length instead, 720 of the 960
  // ticks.
  EXPECT_EQ(s.notes[4].articulations, 0);
  EXPECT_TRUE(s.notes[5].ghost);
  EXPECT_FALSE(s.notes[3].ghost);
}

TEST(MusicXmlNotes, TablatureIsReadExactlyWhenNoStandardStaffOfItsPartCarriesItsMusic) {
  // Staff 1 has a G clef and staff 2 a TAB clef; the clef's number attribute is what assigns it to
  // a staff.
  const std::string twoStaves =
      "<attributes><divisions>1</divisions><staves>2</staves><clef number='1'><sign>G</sign></clef>"
      "<clef number='2'><sign>TAB</sign><line>5</line></clef></attributes>";
  auto on = [](int staff) { return "<staff>" + std::to_string(staff) + "</staff>"; };
  // Writes two half notes and then goes back four quarters, so the next staff's music starts at
  // the beginning of the same bar. The second step is a parameter, so that a TAB staff can match
  // the standard one or differ from it.
  auto music = [&](int staff, const char* second) {
    return note("E", 4, 2, on(staff)) + note(second, 4, 2, on(staff)) + "<backup><duration>4</duration></backup>";
  };
  struct Case {
    const char* what;
    std::string measure;
    std::vector<int> staves;
  } cases[] = {
      {"a guitar staff and its TAB copy", twoStaves + music(1, "G") + music(2, "G"), {1}},
      {"a TAB staff of other music", twoStaves + music(1, "G") + music(2, "A"), {1, 2}},
      {"a part in TAB alone", "<attributes><divisions>1</divisions><clef><sign>TAB</sign></clef></attributes>" + music(1, "G"),
       {1}},
  };
  for (const auto& c : cases) {
    auto s = read(score({c.measure}));
    std::vector<int> staves;
    // The staff is optional in a source, but these sources come from notes on a staff and have
    // one.
    for (const auto& e : s.sources) staves.push_back(*e.staff);
    EXPECT_EQ(staves, c.staves) << c.what;
    // Every staff that is read brings two notes, so a TAB copy read by mistake would give 4 notes
    // where 2 are expected.
    EXPECT_EQ(s.notes.size(), 2 * c.staves.size()) << c.what;
  }
}

TEST(MusicXmlNotes, ATremoloBetweenTwoNotesAlternatesThem) {
  // Two half notes of a tremolo share a half: each is written a quarter long.
  auto tremolo = [](const char* type, int strokes) {
    // The type says which end of the pair a note is, and the number is the count of strokes.
    return "<notations><ornaments><tremolo type='" + std::string(type) + "'>" + std::to_string(strokes) +
           "</tremolo></ornaments></notations>";
  };
  // At 2 divisions per quarter the two tremolo notes fill 960 ticks each, 1920 together. Two
  // strokes mean sixteenths of 240 ticks, so 1920 / 240 = 8 notes are played.
  auto s = read(score({"<attributes><divisions>2</divisions></attributes>" + note("C", 5, 2, tremolo("start", 2)) +
                       note("E", 5, 2, tremolo("stop", 2)) + note("G", 5, 4)}));
  std::vector<Played> want;
  // Even places have the first note, C5 at 72, odd ones the second, E5 at 76. The alternation runs
  // across the time of both notes; neither is held for its own quarter.
  for (int k = 0; k < 8; ++k) want.push_back({240.0 * k, 240, k % 2 == 0 ? 72 : 76});
  want.push_back({1920, 1920, 79});
  EXPECT_EQ(played(s), want);
}

TEST(MusicXmlNotes, SwingMovesTheSecondEighthOfEachPair) {
  // At 2 divisions per quarter this is two eighths and a quarter. The pair fills the first beat,
  // and the E on the next beat must not move.
  auto eighths = note("C", 5, 1) + note("D", 5, 1) + note("E", 5, 2);
  // Swing is given inside a sound element, which here sits in a direction.
  auto sound = [](const std::string& inside) { return "<direction><sound>" + inside + "</sound></direction>"; };
  // A swing divides the 960 ticks of a beat by its ratio: 2 to 1 gives 640 and 320, 3 to 2 gives
  // 576 and 384. The bare word Swing plays as 3 to 2. In the last case the straight element comes
  // in mid-bar, so the first pair swings and the second is even, 480 and 480.
  struct Case {
    const char* what;
    std::string measure;
    std::vector<Played> want;
  } cases[] = {
      {"straight", "<attributes><divisions>2</divisions></attributes>" + eighths,
       {{0, 480, 72}, {480, 480, 74}, {960, 960, 76}}},
      {"a triplet swing", "<attributes><divisions>2</divisions></attributes>" +
                              sound("<swing><first>2</first><second>1</second><swing-type>eighth</swing-type></swing>") + eighths,
       {{0, 640, 72}, {640, 320, 74}, {960, 960, 76}}},
      {"the word Swing", "<attributes><divisions>2</divisions></attributes>" +
                             std::string("<direction><direction-type><words>Swing</words></direction-type></direction>") + eighths,
       {{0, 576, 72}, {576, 384, 74}, {960, 960, 76}}},
      {"swing, then straight", "<attributes><divisions>2</divisions></attributes>" +
                                   sound("<swing><first>3</first><second>2</second></swing>") + note("C", 5, 1) +
                                   note("D", 5, 1) + sound("<swing><straight/></swing>") + note("E", 5, 1) + note("F", 5, 1),
       {{0, 576, 72}, {576, 384, 74}, {960, 480, 76}, {1440, 480, 77}}},
  };
  for (const auto& c : cases) EXPECT_EQ(played(read(score({c.measure}))), c.want) << c.what;
}

TEST(MusicXmlNotes, SlursFillVoicesLegato) {
  std::string voice2 = "<voice>2</voice>";
  // Both voices have a rest after their first note, and the slur in voice 1 runs from the C over
  // that rest to the E. The backup of 4 puts voice 2 at the start of the bar again.
  auto s = read(score({kDivisions1 + note("C", 4, 1, "<notations><slur type='start' number='1'/></notations>") +
                       rest(1) + note("D", 4, 1) + note("E", 4, 1, "<notations><slur type='stop' number='1'/></notations>") +
                       "<backup><duration>4</duration></backup>" + note("G", 3, 1, voice2) + rest(1, voice2) +
                       note("A", 3, 2, voice2)}));
  // The slurred C does not fill the rest before the D; voice 2 is untouched.
  auto p = played(s);
  // The D and E touch, 1920 + 960 = 2880, while the C ends at 960 and leaves its rest silent.
  EXPECT_EQ(p, (std::vector<Played>{{0, 960, 55}, {0, 960, 60}, {1920, 1920, 57}, {1920, 960, 62}, {2880, 960, 64}}));
  // The notes are ordered by tick, and the G of voice 2 comes before the C at tick 0. Index 1 is
  // therefore the slurred C and index 4 the E that ends the slur.
  EXPECT_TRUE(s.notes[1].slurStart);
  EXPECT_TRUE(s.notes[4].slurEnd);
}

TEST(MusicXmlNotes, OrnamentsAndArpeggios) {
  // Each note is a quarter, so the ornaments start at 0, 960, 1920 and 2880. Some notes carry two
  // marks: a wavy line beside the trill, and the start of a two-note tremolo, with no stop, beside
  // the mordent.
  auto s = read(score({"<attributes><divisions>1</divisions><key><fifths>0</fifths></key></attributes>" +
                       note("C", 5, 1, "<notations><ornaments><wavy-line/><trill-mark/></ornaments></notations>") +
                       note("C", 5, 1, "<notations><ornaments><tremolo type='start'>3</tremolo><mordent/></ornaments></notations>") +
                       note("C", 4, 1, "<notations><ornaments><tremolo>9999</tremolo></ornaments></notations>") +
                       note("C", 4, 1, "<notations><arpeggiate/></notations>") +
                       note("E", 4, 1, "<chord/><notations><arpeggiate/></notations>")}));
  std::vector<Played> trill, mordent;
  // The trill starts on the upper note, D5 at 74, and alternates eight times within the quarter.
  for (int i = 0; i < 8; ++i) trill.push_back({120.0 * i, 120, i % 2 == 0 ? 74 : 72});
  auto p = played(s);
  // The ranges below reach 11 notes in, so a shorter result has to stop the test here.
  ASSERT_GE(p.size(), 11u);
  // The wavy line adds nothing to the trill: eight notes are played, as for the trill mark alone.
  EXPECT_EQ(std::vector<Played>(p.begin(), p.begin() + 8), trill);
  // With a mordent beside an unfinished tremolo, the mordent is played: C, the B below it, and C
  // for the remaining 720 ticks.
  EXPECT_EQ(std::vector<Played>(p.begin() + 8, p.begin() + 11),
            (std::vector<Played>{{960, 120, 72}, {1080, 120, 71}, {1200, 720, 72}}));
  // The first played note still knows the ornament it came from.
  ASSERT_TRUE(s.notes[0].origin && s.notes[0].origin->ornament);
  EXPECT_EQ(s.notes[0].origin->ornament->kind, "trill");
  // A tremolo with an absurd number of strokes expands into a bounded number of notes.
  size_t tremolo = 0;
  // The tremolo note fills the third quarter, so its strokes are the notes that start from 1920 up
  // to but not including 2880.
  for (const auto& n : s.notes)
    if (n.tick >= 1920 && n.tick < 2880) ++tremolo;
  EXPECT_GT(tremolo, 1u);
  EXPECT_LE(tremolo, 4096u);
  // The arpeggiated chord rolls upwards.
  EXPECT_EQ(std::vector<Played>(p.end() - 2, p.end()), (std::vector<Played>{{2880, 960, 60}, {2940, 900, 64}}));
}

TEST(MusicXmlMarks, DynamicsWedgesAndTempo) {
  auto direction = [](const std::string& types, const std::string& extra = "") {
    return "<direction>" + types + extra + "</direction>";
  };
  // The crescendo covers the first half of bar 1. Bar 2 has an f and a dotted metronome mark at
  // its start, and at its middle a metronome mark with a sound tempo, then an sfz that its offset
  // moves one quarter later.
  auto s = read(score({kDivisions1 + direction("<direction-type><wedge type='crescendo'/></direction-type>") + note("C", 4, 2) +
                           direction("<direction-type><wedge type='stop'/></direction-type>") + note("D", 4, 2),
                       direction("<direction-type><dynamics><f/></dynamics></direction-type>") +
                           direction("<direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/><per-minute>60</per-minute></metronome></direction-type>") +
                           note("C", 4, 2) +
                           direction("<direction-type><metronome><beat-unit>half</beat-unit><per-minute>80</per-minute></metronome></direction-type>",
                                     "<sound tempo='100'/>") +
                           direction("<direction-type><dynamics><sfz/></dynamics></direction-type>", "<offset>1</offset>") +
                           note("D", 4, 2)}));
  // The curve starts at 0.67 and the wedge leads in a line to 0.8 at its stop, 1920. The f sets
  // 0.8 at 3840. The sfz falls at 3840 + 1920 + 960 = 6720, jumps to 0.95 and is back at 0.8 by
  // 6840, 120 ticks later, so it accents without changing the level.
  std::vector<ExpressionPoint> curve = {{0, 0.67, CurveShape::Step},
                                        {1920, 0.8, CurveShape::Linear},
                                        {3840, 0.8, CurveShape::Step},
                                        {6720, 0.95, CurveShape::Step},
                                        {6840, 0.8, CurveShape::Linear}};
  // Asserted, because the loop below indexes both lists by the same count.
  ASSERT_EQ(s.expression.size(), curve.size());
  for (size_t i = 0; i < curve.size(); ++i) {
    EXPECT_EQ(s.expression[i].tick, curve[i].tick) << i;
    // The levels may come out of arithmetic, so they are compared with a small tolerance, while
    // ticks and shapes must match exactly.
    EXPECT_NEAR(s.expression[i].value, curve[i].value, 1e-9) << i;
    EXPECT_EQ(s.expression[i].shape, curve[i].shape) << i;
  }
  // Only the wedge and the f are kept as marks; the sfz shows in the curve alone.
  ASSERT_EQ(s.dynamics.size(), 2u);
  // A wedge has an end tick as its last value, here 1920; a plain dynamic has none.
  EXPECT_EQ(s.dynamics[0], (DynamicMark{0, "cresc", 1920}));
  EXPECT_EQ(s.dynamics[1], (DynamicMark{3840, "f", std::nullopt}));
  // Tempo counts quarters: 60 dotted quarters a minute are 60 x 1.5 = 90. At 5760 the 80 half
  // notes would be 160, but the sound tempo of 100 in the same direction wins.
  EXPECT_EQ(s.timeBase.tempo, (std::vector<TempoPoint>{{3840, 90}, {5760, 100}}));
  // Neither metronome mark stands at the start of the score, and neither has words.
  EXPECT_FALSE(s.tempoText);
}

TEST(MusicXmlMarks, TempoTextOnlyAtTheStart) {
  // One direction with three parts: tempo words, a text that looks like a chord, and a metronome
  // mark. It is used in both bars, so that only its place differs.
  std::string allegro =
      "<direction><direction-type><words> Allegro </words></direction-type><direction-type><words>Am</words></direction-type>"
      "<direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>132</per-minute></metronome></direction-type></direction>";
  auto s = read(score({kDivisions1 + allegro + note("C", 4, 4), allegro + note("C", 4, 4)}));
  // The words are trimmed and joined with the number of the metronome mark. Am is not taken into
  // the text.
  EXPECT_EQ(s.tempoText, "Allegro 132");
  // The second mark names the same tempo and is still kept as a point of its own at 3840.
  EXPECT_EQ(s.timeBase.tempo, (std::vector<TempoPoint>{{0, 132}, {3840, 132}}));
  // At the start the whole direction is tempo text; in bar 2 its chord label counts.
  EXPECT_EQ(s.labels, (std::vector<ChordLabel>{{3840, 'R', "Am"}}));
}

TEST(MusicXmlMarks, WordsForThePlayerAreKeptWithTheirTick) {
  auto words = [](const std::string& w) { return "<direction><direction-type><words>" + w + "</words></direction-type></direction>"; };
  std::string allegro =
      "<direction><direction-type><words>Allegro</words></direction-type>"
      "<direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>132</per-minute></metronome></direction-type></direction>";
  // The opening tick has four directions: the tempo mark, words for the player, a bellows word and
  // a chord name, each with a different destination.
  auto s = read(score({kDivisions1 + allegro + words(" cresc. ") + words("push") + words("Am") + note("C", 4, 2) +
                           words("Swing") + note("D", 4, 2),
                       note("E", 4, 3) + words("rit.") + note("F", 4, 1), words("a tempo") + allegro + note("G", 4, 4)}));
  // The opening tempo words are the tempo mark; chord labels, bellows and swing are read as what they are.
  EXPECT_EQ(s.tempoText, "Allegro 132");
  // The rit. follows three quarters of bar 2, at 3840 + 2880 = 6720. The second Allegro is not at
  // the start, so its word is kept as text at 7680, without the number. Push, Am and Swing must
  // not show up here.
  EXPECT_EQ(s.texts, (std::vector<ScoreText>{{0, "cresc."}, {6720, "rit."}, {7680, "a tempo"}, {7680, "Allegro"}}));
  // Am in a direction of its own is a label even at the start; it is part of the tempo mark only
  // when it shares that direction.
  EXPECT_EQ(s.labels, (std::vector<ChordLabel>{{0, 'R', "Am"}}));
  EXPECT_EQ(s.bellows, (std::vector<BellowsMark>{{0, "push"}}));
}

TEST(MusicXmlMarks, BellowsRegistrationsAndLabels) {
  // The marks come in every form the reader takes: words, a named symbol, a technical mark on a
  // note, registrations for both hands, and harmonies with and without a root.
  std::string m = kDivisions1 +
                  "<direction><direction-type><words>push</words></direction-type><staff>2</staff></direction>"
                  "<direction><direction-type><other-direction smufl='accdnPull'>anything</other-direction></direction-type></direction>"
                  "<direction><direction-type><accordion-registration><accordion-high/><accordion-middle/></accordion-registration></direction-type><staff>2</staff></direction>"
                  "<direction><direction-type><accordion-registration><accordion-low/><accordion-middle>3</accordion-middle></accordion-registration></direction-type></direction>"
                  "<harmony><root><root-step>F</root-step><root-alter>1</root-alter></root><kind>minor-seventh</kind><staff>2</staff></harmony>" +
                  note("C", 4, 1, "<notations><technical><other-technical>push</other-technical></technical></notations>") +
                  "<harmony><root><root-step>B</root-step><root-alter>-1</root-alter></root><kind text='7sus4'>suspended-fourth</kind></harmony>"
                  "<harmony><kind text=' N.C. '>none</kind></harmony>"
                  "<harmony><root><root-step>G</root-step></root><kind>pedal</kind><offset>1</offset></harmony>"
                  "<harmony><kind>major</kind></harmony>" +
                  note("D", 4, 1);
  auto s = read(score({m}));
  // The pull is taken from the symbol's name, not from the element's text, which reads "anything".
  // The last push comes from the note's technical mark, so it has the tick of that note.
  EXPECT_EQ(s.bellows, (std::vector<BellowsMark>{{0, "push"}, {0, "pull"}, {0, "push"}}));
  // A mark on staff 2 belongs to the left hand, L, and one without a staff to the right, R. An
  // empty accordion-middle counts as 1, a number in it is taken as written. The two flags around
  // it are low and high.
  EXPECT_EQ(s.registrations, (std::vector<Registration>{{0, 'L', false, 1, true}, {0, 'R', true, 3, false}}));
  // The root comes with its sharp or flat, then the kind: minor-seventh gives m7, while a text
  // attribute goes before the kind and gives 7sus4. N.C. needs no root. The pedal kind adds
  // nothing to G, and its offset of one quarter moves it from 960 to 1920. The major harmony
  // without a root or text gives no label.
  EXPECT_EQ(s.labels, (std::vector<ChordLabel>{{0, 'L', "F#m7"}, {960, 'R', "Bb7sus4"}, {960, 'R', "N.C."}, {1920, 'R', "G"}}));
}

TEST(MusicXmlMarks, FermataSlowsTheTempoUnderIt) {
  // The tempo is set by a sound element directly in the measure, outside any direction. The
  // fermata halves it to 50 for the length of the C, and 100 is set again where the D begins.
  auto s = read(score({kDivisions1 + "<sound tempo='100'/>" + note("C", 4, 1, "<notations><fermata/></notations>") + note("D", 4, 1)}));
  EXPECT_EQ(s.timeBase.tempo, (std::vector<TempoPoint>{{0, 50}, {960, 100}}));
}

// A direction with one text, placed on its own as a score writes "To Coda" or "Fine".
std::string words(const std::string& text) {
  return "<direction><direction-type><words>" + text + "</words></direction-type></direction>";
}

// A To Coda or Fine mark is passed over on the first pass and counts after a jump back, once the
// bar holding it has been played. In the D.S. case the jump leads to D, then E, which has the
// tocoda, and on to G, skipping F. A D.S. without a segno to go to is ignored.
TEST(MusicXmlRepeats, PlaysOutRepeatsVoltasAndJumps) {
  auto forward = "<barline location='left'><repeat direction='forward'/></barline>";
  // The times attribute is optional: without it the section is played twice in all, with times 3
  // three times.
  auto backward = [](const std::string& times = "") {
    return "<barline location='right'><repeat direction='backward'" + times + "/></barline>";
  };
  auto ending = [](const char* number, const char* type) {
    return std::string("<barline><ending number='") + number + "' type='" + type + "'/></barline>";
  };
  // One whole note per bar, so a bar is known by its pitch alone.
  auto bar = [](const char* step) { return note(step, 4, 4); };
  // Pitches are listed in the order in which bars are played. With voltas, C D E is followed by C
  // D F: the second pass leaves out the first ending. With a change of divisions at the end of a
  // repeated bar, the bar goes back to the divisions it began with; otherwise the second D would
  // last 4 / 2 = 2 quarters instead of 4.
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    std::vector<int> pitchesByBar;
  } cases[] = {
      {"repeat played twice", {kDivisions1 + bar("C"), forward + bar("D") + backward(), bar("E")}, {60, 62, 62, 64}},
      {"a repeated bar keeps the attributes it started with",
       {kDivisions1 + bar("C"), forward + bar("D") + "<attributes><divisions>2</divisions></attributes>" + backward()},
       {60, 62, 62}},
      {"three times", {kDivisions1 + bar("C") + backward(" times='3'")}, {60, 60, 60}},
      {"voltas", {kDivisions1 + bar("C"), bar("D"), ending("1", "start") + bar("E") + backward() + ending("1", "stop"),
                  ending("2", "start") + bar("F") + ending("2", "discontinue")},
       {60, 62, 64, 60, 62, 65}},
      {"D.S. al coda", {kDivisions1 + bar("C"), "<direction><sound segno='s'/></direction>" + bar("D"),
                        "<sound tocoda='c'/>" + bar("E"), "<sound dalsegno='s'/>" + bar("F"), "<sound coda='c'/>" + bar("G")},
       {60, 62, 64, 65, 62, 64, 67}},
      {"D.C. al fine", {kDivisions1 + bar("C"), "<sound fine='yes'/>" + bar("D"), "<sound dacapo='yes'/>" + bar("E")},
       {60, 62, 64, 60, 62}},
      {"D.S. without a segno plays on", {kDivisions1 + bar("C"), "<sound dalsegno='s'/>" + bar("D"), bar("E")}, {60, 62, 64}},
      {"D.S. al Coda in words and signs",
       {kDivisions1 + bar("C"), words("") + "<direction><direction-type><segno/></direction-type></direction>" + bar("D"),
        words("To Coda") + bar("E"), bar("F") + words("D.S. al Coda"),
        "<direction><direction-type><coda/></direction-type></direction>" + bar("G")},
       {60, 62, 64, 65, 62, 64, 67}},
      {"two coda signs: from the first to the last",
       {kDivisions1 + "<direction><direction-type><segno/></direction-type></direction>" + bar("C"),
        "<direction><direction-type><coda/></direction-type></direction>" + bar("D"), bar("E") + words("D. S."),
        "<direction><direction-type><coda/></direction-type></direction>" + bar("F")},
       {60, 62, 64, 60, 62, 65}},
      {"D.C. al Fine in words", {kDivisions1 + bar("C"), words("Fine") + bar("D"), bar("E") + words("D.C. al Fine")},
       {60, 62, 64, 60, 62}},
      {"words that name no jump", {kDivisions1 + words("Dsus4") + bar("C"), words("dolce") + bar("D")}, {60, 62}},
  };
  for (const auto& c : cases) {
    auto s = read(score(c.measures));
    std::vector<Played> expected;
    // The bar at place i in playing order starts at i x 3840 and its note fills it. A wrong bar
    // length anywhere would shift all the later ones and fail the comparison.
    for (size_t i = 0; i < c.pitchesByBar.size(); ++i) expected.push_back({3840.0 * i, 3840, c.pitchesByBar[i]});
    EXPECT_EQ(played(s), expected) << c.what;
  }
}

// Here a tie meets a bar that is played in another order than it is written. In the first case,
// bar 1 returns at 7680 with its G at 9600, held for 3840 ticks into the second ending, up to the
// C at 13440.
TEST(MusicXmlRepeats, TiesIntoEndings) {
  auto forward = "<barline location='left'><repeat direction='forward'/></barline>";
  auto backward = "<barline location='right'><repeat direction='backward'/></barline>";
  auto ending = [](const char* number, const char* type) {
    return std::string("<barline><ending number='") + number + "' type='" + type + "'/></barline>";
  };
  // Both forms of a tie are given, so these cases test the order of play and not which element is
  // read.
  const std::string tieStart = "<tie type='start'/><notations><tied type='start'/></notations>";
  const std::string tieStop = "<tie type='stop'/><notations><tied type='stop'/></notations>";
  // In the second case the G at 5760 lasts 1920 + 1920 = 3840, adding the length of its stop note
  // although bar 1 is played again from 7680. That stop note, due at 11520, is silent. In the
  // third case bar 2 is played again at 7680: its G is silent and the E sounds at 9600, 3840 after
  // the first E.
  struct Case {
    const char* what;
    std::vector<std::string> measures;
    std::vector<Played> want;
  } cases[] = {
      // Bar 1 is played twice; its tied G goes into the first ending, then
      // into the second one, whose G has no tie stop.
      {"a tie into both endings, the second without a tie stop",
       {kDivisions1 + forward + note("C", 4, 2) + note("G", 4, 2, tieStart),
        ending("1", "start") + note("G", 4, 2, tieStop) + note("E", 4, 2) + backward + ending("1", "stop"),
        ending("2", "start") + note("G", 4, 2) + note("C", 4, 2) + ending("2", "discontinue")},
       {{0, 1920, 60}, {1920, 3840, 67}, {5760, 1920, 64}, {7680, 1920, 60}, {9600, 3840, 67}, {13440, 1920, 60}}},
      // The first ending's tied G ends in the second ending's G, written
      // next: played on another pass, it is not struck again.
      {"a tie from the first ending into the second",
       {kDivisions1 + forward + note("C", 4, 4),
        ending("1", "start") + note("E", 4, 2) + note("G", 4, 2, tieStart) + backward + ending("1", "stop"),
        ending("2", "start") + note("G", 4, 2, tieStop) + note("C", 4, 2) + ending("2", "discontinue")},
       {{0, 3840, 60}, {3840, 1920, 64}, {5760, 3840, 67}, {7680, 3840, 60}, {13440, 1920, 60}}},
      // The repeat goes back to a bar that begins with the end of a tie from
      // the bar before it: on the second pass that note is not struck.
      {"a tie end where a repeat begins again",
       {kDivisions1 + note("C", 4, 2) + note("G", 4, 2, tieStart),
        forward + note("G", 4, 2, tieStop) + note("E", 4, 2) + backward},
       {{0, 1920, 60}, {1920, 3840, 67}, {5760, 1920, 64}, {9600, 1920, 64}}},
  };
  for (const auto& c : cases) EXPECT_EQ(played(read(score(c.measures))), c.want) << c.what;
}

TEST(MusicXmlRepeats, AScoreIsReadWholeOrRefused) {
  // Twelve thousand bars without repeats: every bar is read.
  std::vector<std::string> bars(12000, note("C", 4, 4));
  bars.front() = kDivisions1 + bars.front();
  auto whole = read(score(bars));
  EXPECT_EQ(whole.notes.size(), bars.size());
  // The last bar starts at 11,999 x 3840 = 46,076,160, which also shows that no bar before it was
  // lost.
  EXPECT_EQ(whole.notes.back().tick, 3840.0 * double(bars.size() - 1));

  // Repeats that ask for more than can be played are refused, never cut.
  std::string big = kDivisions1 + note("C", 4, 1);
  // With the attributes and the note this makes 2000 elements in one bar. Played 1000 times that
  // is only 1000 notes but two million elements, so it is the work of going through them that has
  // to be limited.
  for (int i = 0; i < 1998; ++i) big += "<print/>";
  const std::vector<std::pair<const char*, std::string>> refused = {
      {"a billion passes", kDivisions1 + note("C", 4, 4) + "<barline><repeat direction='backward' times='1000000000'/></barline>"},
      {"a bar of 2000 elements a thousand times", big + "<barline><repeat direction='backward' times='1000'/></barline>"},
  };
  // Both are refused with an error instead of returning the part that would fit, so a caller never
  // gets a shortened score without knowing.
  for (const auto& [what, measure] : refused) {
    auto r = readMusicXml(score({measure}));
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.failure().code, "too-large") << what;
  }
}

TEST(Mxl, FindsTheScoreThroughTheContainerOrByName) {
  auto bytesOf = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // The right score has a C, pitch 60, and the other a G, pitch 67, so the first pitch tells which
  // entry was read.
  std::string xml = score({kDivisions1 + note("C", 4, 1)});
  std::string other = score({kDivisions1 + note("G", 4, 1)});
  // The attribute has spaces around its equals sign, which XML allows, so a plain search for the
  // name directly followed by the sign would miss it.
  std::string container =
      "<?xml version='1.0'?><container><rootfiles><rootfile full-path = \"dir/score.musicxml\" media-type='x'/>"
      "</rootfiles></container>";

  // The wrong score is the first entry, so the right one is found only by following the
  // container's path.
  auto viaContainer = readMxl(writeZip({{"a.xml", bytesOf(other)},
                                        {"META-INF/container.xml", bytesOf(container)},
                                        {"dir/score.musicxml", bytesOf(xml)}}));
  ASSERT_TRUE(viaContainer.ok());
  EXPECT_EQ(viaContainer->notes.at(0).pitch, 60);

  // No container here, so the names decide. The entry under META-INF and the text file have to be
  // passed over, although META-INF/other.xml is a readable score and comes first, and the
  // extension has to match whatever its case.
  auto byName = readMxl(writeZip({{"META-INF/other.xml", bytesOf(other)}, {"notes.txt", bytesOf("x")},
                                  {"Score.MusicXML", bytesOf(xml)}, {"b.xml", bytesOf(other)}}));
  ASSERT_TRUE(byName.ok());
  EXPECT_EQ(byName->notes.at(0).pitch, 60);

  // When a container is present, it is binding: two of these archives hold a readable a.xml, which
  // must not be used in place of a path that is missing or leads nowhere.
  struct Case {
    const char* what;
    Bytes archive;
    const char* message;
  } failures[] = {
      {"not a zip", bytesOf("<score-partwise/>"), "not a compressed MusicXML file"},
      {"container names a missing entry",
       writeZip({{"META-INF/container.xml", bytesOf(container)}, {"a.xml", bytesOf(xml)}}),
       "score file is missing in the archive"},
      {"container without a path", writeZip({{"META-INF/container.xml", bytesOf("<container/>")}, {"a.xml", bytesOf(xml)}}),
       "score file is missing in the archive"},
      {"no score entry", writeZip({{"readme.txt", bytesOf("x")}}), "score file is missing in the archive"},
  };
  for (const auto& c : failures) {
    auto r = readMxl(c.archive);
    ASSERT_FALSE(r.ok()) << c.what;
    // All four share one code, and the message tells a broken archive from one without its score.
    EXPECT_EQ(r.failure().code, "bad-mxl") << c.what;
    EXPECT_EQ(r.failure().message, c.message) << c.what;
  }
  // An entry that is not XML at all fails as MusicXML does.
  auto garbage = readMxl(writeZip({{"a.xml", bytesOf("<unclosed>")}}));
  ASSERT_FALSE(garbage.ok());
  // The archive itself was fine and its entry was found, so the failure is that of the XML inside
  // and not bad-mxl.
  EXPECT_EQ(garbage.failure().code, "not-musicxml");
}

TEST(Mxl, RefusesArchivesThatInflateBeyondAnyScore) {
  // A real and tiny score, so the refusal below can come only from the size written over in the
  // archive.
  std::string xml = score({kDivisions1 + note("C", 4, 1)});
  Bytes archive = writeZip({{"score.xml", Bytes(xml.begin(), xml.end())}});
  // The central directory claims 300 MiB for the entry: more than any score may inflate to.
  for (size_t i = 0; i + 4 <= archive.size(); ++i) {
    // P, K, 1, 2 is the signature of a central directory header. The loop stops four bytes before
    // the end so that the signature can be read whole.
    if (archive[i] == 'P' && archive[i + 1] == 'K' && archive[i + 2] == 1 && archive[i + 3] == 2) {
      uint32_t claimed = 300u << 20;
      // The uncompressed size is a 4-byte number at offset 24 of that header, lowest byte first.
      // 300 shifted by 20 is 314,572,800 bytes; the data and the compressed size stay as they
      // were.
      for (int k = 0; k < 4; ++k) archive[i + 24 + k] = static_cast<uint8_t>(claimed >> (8 * k));
    }
  }
  auto r = readMxl(archive);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().code, "bad-mxl");
  // The refusal has the same message as a file that is no zip at all.
  EXPECT_EQ(r.failure().message, "not a compressed MusicXML file");
}

}  // namespace
}  // namespace velmora
