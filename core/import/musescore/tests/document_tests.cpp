// Document checks, staves, archives and texts.
#include <gtest/gtest.h>

#include "core/import/musescore/tests/mscx_fixture.h"
#include "core/zip/zip.h"

namespace velmora {
namespace {

using namespace mscx;

// A single bar with one whole note of pitch 60. One such bar is enough to make a pitched staff
// count as a source, so tests that care about staves, texts or versions reuse it.
const std::string kOneNote = measure(chord("whole", note(60)));

// Copies character for character, so a zero byte inside the string survives. The archive reader
// and the zip writer take Bytes, not strings.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(MuseScoreDocument, BadDocumentsGiveCodedErrors) {
  // Code and message are both compared, so the wording is fixed as well. The "no parts" row has no
  // version attribute and still gets as far as the staff check. A pitched staff holding only a
  // rest does not count as music: next to a percussion staff the answer is "percussion-only", not
  // "score has no staves with notes".
  struct Case {
    std::string name, text, code, message;
  } cases[] = {
      {"malformed XML", "<museScore version=\"3.02\"><Score>", "not-musescore", "not a valid XML file"},
      {"empty text", "", "not-musescore", "not a valid XML file"},
      {"another root", "<score-partwise/>", "not-musescore", "not a MuseScore score"},
      {"MuseScore 2", "<museScore version=\"2.06\"><Score/></museScore>", "old-version",
       "scores from MuseScore 2 and older are not supported"},
      {"no Score", "<museScore version=\"3.02\"/>", "not-musescore", "score is missing"},
      {"no parts", "<museScore><Score/></museScore>", "not-musescore", "score has no staves with notes"},
      {"only a percussion staff",
       document({Part{{"<StaffType group=\"percussion\"/>"}, {kOneNote}}}),
       "percussion-only", "the score holds only percussion: there are no pitched notes to import"},
      {"percussion beside an empty pitched staff",
       document({Part{{kPitched}, {measure(rest("whole"))}}, Part{{"<StaffType group=\"percussion\"/>"}, {kOneNote}}}),
       "percussion-only", "the score holds only percussion: there are no pitched notes to import"},
      {"a definition without music", document({Part{{kPitched}, {}}}), "not-musescore",
       "score has no staves with notes"},
  };
  for (const auto& c : cases) {
    auto r = readMscx(c.text);
    // Stops the test here if the document was accepted, because failure() has a meaning only on a
    // failed result.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.failure(), (Failure{c.code, c.message})) << c.name;
  }
}

TEST(MuseScoreDocument, VersionThreeAndMissingVersionAreRead) {
  EXPECT_TRUE(readMscx(document({Part{{kPitched}, {kOneNote}}}, "", "3.02")).ok());
  // The barest document that must be read: no version, no StaffType in the staff definition and no
  // attributes on either Staff element. Such a staff counts as pitched.
  EXPECT_TRUE(readMscx("<museScore><Score><Part><Staff/></Part><Staff>" + kOneNote + "</Staff></Score></museScore>").ok());
  // readMuseScore gets plain XML here, not an archive, and must accept it. readMscz refuses the
  // same kind of text in BytesThatAreNoArchive below.
  EXPECT_TRUE(readMuseScore(document({Part{{kPitched}, {kOneNote}}})).ok());
}

TEST(MuseScoreDocument, LinkedAndPercussionStavesAreLeftOutAndTakeNoNumber) {
  // Four staff definitions pair up by position with four bars of music: 72 on a standard staff, 73
  // on a linked one, 38 on percussion and 48 on a staff with an empty definition. Only 72 and 48
  // may survive, and they become staves 1 and 2, so the fourth staff of the file takes number 2.
  Part piano{{kPitched, "<linkedTo>1</linkedTo>", "<StaffType group=\"percussion\"/>", ""},
             {measure(chord("whole", note(72))), measure(chord("whole", note(73))), measure(chord("whole", note(38))),
              measure(chord("whole", note(48)))},
             "<Instrument><longName>Piano</longName></Instrument>",
             "P7"};
  Part guitar{{"<StaffType group=\"tablature\"/>"}, {kOneNote}};  // tablature alone: its own music
  // Neither this part nor the guitar sets an id or a name here. Their keys are expected to use
  // their places in the document, 2 and 3.
  Part voice{{kPitched}, {measure(chord("whole", note(67)))}};
  ImportedScore s = read(document({piano, guitar, voice}));
  ASSERT_EQ(s.sources.size(), 4u);
  EXPECT_EQ(s.sources[0], (SourceEntry{"part:P7|staff:1", "Piano", std::nullopt, "P7", 1}));
  EXPECT_EQ(s.sources[1], (SourceEntry{"part:P7|staff:2", "Piano", std::nullopt, "P7", 2}));
  EXPECT_EQ(s.sources[2].key, "part:2|staff:1");
  EXPECT_EQ(s.sources[3], (SourceEntry{"part:3|staff:1", "Accordion", std::nullopt, "3", 1}));
  std::vector<int> pitches;
  for (const auto& n : s.notes) pitches.push_back(n.pitch);
  // All the notes start at tick 0, so this order is by pitch, not by part or staff. Pitches 73 and
  // 38 are absent because their staves were left out.
  EXPECT_EQ(pitches, (std::vector<int>{48, 60, 67, 72}));
  // Pitch 48 sorts first. It comes from the fourth staff of the piano and carries the new number
  // 2, which must agree with the key "part:P7|staff:2" in the sources.
  EXPECT_EQ(s.notes[0].source.staff, 2);
}

TEST(MuseScoreDocument, TablatureIsReadExactlyWhenNoStandardStaffOfItsPartCarriesItsMusic) {
  // A tablature staff is dropped only if a standard staff in the same part has the same music. The
  // note counts show it: a copy leaves 2 notes, other music gives 2 + 1 = 3, and the same melody
  // in another part's tablature gives 2 + 2 = 4.
  const std::string tab = "<StaffType group=\"tablature\"/>";
  const std::string melody = measure(chord("half", note(64)) + chord("half", note(67)));
  struct Case {
    const char* what;
    std::vector<Part> parts;
    std::vector<std::string> sources;
    size_t notes;
  } cases[] = {
      {"a guitar staff and its TAB copy", {Part{{kPitched, tab}, {melody, melody}}}, {"part:1|staff:1"}, 2},
      {"a TAB staff of other music", {Part{{kPitched, tab}, {melody, kOneNote}}}, {"part:1|staff:1", "part:1|staff:2"}, 3},
      {"the same music in another part's TAB", {Part{{kPitched}, {melody}}, Part{{tab}, {melody}}},
       {"part:1|staff:1", "part:2|staff:1"}, 4},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(document(c.parts));
    std::vector<std::string> keys;
    for (const auto& e : s.sources) keys.push_back(e.key);
    EXPECT_EQ(keys, c.sources) << c.what;
    EXPECT_EQ(s.notes.size(), c.notes) << c.what;
  }
}

TEST(MuseScoreDocument, StavesWithoutNotesAreNotSources) {
  // The second staff holds only a whole rest, so it yields no source although its definition is
  // pitched.
  Part p{{kPitched, kPitched}, {kOneNote, measure(rest("whole"))}};
  ImportedScore s = read(document({p}));
  ASSERT_EQ(s.sources.size(), 1u);
  EXPECT_EQ(s.sources[0].staff, 1);
}

TEST(MuseScoreDocument, TextsFromMetaTagsAndStyles) {
  auto text = [](const std::string& style, const std::string& t) {
    return "<Text><style>" + style + "</style><text>" + t + "</text></Text>";
  };
  auto meta = [](const std::string& name, const std::string& t) {
    return "<metaTag name=\"" + name + "\">" + t + "</metaTag>";
  };
  // A text in the title or composer style wins over the meta tag, and style names match with a
  // small or a capital first letter. Fallback differs by field: with a title text present, the
  // subtitle tag is still used, but the composer tag is not. An empty workTitle gives no title of
  // its own, and the spaces around " Waltz " are trimmed.
  struct Case {
    std::string name, head;
    std::optional<std::string> title, subtitle, composer, copyright;
  } cases[] = {
      {"meta tags only", meta("workTitle", " Waltz ") + meta("composer", "Anon") + meta("copyright", "CC0"), "Waltz",
       std::nullopt, "Anon", "CC0"},
      {"style texts of MuseScore 4",
       meta("workTitle", "") + meta("composer", "Meta") + meta("subtitle", "meta sub") +
           "<VBox>" + text("title", "Polka") + text("composer", "J. S.") + "</VBox>",
       "Polka", "meta sub", "J. S.", std::nullopt},
      {"style texts of MuseScore 3", "<VBox>" + text("Title", "Mazurka") + text("Subtitle", "in A") + "</VBox>",
       "Mazurka", "in A", std::nullopt, std::nullopt},
      {"composer tag ignored under a title text", meta("composer", "Meta") + "<VBox>" + text("Title", "T") + "</VBox>",
       "T", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ImportedScore s = read(single(kOneNote, c.head));
    EXPECT_EQ(s.title, c.title) << c.name;
    EXPECT_EQ(s.subtitle, c.subtitle) << c.name;
    EXPECT_EQ(s.composer, c.composer) << c.name;
    EXPECT_EQ(s.copyright, c.copyright) << c.name;
  }
}

// UTF-16 little-endian with its byte order mark.
Bytes utf16le(const std::string& ascii) {
  Bytes out = {0xFF, 0xFE};
  // Each character becomes two bytes, low byte first, so '<' turns into 3C 00. The fixed zero high
  // byte is right for ASCII input only.
  for (char c : ascii) out.insert(out.end(), {static_cast<uint8_t>(c), 0});
  return out;
}

TEST(MuseScoreArchive, FindsTheScoreEntry) {
  // The pitch tells which entry was read: 64 for the main score, 50 for an excerpt or a decoy.
  const std::string main = single(measure(chord("whole", note(64))));
  const std::string excerpt = single(measure(chord("whole", note(50))));
  // The spaces around the equals sign are legal XML, so the path has to be found by parsing and
  // not by searching for full-path=".
  const std::string container =
      "<container><rootfiles><rootfile full-path = \"Scores/main.mscx\"/></rootfiles></container>";
  // The decoy stands before the main score where both are present, so taking the first .mscx entry
  // would give 50. The container's path decides if that entry exists; otherwise a score entry
  // outside Excerpts is taken, whatever the case of its extension. A name that merely contains
  // ".mscz", such as score.mscz.txt, does not count even with a valid score inside.
  struct Case {
    std::string name;
    ZipEntries entries;
    std::optional<int> pitch;  // the note read, or none for "score file is missing"
  } cases[] = {
      {"score in a sub-folder named in the container",
       {{"Excerpts/Part/part.mscx", bytesOf(excerpt)},
        {"META-INF/container.xml", bytesOf(container)},
        {"Scores/main.mscx", bytesOf(main)}},
       64},
      {"no container: the first score entry, excerpts left out",
       {{"Excerpts/p.mscx", bytesOf(excerpt)}, {"thumb.png", bytesOf("x")}, {"Song.MSCX", bytesOf(main)}},
       64},
      {"a container in UTF-16 names the score among others",
       {{"other.mscx", bytesOf(excerpt)}, {"META-INF/container.xml", utf16le(container)}, {"Scores/main.mscx", bytesOf(main)}},
       64},
      {"container naming a missing entry falls back to the entries",
       {{"META-INF/container.xml", bytesOf(container)}, {"other.mscx", bytesOf(main)}},
       64},
      {"only excerpts", {{"Excerpts/p.mscx", bytesOf(excerpt)}}, std::nullopt},
      {"no score at all", {{"score.mscz.txt", bytesOf(main)}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = readMscz(writeZip(c.entries));
    if (c.pitch) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.failure().message;
      ASSERT_EQ(r->notes.size(), 1u) << c.name;
      EXPECT_EQ(r->notes[0].pitch, *c.pitch) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.failure(), (Failure{"bad-mscz", "score file is missing in the archive"})) << c.name;
    }
  }
}

TEST(MuseScoreArchive, BytesThatAreNoArchive) {
  // No bytes at all, a zip signature followed by rubbish, and a valid score that is not zipped
  // must give one and the same failure.
  for (const std::string& junk : {std::string(), std::string("PK\x03\x04 broken"), single(kOneNote)}) {
    auto r = readMscz(bytesOf(junk));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure(), (Failure{"bad-mscz", "not a MuseScore file"}));
  }
}

TEST(MuseScoreArchive, ScoreEntryThatIsNoScore) {
  // The archive opens and the entry is found, so the failure comes from reading the score: its
  // code is "not-musescore", not "bad-mscz".
  auto r = readMscz(writeZip({{"a.mscx", bytesOf("<museScore><Score>")}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure(), (Failure{"not-musescore", "not a valid XML file"}));
}

}  // namespace
}  // namespace velmora
