#pragma once
// Ticks, seconds, bars and beats; curves; tempo text; dynamic levels.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/model/document/records.h"

namespace velmora {

// Index of the last element whose key is <= value, or -1.
template <class List, class Key>
int findLastAtOrBefore(const List& list, double value, Key key) {
  // Binary search over ascending keys.
  int lo = 0, hi = static_cast<int>(list.size()) - 1, found = -1;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (static_cast<double>(key(list[mid])) <= value) {
      // Keep looking to the right after a hit, so that the last of several equal keys wins.
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

template <class List>
int findLastAtOrBefore(const List& list, double tick) {
  return findLastAtOrBefore(list, tick, [](const auto& e) { return e.tick; });
}

class TempoMap {
 public:
  struct Segment {
    double tick;
    double sec;
    double secPerTick;
  };
  TempoMap(int ppq, const std::vector<TempoPoint>& tempo);
  explicit TempoMap(const TimeBase& time) : TempoMap(time.ppq, time.tempo) {}
  double tickToSeconds(double tick) const;
  double secondsToTick(double seconds) const;
  double bpmAt(double tick) const;
  int ppq() const { return ppq_; }
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  int ppq_;
  std::vector<Segment> segments_;
};

// Both numbers count from 1, and a beat is the signature's denominator, so 6/8 has six.
struct BarBeat {
  int64_t bar = 1;
  int64_t beat = 1;
  bool operator==(const BarBeat&) const = default;
};

// Bars counted one by one from 1 (the first signature's first bar), as the
// arrangement and the edits address them.
BarBeat tickToBarBeat(Tick tick, int ppq, const std::vector<TimeSignature>& signatures);
Tick barStartTick(int64_t bar, int ppq, const std::vector<TimeSignature>& signatures);
inline BarBeat tickToBarBeat(Tick tick, const TimeBase& time) { return tickToBarBeat(tick, time.ppq, time.metres); }
inline Tick barStartTick(int64_t bar, const TimeBase& time) { return barStartTick(bar, time.ppq, time.metres); }

// A first bar at most two thirds as long as the bar after it, under a metre
// of its own (the readers give a pickup the metre of its length), is a pickup.
bool isPickupBar(Tick length, int num, int den, Tick nextLength, int nextNum, int nextDen);

// The number printed music gives the first bar: 0 for a pickup, else 1.
int64_t firstPrintedBar(int ppq, const std::vector<TimeSignature>& signatures);
inline int64_t firstPrintedBar(const TimeBase& time) { return firstPrintedBar(time.ppq, time.metres); }

// Bar and beat as printed music counts them, for everything a musician
// reads: a pickup is bar 0 and its beats are those of the end of a bar of
// the metre that follows (a one-beat pickup in 4/4 is on beat 4); the next
// full bar is bar 1. Ticks stay where they are.
BarBeat printedBarBeat(Tick tick, int ppq, const std::vector<TimeSignature>& signatures);
inline BarBeat printedBarBeat(Tick tick, const TimeBase& time) { return printedBarBeat(tick, time.ppq, time.metres); }
// The same with the beat exact: 3.5 is halfway through beat 3.
struct PrintedPlace {
  int64_t bar;
  double beat;
};
PrintedPlace printedPlace(Tick tick, int ppq, const std::vector<TimeSignature>& signatures);
inline PrintedPlace printedPlace(Tick tick, const TimeBase& time) { return printedPlace(tick, time.ppq, time.metres); }

// `shape` describes how the value gets here from the previous point.
struct CurvePoint {
  double time;
  double value;
  CurveShape shape;
};
// The fallback is used just for an empty list; outside the points the nearest end value holds.
double curveValueAt(const std::vector<CurvePoint>& points, double position, double fallback = 1);
double expressionValueAt(const std::vector<ExpressionPoint>& points, double tick, double fallback = 1);

// Without a usable number, `bpm` is empty and `words` is the trimmed original text.
struct TempoText {
  std::string words;
  std::optional<double> bpm;
  bool operator==(const TempoText&) const = default;
};
TempoText parseTempoText(const std::string& text);

extern const std::vector<std::pair<std::string, double>> DYNAMIC_LEVELS;  // "pp" 0.3 .. "ff" 0.9
std::optional<double> dynamicLevel(const std::string& mark);

std::vector<ExpressionPoint> defaultExpression();
std::vector<ExpressionPoint> expressionFromDynamics(const std::vector<DynamicMark>& dynamics);

}  // namespace velmora
