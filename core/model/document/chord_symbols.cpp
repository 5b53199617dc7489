/*
 * Converts timed chord symbols and accompaniment records to JSON and back. The writers leave out
 * optional symbol fields that are empty, and the readers take a missing one as empty, so both
 * directions must use the same keys. The readers also check ranges and throw JsonShapeError on a
 * bad value, so a caller gets a complete result or none.
 */
#include "core/model/document/chord_symbols.h"

namespace velmora {

namespace {

// The range is checked on the 64-bit value, before the cast, so a huge number cannot wrap into
// 0..11. The field name passed in goes into the error text.
int pitchClassOf(const Json& j, const char* what) {
  int64_t v = asInt(j, what);
  if (v < 0 || v > 11) throw JsonShapeError(std::string(what) + ": expected a pitch class 0..11");
  return static_cast<int>(v);
}

}  // namespace

Json chordSymbolsToJson(const std::vector<TimedChordSymbol>& symbols) {
  Json out = Json::array();
  for (const TimedChordSymbol& t : symbols) {
    const ChordSymbol& s = t.symbol;
    Json e{{"tick", t.tick}, {"text", s.text}, {"root", s.root}, {"rootName", s.rootName}, {"quality", s.quality}};
    if (!s.extensions.empty()) e["extensions"] = s.extensions;
    if (!s.alterations.empty()) e["alterations"] = s.alterations;
    // Tests whether a bass is present, not its value, so a bass of 0 is still written.
    if (s.bass) e["bass"] = *s.bass;
    if (s.bassName) e["bassName"] = *s.bassName;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<TimedChordSymbol> chordSymbolsFromJson(const Json& j) {
  std::vector<TimedChordSymbol> out;
  for (const Json& e : asArray(j, "chordSymbols")) {
    TimedChordSymbol t;
    t.tick = asInt(member(e, "tick"), "tick");
    if (t.tick < 0) throw JsonShapeError("chordSymbols: a tick below 0");
    ChordSymbol& s = t.symbol;
    s.text = asString(member(e, "text"), "text");
    s.root = pitchClassOf(member(e, "root"), "root");
    s.rootName = asString(member(e, "rootName"), "rootName");
    s.quality = asString(member(e, "quality"), "quality");
    if (const Json* x = optionalMember(e, "extensions"))
      for (const Json& v : asArray(*x, "extensions")) s.extensions.push_back(static_cast<int>(asInt(v, "extensions")));
    if (const Json* x = optionalMember(e, "alterations"))
      for (const Json& v : asArray(*x, "alterations")) s.alterations.push_back(asString(v, "alterations"));
    if (const Json* b = optionalMember(e, "bass")) s.bass = pitchClassOf(*b, "bass");
    if (const Json* b = optionalMember(e, "bassName")) s.bassName = asString(*b, "bassName");
    out.push_back(std::move(t));
  }
  return out;
}

// bars is written even when empty, because the reader asks for it as a required member.
Json accompanimentToJson(const AccompanimentRecord& record) {
  Json bars = Json::array();
  for (const auto& [from, to] : record.bars) bars.push_back(Json::array({from, to}));
  return Json{{"style", record.style}, {"bars", std::move(bars)}};
}

AccompanimentRecord accompanimentFromJson(const Json& j) {
  AccompanimentRecord r;
  r.style = asString(member(j, "style"), "style");
  for (const Json& range : asArray(member(j, "bars"), "bars")) {
    const Json& pair = asArray(range, "bars");
    // Must come before the indexing below, which needs both elements.
    if (pair.size() != 2) throw JsonShapeError("bars: expected [from, to]");
    int64_t from = asInt(pair[0], "bars"), to = asInt(pair[1], "bars");
    // Bars count from 1 and a range may be a single bar: [3, 3] passes, [0, 4] and [5, 4] throw.
    if (from < 1 || to < from) throw JsonShapeError("bars: expected 1 <= from <= to");
    r.bars.emplace_back(from, to);
  }
  return r;
}

}  // namespace velmora
