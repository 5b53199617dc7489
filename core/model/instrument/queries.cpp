// Lookups on a hand: modes, sounds, the buttons of a pitch or a chord.
#include "core/base/text.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {
// Stands in for the list when the mode is unknown, because the callers return a reference.
const std::vector<ButtonId> kNone;
}

// The pointer leads into hand.modes and is null for an unknown id. The other lookups here start
// from it and turn null into their own empty result.
const HandMode* modeOf(const HandLayout& hand, const std::string& modeId) {
  for (const HandMode& m : hand.modes)
    if (m.id == modeId) return &m;
  return nullptr;
}

const ButtonSound* soundOf(const HandLayout& hand, const std::string& modeId, const ButtonId& button) {
  const HandMode* mode = modeOf(hand, modeId);
  return mode ? mode->find(button) : nullptr;
}

const std::vector<ButtonId>& buttonsForPitch(const HandLayout& hand, const std::string& modeId, int pitch) {
  const HandMode* mode = modeOf(hand, modeId);
  return mode ? mode->exactButtons(pitch) : kNone;
}

std::optional<ButtonId> chordButton(const HandLayout& hand, const std::string& modeId, Role role, int pitch) {
  const HandMode* mode = modeOf(hand, modeId);
  // Any octave of the root will do: pitch 62 looks up root 2, within the 0..11 that the mode's key
  // needs.
  const ButtonId* id = mode ? mode->chordButton(role, mod(pitch, 12)) : nullptr;
  if (!id) return std::nullopt;
  return *id;
}

const std::vector<ButtonId>& duplicatesOf(const HandLayout& hand, const std::string& modeId, const ButtonId& button) {
  const HandMode* mode = modeOf(hand, modeId);
  return mode ? mode->duplicates(button) : kNone;
}

// The result lies in low..low + 11 with the pitch class kept: pitch 50 with low 60 gives 62.
int pitchInOctave(int pitch, int low) { return low + mod(pitch - low, 12); }

}  // namespace velmora
