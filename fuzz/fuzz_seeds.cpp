// Writes small valid inputs for every fuzz target into OUTDIR/<target>/, so
// that the fuzzers start from files the readers accept and mutate from there.
//   fuzz_seeds OUTDIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/testing/midi_builder.h"
#include "core/zip/zip.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::MidiTrackBuilder;

// Copies the characters unchanged, so byte order marks and other non-ASCII bytes in the literals
// reach the seed files as written.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Two generated files come first, then two built by hand from events that a reader has to treat
// specially. writeSeeds numbers its files in call order, so a new seed placed in the middle
// renames the ones after it.
std::vector<Bytes> midiSeeds() {
  std::vector<Bytes> out;
  out.push_back(testing::generatedMidi(24, 2));
  out.push_back(testing::generatedMidi(8, 1, 96));
  MidiTrackBuilder head;
  // The head track carries only names, tempo, metre and key, with a second tempo event later on,
  // so a reader has to combine it with the notes of the other track.
  head.name(0, "Seed").tempo(0, 500000).timeSignature(0, 3, 2).keySignature(0, -2).tempo(960, 400000).endOfTrack();
  MidiTrackBuilder melody;
  // Notes 60 and 64 overlap, and channel 9 (percussion in General MIDI) has a note of its own. The
  // raw events cover encodings that are easy to misread: {67, 0} has no status byte and so reuses
  // 0x90, where velocity 0 ends note 67; after it come a sustain pedal message and a system
  // exclusive message of length 2.
  melody.name(0, "Melody")
      .noteOn(0, 0, 60)
      .noteOn(0, 0, 64)
      .noteOff(480, 0, 60)
      .noteOn(0, 0, 60, 0)  // a note-on of velocity 0 ends nothing more
      .noteOff(0, 0, 64)
      .noteOn(0, 9, 36)
      .noteOff(240, 9, 36)
      .raw(0, {0x90, 67, 80})  // then running status
      .raw(240, {67, 0})
      .raw(0, {0xB0, 64, 127})
      .raw(0, {0xF0, 0x02, 0x01, 0xF7})
      .endOfTrack();
  out.push_back(testing::midiFile(480, {head, melody}));
  // The melody alone, without the head track, so here the notes come with no tempo, metre or key
  // events from a track of their own.
  out.push_back(testing::midiFile(120, {melody}, 0));
  return out;
}

// The order matters: writeSeeds takes entry 0 for the UTF-16 seeds, so it has to stay plain ASCII,
// and entry 3 for the archive without a container. Durations are counted in divisions: in the
// first score 2 divisions make a quarter, so a chord of 2 and a rest of 4 fill the 3/4 measure,
// and the backup of 6 returns to its start for voice 2.
const char* const kMusicXml[] = {
    // Notes, rests, a chord, two voices with backup, metre, key and tempo.
    R"(<?xml version="1.0"?><score-partwise version="3.1"><work><work-title>Seed</work-title></work>
<identification><creator type="composer">Me</creator><rights>none</rights></identification>
<part-list><score-part id="P1"><part-name>Accordion</part-name></score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>2</divisions><key><fifths>-1</fifths></key>
<time><beats>3</beats><beat-type>4</beat-type></time><staves>2</staves></attributes>
<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>96</per-minute></metronome></direction-type><sound tempo="96"/></direction>
<note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice><staff>1</staff></note>
<note><chord/><pitch><step>E</step><alter>-1</alter><octave>5</octave></pitch><duration>2</duration><voice>1</voice><staff>1</staff></note>
<note><rest/><duration>4</duration><voice>1</voice><staff>1</staff></note>
<backup><duration>6</duration></backup>
<note><pitch><step>C</step><octave>3</octave></pitch><duration>6</duration><voice>2</voice><staff>2</staff><notations><fingering>5</fingering></notations></note>
</measure></part></score-partwise>)",
    // Repeats, endings, ties, slurs, grace notes, ornaments, dynamics and a hairpin.
    R"(<?xml version="1.0"?><score-partwise><part-list><score-part id="P1"><part-name>A</part-name></score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type></time></attributes>
