#pragma once
// The playback timeline: the player document as the accordion sounds it, in
// seconds. Every press carries the reeds of the register in force for its
// hand; staccato presses are halved and accented ones louder. The page's
// transport and keyboard view read it, and the arrangement's MIDI export is
// written from it.
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/model/checker/player_document.h"
#include "core/model/document/timebase.h"

namespace velmora {

// The gain of an accented press.
inline constexpr double kAccentGain = 1.4;

struct Press {
  int id = 0;
  std::string hand;  // "R" or "L"
  ButtonId button;
  std::optional<int> finger;
  bool fingerHidden = false;
  std::vector<int> pitches;  // what the button sounds in the mode in force
  std::vector<Reed> reeds;   // of the register in force for the hand
  std::optional<double> gain;  // kAccentGain for an accented press
  double start = 0;            // seconds
  double end = 0;
  bool operator==(const Press&) const = default;
};

struct ModeAt {
  double time = 0;
  std::string mode;
  bool operator==(const ModeAt&) const = default;
};

struct PlaybackTimeline {
  std::vector<Press> presses;  // in the document's order (by tick, then hand), so by start
  std::vector<CurvePoint> curve;  // the expression points in seconds
  std::vector<ModeAt> modes;      // the left-hand mode changes in seconds
  double duration = 0;            // the longer of the manifest's length and the last press end
  double maxPress = 0;            // the longest press, 0 without presses
};

PlaybackTimeline buildTimeline(const PlayerDocument& document);

// Whether a left-hand finger stays unshown on the keyboard: a missing finger,
// or the customary finger of the button's role (bass 3, counterbass 4,
// chords 2) in the given mode. Free-bass notes show any finger they have.
bool leftFingerHidden(const HandLayout& leftHand, const std::string& mode, const ButtonId& button,
                      std::optional<int> finger);

// {presses, curve, modes, duration, maxPress}; a press's `gain` and a reed's
// `detune` are left out when absent, a missing finger is null.
Json timelineToJson(const PlaybackTimeline& timeline);

}  // namespace velmora
