// The walk over one MuseScore staff: its voices measure by measure in
// playing order, from chords and rests to pending notes and marks.
#include <algorithm>
#include <cmath>
#include <limits>
#include <iterator>
#include <map>
#include <set>

#include "core/base/text.h"
#include "core/import/musescore/musescore_staff.h"
#include "core/import/musescore/musescore_symbols.h"

namespace velmora::musescore {

namespace {

constexpr Tick kOpenEnd = std::numeric_limits<Tick>::max();
constexpr double kAfterGraceUnit = 120;  // ticks a grace after its note takes at most

const char* const kGracesBefore[] = {"acciaccatura", "appoggiatura", "grace4", "grace16", "grace32"};
const char* const kGracesAfter[] = {"grace8after", "grace16after", "grace32after"};

bool hasAnyChild(const XmlElement* e, const char* const* names, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (child(e, names[i])) return true;
  return false;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string textOf(const XmlElement* e, const char* name) { return textAt(e, name).value_or(""); }

// normalNotes / actualNotes, a count that is missing or not positive read as 1.
double tupletRatio(const XmlElement* tuplet) {
  auto count = [&](const char* name) {
    auto v = numberAt(tuplet, name);
    return (v && *v > 0 && std::isfinite(*v)) ? *v : 1.0;
  };
  return count("normalNotes") / count("actualNotes");
}

// Spanners of one type among an element's children: how many start (hold a
// child named like the type) and how many end (hold a "prev" child).
std::pair<int, int> spannerEnds(const XmlElement* e, std::string_view type) {
  int starts = 0, ends = 0;
  for (const XmlElement* sp : childrenNamed(e, "Spanner")) {
    const std::string_view* t = sp->attr("type");
    if (!t || *t != type) continue;
    if (child(sp, type)) ++starts;
    if (child(sp, "prev")) ++ends;
  }
  return {starts, ends};
}

std::optional<Ornament> ornamentOfSubtype(std::string_view subtype, bool museScore3Names) {
  if (subtype == "ornamentTrill") return trillOrnament(true);
  if (subtype == "ornamentShortTrill" || subtype == "ornamentPrallMordent") return mordentOrnament(true);
  // The mordent with the stroke (main, lower, main) is "ornamentMordent" in
  // MuseScore 4 and "ornamentMordentInverted" in MuseScore 3, whose
  // "ornamentMordent" is the upper one.
  if (subtype == "ornamentMordent") return mordentOrnament(museScore3Names);
  if (subtype == "ornamentMordentInverted") return mordentOrnament(false);
  if (subtype == "ornamentTurnInverted" || subtype == "ornamentTurnSlash") return turnOrnament(true);
  if (startsWith(subtype, "ornamentTurn")) return turnOrnament();
  return std::nullopt;
}

// A staff text's swing: its unit, "eighth" or "16th" (or ticks at 480 a
// quarter; anything else is straight), and the first note's share of the
// pair in percent.
SwingSetting swingOfStaffText(const XmlElement& swing, Tick tick) {
  const std::string_view* unit = swing.attr("unit");
  const std::string_view* ratio = swing.attr("ratio");
  double u = !unit ? 0 : *unit == "eighth" ? 240 : *unit == "16th" ? 120 : parseXmlNumber(*unit);
  double r = ratio ? parseXmlNumber(*ratio) : kDefaultSwingRatio;
  SwingSetting s{double(tick), 0, 50};
  if (std::isfinite(u) && u > 0 && u <= 960) s.unit = int(u * 2);
  if (std::isfinite(r)) s.ratio = std::clamp(r, 50.0, 90.0);
  return s;
}

// The strokes of a tremolo from this chord to the next ("c8" to "c64"), or 0.
int twoChordStrokes(const XmlElement* chord) {
  static const std::pair<const char*, int> kStrokes[] = {{"c8", 1}, {"c16", 2}, {"c32", 3}, {"c64", 4}};
  std::string subtype = textOf(child(chord, "Tremolo"), "subtype");
  for (const auto& [name, strokes] : kStrokes)
    if (subtype == name) return strokes;
  return 0;
}

std::optional<Ornament> tremoloOf(const XmlElement* chord) {
  const XmlElement* t = child(chord, "TremoloSingleChord");
  if (!t) t = child(chord, "Tremolo");
  if (!t) return std::nullopt;
  static const std::pair<const char*, int> kStrokes[] = {{"r8", 1}, {"r16", 2}, {"r32", 3}, {"r64", 4}};
  std::string subtype = textOf(t, "subtype");
  for (const auto& [name, strokes] : kStrokes)
    if (subtype == name) return tremoloOrnament(strokes);
  return std::nullopt;
}

// Length factor, accent and ornament of a chord's articulation and ornament marks.
struct ChordMarks {
  std::optional<double> factor;
  bool accent = false;
  std::optional<Ornament> ornament;
};

ChordMarks marksOf(const XmlElement* chord, bool museScore3Names) {
  ChordMarks m;
  for (const auto& c : chord->children) {
    if (c.name != "Articulation" && c.name != "Ornament") continue;
    std::string subtype = textOf(&c, "subtype");
    std::optional<double> f;
    if (contains(subtype, "Staccatissimo")) f = 0.25;
    else if (contains(subtype, "TenutoStaccato")) f = 0.75;
    else if (contains(subtype, "Staccato")) f = 0.5;
    else if (contains(subtype, "Tenuto")) f = 1;
    if (f) m.factor = std::min(m.factor.value_or(*f), *f);
    if (contains(subtype, "Marcato") || contains(subtype, "Accent")) m.accent = true;
    if (!m.ornament) m.ornament = ornamentOfSubtype(subtype, museScore3Names);
  }
  return m;
}

std::optional<int> fingerOf(const XmlElement* note) {
  for (char c : textOf(child(note, "Fingering"), "text"))
    if (c >= '1' && c <= '5') return c - '0';
  return std::nullopt;
}

struct OctaveLine {
  Tick from = 0;
  Tick to = kOpenEnd;
  int shift = 0;
};

// Per voice key, for the whole staff.
struct VoiceTables {
  std::map<int, size_t> openTies;  // sounding pitch -> index of the pending note
  std::vector<size_t> openSlurs;   // where each open slur begins (index of the next pending note then)
  std::vector<PendingGrace> waiting;
  std::optional<std::pair<double, int>> tremoloFrom;  // a tremolo to the next chord: onset, strokes
};

// Per voice element of one measure.
struct VoiceWalk {
  int v = 1;
  std::string key;
  Tick start = 0;
  Tick measureLength = 0;
  Tick position = 0;
  std::vector<double> tupletStack;
  std::map<std::string, double> tuplets;
  bool trillPending = false;
  bool fermataPending = false;
  std::optional<size_t> previous;       // last pending note of the voice's previous chord
  std::vector<PendingGrace> trailing;   // graces after that chord
  // Graces after a chord: MuseScore writes them before their chord, the last
  // first. Each entry is one grace chord's notes.
  std::vector<std::vector<PendingGrace>> afterGraces;
  // After-graces that no chord followed belong to the chord before them.
  void keepAfterGracesForThePreviousChord() {
    for (auto& chord : afterGraces) trailing.insert(trailing.end(), chord.begin(), chord.end());
    afterGraces.clear();
  }
  Tick now() const { return std::max<Tick>(0, start + position); }
};

class StaffWalker {
 public:
  StaffWalker(const KeptStaff& staff, const Timeline& timeline, Collected& out)
      : staff_(staff), timeline_(timeline), museScore3Names_(timeline.museScore3Names), out_(out) {}

  // The k-th played measure.
  void measure(const XmlElement* m, size_t k, Tick start, Tick length, int key) {
    played_ = k;
    key_ = key;
    int v = 0;
    for (const XmlElement* voice : childrenNamed(m, "voice")) {
      VoiceWalk w;
      w.v = ++v;
      w.key = std::to_string(staff_.staff) + ":" + std::to_string(v);
      w.start = start;
      w.measureLength = length;
      for (const auto& c : voice->children) element(c, w);
      w.keepAfterGracesForThePreviousChord();
      placeTrailingGraces(w);
    }
  }

  // Finishes the staff's notes into the score; whether the staff holds any.
  Result<bool> finish(NoteBudget& budget) {
    bool any = !pending_.empty() || !ghosts_.empty();
    std::map<std::string, size_t> unclosed;
    for (const auto& [key, voice] : voices_)
      if (!voice.openSlurs.empty()) unclosed[key] = *std::min_element(voice.openSlurs.begin(), voice.openSlurs.end());
    markUnclosedSlurs(pending_, unclosed);
    alternateTremolos(pending_, tremolos_);
    auto finished = finishNotes(std::move(pending_), budget);
    if (!finished) return finished.failure();
    for (auto& n : *finished) out_.notes.push_back(std::move(n));
    for (auto& n : ghosts_) out_.notes.push_back(std::move(n));
    return any;
  }

 private:
  void element(const XmlElement& c, VoiceWalk& w) {
    std::string_view name = c.name;
    if (name == "location") w.position += fractionTicks(textOf(&c, "fractions"));
    else if (name == "KeySig") key_ = keySigFifths(&c).value_or(key_);
    else if (name == "Fermata") w.fermataPending = true;
    else if (name == "Symbol") symbol(textOf(&c, "name"), w.now());
    else if (name == "Harmony") harmony(c, w.now());
    else if (name == "StaffText" || name == "Expression") {
      label(flattenText(child(&c, "text")), w.now());
      if (const XmlElement* swing = child(&c, "swing")) out_.swing.push_back(swingOfStaffText(*swing, w.now()));
    }
    else if (name == "Tuplet") {
      if (const std::string_view* id = c.attr("id")) w.tuplets[std::string(*id)] = tupletRatio(&c);
      else w.tupletStack.push_back(tupletRatio(&c));
    } else if (name == "endTuplet") {
      if (!w.tupletStack.empty()) w.tupletStack.pop_back();
    } else if (name == "Tempo") tempo(c, w.now());
    else if (name == "Dynamic") {
      if (auto mark = dynamicMarkEvent(textOf(&c, "subtype"), double(w.now()))) out_.marks.push_back(*mark);
    } else if (name == "Spanner" && c.attr("type")) typedSpanner(c, *c.attr("type"), w);
    else if (name == "HairPin") {
      if (const std::string_view* id = c.attr("id")) {
        hairpinIds_.emplace(*id);
        wedge(w.now(), hairpinDirection(&c));
      }
    } else if (name == "Ottava") {
      if (const std::string_view* id = c.attr("id")) {
        lineIds_[std::string(*id)] = lines_.size();
        lines_.push_back(OctaveLine{w.now(), kOpenEnd, octaveShift(textOf(&c, "subtype"))});
      }
    } else if (name == "Trill") w.trillPending = true;
    else if (name == "endSpanner") endSpanner(c, w);
    else if (name == "Rest" || name == "Chord") chordRest(c, w);
  }

  void symbol(const std::string& name, Tick tick) {
    if (auto r = registrationOfSymbol(name, double(tick))) out_.registrations.push_back(*r);
    else if (name == "accdnPush") out_.bellows.push_back(BellowsMark{tick, "push"});
    else if (name == "accdnPull") out_.bellows.push_back(BellowsMark{tick, "pull"});
  }

  void label(std::string_view text, Tick tick) {
    if (auto l = recogniseChordLabel(text)) out_.labels.push_back(ChordLabel{tick, staff_.staff > 1 ? 'L' : 'R', *l});
    else words(text, tick);
  }

  // Words a player reads ("cresc.", "dolce", "a tempo"); swing and bellows words are read for what they ask.
  void words(std::string_view text, Tick tick) {
    auto t = readableWords(text);
    if (t && !recogniseBellowsMark(*t) && !swingOfWords(*t, 0)) out_.texts.push_back(ScoreText{tick, *t});
  }

  // A chord symbol with its root (and slash bass) spelled out, as in "G#m9" or
  // "F/A"; without a root its text is read as a label.
  void harmony(const XmlElement& c, Tick tick) {
    auto spelled = [](std::optional<double> tpc) -> std::string {
      if (!tpc || *tpc < -1 || *tpc > 33) return {};
      int t = int(*tpc) + 1;  // tonal pitch class: 14 is C, a step of a fifth each
      static const char* const kAccidentals[] = {"bb", "b", "", "#", "##"};
      return std::string(1, "FCGDAEB"[t % 7]) + kAccidentals[t / 7];
    };
    std::string root = spelled(numberAt(&c, "root"));
    if (root.empty()) return label(textOf(&c, "name"), tick);
    std::string bass = spelled(numberAt(&c, "base"));
    std::string text = root + std::string(trim(textOf(&c, "name"))) + (bass.empty() ? "" : "/" + bass);
    out_.labels.push_back(ChordLabel{tick, staff_.staff > 1 ? 'L' : 'R', text});
  }

  void tempo(const XmlElement& c, Tick tick) {
    auto quartersPerSecond = numberAt(&c, "tempo");
    if (quartersPerSecond && *quartersPerSecond > 0 && *quartersPerSecond < 1e6)
      out_.tempo.push_back(TempoPoint{tick, double(roundHalfUp(*quartersPerSecond * 60 * 1000)) / 1000});
    const XmlElement* text = child(&c, "text");
    if (text)
      if (auto swing = swingOfWords(flattenText(text), double(tick))) out_.swing.push_back(*swing);
    if (tick == 0 && !out_.tempoText && text) {
      std::string t = tempoTextOf(flattenText(text));
      if (!t.empty()) out_.tempoText = t;
    } else if (text) {
      std::string flat = flattenText(text);  // a later tempo mark prints its words; the number plays
      words(std::string_view(flat).substr(0, flat.find('=')), tick);
    }
  }

  static int hairpinDirection(const XmlElement* hairpin) {
    int subtype = toInt(numberAt(hairpin, "subtype").value_or(0), 0);
    return subtype % 2 == 0 ? +1 : -1;
  }

  void wedge(Tick tick, int dir) {
    MarkEvent e;
    e.tick = double(tick);
    e.kind = MarkEvent::Kind::Wedge;
    e.dir = dir;
    out_.marks.push_back(e);
  }

  void closeLine(size_t index, Tick tick) {
    if (index < lines_.size() && lines_[index].to == kOpenEnd) lines_[index].to = tick;
  }

  void closeLastOpenLine(Tick tick) {
    for (size_t i = lines_.size(); i-- > 0;)
      if (lines_[i].to == kOpenEnd) {
        lines_[i].to = tick;
        return;
      }
  }

  void typedSpanner(const XmlElement& c, std::string_view type, VoiceWalk& w) {
    const XmlElement* start = child(&c, type);
    if (type == "HairPin") wedge(w.now(), start ? hairpinDirection(start) : 0);
    else if (type == "Ottava") {
      if (start) lines_.push_back(OctaveLine{w.now(), kOpenEnd, octaveShift(textOf(start, "subtype"))});
      else closeLastOpenLine(w.now());
    } else if (type == "Trill" && start) w.trillPending = true;
  }

  void endSpanner(const XmlElement& c, VoiceWalk& w) {
    const std::string_view* id = c.attr("id");
    if (!id) return;
    if (hairpinIds_.count(std::string(*id))) wedge(w.now(), 0);
    auto line = lineIds_.find(std::string(*id));
    if (line != lineIds_.end()) closeLine(line->second, w.now());
  }

  Tick lengthOf(const XmlElement& c, const VoiceWalk& w) const {
    std::string type = textAt(&c, "durationType").value_or("quarter");
    // An explicit length stands for the written one: a measure rest, and the
    // two chords of a tremolo between two notes, each written as long as both.
    Tick d = fractionTicks(textOf(&c, "duration"));
    if (d > 0) return d;
    if (type == "measure") return w.measureLength;
    double factor = 1;
    for (double r : w.tupletStack) factor *= r;
    if (auto id = textAt(&c, "Tuplet")) {
      auto it = w.tuplets.find(*id);
      if (it != w.tuplets.end()) factor *= it->second;
    }
    int dots = std::clamp(toInt(numberAt(&c, "dots").value_or(0), 0), 0, 16);
    return boundedTicks(durationTypeQuarters(type) * 960 * (2 - 1 / std::pow(2.0, dots)) * factor);
  }

  // The shift of the octave line in force at `tick`, if one is.
  std::optional<int> octaveAt(Tick tick) const {
    std::optional<int> shift;
    for (const auto& line : lines_)
      if (line.from <= tick && tick < line.to) shift = line.shift;
    return shift;
  }

  NoteSource source(int v) const {
    NoteSource s;
    s.part = staff_.part;
    s.staff = staff_.staff;
    s.voice = v;
    return s;
  }

  struct PlayedNote {
    const XmlElement* element;
    int pitch;
    std::optional<int> finger;
    std::optional<int> alter;
  };

  void chordRest(const XmlElement& c, VoiceWalk& w) {
    const bool rest = c.name == "Rest";
    const Tick length = lengthOf(c, w);
    const bool graceAfter = !rest && hasAnyChild(&c, kGracesAfter, std::size(kGracesAfter));
    const bool grace = graceAfter || (!rest && hasAnyChild(&c, kGracesBefore, std::size(kGracesBefore)));
    if (!grace) {
      if (rest) w.keepAfterGracesForThePreviousChord();
      placeTrailingGraces(w);
      if (w.fermataPending) out_.fermatas.push_back(Fermata{w.now(), length});
      w.fermataPending = false;
    }
    if (rest) {
      w.position += length;
      return;
    }

    const Tick tick = w.now();
    const std::optional<int> octave = octaveAt(tick);
    std::vector<PlayedNote> played;
    for (const XmlElement* note : childrenNamed(&c, "Note")) {
      int pitch = toInt(numberAt(note, "pitch").value_or(60), 60) + octave.value_or(0);
      if (textAt(note, "play") == "0") {
        ImportedNote g;
        g.tick = double(tick);
        g.dur = std::max<double>(1, double(length));
        g.pitch = pitch;
        g.source = source(w.v);
        g.ghost = true;
        ghosts_.push_back(std::move(g));
        continue;
      }
      std::optional<int> alter;
      auto tpc = numberAt(note, "tpc");
      if (tpc && !std::isnan(*tpc) && !octave) alter = int(std::floor((toInt(*tpc, 14) + 1) / 7.0)) - 2;
      played.push_back(PlayedNote{note, pitch, fingerOf(note), alter});
    }

    if (grace) {
      // A slur may begin or end on a grace note.
      auto [starts, stops] = slurEnds(c);
      closeSlurs(w.key, stops);
      openSlurs(w.key, starts);
      const bool slash = child(&c, "acciaccatura") != nullptr;
      if (graceAfter) w.afterGraces.emplace_back();
      auto& target = graceAfter ? w.afterGraces.back() : voices_[w.key].waiting;
      for (const auto& p : played) target.push_back(PendingGrace{p.pitch, slash, p.finger});
      return;
    }
    chord(c, w, tick, length, played);
    if (!w.afterGraces.empty()) {
      for (auto it = w.afterGraces.rbegin(); it != w.afterGraces.rend(); ++it)
        w.trailing.insert(w.trailing.end(), it->begin(), it->end());
      w.afterGraces.clear();
      placeTrailingGraces(w);
    }
    w.position += length;
  }

  void chord(const XmlElement& c, VoiceWalk& w, Tick tick, Tick length, const std::vector<PlayedNote>& played) {
    ChordMarks marks = marksOf(&c, museScore3Names_);
    if (w.trillPending) {
      marks.ornament = trillOrnament(true);
      w.trillPending = false;
    }
    if (!marks.ornament) marks.ornament = tremoloOf(&c);

    VoiceTables& voice = voices_[w.key];
    if (voice.tremoloFrom) {
      tremolos_.push_back({w.key, voice.tremoloFrom->first, double(tick), voice.tremoloFrom->second});
      voice.tremoloFrom.reset();
    }
    if (int strokes = twoChordStrokes(&c)) voice.tremoloFrom = std::make_pair(double(tick), strokes);
    auto [starts, stops] = slurEnds(c);
    const bool legato = (!voice.openSlurs.empty() || starts > 0) && stops == 0;
    closeSlurs(w.key, stops);
    openSlurs(w.key, starts);
    const bool arpeggio = child(&c, "Arpeggio") != nullptr;
    std::vector<PendingGrace> graces = std::move(voice.waiting);
    voice.waiting.clear();

    bool gracesGiven = false;
    for (const auto& p : played) {
      auto [tieStarts, tieEnds] = spannerEnds(p.element, "Tie");
      const bool startsTie = tieStarts > 0 || child(p.element, "Tie");
      const bool endsTie = tieEnds > 0 || child(p.element, "endSpanner");
      // A tie that reaches the next note of its pitch in its voice joins it,
      // tie end or not: the second ending's note often has none, its tie
      // ending in the first ending.
      if (!endsTie) {
        const auto own = ownOpenTie(w.key, p.pitch);
        if (own && double(tick) > pending_[*own].note.tick && continuesTie(pending_[*own], double(tick))) {
          PendingNote& o = pending_[*own];
          o.note.dur = std::max(o.note.dur, double(tick + length) - o.note.tick);
          o.legato = legato;
          dropTie(w.key, p.pitch);
          if (startsTie) holdTie(w.key, p.pitch, *own);
          continue;
        }
      }
      if (endsTie) {
        const auto own = ownOpenTie(w.key, p.pitch);
        if (auto index = takeOpenTie(w.key, p.pitch, double(tick))) {
          PendingNote& o = pending_[*index];
          o.note.dur = std::max(o.note.dur, double(tick + length) - o.note.tick);
          o.legato = legato;
          if (startsTie) holdTie(w.key, p.pitch, *index);
          continue;
        }
        // A tie end at the start of a bar that the playing order jumps to (a
        // repeat played again): its tie began on the other pass; the note is
        // held, not struck.
        if (!own && w.position == 0 && jumpedTo()) continue;
        // A tie end that its voice's tie does not reach (over a rest, or into
        // an ending played on another pass): the note is not struck again,
        // and the tied note lasts as long as both are written, as MuseScore
        // plays it.
        if (own && double(tick) > pending_[*own].note.tick) {
          PendingNote& o = pending_[*own];
          o.note.dur += double(length);
          o.legato = legato;
          if (startsTie) holdTie(w.key, p.pitch, *own);
          continue;
        }
      }
      PendingNote e;
      e.note.tick = double(tick);
      e.note.dur = std::max<double>(1, double(length));
      e.note.pitch = p.pitch;
      e.note.source = source(w.v);
      e.note.fingering = p.finger;
      e.note.alter = p.alter;
      e.key = w.key;
      e.tied = startsTie;
      e.articulation = marks.factor;
      e.accent = marks.accent;
      e.slurStart = starts > 0;
      e.slurEnd = stops > 0;
      e.legato = legato;
      e.arpeggio = arpeggio;
      e.ornament = marks.ornament;
      e.fifths = key_;
      if (!gracesGiven) attachGraces(e, graces, pending_);
      gracesGiven = true;
      if (startsTie) holdTie(w.key, p.pitch, pending_.size());
      w.previous = pending_.size();
      pending_.push_back(std::move(e));
    }
  }

  // Slurs that begin and end on a chord: "Slur" spanners holding a "Slur"
  // child or a "prev" child, and "Slur" children of type start or stop.
  static std::pair<int, int> slurEnds(const XmlElement& c) {
    auto [starts, stops] = spannerEnds(&c, "Slur");
    for (const XmlElement* slur : childrenNamed(&c, "Slur")) {
      const std::string_view* type = slur->attr("type");
      if (type && *type == "start") ++starts;
      if (type && *type == "stop") ++stops;
    }
    return {starts, stops};
  }

  void openSlurs(const std::string& key, int count) {
    auto& open = voices_[key].openSlurs;
    for (int i = 0; i < count && open.size() < kMaxOpenSlurs; ++i) open.push_back(pending_.size());
    if (!open.empty()) slurVoices_.insert(key);
  }

  // A slur end closes the latest slur open in its voice, else one open in
  // another voice of the staff (a slur may cross voices).
  void closeSlurs(const std::string& key, int count) {
    for (int i = 0; i < count; ++i) {
      auto voice = slurVoices_.count(key) ? slurVoices_.find(key) : slurVoices_.begin();
      if (voice == slurVoices_.end()) return;
      auto& open = voices_[*voice].openSlurs;
      open.pop_back();
      if (open.empty()) slurVoices_.erase(voice);
    }
  }

  void holdTie(const std::string& key, int pitch, size_t index) {
    voices_[key].openTies[pitch] = index;
    tieVoices_[pitch].insert(key);
  }

  // The voice's own open tie on a pitch: the index of its pending note.
  std::optional<size_t> ownOpenTie(const std::string& key, int pitch) {
    auto& v = voices_[key];
    auto open = v.openTies.find(pitch);
    if (open == v.openTies.end()) return std::nullopt;
    return open->second;
  }

  // Whether the playing order comes to the present measure by a jump.
  bool jumpedTo() const {
    const auto& played = timeline_.played;
    return played_ > 0 && played_ < played.size() && played[played_].index != played[played_ - 1].index + 1;
  }


  void dropTie(const std::string& key, int pitch) {
    voices_[key].openTies.erase(pitch);
    auto voices = tieVoices_.find(pitch);
    if (voices != tieVoices_.end()) voices->second.erase(key);
  }

  // The open tie a tie end at `tick` on `pitch` continues: the voice's own,
  // else another voice's of this staff (a tie may cross voices); only one
  // whose note reaches the tick, so that a tie never joins across a rest. The
  // tie is no longer open afterwards.
  std::optional<size_t> takeOpenTie(const std::string& key, int pitch, double tick) {
    auto reaches = [&](const std::string& voice) -> std::optional<size_t> {
      auto& ties = voices_[voice].openTies;
      auto open = ties.find(pitch);
      if (open == ties.end() || !continuesTie(pending_[open->second], tick)) return std::nullopt;
      return open->second;
    };
    std::optional<std::string> from;
    std::optional<size_t> index = reaches(key);
    if (index) from = key;
    else if (auto voices = tieVoices_.find(pitch); voices != tieVoices_.end()) {
      constexpr int kLookedAt = 16;  // voices holding this pitch worth trying
      int looked = 0;
      for (auto v = voices->second.begin(); v != voices->second.end() && looked < kLookedAt && !index; ++v, ++looked)
        if (*v != key && (index = reaches(*v))) from = *v;
    }
    dropTie(key, pitch);  // the voice's own tie ends here, joined or not
    if (from) dropTie(*from, pitch);
    return index;
  }

  // Graces written after the previous chord take their time from its end.
  void placeTrailingGraces(VoiceWalk& w) {
    if (w.trailing.empty() || !w.previous) return;
    PendingNote n = pending_[*w.previous];
    const double k = double(w.trailing.size());
    const double total = std::min(kAfterGraceUnit * k, n.note.dur / 2);
    n.note.dur = std::max(1.0, n.note.dur - double(roundHalfUp(total)));
    pending_[*w.previous].note.dur = n.note.dur;
    const double end = n.note.tick + n.note.dur;
    for (size_t i = 0; i < w.trailing.size(); ++i) {
      PendingNote g;
      g.note.tick = double(roundHalfUp(end + double(i) * total / k));
      g.note.dur = std::max(1.0, double(roundHalfUp(total / k)));
      g.note.pitch = w.trailing[i].pitch;
      g.note.source = n.note.source;
      g.note.fingering = w.trailing[i].fingering;
      g.key = n.key;
      g.fifths = n.fifths;
      pending_.push_back(std::move(g));
    }
    w.trailing.clear();
  }

  // Slurs one voice may hold open at once; more starts than that are
  // nonsense, and each would be remembered.
  static constexpr size_t kMaxOpenSlurs = 1024;

  const KeptStaff& staff_;
  const Timeline& timeline_;
  size_t played_ = 0;
  bool museScore3Names_;
  Collected& out_;
  int key_ = 0;
  std::map<std::string, VoiceTables> voices_;
  std::set<std::string> slurVoices_;              // voices with open slurs
  std::map<int, std::set<std::string>> tieVoices_;  // pitch -> voices with an open tie on it
  std::vector<OctaveLine> lines_;
  std::map<std::string, size_t> lineIds_;
  std::set<std::string> hairpinIds_;
  std::vector<PendingNote> pending_;
  std::vector<TwoChordTremolo> tremolos_;
  std::vector<ImportedNote> ghosts_;
};

}  // namespace

Result<bool> readStaff(const KeptStaff& staff, const Timeline& timeline, NoteBudget& budget, Collected& out) {
  StaffWalker walker(staff, timeline, out);
  for (size_t k = 0; k < timeline.played.size(); ++k) {
    const PlayedMeasure& played = timeline.played[k];
    size_t i = size_t(played.index);
    if (i >= staff.measures.size()) continue;
    walker.measure(staff.measures[i], k, played.start, timeline.length[i], staff.keyAtStart[i]);
  }
  return walker.finish(budget);
}

}  // namespace velmora::musescore