<barline location="left"><repeat direction="forward"/></barline>
<direction><direction-type><dynamics><p/></dynamics></direction-type></direction>
<direction><direction-type><wedge type="crescendo"/></direction-type></direction>
<note><grace/><pitch><step>D</step><octave>4</octave></pitch><type>eighth</type></note>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><tie type="start"/><notations><tied type="start"/><slur type="start"/></notations></note>
<note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><tie type="stop"/><notations><tied type="stop"/><ornaments><trill-mark/></ornaments></notations></note>
</measure><measure number="2"><barline location="left"><ending number="1" type="start"/></barline>
<direction><direction-type><wedge type="stop"/></direction-type></direction>
<note><pitch><step>E</step><octave>4</octave></pitch><duration>2</duration><notations><slur type="stop"/><ornaments><mordent/></ornaments><articulations><staccato/></articulations></notations></note>
<barline location="right"><ending number="1" type="stop"/><repeat direction="backward"/></barline></measure>
<measure number="3"><barline location="left"><ending number="2" type="start"/></barline>
<note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><notations><ornaments><turn/></ornaments><fermata/></notations></note>
<barline location="right"><ending number="2" type="discontinue"/></barline></measure></part></score-partwise>)",
    // Tuplets, transposition, harmony, segno and da capo, tremolo, registration.
    R"(<?xml version="1.0"?><score-partwise><movement-title>Moves</movement-title><part-list><score-part id="P1"><part-name>A</part-name></score-part><score-part id="P2"><part-name>B</part-name></score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>3</divisions><transpose><chromatic>-2</chromatic><octave-change>0</octave-change></transpose></attributes>
<direction><direction-type><segno/></direction-type><sound segno="s"/></direction>
<direction><direction-type><accordion-registration><accordion-high/><accordion-middle>2</accordion-middle></accordion-registration></direction-type></direction>
<harmony><root><root-step>F</root-step><root-alter>1</root-alter></root><kind>minor-seventh</kind></harmony>
<note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification></note>
<note><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration></note>
<note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration><notations><ornaments><tremolo type="single">2</tremolo></ornaments></notations></note>
<note><pitch><step>D</step><octave>5</octave></pitch><duration>3</duration></note>
</measure><measure number="2"><note><pitch><step>E</step><octave>5</octave></pitch><duration>6</duration></note>
<direction><direction-type><words>D.C. al Fine</words></direction-type><sound dacapo="yes"/></direction></measure></part>
<part id="P2"><measure number="1"><note><pitch><step>C</step><octave>3</octave></pitch><duration>6</duration></note></measure>
<measure number="2"><forward><duration>6</duration></forward></measure></part></score-partwise>)",
    // Timewise.
    R"(<?xml version="1.0"?><score-timewise><part-list><score-part id="P1"><part-name>T</part-name></score-part></part-list>
<measure number="1"><part id="P1"><attributes><divisions>1</divisions></attributes>
<note><pitch><step>F</step><octave>4</octave></pitch><duration>4</duration></note></part></measure></score-timewise>)",
};

// The two numbers have to agree, and nothing here checks that. tpc names the spelling and moves by
// one for each fifth: C is 14, G is 15 and D is 16, whatever the octave, so pitches 60 and 72 both
// go with 14.
std::string mscxNote(int pitch, int tpc) {
  return "<Note><pitch>" + std::to_string(pitch) + "</pitch><tpc>" + std::to_string(tpc) + "</tpc></Note>";
}

// Builds three documents: a plain one, one dense with spanners, grace notes, a tuplet, a volta and
// a jump, and one in the older layout. The first two start from the shared head.
std::vector<std::string> museScoreSeeds() {
  // The head declares two staves and leaves Score and museScore open, so each text appended to it
  // has to supply music for both staves and then close the two elements.
  const std::string head =
      R"(<?xml version="1.0" encoding="UTF-8"?><museScore version="4.20"><Score><Division>480</Division>
<metaTag name="workTitle">Seed</metaTag><metaTag name="composer">Me</metaTag>
<Part id="1"><Staff id="1"><StaffType group="pitched"/></Staff><Staff id="2"><StaffType group="pitched"/></Staff>
<trackName>Accordion</trackName><Instrument id="accordion"><longName>Accordion</longName></Instrument></Part>)";
  std::vector<std::string> out;
  // Both staves fill the 3/4 measure: a quarter chord, a quarter rest and a quarter note above, a
  // dotted half below. The tempo value counts beats per second, so 2 means 120 a minute.
  out.push_back(head + R"(<Staff id="1"><Measure><voice><KeySig><concertKey>2</concertKey></KeySig>
<TimeSig><sigN>3</sigN><sigD>4</sigD></TimeSig><Tempo><tempo>2</tempo><text>Allegro</text></Tempo>
<Dynamic><subtype>mf</subtype></Dynamic><Chord><durationType>quarter</durationType>)" +
                mscxNote(62, 16) + mscxNote(66, 20) + R"(</Chord><Rest><durationType>quarter</durationType></Rest>
