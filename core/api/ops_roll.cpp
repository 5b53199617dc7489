// What the piano roll and the selection panels ask of a project: the bar grid
// and the per-note marks the roll draws, the names of the left-hand modes and
// registers, the register in force at a bar, and the next spelling of notes.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/api/args.h"
#include "core/api/engine.h"
#include "core/base/text.h"
#include "core/model/checker/player_document.h"
#include "core/model/edits/edits.h"
#include "core/model/instrument/catalogue.h"
#include "core/notation/notation.h"
#include "core/notation/staff_input.h"

namespace velmora::api {

namespace {

// ------------------------------------------------------------ roll layout

// The roll lists bars up to its right end; a project whose notes lie absurdly
// far out still gets a bounded grid.
constexpr size_t kMaxBars = 1 << 20;

// Note marks the roll draws beside what the document says.
enum NoteFlag : int {
  kUpperHalf = 1,    // right-hand note overlapping a left-hand note of its pitch
  kLowerHalf = 2,    // left-hand note overlapping a right-hand note of its pitch
  kFingerHidden = 4  // a left-hand finger equal to the customary finger of its button's role
};

struct Bar {
  Tick start;
  Tick beat;
};

// Bar starts with their beat lengths, from bar 1 through the first bar that
// starts after `until`. A signature whose span does not fill whole bars
// counts its last, partial bar as a full one; the next bar begins at the next
// signature.
std::vector<Bar> barsThrough(Tick until, int ppq, const std::vector<TimeSignature>& signatures) {
  static const std::vector<TimeSignature> kDefault{{0, 4, 4}};
  const auto& sigs = signatures.empty() ? kDefault : signatures;
  std::vector<Bar> bars;
  for (size_t i = 0; i < sigs.size(); ++i) {
    const TimeSignature& s = sigs[i];
    Tick beat = std::max<Tick>(1, static_cast<Tick>(ppq) * 4 / (s.den > 0 ? s.den : 4));
    Tick barLength = beat * (s.num > 0 ? s.num : 4);
    bool last = i + 1 == sigs.size();
    Tick end = last ? 0 : sigs[i + 1].tick;
    for (Tick t = s.tick; last || t < end; t += barLength) {
      bars.push_back({t, beat});
      if (t > until || bars.size() >= kMaxBars) return bars;
    }
  }
  return bars;
}

// Notes of one pitch and hand, sorted by onset, with the latest end so far.
struct Lane {
  std::vector<Tick> ticks;
  std::vector<Tick> endsSoFar;
};

// Flags the notes that share their pitch with an overlapping note of the other hand.
void flagSharedRows(const std::vector<NotePtr>& notes, std::unordered_map<int, int>& flags) {
  std::map<std::pair<int, char>, std::vector<const ProjectNote*>> byRow;
  for (const auto& n : notes)
    if (n->hand == 'R' || n->hand == 'L') byRow[{n->pitch, n->hand}].push_back(n.get());
  std::map<std::pair<int, char>, Lane> lanes;
  for (auto& [row, list] : byRow) {
    std::sort(list.begin(), list.end(), [](const ProjectNote* a, const ProjectNote* b) { return a->tick < b->tick; });
    Lane& lane = lanes[row];
    Tick latest = 0;
    for (const ProjectNote* n : list) {
      lane.ticks.push_back(n->tick);
      latest = std::max(latest, n->end());
      lane.endsSoFar.push_back(latest);
    }
  }
  for (const auto& [row, list] : byRow) {
    auto other = lanes.find({row.first, row.second == 'R' ? 'L' : 'R'});
    if (other == lanes.end()) continue;
    const Lane& o = other->second;
    for (const ProjectNote* n : list) {
      // Another-hand note starting within this one, or one that started before and still sounds.
      auto from = std::lower_bound(o.ticks.begin(), o.ticks.end(), n->tick);
      bool startsWithin = from != o.ticks.end() && *from < n->end();
      size_t before = static_cast<size_t>(from - o.ticks.begin());
      bool heldOver = before > 0 && o.endsSoFar[before - 1] > n->tick;
      if (startsWithin || heldOver) flags[n->id] |= row.second == 'R' ? kUpperHalf : kLowerHalf;
    }
  }
}

void flagCustomaryFingers(const Project& p, std::unordered_map<int, int>& flags) {
  if (!p.instrument) return;
  const HandLayout& left = p.instrument->leftHand;
  for (const auto& n : p.notes) {
    if (n->hand != 'L' || !n->assignment || !n->assignment->finger) continue;
    const ButtonSound* sound = soundOf(left, leftModeAt(p.leftMode, left, n->tick), n->assignment->button);
    if (!sound) continue;
    auto customary = CUSTOMARY_LEFT_FINGER.find(roleName(sound->role));
    if (customary != CUSTOMARY_LEFT_FINGER.end() && customary->second == *n->assignment->finger) flags[n->id] |= kFingerHidden;
  }
}

// {lowest, highest, end, bars, firstBar, flags} with the bytes: `bars` pairs (start
// tick, beat length), then `flags` pairs (note id, flags), all as
// little-endian 64-bit reals.
OpOutput rollLayout(const Project& p) {
  Json out = Json::object();
  Tick end = 0;
  int lowest = 128, highest = -1;
  for (const auto& n : p.notes) {
    end = std::max(end, n->end());
    lowest = std::min(lowest, n->pitch);
    highest = std::max(highest, n->pitch);
  }
  out["lowest"] = p.notes.empty() ? Json(nullptr) : Json(lowest);
  out["highest"] = p.notes.empty() ? Json(nullptr) : Json(highest);
  out["end"] = end;
  // The roll's width in ticks: the music and one more 4/4 bar (at least two such bars).
  Tick width = std::max<Tick>(4 * p.timeBase.ppq, end) + 4 * p.timeBase.ppq;
  std::vector<Bar> bars = barsThrough(width, p.timeBase.ppq, p.timeBase.metres);
  std::unordered_map<int, int> flags;
  flagSharedRows(p.notes, flags);
  flagCustomaryFingers(p, flags);

  std::vector<double> values;
  values.reserve(bars.size() * 2 + flags.size() * 2);
  for (const Bar& b : bars) {
    values.push_back(static_cast<double>(b.start));
    values.push_back(static_cast<double>(b.beat));
  }
  std::vector<std::pair<int, int>> sorted(flags.begin(), flags.end());
  std::sort(sorted.begin(), sorted.end());
  for (const auto& [id, f] : sorted) {
    values.push_back(id);
    values.push_back(f);
  }
  out["bars"] = bars.size();
  out["firstBar"] = firstPrintedBar(p.timeBase);
  out["flags"] = sorted.size();
  Bytes bytes(values.size() * sizeof(double));
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return OpOutput{std::move(out), std::move(bytes)};
}

// ------------------------------------------------------------ names

Json namedList(const std::vector<std::pair<std::string, const LocalizedText*>>& items, const std::string& language) {
  Json list = Json::array();
  for (const auto& [id, name] : items) {
    std::string text = localizedName(*name, language);
    list.push_back(Json{{"id", id}, {"name", text.empty() ? id : text}});
  }
  return list;
}

Json registerNames(const Instrument& instrument, char hand, const std::string& language) {
  std::vector<std::pair<std::string, const LocalizedText*>> items;
  for (const Register& r : registersOf(instrument, hand)) items.emplace_back(r.id, &r.name);
  return namedList(items, language);
}

// ------------------------------------------------------------ registers at a bar

// The register in force just before `tick` (the hand's first one when no
// change comes earlier) and the change set exactly at `tick`, if any.
Json registerAt(const Project& p, char hand, Tick tick) {
  const auto& changes = hand == 'L' ? p.registers.left : p.registers.right;
  std::string before;
  if (p.instrument) {
    const auto& list = registersOf(*p.instrument, hand);
    if (!list.empty()) before = list.front().id;
  }
  Json at = nullptr;
  for (const auto& c : changes) {  // sorted by tick
    if (c.tick < tick) before = c.registerId;
    if (c.tick == tick) at = c.registerId;
  }
  return Json{{"tick", tick}, {"before", before}, {"at", at}};
}

// ------------------------------------------------------------ spelling

// The next of the alterations -2..2 that turn the pitch into a natural letter, after the present one.
int nextAlteration(int pitch, int present) {
  std::vector<int> options;
  for (int a = -2; a <= 2; ++a)
    if (naturalLetter(mod(pitch - a, 12)) >= 0) options.push_back(a);
  auto at = std::find(options.begin(), options.end(), present);
  if (at == options.end() || ++at == options.end()) return options.front();
  return *at;
}

// Each selected note under its next name, from its spelling in the key the
// staff shows at its tick.
Project respell(const Project& p, const Selection& selected) {
  const std::vector<KeySignature> keys = notationKeys(notationInput(p));
  std::map<int, std::optional<int>> alters;
  for (const auto& n : p.notes) {
    if (!selected.count(n->id)) continue;
    int present = spellPitch(n->pitch, keyAt(keys, n->tick), n->alter).alter;
    alters[n->id] = nextAlteration(n->pitch, present);
  }
  return setAlter(p, alters);
}

}  // namespace

void registerRollOps(OpTable& ops) {
  // {project} -> {lowest, highest (null without notes), end, bars, flags} and
  // the bytes of the bar grid and the note flags (see rollLayout).
  ops["rollLayout"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    return rollLayout(*projectArg(engine, args));
  };

  // {project, language} -> {modes: [{id, name}], registers: {right, left}}: the
  // left hand's modes (the first is the default) and each hand's registers
  // with their names in the language (the id when there is no name).
  ops["rollNames"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    const std::string& language = asString(member(args, "language"), "language");
    Json out{{"modes", Json::array()}, {"registers", Json{{"right", Json::array()}, {"left", Json::array()}}}};
    if (p->instrument) {
      std::vector<std::pair<std::string, const LocalizedText*>> modes;
      for (const HandMode& m : p->instrument->leftHand.modes) modes.emplace_back(m.id, &m.name);
      out["modes"] = namedList(modes, language);
      out["registers"] = Json{{"right", registerNames(*p->instrument, 'R', language)},
                              {"left", registerNames(*p->instrument, 'L', language)}};
    }
    return OpOutput{std::move(out), {}};
  };

  // {project, hand, bar} -> {tick, before, at}: the bar's start, the register
  // in force just before it and the one set exactly there (or null).
  ops["registerAtBar"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    int64_t bar = asInt(member(args, "bar"), "bar");
    return OpOutput{registerAt(*p, handArg(args), barStartTick(std::max<int64_t>(1, bar), p->timeBase)), {}};
  };

  // {project, notes} -> {project}: each note written under its next name
  // (C, B♯, D𝄫, C ...), from its spelling in the key at its tick.
  ops["respellNotes"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    Project q = respell(*p, notesArg(args));
    return OpOutput{Json{{"project", engine.hold(std::make_shared<const Project>(std::move(q)))}}, {}};
  };
}

}  // namespace velmora::api
