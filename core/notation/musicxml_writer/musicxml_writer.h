#pragma once
// The arrangement as a MusicXML 4.0 partwise document: one part, "Accordion",
// with the right hand on a treble staff and the left hand on a bass staff,
// written from the staff notation so that the file carries the same values,
// spellings, accidentals, stems and beams as the screen.
#include <optional>
#include <string>

#include "core/model/document/timebase.h"
#include "core/notation/notation.h"

namespace velmora {

struct ScoreTexts {
  std::string title;  // empty: no work title
  std::optional<std::string> subtitle;
  std::optional<std::string> composer;
  std::optional<std::string> copyright;
  TempoText tempo;  // words (empty: none) and beats per minute
};

// More measures than this (a multi-bar rest writes each of its bars) are
// refused with NotationTooLarge.
constexpr size_t kMaxWrittenMeasures = 200'000;

// The marks of the arrangement the file carries: finger numbers as
// fingering (above the right hand, below the left), bellows signs and
// register changes as directions.
std::string writeMusicXml(const Notation& notation, const ScoreTexts& texts, const PrintMarks& marks = {});

// "&", "<" and ">" as entities; nothing else changes.
std::string escapeXmlText(std::string_view text);

}  // namespace velmora