<Chord><durationType>quarter</durationType><Articulation><subtype>articStaccatoAbove</subtype></Articulation>)" +
                mscxNote(69, 17) + R"(</Chord></voice></Measure></Staff>
<Staff id="2"><Measure><voice><Chord><durationType>half</durationType><dots>1</dots>)" + mscxNote(38, 16) +
                R"(</Chord></voice></Measure></Staff></Score></museScore>)");
  // Each end of a spanner gives the distance to its other end: the tie says 1/4 on the first note
  // and -1/4 on the second, so both have to change together. The first measure holds three
  // quarters and a triplet of eighths, 3 in the time of 2, which makes four quarters; the grace
  // chord takes no time. Staff 2 has three measures to match the three of staff 1.
  out.push_back(head + R"(<Staff id="1"><Measure><startRepeat/><voice>
<Spanner type="Slur"><Slur/><next><location><fractions>1/4</fractions></location></next></Spanner>
<Chord><acciaccatura/><durationType>eighth</durationType>)" +
                mscxNote(64, 18) + R"(</Chord><Chord><durationType>quarter</durationType>)" +
                R"(<Note><Spanner type="Tie"><Tie/><next><location><fractions>1/4</fractions></location></next></Spanner><pitch>62</pitch><tpc>16</tpc></Note></Chord>
<Spanner type="Slur"><prev><location><fractions>-1/4</fractions></location></prev></Spanner>
<Chord><durationType>quarter</durationType><Note><Spanner type="Tie"><prev><location><fractions>-1/4</fractions></location></prev></Spanner><pitch>62</pitch><tpc>16</tpc></Note></Chord>
<Chord><durationType>quarter</durationType><Ornament><subtype>ornamentTrill</subtype></Ornament>)" +
                mscxNote(60, 14) + R"(</Chord>
<Tuplet><normalNotes>2</normalNotes><actualNotes>3</actualNotes></Tuplet>
<Chord><durationType>eighth</durationType>)" + mscxNote(67, 15) +
                R"(</Chord><Chord><durationType>eighth</durationType>)" + mscxNote(65, 13) +
                R"(</Chord><Chord><durationType>eighth</durationType>)" + mscxNote(64, 18) +
                R"(</Chord><endTuplet/></voice><endRepeat>2</endRepeat></Measure>
<Measure><voice><Spanner type="Volta"><Volta><endings>1</endings></Volta><next><location><measures>1</measures></location></next></Spanner>
<Chord><durationType>whole</durationType><Tremolo><subtype>r16</subtype></Tremolo>)" +
                mscxNote(72, 14) + R"(</Chord><Spanner type="Volta"><prev><location><measures>-1</measures></location></prev></Spanner></voice></Measure>
<Measure><voice><Marker><subtype>fine</subtype><label>fine</label></Marker><Rest><durationType>measure</durationType><duration>4/4</duration></Rest>
<Jump><jumpTo>start</jumpTo><playUntil>fine</playUntil></Jump></voice></Measure></Staff>
<Staff id="2"><Measure><voice><Harmony><root>14</root><name>m7</name></Harmony><Rest><durationType>measure</durationType><duration>4/4</duration></Rest></voice></Measure>
<Measure><voice><Rest><durationType>measure</durationType><duration>4/4</duration></Rest></voice></Measure>
<Measure><voice><Rest><durationType>measure</durationType><duration>4/4</duration></Rest></voice></Measure></Staff></Score></museScore>)");
  // MuseScore 3 layout: the staves' music directly after the parts.
  out.push_back(R"(<?xml version="1.0" encoding="UTF-8"?><museScore version="3.02"><Score><Division>480</Division>
<Part><Staff id="1"><StaffType group="pitched"/></Staff><trackName>Piano</trackName></Part>
<Staff id="1"><Measure><voice><TimeSig><sigN>4</sigN><sigD>4</sigD></TimeSig><StaffText><text>push</text></StaffText>
<Chord><durationType>whole</durationType>)" + mscxNote(60, 14) +
                R"(</Chord></voice></Measure></Staff></Score></museScore>)");
  return out;
}

