// The MusicXML writer, on small notations: the document's frame, attributes,
// rests and backups, ties, beams, hints, directions and escaping.
#include <gtest/gtest.h>

#include "core/notation/musicxml_writer/musicxml_writer.h"
#include "core/notation/tests/notation_fixture.h"

namespace velmora {
namespace {

using testing::staffInput;
using testing::staffNote;
constexpr Tick Q = 960;

std::string write(const NotationInput& in, ScoreTexts texts = {}) { return writeMusicXml(buildNotation(in), texts); }

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The text of measure `number` (from 1).
std::string measure(const std::string& xml, int number) {
  std::string open = "<measure number=\"" + std::to_string(number) + "\">";
  size_t from = xml.find(open);
  if (from == std::string::npos) return "";
  return xml.substr(from, xml.find("</measure>", from) - from);
}

TEST(MusicXmlWriter, DocumentFrame) {
  ScoreTexts texts;
  texts.title = "Tom & \"Jerry's\" <Waltz>";
  texts.composer = "A. B.";
  texts.subtitle = "for accordion";
  std::string xml = write(staffInput({staffNote(1, 0, Q, {60})}), texts);
  EXPECT_EQ(xml.substr(0, xml.find('\n')), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  std::string second = xml.substr(xml.find('\n') + 1);
  EXPECT_EQ(second.substr(0, second.find('\n')),
            "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
            "\"http://www.musicxml.org/dtds/partwise.dtd\">");
  EXPECT_EQ(count(xml, "\n"), 3u);  // the rest is one line, ended by a line break
  EXPECT_NE(xml.find("<score-partwise version=\"4.0\"><work><work-title>Tom &amp; \"Jerry's\" &lt;Waltz&gt;</work-title></work>"
                     "<identification><creator type=\"composer\">A. B.</creator><encoding><software>Velmora</software>"
                     "</encoding></identification><credit page=\"1\"><credit-type>subtitle</credit-type><credit-words>"
                     "for accordion</credit-words></credit><part-list><score-part id=\"P1\"><part-name>Accordion"
                     "</part-name><score-instrument id=\"P1-I1\"><instrument-name>Accordion</instrument-name>"
                     "</score-instrument><midi-instrument id=\"P1-I1\"><midi-channel>1</midi-channel><midi-program>22"
                     "</midi-program></midi-instrument></score-part></part-list><part id=\"P1\"><measure number=\"1\">"),
            std::string::npos);
  EXPECT_TRUE(xml.ends_with("</part></score-partwise>\n"));
  // No title: no work.
  EXPECT_EQ(write(staffInput({})).find("<work>"), std::string::npos);
}

TEST(MusicXmlWriter, AttributesOnlyWhenNew) {
  NotationInput in = staffInput({staffNote(1, 0, 12 * Q, {60})});
  in.timeBase.keys = std::vector<KeySignature>{{0, 0}, {8 * Q, -2}};
  std::string xml = write(in);
  EXPECT_NE(measure(xml, 1).find("<attributes><divisions>960</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                                 "<beat-type>4</beat-type></time><staves>2</staves><clef number=\"1\"><sign>G</sign>"
                                 "<line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>"),
            std::string::npos);
  EXPECT_EQ(measure(xml, 2).find("<attributes>"), std::string::npos);
  EXPECT_NE(measure(xml, 3).find("<attributes><key><fifths>-2</fifths></key></attributes>"), std::string::npos);
}

TEST(MusicXmlWriter, RestingHandsAndBackup) {
  // The right hand rests through bar 2, the left plays; the left hand has nothing in bar 1.
  std::string xml = write(staffInput({staffNote(1, 0, 4 * Q, {72}), staffNote(2, 4 * Q, 4 * Q, {48}, 'L')}));
  std::string bar2 = measure(xml, 2);
  EXPECT_NE(bar2.find("<note><rest measure=\"yes\"/><duration>3840</duration><voice>1</voice><staff>1</staff></note>"
                      "<backup><duration>3840</duration></backup>"),
            std::string::npos);
  std::string bar1 = measure(xml, 1);
  EXPECT_NE(bar1.find("<backup><duration>3840</duration></backup><note><rest measure=\"yes\"/><duration>3840</duration>"
                      "<voice>5</voice><staff>2</staff></note>"),
            std::string::npos);
  EXPECT_EQ(count(xml, "<backup>"), 2u);
}

TEST(MusicXmlWriter, BeamsOfSixteenths) {
  std::string xml = write(staffInput({staffNote(1, 0, Q / 4, {72}), staffNote(2, Q / 4, Q / 4, {74}), staffNote(3, Q / 2, Q / 4, {76}), staffNote(4, 3 * Q / 4, Q / 4, {77})}));
  EXPECT_NE(xml.find("<beam number=\"1\">begin</beam><beam number=\"2\">begin</beam>"), std::string::npos);
  EXPECT_EQ(count(xml, "<beam number=\"1\">continue</beam><beam number=\"2\">continue</beam>"), 2u);
  EXPECT_NE(xml.find("<beam number=\"1\">end</beam><beam number=\"2\">end</beam>"), std::string::npos);
  // An eighth and a sixteenth: the sixteenth's second level is a backward hook.
  std::string hook = write(staffInput({staffNote(1, 0, Q / 2, {72}), staffNote(2, Q / 2, Q / 4, {74})}));
  EXPECT_NE(hook.find("<beam number=\"1\">end</beam><beam number=\"2\">backward hook</beam>"), std::string::npos);
}

TEST(MusicXmlWriter, ChordTiedOverTheBarLine) {
  std::string xml = write(staffInput({staffNote(1, 3 * Q, 2 * Q, {57, 61, 64})}));
  std::string bar1 = measure(xml, 1), bar2 = measure(xml, 2);
  EXPECT_EQ(count(bar1, "<tie type=\"start\"/>"), 3u);
  EXPECT_EQ(count(bar1, "<tied type=\"start\"/>"), 3u);
  EXPECT_EQ(count(bar1, "<tie type=\"stop\"/>"), 0u);
  EXPECT_EQ(count(bar2, "<tie type=\"stop\"/>"), 3u);
  EXPECT_EQ(count(bar2, "<tied type=\"stop\"/>"), 3u);
  EXPECT_EQ(count(bar1, "<accidental>sharp</accidental>"), 1u);
  EXPECT_EQ(count(bar2, "<accidental>"), 0u);
  EXPECT_NE(bar1.find("<note><chord/><pitch><step>C</step><alter>1</alter><octave>4</octave></pitch><duration>960</duration>"
                      "<tie type=\"start\"/><voice>1</voice><type>quarter</type><accidental>sharp</accidental>"
                      "<stem>up</stem><staff>1</staff><notations><tied type=\"start\"/></notations></note>"),
            std::string::npos);
}

TEST(MusicXmlWriter, HintsAndGraces) {
  NotationInput in = staffInput({staffNote(1, 0, Q, {48}, 'L'), staffNote(2, Q - 40, 40, {74}), staffNote(3, Q, Q, {72})});
  in.hints = {{'L', 0, 43, std::nullopt}, {'L', 2 * Q, 45, std::nullopt}};  // the second lies under a rest
  std::string xml = write(in);
  EXPECT_EQ(count(xml, "<notehead parentheses=\"yes\">normal</notehead>"), 1u);
  EXPECT_NE(xml.find("<note dynamics=\"0\"><chord/><pitch><step>G</step><octave>2</octave></pitch><duration>960</duration>"
                     "<voice>5</voice><type>quarter</type><notehead parentheses=\"yes\">normal</notehead><staff>2</staff></note>"),
            std::string::npos);
  EXPECT_NE(xml.find("<note><grace slash=\"yes\"/><pitch><step>D</step><octave>5</octave></pitch><voice>1</voice>"
                     "<type>eighth</type><staff>1</staff></note>"),
            std::string::npos);
}

TEST(MusicXmlWriter, Directions) {
  NotationInput in = staffInput({staffNote(1, 0, 4 * Q, {72}), staffNote(2, 0, 4 * Q, {48}, 'L')});
  in.registers = {{'R', 0, ReedProfile{false, 4, true}}, {'L', Q, ReedProfile{true, 1, true}}};
  in.dynamics = {{0, "mf", {}}, {Q, "cresc", 3 * Q}};
  in.bellows = {{2 * Q, "pull"}};
  in.labels = {{Q, 'L', "C & m"}};
  in.texts = {{2 * Q, "cresc. & dolce"}};
  std::string xml = write(in);
  EXPECT_NE(xml.find("<accordion-registration><accordion-high/><accordion-middle>3</accordion-middle></accordion-registration>"),
            std::string::npos);
  EXPECT_NE(xml.find("<direction placement=\"below\"><direction-type><accordion-registration><accordion-high/>"
                     "<accordion-middle>1</accordion-middle><accordion-low/></accordion-registration></direction-type>"
                     "<offset>960</offset><staff>2</staff></direction>"),
            std::string::npos);
  EXPECT_NE(xml.find("<direction placement=\"below\"><direction-type><dynamics><mf/></dynamics></direction-type><staff>1</staff></direction>"),
            std::string::npos);
  EXPECT_NE(xml.find("<wedge type=\"crescendo\"/></direction-type><offset>960</offset>"), std::string::npos);
  EXPECT_NE(xml.find("<wedge type=\"stop\"/></direction-type><offset>2880</offset>"), std::string::npos);
  EXPECT_NE(xml.find("<other-direction smufl=\"accdnPull\">pull</other-direction>"), std::string::npos);
  EXPECT_NE(xml.find("<words>C &amp; m</words></direction-type><offset>960</offset><staff>2</staff>"), std::string::npos);
  EXPECT_NE(xml.find("<direction placement=\"above\"><direction-type><words font-style=\"italic\">cresc. &amp; dolce</words>"
                     "</direction-type><offset>1920</offset><staff>1</staff></direction>"),
            std::string::npos);
  // At tick 0 the tempo comes after the other marks.
  EXPECT_LT(xml.find("<mf/>"), xml.find("<sound tempo="));
}

TEST(MusicXmlWriter, FingeringOncePerNoteAndTheMarksChoice) {
  auto finger = [](NotationNote n, int f) {
    n.finger = f;
    return n;
  };
  NotationInput in = staffInput({finger(staffNote(1, 0, Q, {60}), 1), finger(staffNote(2, 0, Q, {67}), 4),
                                 finger(staffNote(3, Q, 6 * Q, {72}), 3),  // tied into the next bar
                                 finger(staffNote(4, 0, 4 * Q, {48, 52}, 'L'), 5)});
  in.bellows = {{0, "push"}};
  in.registers = {{'R', 0, ReedProfile{false, 2, false}}};
  Notation n = buildNotation(in);
  std::string xml = writeMusicXml(n, {});
  EXPECT_EQ(count(xml, "<fingering"), 4u);  // the tied continuation and the second pitch of one note carry none
  for (const char* f : {"<fingering placement=\"above\">1</fingering>", "<fingering placement=\"above\">4</fingering>",
                        "<fingering placement=\"above\">3</fingering>", "<fingering placement=\"below\">5</fingering>"})
    EXPECT_EQ(count(xml, f), 1u) << f;
  EXPECT_EQ(count(measure(xml, 2), "<fingering"), 0u);
  // The number belongs to the note it fingers, inside its notations.
  size_t g4 = xml.find("<step>G</step><octave>4</octave>");
  ASSERT_NE(g4, std::string::npos);
  EXPECT_LT(xml.find("<notations><technical><fingering placement=\"above\">4</fingering></technical></notations>", g4),
            xml.find("</note>", g4));
  EXPECT_EQ(count(xml, "accdnPush"), 1u);
  EXPECT_EQ(count(xml, "<accordion-registration>"), 1u);
  // A label naming a chord role is written in the common symbols, whatever script it is stored in.
  in.labels = {{0, 'L', "зм"}};
  EXPECT_NE(writeMusicXml(buildNotation(in), {}).find("<words>°</words>"), std::string::npos);

  std::string none = writeMusicXml(n, {}, noPrintMarks());
  EXPECT_EQ(count(none, "<fingering"), 0u);
  EXPECT_EQ(count(none, "accdnPush"), 0u);
  EXPECT_EQ(count(none, "<accordion-registration>"), 0u);
  EXPECT_EQ(count(none, "<note>"), count(xml, "<note>"));
}

// The row of a right-hand button, when asked for, follows its finger as an
// other-technical (MuseScore 3 keeps one fingering a note), or stands alone.
TEST(MusicXmlWriter, RowsOfTheButtonsAfterTheFingers) {
  auto finger = [](NotationNote n, int f) {
    n.finger = f;
    return n;
  };
  NotationInput in = staffInput({finger(staffNote(1, 0, Q, {72}), 2), finger(staffNote(2, Q, Q, {74}), 3),
                                 finger(staffNote(3, 2 * Q, Q, {48}, 'L'), 4)});
  in.buttons = {{1, 'R', 0, Q, 3, std::nullopt}, {2, 'R', Q, 2 * Q, 0, std::nullopt}, {3, 'L', 2 * Q, 3 * Q, 0, Role::Bass, 0, 0}};
  Notation n = buildNotation(in);
  struct Case {
    PrintMarks marks;
    size_t fingerings, rows;
    const char* technical;  // of the first note
  } cases[] = {
      {PrintMarks{}, 3, 0, "<technical><fingering placement=\"above\">2</fingering></technical>"},
      {PrintMarks{true, true, true, true}, 3, 1,
       "<technical><fingering placement=\"above\">2</fingering><other-technical placement=\"above\">3</other-technical></technical>"},
      {PrintMarks{false, false, false, true}, 0, 1, "<technical><other-technical placement=\"above\">3</other-technical></technical>"},
  };
  for (const Case& c : cases) {
    std::string xml = writeMusicXml(n, {}, c.marks);
    EXPECT_EQ(count(xml, "<fingering"), c.fingerings) << printMarksText(c.marks);
    EXPECT_EQ(count(xml, "<other-technical"), c.rows) << printMarksText(c.marks);  // no row 0, none for the left hand
    EXPECT_EQ(count(xml, c.technical), 1u) << printMarksText(c.marks);
    EXPECT_EQ(count(xml, "<technical></technical>"), 0u);
  }
}

// Chord buttons as chord symbols on the left staff, named as the instrument
// names them, with a counterbass or another bass held under them as the bass.
TEST(MusicXmlWriter, ChordButtonsAsHarmony) {
  NotationInput in = staffInput({staffNote(1, 0, 4 * Q, {72}), staffNote(2, 0, 2 * Q, {52}, 'L'), staffNote(3, 0, Q, {60}, 'L'),
                                 staffNote(4, Q, Q, {63}, 'L', -1), staffNote(5, 2 * Q, Q, {48}, 'L'), staffNote(6, 2 * Q, Q, {60}, 'L'),
                                 staffNote(7, 3 * Q, Q, {57}, 'L')});
  in.buttons = {{2, 'L', 0, 2 * Q, 0, Role::Counterbass, 4, 4}, {3, 'L', 0, Q, 0, Role::Seventh, 0, 0},
                {4, 'L', Q, 2 * Q, 0, Role::Major, 3, -3},        // E flat major over the held counterbass E
                {5, 'L', 2 * Q, 3 * Q, 0, Role::Bass, 0, 0}, {6, 'L', 2 * Q, 3 * Q, 0, Role::Minor, 0, 0},
                {7, 'L', 3 * Q, 4 * Q, 0, Role::Diminished, 9, 3}};
  in.labels = {{Q, 'L', "M"}, {3 * Q, 'L', "C & m"}};
  std::string xml = write(in);
  const char* expected[] = {
      "<harmony print-frame=\"no\"><root><root-step>C</root-step></root><kind text=\"7\">dominant</kind>"
      "<bass><bass-step>E</bass-step></bass><staff>2</staff></harmony>",
      "<harmony print-frame=\"no\"><root><root-step>E</root-step><root-alter>-1</root-alter></root><kind text=\"M\">major</kind>"
      "<bass><bass-step>E</bass-step></bass><offset>960</offset><staff>2</staff></harmony>",
      "<harmony print-frame=\"no\"><root><root-step>C</root-step></root><kind text=\"m\">minor</kind><staff>2</staff></harmony>",  // its own bass
      "<harmony print-frame=\"no\"><root><root-step>A</root-step></root><kind text=\"°\">diminished</kind><staff>2</staff></harmony>",
  };
  for (const char* e : expected) EXPECT_EQ(count(xml, e), 1u) << e;
  EXPECT_EQ(count(xml, "<harmony"), 4u);
  // Each before its note on the left staff.
  EXPECT_LT(xml.find(">major</kind>"), xml.find("<step>E</step><alter>-1</alter>"));
  EXPECT_GT(xml.find(">dominant</kind>"), xml.find("<backup>"));
  // The chord symbol says what a label naming the chord's kind said; other labels stay words.
  EXPECT_EQ(count(xml, "<words>M</words>"), 0u);
  EXPECT_EQ(count(xml, "<words>C &amp; m</words>"), 1u);
}

TEST(MusicXmlWriter, OpeningTempo) {
  NotationInput in = staffInput({staffNote(1, 0, Q, {72})});
  ScoreTexts number;
  number.tempo = parseTempoText("120");
  EXPECT_NE(write(in, number).find("<direction placement=\"above\"><direction-type><metronome><beat-unit>quarter</beat-unit>"
                                   "<per-minute>120</per-minute></metronome></direction-type><staff>1</staff>"
                                   "<sound tempo=\"120\"/></direction>"),
            std::string::npos);
  ScoreTexts andante;
  andante.tempo = parseTempoText("Andante");
  EXPECT_NE(write(in, andante).find("<direction placement=\"above\"><direction-type><words font-weight=\"bold\">Andante</words>"
                                    "</direction-type><staff>1</staff><sound tempo=\"120\"/></direction>"),
            std::string::npos);
  EXPECT_NE(write(in).find("<direction><direction-type><words/></direction-type><staff>1</staff><sound tempo=\"120\"/></direction>"),
            std::string::npos);
  // A change after the start is not written; the sound tempo is the first quarter's average.
  in.timeBase.tempo = {{0, 120}, {Q / 2, 60}};
  std::string changed = write(in, number);
  EXPECT_EQ(count(changed, "<sound tempo="), 1u);
  EXPECT_NE(changed.find("<sound tempo=\"80\"/>"), std::string::npos);
}

TEST(MusicXmlWriter, UnusualDynamicsStayWellFormed) {
  NotationInput in = staffInput({staffNote(1, 0, Q, {72})});
  in.dynamics = {{0, "sfz", {}}, {0, "a <tempo>", {}}};
  std::string xml = write(in);
  EXPECT_NE(xml.find("<dynamics><sfz/></dynamics>"), std::string::npos);
  EXPECT_NE(xml.find("<dynamics><other-dynamics>a &lt;tempo&gt;</other-dynamics></dynamics>"), std::string::npos);
}

// A long silence is one multi-bar rest in the notation; the file still has
// every measure, numbered on, the first carrying the multi-rest style.
// Silences of more bars than a file can hold are refused.
TEST(MusicXmlWriter, MultiBarRestsAndTheMeasureBudget) {
  const Tick bar = 4 * Q;
  std::string xml = write(staffInput({staffNote(1, 0, Q, {60}), staffNote(2, 41 * bar, Q, {62})}));
  EXPECT_EQ(count(xml, "<measure number="), 42u);
  EXPECT_NE(measure(xml, 2).find("<measure-style><multiple-rest>40</multiple-rest></measure-style>"), std::string::npos);
  EXPECT_NE(measure(xml, 41).find("<rest measure=\"yes\"/><duration>3840</duration>"), std::string::npos);
  EXPECT_NE(measure(xml, 42).find("<step>D</step>"), std::string::npos);
  const Tick far = bar * static_cast<Tick>(kMaxWrittenMeasures + 1);
  EXPECT_THROW(write(staffInput({staffNote(1, far, Q, {60})})), NotationTooLarge);
}

TEST(MusicXmlWriter, PickupIsMeasureZero) {
  std::string xml = write(staffInput({staffNote(1, 0, Q, {67}), staffNote(2, Q, 4 * Q, {72})}, {{0, 1, 4}, {Q, 4, 4}}));
  EXPECT_NE(xml.find("<measure number=\"0\" implicit=\"yes\"><attributes><divisions>960</divisions><key><fifths>0</fifths>"
                     "</key><time><beats>4</beats><beat-type>4</beat-type></time>"),
            std::string::npos);
  EXPECT_EQ(measure(xml, 1).find("<time>"), std::string::npos);
}

// Slurs open at once get numbers of their own; a slur given twice is written once.
TEST(MusicXmlWriter, SlurNumbers) {
  NotationInput in = staffInput({staffNote(1, 0, Q, {60}), staffNote(2, Q, Q, {62}), staffNote(3, 2 * Q, Q, {64}),
                                 staffNote(4, 3 * Q, Q, {65})});
  in.slurs = {{1, 3}, {2, 4}, {2, 4}, {3, 4}};
  std::string xml = write(in);
  EXPECT_EQ(count(xml, "<slur type=\"start\""), 3u);
  EXPECT_EQ(count(xml, "<slur type=\"stop\""), 3u);
  // Slurs that share a measure differ in number, also across the staves,
  // since a reader meets the staves of a measure one after the other.
  EXPECT_NE(xml.find("<slur type=\"start\" number=\"2\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<slur type=\"stop\" number=\"1\"/><slur type=\"start\" number=\"3\"/>"), std::string::npos);
  NotationInput staves = staffInput({staffNote(1, 2 * Q, Q, {72}), staffNote(2, 3 * Q, Q, {74}), staffNote(3, 0, Q, {48}, 'L'),
                                     staffNote(4, Q, Q, {50}, 'L')});
  staves.slurs = {{1, 2}, {3, 4}};
  std::string both = write(staves);
  EXPECT_EQ(count(both, "<slur type=\"start\" number=\"1\"/>"), 1u);
  EXPECT_EQ(count(both, "<slur type=\"start\" number=\"2\"/>"), 1u);
  // In a later measure a number is free again.
  NotationInput later = staffInput({staffNote(1, 0, Q, {60}), staffNote(2, Q, Q, {62}), staffNote(3, 4 * Q, Q, {64}),
                                    staffNote(4, 5 * Q, Q, {65})});
  later.slurs = {{1, 2}, {3, 4}};
  EXPECT_EQ(count(write(later), "<slur type=\"start\" number=\"1\"/>"), 2u);
}

// Triplets carry their time modification, and the first and last of each opens and closes it.
TEST(MusicXmlWriter, Tuplets) {
  const Tick T = Q / 3;
  std::string xml = write(staffInput({staffNote(1, 0, T, {60}), staffNote(2, T, T, {62}), staffNote(3, 2 * T, T, {64}),
                                      staffNote(4, Q, 3 * Q, {65})}));
  EXPECT_EQ(count(xml, "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>"), 3u);
  EXPECT_EQ(count(xml, "<tuplet type=\"start\" bracket=\"no\"/>"), 1u);  // beamed: no bracket
  EXPECT_EQ(count(xml, "<tuplet type=\"stop\"/>"), 1u);
  EXPECT_EQ(count(xml, "<duration>320</duration>"), 3u);
  EXPECT_NE(xml.find("<type>eighth</type><time-modification>"), std::string::npos);
}

// Four overlapping lines in one hand: voices 1 to 4 of staff 1, each a
// whole bar long, with a backup of the bar before each further voice.
TEST(MusicXmlWriter, FourVoicesOfAStaff) {
  std::vector<NotationNote> notes{staffNote(1, 0, 4 * Q, {60}), staffNote(2, 0, 2 * Q, {64}), staffNote(3, 2 * Q, 2 * Q, {65})};
  for (int i = 0; i < 4; ++i) notes.push_back(staffNote(4 + i, i * Q, Q, {72 + i}));
  for (int i = 0; i < 8; ++i) notes.push_back(staffNote(8 + i, i * Q / 2, Q / 2, {79 + i % 2}));
  std::string bar = measure(write(staffInput(notes)), 1);
  for (int voice = 1; voice <= 4; ++voice)
    EXPECT_NE(bar.find("<voice>" + std::to_string(voice) + "</voice>"), std::string::npos) << voice;
  EXPECT_EQ(count(bar, "<backup><duration>3840</duration></backup>"), 4u);  // three in staff 1, one before staff 2
  EXPECT_EQ(count(bar, "<voice>6</voice>"), 0u);
}

// Quintuplets write 5:4 in the notation's divisions; septuplets, whose unit
// is no whole tick at 960, raise the divisions seven times so that every
// duration is exactly what its type and time modification say.
TEST(MusicXmlWriter, QuintupletsAndSeptuplets) {
  std::vector<NotationNote> five, seven;
  for (int i = 0; i < 5; ++i) five.push_back(staffNote(1 + i, i * 192, 192, {60 + i}));
  for (int i = 0; i < 7; ++i)
    seven.push_back(staffNote(1 + i, (i * Q + 3) / 7, ((i + 1) * Q + 3) / 7 - (i * Q + 3) / 7, {60 + i}));
  std::string x5 = write(staffInput(five)), x7 = write(staffInput(seven));
  EXPECT_EQ(count(x5, "<time-modification><actual-notes>5</actual-notes><normal-notes>4</normal-notes></time-modification>"), 5u);
  EXPECT_EQ(count(x5, "<duration>192</duration>"), 5u);
  EXPECT_NE(x7.find("<divisions>6720</divisions>"), std::string::npos);
  EXPECT_EQ(count(x7, "<time-modification><actual-notes>7</actual-notes><normal-notes>4</normal-notes></time-modification>"), 7u);
  EXPECT_EQ(count(x7, "<duration>960</duration><voice>1</voice><type>16th</type>"), 7u);
  EXPECT_NE(measure(x7, 1).find("<backup><duration>26880</duration></backup>"), std::string::npos);
}

// A clef change is written in the attributes of the bar it starts in.
TEST(MusicXmlWriter, ClefChanges) {
  std::vector<NotationNote> notes;
  int id = 1;
  for (int b = 0; b < 4; ++b)
    for (int q = 0; q < 4; ++q) notes.push_back(staffNote(id++, (b * 4 + q) * Q, Q, {b == 1 || b == 2 ? 67 : 48}, 'L'));
  std::string xml = write(staffInput(notes));
  EXPECT_NE(measure(xml, 1).find("<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\">"
                                 "<sign>F</sign><line>4</line></clef>"),
            std::string::npos);
  EXPECT_NE(measure(xml, 2).find("<attributes><clef number=\"2\"><sign>G</sign><line>2</line></clef></attributes>"), std::string::npos);
  EXPECT_EQ(measure(xml, 3).find("<clef"), std::string::npos);
  EXPECT_NE(measure(xml, 4).find("<clef number=\"2\"><sign>F</sign><line>4</line></clef>"), std::string::npos);
}

// A clef inside a bar is written in the staff's first voice right before the
// note it changes at, where that voice's position already is.
TEST(MusicXmlWriter, ClefChangeInsideABar) {
  std::vector<NotationNote> notes;
  for (int q = 0; q < 12; ++q) notes.push_back(staffNote(q + 1, q * Q, Q, {q < 6 ? 48 : 67}, 'L'));
  notes.push_back(staffNote(20, 0, 12 * Q, {72}));
  std::string bar2 = measure(write(staffInput(notes)), 2);
  const std::string change = "<attributes><clef number=\"2\"><sign>G</sign><line>2</line></clef></attributes>";
  size_t at = bar2.find(change);
  ASSERT_NE(at, std::string::npos) << bar2;
  EXPECT_EQ(bar2.find("<attributes>"), at) << "no clef at the bar line";
  // After the backup over the right hand, two quarters of the left hand, then the clef.
  std::string before = bar2.substr(0, at);
  before = before.substr(before.rfind("</backup>"));
  EXPECT_EQ(count(before, "<note>"), 2u);
  EXPECT_EQ(count(before, "<duration>960</duration>"), 2u);
  EXPECT_EQ(bar2.find("<forward>"), std::string::npos);
}

}  // namespace
}  // namespace velmora
