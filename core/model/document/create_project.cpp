/*
 * Converts an imported score into a new project by rescaling its times to 960 ticks per quarter
 * note and copying its notes and marks. createProject supplies defaults for missing tempo, metre
 * and expression, and maps registrations to registers when an instrument is given. Notes become
 * immutable shared objects numbered from 1; pairSlurs numbers the same list the same way, so the
 * slur ends it returns match those ids. The pools that keep sources and origins shared live for
 * one call.
 */
#include "core/model/document/create_project.h"

#include <map>
#include <set>
#include <tuple>

#include "core/base/text.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/catalogue.h"

namespace velmora {

namespace {

struct Scale {
  double f;
  Tick operator()(double x) const { return roundHalfUp(x * f); }
};

// Notes of one track or staff share one source record.
class SourcePool {
 public:
  std::shared_ptr<const NoteSource> operator()(const NoteSource& s) {
    if (s.empty()) return emptySource();
    // The last hit is tried first, so a run of notes with one source skips the linear search.
    if (last_ && *last_ == s) return last_;
    for (const auto& p : pool_)
      if (*p == s) return last_ = p;
    pool_.push_back(std::make_shared<const NoteSource>(s));
    return last_ = pool_.back();
  }

 private:
  std::vector<std::shared_ptr<const NoteSource>> pool_;
  std::shared_ptr<const NoteSource> last_;
};

}  // namespace

Project createProject(const ImportedScore& score, InstrumentPtr instrument, const std::string& title) {
  // A ppq of zero or less counts as 960 and leaves ticks unscaled; a ppq of 480 gives a factor of
  // 2, so tick 240 becomes 480.
  const Scale scale{960.0 / (score.timeBase.ppq > 0 ? score.timeBase.ppq : 960)};
  Project p;
  p.instrument = std::move(instrument);

  std::string t = !title.empty() ? title : score.title.value_or("");
  p.meta.title = {{"uk", t}, {"en", t}};
  p.meta.subtitle = score.subtitle;
  p.meta.composer = score.composer;
  p.meta.copyright = score.copyright;
  p.meta.tempoMark = score.tempoText;

  for (const auto& tp : score.timeBase.tempo) p.timeBase.tempo.push_back({scale(tp.tick), tp.bpm});
  if (p.timeBase.tempo.empty()) p.timeBase.tempo.push_back({0, 120});
  for (const auto& ts : score.timeBase.metres) p.timeBase.metres.push_back({scale(ts.tick), ts.num, ts.den});
  if (p.timeBase.metres.empty()) p.timeBase.metres.push_back({0, 4, 4});
  if (score.timeBase.hasKeys()) {
    std::vector<KeySignature> keys;
    for (const auto& k : *score.timeBase.keys) keys.push_back({scale(k.tick), k.fifths});
    p.timeBase.keys = std::move(keys);
  }

  if (!score.dynamics.empty()) {
    // The curve is derived from the unscaled marks and scaled afterwards; score.expression is used
    // only when there are no dynamics.
    for (auto e : expressionFromDynamics(score.dynamics)) {
      e.tick = scale(e.tick);
      p.expression.push_back(e);
    }
  } else {
    for (auto e : score.expression) {
      e.tick = scale(e.tick);
      p.expression.push_back(e);
    }
  }
  if (p.expression.empty()) p.expression = defaultExpression();

  p.sources = score.sources;

  if (p.instrument) {
    for (const auto& r : score.registrations) {
      const auto& list = registersOf(*p.instrument, r.hand);
      const Register* reg = nearestRegister(list, ReedProfile{r.low, r.middle, r.high});
      // With no register found the registration is dropped; a hand other than 'L' counts as right.
      if (!reg) continue;
      auto& changes = r.hand == 'L' ? p.registers.left : p.registers.right;
      changes.push_back({scale(r.tick), reg->id});
    }
  }

  SourcePool intern;
  std::map<const NoteOrigin*, std::shared_ptr<const NoteOrigin>> origins;
  p.notes.reserve(score.notes.size());
  for (size_t i = 0; i < score.notes.size(); ++i) {
    const ImportedNote& in = score.notes[i];
    ProjectNote n;
    n.id = static_cast<int>(i + 1);
    n.tick = scale(in.tick);
    // A very short note can round to 0 ticks, so the length is held at 1 or more.
    n.dur = std::max<Tick>(1, scale(in.dur));
    n.pitch = in.pitch;
    n.source = intern(in.source);
    n.fingering = in.fingering;
    if (in.origin) {
      // Keyed by address, so notes that shared an origin in the score share one rescaled copy
      // here.
      auto& o = origins[in.origin.get()];
      if (!o) {
        NoteOrigin copy = *in.origin;
        copy.written.tick = static_cast<double>(scale(copy.written.tick));
        copy.written.dur = static_cast<double>(std::max<Tick>(1, scale(copy.written.dur)));
        o = std::make_shared<const NoteOrigin>(std::move(copy));
      }
      n.origin = o;
    }
    n.alter = in.alter;
    n.articulations = in.articulations;
    if (in.ghost) {
      n.ghost = true;
      n.hand = in.pitch < 60 ? 'L' : 'R';
    }
    p.notes.push_back(std::make_shared<const ProjectNote>(std::move(n)));
  }

  for (const auto& b : score.bellows) p.bellows.push_back({scale(b.tick), b.dir});
  for (const auto& l : score.labels) p.labels.push_back({scale(l.tick), l.hand, l.text});
  for (const auto& t : score.texts) p.texts.push_back({scale(t.tick), t.text});
  for (const auto& s : score.swing) p.swing.push_back({scale(s.tick), static_cast<int>(scale(s.unit)), s.ratio});
  for (const auto& d : score.dynamics) {
    DynamicMark m{scale(d.tick), d.mark, std::nullopt};
    if (d.end) m.end = scale(*d.end);
    p.dynamics.push_back(m);
  }
  p.slurs = pairSlurs(score.notes);
  return p;
}

// Keeps a stack of open starts per voice, so nested slurs close innermost first. An end with no
// open start is ignored, and a start with no end yields no slur.
std::vector<Slur> pairSlurs(const std::vector<ImportedNote>& notes) {
  struct Open {
    int id;
    double tick;
  };
  std::map<std::string, std::vector<Open>> stacks;
  std::set<std::pair<std::string, double>> closedAt;
  std::vector<Slur> slurs;
  for (size_t i = 0; i < notes.size(); ++i) {
    const ImportedNote& n = notes[i];
    if (!n.slurStart && !n.slurEnd) continue;
    int id = static_cast<int>(i + 1);
    const NoteSource& s = n.source;
    std::string voice = (s.track ? std::to_string(*s.track) : "") + "|" + s.part.value_or("") + "|" +
                        std::to_string(s.staff.value_or(1)) + "|" + std::to_string(s.voice.value_or(1));
    auto& stack = stacks[voice];
    // The end is handled before the start, so a note with both closes the old slur and then opens
    // the next. closedAt allows one close per voice and tick.
    if (n.slurEnd && !stack.empty() && !closedAt.count({voice, n.tick})) {
      slurs.push_back({stack.back().id, id});
      stack.pop_back();
      closedAt.insert({voice, n.tick});
    }
    // In a chord the first start wins: if notes 1 and 2 start at tick 0 and notes 3 and 4 end at
    // 480, the result is the single slur 1 to 3.
    if (n.slurStart && (stack.empty() || stack.back().tick != n.tick)) stack.push_back({id, n.tick});
  }
  std::vector<Slur> kept;
  for (const auto& s : slurs)
    if (s.to > s.from) kept.push_back(s);
  return kept;
}

}  // namespace velmora
