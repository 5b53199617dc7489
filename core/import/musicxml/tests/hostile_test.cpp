// Small MusicXML files that ask for a great deal: trills on long notes, a
// volta list copied into every later bar, a grace group of thousands, repeats
// of many notes, millions of elements. Each is read within bounds or refused with "too-large".
#include <gtest/gtest.h>

#include "core/import/expand/expand.h"
#include "core/import/musicxml/tests/musicxml_fixture.h"
#include "core/import/xml/xml.h"

namespace velmora {
namespace {

using namespace mxml;

std::string repeated(const std::string& text, size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (size_t i = 0; i < count; ++i) out += text;
  return out;
}

std::string trilledNotes(int count) {
  std::string out = kDivisions1;
  for (int i = 0; i < count; ++i)
    out += note(pitched("C", 5), 100000, notations("<ornaments><trill-mark/></ornaments>"));
  return out;
}

TEST(MusicXmlHostile, ScoresThatWouldPlayTooManyNotesAreRefused) {
  std::string bar = kDivisions1;
  for (int i = 0; i < 2000; ++i) bar += note(pitched("C", 4), 1);
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      // 40 KB: 300 notes of a hundred thousand quarters, 4096 notes apiece.
      {"trills on long notes past the largest project", score({trilledNotes(300)})},
      {"forty trills on long notes", score({trilledNotes(40)})},
      {"two thousand notes repeated a hundred times",
       score({bar + "<barline><repeat direction=\"backward\" times=\"100\"/></barline>"})},
      // What an inflated archive of empty tags becomes: 12 MB, a tree of 300 MB.
      {"millions of empty elements", score({kDivisions1 + repeated("<a/>", kMaxXmlElements)})},
  };
  for (const auto& c : cases) {
    auto r = readMusicXml(c.text);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.failure().code, "too-large") << c.what;
  }
  // One long trill stays what it was.
  EXPECT_EQ(read(score({trilledNotes(1)})).notes.size(), size_t(kMaxOrnamentNotes));
}

TEST(MusicXmlHostile, AVoltaThatNeverClosesKeepsAShortListInEveryBar) {
  std::string numbers;
  for (int i = 1; i <= 6000; ++i) numbers += std::to_string(i) + " ";
  std::vector<std::string> measures{kDivisions1 + "<barline><ending number=\"" + numbers + "\" type=\"start\"/></barline>" +
                                    note(pitched("C", 4), 4)};
  for (int i = 1; i < 5000; ++i) measures.push_back(note(pitched("D", 4), 4));
  ImportedScore s = read(score(measures));
  EXPECT_EQ(s.notes.size(), 5000u);
}

TEST(MusicXmlHostile, AGraceGroupOfThousandsKeepsItsLastGraces) {
  std::string graces;
  for (int i = 0; i < 20000; ++i) graces += grace(pitched(i % 2 ? "D" : "E", 4));
  ImportedScore s = read(score({kDivisions1 + graces + note(pitched("C", 4), 4)}));
  ASSERT_EQ(s.notes.size(), kMaxGraceGroup + 1);
  ASSERT_TRUE(s.notes.back().origin && s.notes.back().origin->graces);
  EXPECT_EQ(s.notes.back().origin->graces->pitches.size(), kMaxGraceGroup);
  EXPECT_EQ(s.notes.back().origin->graces->pitches.back(), 62);  // the last grace written
}

}  // namespace
}  // namespace velmora
