// Score files by name: MusicXML written in UTF-16 is read like UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "core/import/dispatch/import_score_file.h"

namespace velmora {
namespace {

const std::string kScore =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>Flöte"
    "</part-name></score-part></part-list><part id=\"P1\"><measure><attributes><divisions>1</divisions></attributes>"
    "<note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration></note></measure></part>"
    "</score-partwise>";

// UTF-8 text (here only ASCII and two-byte characters) as UTF-16 with a mark.
Bytes utf16(const std::string& text, bool little) {
  Bytes out = little ? Bytes{0xFF, 0xFE} : Bytes{0xFE, 0xFF};
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0xC0) c = ((c & 0x1F) << 6) | (static_cast<uint8_t>(text[++i]) & 0x3F);
    uint8_t hi = static_cast<uint8_t>(c >> 8), lo = static_cast<uint8_t>(c);
    if (little) out.insert(out.end(), {lo, hi});
    else out.insert(out.end(), {hi, lo});
  }
  return out;
}

TEST(ImportScoreFile, MusicXmlInUtf16IsRead) {
  for (bool little : {true, false}) {
    auto r = importScoreFile("Flute.musicxml", utf16(kScore, little));
    ASSERT_TRUE(r.ok()) << r.failure().message;
    ASSERT_EQ(r->notes.size(), 1u);
    EXPECT_EQ(r->notes[0].pitch, 69);
    ASSERT_EQ(r->sources.size(), 1u);
    EXPECT_EQ(r->sources[0].name, "Flöte");
  }
}

TEST(ImportScoreFile, OtherEncodingsAreStillRefused) {
  // UTF-16 without a byte order mark reads as UTF-8: not XML.
  Bytes unmarked = utf16(kScore, true);
  unmarked.erase(unmarked.begin(), unmarked.begin() + 2);
  auto r = importScoreFile("x.xml", unmarked);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.failure().code, "not-musicxml");
}

}  // namespace
}  // namespace velmora
