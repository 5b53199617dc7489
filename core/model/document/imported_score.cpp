/*
 * Derives two results from a list of dynamic events: buildExpressionCurve computes a curve of
 * level points, and marksToDynamics a list of marks whose hairpins carry an end. Both sort their
 * own copy stably, so the caller's list stays untouched and its order settles the remaining ties.
 * Separate helpers build the text keys for a source and for a written note.
 */
#include "core/model/document/imported_score.h"

#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/model/document/timebase.h"

namespace velmora {

// Runs from soft to loud. The 0.67 of mf equals kDefaultLevel, the level a curve has before its
// first mark.
const std::vector<std::pair<std::string, double>> MARK_LEVELS = {
    {"ppp", 0.2}, {"pp", 0.3}, {"p", 0.42}, {"mp", 0.55}, {"mf", 0.67}, {"f", 0.8}, {"ff", 0.9}, {"fff", 1.0}};

const std::vector<std::string> SPIKE_MARKS = {"sf", "sfz", "sffz", "fz", "rfz", "sfp", "sfpp"};

std::string sourceKey(const NoteSource& source) {
  // A track alone decides the key; part and staff count only without one. Part P1 with no staff
  // gives "part:P1|staff:1".
  if (source.track) return "track:" + std::to_string(*source.track);
  return "part:" + source.part.value_or("") + "|staff:" + std::to_string(source.staff.value_or(1));
}

std::string groupId(double tick, int pitch, const NoteSource& source) {
  return formatNumber(tick) + ":" + std::to_string(pitch) + ":" + sourceKey(source);
}

namespace {

// At one tick: hairpin ends, then levels, spikes and fp, then hairpin starts.
int orderAtTick(const MarkEvent& e) {
  // An end sorts first so that it closes the old hairpin before another starts at the same tick. A
  // start sorts last so that it begins from the level set there.
  if (e.kind != MarkEvent::Kind::Wedge) return 1;
  return e.dir == 0 ? 0 : 2;
}

class CurveWriter {
 public:
  void write(double tick, double value, CurveShape shape) {
    Tick t = roundHalfUp(tick);
    // Keeps one point per rounded tick among consecutive writes: a later write replaces the
    // earlier one, shape included.
    if (!points_.empty() && points_.back().tick == t) points_.pop_back();
    points_.push_back({t, std::clamp(value, 0.05, 1.0), shape});
  }
  const ExpressionPoint* last() const { return points_.empty() ? nullptr : &points_.back(); }
  std::vector<ExpressionPoint> finish() {
    // A curve that begins later gets a default point at tick 0, so the opening has a level too.
    // The points are moved out, so the writer is finished after this call.
    if (!points_.empty() && points_.front().tick > 0)
      points_.insert(points_.begin(), ExpressionPoint{0, kDefaultLevel, CurveShape::Step});
    return std::move(points_);
  }

