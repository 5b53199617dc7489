#pragma once
// What the staff shows of a project: the notes it draws (left-hand chord
// buttons as the "chords on the staff" choice asks; with chords as all their
// notes or as one, the basses in the octave under them, as accordion scores
// write the Stradella buttons), the ghost notes as hints, and the marks that
// pass through to the score.
#include "core/model/document/project.h"
#include "core/notation/notation.h"

namespace velmora {

// A note moved by octaves into MIDI 55..66, where chord buttons are written.
int liftToChordOctave(int pitch);

// The notes as the score writes them: where the project's swing is in force,
// swung pairs straight again (straightenSwing), the swing kept as a mark.
NotationInput notationInput(const Project& project);

// Moves the late second note of every swung pair back to its written place
// and ends the first there, by the input's swing marks and metres.
void straightenSwing(NotationInput& input);

// buildNotation(notationInput(project)).
Notation projectNotation(const Project& project);

}  // namespace velmora