// Small documents for the parser alone, not scores. The first mixes a DOCTYPE, comment, processing
// instruction, CDATA and character references (&#x41; is A, &#66; is B). The second nests deeply
// and gives one element two x attributes. The third starts with the UTF-8 byte order mark and ends
// with &#1114111;, which is 0x10FFFF, the highest Unicode code point.
const char* const kXml[] = {
    R"(<?xml version="1.0"?><!DOCTYPE a [<!ENTITY x "y">]><!-- c --><a b="&amp;&#x41;&#66;" c='q'><?pi x?><b>t&lt;x&gt;<![CDATA[<raw>]]></b><c/>tail</a>)",
    "<a><b><c><d>deep</d></c></b><b x=\"1\" x=\"2\"/></a>",
    "\xEF\xBB\xBF<root>&quot;&apos;&#1114111;</root>",
};

// The path goes into the attribute without escaping, so it must hold no quote, ampersand or
// less-than sign. It also has to equal the name of the archive entry that holds the score. The
// media type stays the MusicXML one even when the path names an .mscx file.
std::string container(const std::string& path) {
  return R"(<?xml version="1.0"?><container><rootfiles><rootfile full-path=")" + path +
         R"(" media-type="application/vnd.recordare.musicxml+xml"/></rootfiles></container>)";
}

