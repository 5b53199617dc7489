/*
 * Turns score positions into seconds, bars and beats and curve values, and reads tempo text and
 * dynamic marks. TempoMap computes its segments once in the constructor and then answers by binary
 * search. The bar functions keep no state: each call walks the signature list through findSpan,
 * barOffset places a tick within the span found, and printedOffset shifts that result when
 * pickupOf finds a pickup. Signatures are walked in the order given, so they must ascend by tick.
 * Expression values go through the same curve reader as plain curves.
 */
#include "core/model/document/timebase.h"

#include <cmath>
#include <regex>

#include "core/base/text.h"
#include "core/model/document/imported_score.h"

namespace velmora {

// Each segment's start second builds on the one before it. At 480 ticks per quarter and 120 bpm a
// tick lasts 60 / (120 * 480) s, so a change at tick 960 starts at second 1. An empty list becomes
// one 120 bpm point, which is why the lookups can index segments_ without a check.
TempoMap::TempoMap(int ppq, const std::vector<TempoPoint>& tempo) : ppq_(ppq) {
  std::vector<TempoPoint> points = tempo;
  if (points.empty()) points.push_back({0, 120});
  // The stable sort keeps points on one tick in their given order. The earlier one becomes a
  // segment of zero length and the search picks the later one.
  std::stable_sort(points.begin(), points.end(), [](const TempoPoint& a, const TempoPoint& b) { return a.tick < b.tick; });
  segments_.reserve(points.size());
  for (const auto& p : points) {
    double sec = 0;
    if (!segments_.empty()) {
      const auto& prev = segments_.back();
      sec = prev.sec + (static_cast<double>(p.tick) - prev.tick) * prev.secPerTick;
    }
    segments_.push_back({static_cast<double>(p.tick), sec, 60.0 / (p.bpm * ppq)});
  }
}

double TempoMap::tickToSeconds(double tick) const {
  int i = findLastAtOrBefore(segments_, tick, [](const Segment& s) { return s.tick; });
  // A tick before the first segment finds no index and is extrapolated backwards at the first
  // tempo.
  const Segment& s = segments_[i < 0 ? 0 : i];
  return s.sec + (tick - s.tick) * s.secPerTick;
}

double TempoMap::secondsToTick(double seconds) const {
  // Searching by second works because start seconds ascend together with ticks, which needs every
  // bpm to be positive.
  int i = findLastAtOrBefore(segments_, seconds, [](const Segment& s) { return s.sec; });
  const Segment& s = segments_[i < 0 ? 0 : i];
  return s.tick + (seconds - s.sec) / s.secPerTick;
}

double TempoMap::bpmAt(double tick) const {
  int i = findLastAtOrBefore(segments_, tick, [](const Segment& s) { return s.tick; });
  const Segment& s = segments_[i < 0 ? 0 : i];
  return 60.0 / (s.secPerTick * ppq_);
}

namespace {

// Returns a reference: either to the caller's own list, which must outlive its use, or to a static
// 4/4 default.
const std::vector<TimeSignature>& signaturesOrDefault(const std::vector<TimeSignature>& sigs) {
  static const std::vector<TimeSignature> kDefault{{0, 4, 4}};
  return sigs.empty() ? kDefault : sigs;
}

// C++ division rounds towards zero, so -1 / 4 is 0, while this gives -1. Ticks before the first
// signature need that to land in an earlier bar.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

// One signature's stretch of the piece: where it starts, its bar number and
// lengths, and how many bars it holds (a partial last bar counts whole; the
// last span has no end).
struct SignatureSpan {
  Tick start;
  int64_t firstBar;
  int64_t beatLength;
  int64_t barLength;
  std::optional<int64_t> bars;
};

// Walks the spans in order until `stop` returns true; returns that span.
// A signature whose numbers cannot make a bar counts as 4/4.
template <class Stop>
SignatureSpan findSpan(int ppq, const std::vector<TimeSignature>& signatures, Stop stop) {
  const auto& sigs = signaturesOrDefault(signatures);
  int64_t firstBar = 1;
  for (size_t i = 0;; ++i) {
    const TimeSignature& s = sigs[i];
    // In 6/8 at 480 ticks per quarter a beat is 480 * 4 / 8 = 240 ticks. The minimum of 1 keeps
    // the bar length, used later as a divisor, above zero.
    int64_t beat = std::max<int64_t>(1, static_cast<int64_t>(ppq) * 4 / (s.den > 0 ? s.den : 4));
    SignatureSpan span{s.tick, firstBar, beat, beat * (s.num > 0 ? s.num : 4), std::nullopt};
    // The last span is returned without asking `stop`, so the walk ends even when no span
    // satisfies it.
    if (i + 1 == sigs.size()) return span;
    // In 4/4 with bars of 1920 ticks, a signature that follows after 2400 ticks closes a span of 2
    // bars. Two signatures on one tick give the first of them 0 bars, so the numbering does not
    // advance.
    span.bars = ceilDiv(sigs[i + 1].tick - s.tick, span.barLength);
    if (stop(span, sigs[i + 1].tick)) return span;
    firstBar += *span.bars;
  }
}

// A tick's bar with its distance from the start of that bar's beats and
// their length.
struct BarOffset {
  int64_t bar;
  int64_t into;
  int64_t beatLength;
};

BarOffset barOffset(Tick tick, int ppq, const std::vector<TimeSignature>& signatures) {
  SignatureSpan span = findSpan(ppq, signatures, [&](const SignatureSpan&, Tick end) { return tick < end; });
  const int64_t d = tick - span.start;
  // Rounding down keeps `into` at zero or more even before the first signature: one tick before a
  // 1920-tick bar 1 is bar 0 with 1919 ticks into it.
  const int64_t bars = floorDiv(d, span.barLength);
  return {span.firstBar + bars, d - bars * span.barLength, span.beatLength};
}

// The first bar's length when it is a pickup, with the length and beat of
// the bar after it.
struct Pickup {
  Tick length;
  int64_t nextBar;
  int64_t nextBeat;
};

std::optional<Pickup> pickupOf(int ppq, const std::vector<TimeSignature>& signatures) {
  if (signatures.size() < 2) return std::nullopt;
  std::vector<SignatureSpan> spans;
  SignatureSpan reached = findSpan(ppq, signatures, [&](const SignatureSpan& s, Tick) {
    spans.push_back(s);
    return spans.size() == 2;
  });
  if (spans.size() < 2) spans.push_back(reached);  // the last span is never offered to the walk's test
  const SignatureSpan &first = spans[0], &next = spans[1];
  if (first.bars != 1) return std::nullopt;
  // The next signature may cut the first bar short, so its real length is the smaller of the full
  // bar and the distance to that signature.
  const Tick length = std::min<Tick>(first.barLength, signatures[1].tick - first.start);
  // `bars` is set on the second span just when a third signature follows it, so signatures[2]
  // exists whenever it is read.
  const Tick nextLength = next.bars ? std::min<Tick>(next.barLength, signatures[2].tick - next.start) : next.barLength;
  const TimeSignature &a = signatures[0], &b = signatures[1];
  if (!isPickupBar(length, a.num, a.den, nextLength, b.num, b.den)) return std::nullopt;
  return Pickup{length, next.barLength, next.beatLength};
}

// As barOffset, with the bars printed music numbers: a pickup's beats are
// counted from the start of the full bar it ends.
BarOffset printedOffset(Tick tick, int ppq, const std::vector<TimeSignature>& signatures) {
  BarOffset at = barOffset(tick, ppq, signatures);
  const std::optional<Pickup> pickup = pickupOf(ppq, signatures);
  if (!pickup) return at;
  at.bar -= 1;
  // With a 480-tick pickup before 4/4 bars of 1920 ticks, tick 0 becomes 1920 - 480 + 0 = 1440
  // ticks into bar 0, and 1440 / 480 + 1 is beat 4.
  if (at.bar == 0 && tick >= signatures[0].tick) at = {0, pickup->nextBar - pickup->length + at.into, pickup->nextBeat};
  return at;
}

}  // namespace

BarBeat tickToBarBeat(Tick tick, int ppq, const std::vector<TimeSignature>& signatures) {
  BarOffset at = barOffset(tick, ppq, signatures);
  return {at.bar, at.into / at.beatLength + 1};
}

Tick barStartTick(int64_t bar, int ppq, const std::vector<TimeSignature>& signatures) {
  SignatureSpan span =
      findSpan(ppq, signatures, [&](const SignatureSpan& s, Tick) { return bar < s.firstBar + *s.bars; });
  // A bar below 1 gives the first signature's start. If 3/4 with 1440-tick bars takes over at bar
  // 3 on tick 3840, bar 4 starts at 3840 + 1 * 1440 = 5280.
  return span.start + std::max<int64_t>(0, bar - span.firstBar) * span.barLength;
}

bool isPickupBar(Tick length, int num, int den, Tick nextLength, int nextNum, int nextDen) {
  // Multiplying both sides keeps the two-thirds test in exact integers: 1280 against 1920 gives
  // 3840 <= 3840 and still qualifies.
  return 3 * length <= 2 * nextLength && (num != nextNum || den != nextDen);
}

int64_t firstPrintedBar(int ppq, const std::vector<TimeSignature>& signatures) {
  return pickupOf(ppq, signatures) ? 0 : 1;
}

PrintedPlace printedPlace(Tick tick, int ppq, const std::vector<TimeSignature>& signatures) {
  BarOffset at = printedOffset(tick, ppq, signatures);
  return {at.bar, 1 + static_cast<double>(at.into) / static_cast<double>(at.beatLength)};
}

BarBeat printedBarBeat(Tick tick, int ppq, const std::vector<TimeSignature>& signatures) {
  BarOffset at = printedOffset(tick, ppq, signatures);
  return {at.bar, at.into / at.beatLength + 1};
}

// The shape of the later point decides how the stretch before it runs. From 0.4 at time 0 to a
// Linear 0.8 at time 100, position 25 gives 0.5; with another shape it holds 0.4. Positions
// outside the points take the nearest end's value, and `fallback` is for an empty list alone.
double curveValueAt(const std::vector<CurvePoint>& points, double position, double fallback) {
  if (points.empty()) return fallback;
  int i = findLastAtOrBefore(points, position, [](const CurvePoint& p) { return p.time; });
  if (i < 0) return points.front().value;
  const CurvePoint& a = points[i];
  if (static_cast<size_t>(i) + 1 < points.size()) {
    const CurvePoint& b = points[i + 1];
    if (b.shape == CurveShape::Linear && b.time > a.time) {
      return a.value + (b.value - a.value) * (position - a.time) / (b.time - a.time);
    }
  }
  return a.value;
}

double expressionValueAt(const std::vector<ExpressionPoint>& points, double tick, double fallback) {
  // The whole list is converted on every call, so the cost grows with the number of points even
  // for a single tick.
  std::vector<CurvePoint> curve;
  curve.reserve(points.size());
  for (const auto& p : points) curve.push_back({static_cast<double>(p.tick), p.value, p.shape});
  return curveValueAt(curve, tick, fallback);
}

// Takes the first number as the tempo and the remaining text as the words: "Allegro = 92,5" gives
// "Allegro" and 92.5. Without a number from 10 to 400 the whole trimmed text counts as words, so
// "Part 5" stays intact with no tempo.
TempoText parseTempoText(const std::string& text) {
  static const std::regex kNumber("[0-9]+([.,][0-9]+)?");
  std::smatch m;
  std::optional<double> bpm;
  std::string rest = text;
  if (std::regex_search(text, m, kNumber)) {
    std::string num = m.str();
    for (char& c : num)
      if (c == ',') c = '.';
    bpm = std::strtod(num.c_str(), nullptr);
    rest = text.substr(0, m.position()) + " " + text.substr(m.position() + m.length());
  }
  if (!bpm || *bpm == 0 || *bpm < 10 || *bpm > 400) return {std::string(trim(text)), std::nullopt};
  for (const char* sym : {"\xE2\x99\xA9", "=", "(", ")"}) {
    std::string s(sym);
    // Each symbol becomes a space rather than vanishing, so the words on either side of it do not
    // run together.
    for (size_t pos = rest.find(s); pos != std::string::npos; pos = rest.find(s, pos)) rest.replace(pos, s.size(), " ");
  }
  std::string words;
  bool space = false;
  for (char c : rest) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
    } else {
      // A pending space is written only before a further character, which shrinks runs to one
      // space and drops those at both ends.
      if (space && !words.empty()) words.push_back(' ');
      space = false;
      words.push_back(c);
    }
  }
  return {words, bpm};
}

