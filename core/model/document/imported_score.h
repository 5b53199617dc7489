#pragma once
// What every score reader produces: the played notes with where each came
// from, the time base and the marks that matter for an accordion arrangement.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "core/model/document/records.h"

namespace velmora {

struct ImportedNote {
  double tick = 0;  // may be fractional after an expansion
  double dur = 1;   // at least 1
  int pitch = 60;
  NoteSource source;
  std::optional<int> fingering;
  std::optional<int> alter;
  std::shared_ptr<const NoteOrigin> origin;
  uint8_t articulations = 0;  // Articulation bits
  bool slurStart = false;
  bool slurEnd = false;
  bool ghost = false;
};

struct Registration {
  double tick = 0;
  char hand = 'R';
  bool low = false;
  int middle = 0;
  bool high = false;
  bool operator==(const Registration&) const = default;
};

struct ImportedScore {
  TimeBase timeBase;
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<std::string> composer;
  std::optional<std::string> copyright;
  std::optional<std::string> tempoText;
  std::vector<ExpressionPoint> expression;
  std::vector<DynamicMark> dynamics;
  std::vector<BellowsMark> bellows;
  std::vector<ChordLabel> labels;
  std::vector<ScoreText> texts;  // sorted by tick
  std::vector<SwingMark> swing;  // sorted by tick; the notes are already swung
  std::vector<Registration> registrations;
  std::vector<ImportedNote> notes;  // sorted by tick, then pitch
  std::vector<SourceEntry> sources;
};

// ImportError: a Failure with the readers' codes ("not-midi", "truncated", ...).
using ImportError = Failure;
using ImportResult = Result<ImportedScore>;

// Dynamics as read from a file, before they become a curve.
struct MarkEvent {
  enum class Kind { Level, Wedge, Spike, Fp };
  double tick = 0;
  Kind kind = Kind::Level;
  double value = 0;  // Level
  int dir = 0;       // Wedge: +1 crescendo starts, -1 diminuendo starts, 0 the hairpin ends
};

extern const std::vector<std::pair<std::string, double>> MARK_LEVELS;  // "ppp" 0.2 .. "fff" 1
extern const std::vector<std::string> SPIKE_MARKS;

constexpr double kDefaultLevel = 0.67;
constexpr double kHairpinStep = 0.12;
constexpr double kHairpinLookAhead = 3840;
constexpr double kSpikeDecay = 120;

std::string sourceKey(const NoteSource& source);
// tick ":" pitch ":" sourceKey, of the written note before any expansion.
std::string groupId(double tick, int pitch, const NoteSource& source);

std::vector<ExpressionPoint> buildExpressionCurve(std::vector<MarkEvent> events);
std::vector<DynamicMark> marksToDynamics(std::vector<MarkEvent> events);

// Sorted by tick (stable); of entries at one tick the last one stays, at the place of the first.
template <class T>
std::vector<T> dedupeByTick(std::vector<T> list);

}  // namespace velmora

#include "core/model/document/imported_score_inl.h"