// Owns the output root and the running number that keeps seed file names distinct. Target names
// become directory names, so they have to match those the fuzzers and the corpus replay look for.
class SeedWriter {
 public:
  explicit SeedWriter(fs::path root) : root_(std::move(root)) {}
  void add(const std::string& target, const Bytes& bytes) {
    fs::path dir = root_ / target;
    // Does nothing when the directory is already there, so each call can ask for it.
    fs::create_directories(dir);
    // The number runs on across all targets: the first MIDI seed is midi/seed1, its import copy
    // import/seed2 and the next MIDI seed midi/seed3. Gaps within a directory are therefore
    // normal, and a second run with the same seeds overwrites the same files. Binary mode keeps
    // newline bytes from being translated on Windows.
    std::ofstream(dir / ("seed" + std::to_string(++count_)), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The import target reads the first byte as the choice of file name (its index, see import_fuzzer.cpp).
  void addImport(int nameIndex, const Bytes& bytes) {
    // The braces make a buffer holding this one byte, not a buffer of nameIndex bytes.
    // importTarget takes the byte modulo its ten names and reads the file from the next byte on.
    Bytes withName{static_cast<uint8_t>(nameIndex)};
    withName.insert(withName.end(), bytes.begin(), bytes.end());
    add("import", withName);
  }

 private:
  fs::path root_;
  // Raised before use, so numbering starts at 1.
  int count_ = 0;
};

// LilyPond events tables: "main grace<TAB>kind<TAB>values" lines of every kind.
const char* const kLilyPond[] = {
    "0/1 0/1\tscore\t1\n0/1 0/1\ttitle\tSeed\n0/1 0/1\tcomposer\tMe\n0/1 0/1\ttempotext\tAllegro\n"
    "0/1 0/1\ttempo\t132.0\n0/1 0/1\ttime\t3\t4\n0/1 0/1\tstaff\t1\t1\t\tMelody\n"
    "0/1 0/1\tstaff\t2\t1\t\tBass\n0/1 0/1\tnote\t1\t1\t72\t1/4\t-\t-1\tart:staccato\tfinger:3\n"
    "0/1 0/1\tslur\t1\t1\t-1\n0/1 0/1\tdynamic\t1\t1\tp\n0/1 0/1\tcresc\t1\t1\t-1\n"
    "1/4 -1/16\tnote\t1\t1\t74\t1/16\t-\t-1\n1/4 0/1\tnote\t1\t1\t76\t1/4\t-\t-1\ttie\n"
    "1/4 0/1\tart\t1\t1\ttrill\n1/2 0/1\tnote\t1\t1\t76\t1/4\t-\t-1\n1/2 0/1\tslur\t1\t1\t1\n"
    "1/2 0/1\tcresc\t1\t1\t1\n0/1 0/1\tnote\t2\t2\t48\t3/4\t-\t-1\n0/1 0/1\tarpeggio\t2\t2\n"
    "0/1 0/1\ttext\t2\t2\tC7\n3/4 0/1\tbar\n3/4 0/1\tnote\t2\t2\t43\t3/4\tparen\t-1\n"
    "3/4 0/1\ttremolo\t1\t1\t32\n3/4 0/1\tnote\t1\t1\t79\t1/2\t-\t-1\n"
    "3/4 0/1\tmark\taccordion.push\n3/4 0/1\tfinger\t1\t1\t2\n",
    "0/1 0/1\tnote\t1\t1\t60\t1/8\t-\t0\n1/8 0/1\tnote\t1\t1\t62\t1/8\t-\t0\tart:reverseturn\n"
    "1/4 0/1\tscore\t2\n1/4 0/1\tnote\t1\t1\t64\t1/4\t-\t0\n",
};

// MusicXML in UTF-16 with a byte order mark, as some programs write it.
Bytes utf16(const char* ascii) {
  // FF FE marks little-endian order, so each character is written as its low byte and then a zero:
  // '<' becomes 3C 00. This is right only for ASCII input, because a multi-byte UTF-8 character
  // would be split into separate wrong ones.
  Bytes out{0xFF, 0xFE};
  for (const char* c = ascii; *c; ++c) out.insert(out.end(), {static_cast<uint8_t>(*c), 0});
  return out;
}

// Sends each sample to every target that can use it: a score goes to its own reader, to the XML
// parser if it is XML, and to the import target behind a name byte; the archives made from it also
// go to the zip target. The addImport numbers are positions in the kNames table of importTarget,
// so reordering that table breaks the pairing of content and extension.
void writeSeeds(const fs::path& root) {
  SeedWriter w(root);
  for (const Bytes& midi : midiSeeds()) {
    w.add("midi", midi);
    // Index 0 is a.mid.
    w.addImport(0, midi);
  }
  for (const char* text : kMusicXml) {
    Bytes xml = bytesOf(text);
    w.add("musicxml", xml);
    w.add("xml", xml);
    // Index 2 is c.musicxml; the packed form below uses 4, which is e.mxl.
    w.addImport(2, xml);
    // The container names score.xml, the same string as the second entry; if they differed, the
    // container would point at nothing.
    Bytes mxl = writeZip({{"META-INF/container.xml", bytesOf(container("score.xml"))}, {"score.xml", xml}});
    w.add("mxl", mxl);
    w.add("zip", mxl);
    w.addImport(4, mxl);
  }
  // An archive without a container: the first MusicXML entry is the score.
  w.add("mxl", writeZip({{"notes/a.musicxml", bytesOf(kMusicXml[3])}}));
  for (const std::string& text : museScoreSeeds()) {
    Bytes mscx = bytesOf(text);
    w.add("mscx", mscx);
    w.add("xml", mscx);
    // Index 5 is f.mscx, and 6 below is g.mscz.
    w.addImport(5, mscx);
    // The thumbnail is only the first four bytes of a PNG signature; it gives the archive an entry
    // that is not part of the score.
    Bytes mscz = writeZip({{"META-INF/container.xml", bytesOf(container("seed.mscx"))},
                           {"seed.mscx", mscx},
                           {"Thumbnails/thumbnail.png", Bytes{0x89, 'P', 'N', 'G'}}});
    w.add("mscz", mscz);
    w.add("zip", mscz);
    w.addImport(6, mscz);
  }
  // These go to the xml target alone, as they hold no score, and the LilyPond tables only to
  // lilypond, since the import target has no file name for them.
  for (const char* text : kXml) w.add("xml", bytesOf(text));
  for (const char* table : kLilyPond) w.add("lilypond", bytesOf(table));
  // xmlTarget passes its input through decodeXmlText first, so the UTF-16 form exercises that
  // decoder before the parser.
  w.add("xml", utf16(kMusicXml[0]));
  w.addImport(2, utf16(kMusicXml[0]));
  // An archive with no entries at all, the smallest case the zip reader can meet.
  w.add("zip", writeZip({}));
  // Covers two entries without data, one of them named like a directory, and 300 equal bytes,
  // which deflate shrinks to a small fraction.
  w.add("zip", writeZip({{"empty", {}}, {"dir/", {}}, {"a.txt", bytesOf(std::string(300, 'a'))}}));
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  // Exactly one argument is accepted; otherwise nothing is written and the exit code is 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  velmora::writeSeeds(argv[1]);
  return 0;
}