 private:
  std::vector<ExpressionPoint> points_;
};

}  // namespace

std::vector<ExpressionPoint> buildExpressionCurve(std::vector<MarkEvent> events) {
  if (events.empty()) return {};
  std::stable_sort(events.begin(), events.end(), [](const MarkEvent& a, const MarkEvent& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    return orderAtTick(a) < orderAtTick(b);
  });
  CurveWriter curve;
  double level = kDefaultLevel;
  int open = 0;  // direction of the open hairpin, 0 when none
  for (size_t i = 0; i < events.size(); ++i) {
    const MarkEvent& e = events[i];
    switch (e.kind) {
      case MarkEvent::Kind::Level: {
        double highest = e.value;
        // When several levels share a tick, the loudest wins. Each of them computes the same
        // value, so their order does not matter.
        for (const auto& o : events)
          if (o.tick == e.tick && o.kind == MarkEvent::Kind::Level) highest = std::max(highest, o.value);
        level = highest;
        const ExpressionPoint* last = curve.last();
        // Linear describes how the curve arrives at a point. A hairpin end at this tick has
        // already reset open and written a Linear point, which the coming write replaces; without
        // this test the ramp would turn into a step.
        bool rampsHere = last && last->tick == roundHalfUp(e.tick) && last->shape == CurveShape::Linear;
        curve.write(e.tick, level, open != 0 || rampsHere ? CurveShape::Linear : CurveShape::Step);
        open = 0;
        break;
      }
      case MarkEvent::Kind::Wedge:
        if (e.dir != 0) {
          // Pins the current level where the hairpin starts; otherwise the ramp would begin at the
          // previous point.
          curve.write(e.tick, level, CurveShape::Step);
          open = e.dir;
        } else if (open != 0) {
          // The first level at or after the end is the target if it lies within kHairpinLookAhead;
          // a later one is ignored. Without a target the level moves one step: from 0.42 a
          // crescendo reaches 0.54, a diminuendo 0.30.
          std::optional<double> target;
          for (size_t k = i + 1; k < events.size(); ++k) {
            if (events[k].kind != MarkEvent::Kind::Level) continue;
            if (events[k].tick <= e.tick + kHairpinLookAhead) target = events[k].value;
            break;
          }
          level = target ? *target : level + kHairpinStep * open;
          curve.write(e.tick, level, CurveShape::Linear);
          open = 0;
        }
        break;
      case MarkEvent::Kind::Spike:
        // The level itself stays unchanged, so the curve returns to it after the spike. At 0.42
        // the spike is 0.8; at 0.9 it would be 1.05 and is clamped to 1.
        curve.write(e.tick, std::max(0.8, level + 0.15), CurveShape::Step);
        curve.write(e.tick + kSpikeDecay, level, CurveShape::Linear);
        break;
      case MarkEvent::Kind::Fp:
        curve.write(e.tick, 0.8, CurveShape::Step);
        // Unlike a spike, this changes the level for what follows.
        level = 0.42;
        curve.write(e.tick + kSpikeDecay, level, CurveShape::Linear);
        break;
    }
  }
  return curve.finish();
}

std::vector<DynamicMark> marksToDynamics(std::vector<MarkEvent> events) {
  std::stable_sort(events.begin(), events.end(), [](const MarkEvent& a, const MarkEvent& b) { return a.tick < b.tick; });
  std::vector<DynamicMark> marks;
  std::optional<size_t> openHairpin;
  auto endHairpin = [&](double tick) {
    if (openHairpin) marks[*openHairpin].end = roundHalfUp(tick);
    openHairpin.reset();
  };
  // Levels and wedges both end an open hairpin. Spike and Fp events leave no mark and do not end
  // one.
  for (const auto& e : events) {
    Tick t = roundHalfUp(e.tick);
    if (e.kind == MarkEvent::Kind::Level) {
      endHairpin(e.tick);
      // Nearest level; on a tie the softer mark (the list runs soft to loud).
      const auto* best = &DYNAMIC_LEVELS.front();
      // The 1e-12 margin keeps rounding noise in the differences from handing a tie to the louder
      // mark.
      for (const auto& lv : DYNAMIC_LEVELS)
        if (std::fabs(lv.second - e.value) < std::fabs(best->second - e.value) - 1e-12) best = &lv;
      bool listed = std::any_of(marks.begin(), marks.end(),
                                [&](const DynamicMark& m) { return !m.end && m.tick == t && m.mark == best->first; });
      if (!listed) marks.push_back({t, best->first, std::nullopt});
    } else if (e.kind == MarkEvent::Kind::Wedge) {
      endHairpin(e.tick);
      if (e.dir != 0) {
        // An end equal to the start means not closed yet; endHairpin overwrites it.
        marks.push_back({t, e.dir > 0 ? "cresc" : "dim", t});
        openHairpin = marks.size() - 1;
      }
    }
  }
  // Removes hairpins without length: those never closed and those closed at their own tick.
  marks.erase(std::remove_if(marks.begin(), marks.end(), [](const DynamicMark& m) { return m.end && *m.end <= m.tick; }),
              marks.end());
  return marks;
}

}  // namespace velmora
