#pragma once
// The arrangement as it sounds, as a Standard MIDI File for any other program:
// written from the playback timeline, so that it holds exactly what playback
// plays. Format 1: a conductor track (title, tempo, metre, keys) and one track
// per hand; every reed of the register in force is a note of its own (reeds
// tuned off the pitch on a second channel of the hand, with a pitch bend),
// staccato presses halved, accented presses louder, and the volume curve as
// the expression controller (11).
#include "core/base/text.h"
#include "core/model/document/project.h"
#include "core/playback/timeline.h"

namespace velmora {

// The General MIDI accordion (program 21, counted from 0).
inline constexpr int kAccordionProgram = 21;

Bytes writeArrangementMidi(const PlayerDocument& document, const PlaybackTimeline& timeline);

// The project's player document and timeline, written as above.
Bytes arrangementMidi(const Project& project);

}  // namespace velmora