const std::vector<std::pair<std::string, double>> DYNAMIC_LEVELS = {
    {"pp", 0.3}, {"p", 0.42}, {"mp", 0.55}, {"mf", 0.67}, {"f", 0.8}, {"ff", 0.9}};

std::optional<double> dynamicLevel(const std::string& mark) {
  for (const auto& [name, value] : DYNAMIC_LEVELS)
    if (name == mark) return value;
  return std::nullopt;
}

std::vector<ExpressionPoint> defaultExpression() { return {{0, kDefaultLevel, CurveShape::Step}}; }

std::vector<ExpressionPoint> expressionFromDynamics(const std::vector<DynamicMark>& dynamics) {
  std::vector<MarkEvent> events;
  for (const auto& d : dynamics) {
    if (d.end) {
      int dir = d.mark == "cresc" ? 1 : d.mark == "dim" ? -1 : 0;
      // A mark with an end that is neither "cresc" nor "dim" adds no event. A valid hairpin adds
      // two: its direction at the start and direction 0 at the end.
      if (dir == 0) continue;
      events.push_back({static_cast<double>(d.tick), MarkEvent::Kind::Wedge, 0, dir});
      events.push_back({static_cast<double>(*d.end), MarkEvent::Kind::Wedge, 0, 0});
    } else if (auto v = dynamicLevel(d.mark)) {
      events.push_back({static_cast<double>(d.tick), MarkEvent::Kind::Level, *v, 0});
    }
  }
  if (events.empty()) return defaultExpression();
  return buildExpressionCurve(std::move(events));
}

}  // namespace velmora
