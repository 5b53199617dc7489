// Partwise MusicXML to an ImportedScore in two passes: the first measures
// every bar and reads metre, keys and repeat marks from the first part, so
// that the playing order and each played bar's start are known; the second
// walks every part in playing order and collects notes and marks.
#include "core/import/musicxml/musicxml_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "core/import/musicxml/musicxml_parts.h"

namespace velmora {

using namespace std::string_view_literals;

using namespace musicxml;

namespace musicxml {

// Builds an ImportedScore from a parsed partwise tree. readMusicXml saves the PartState at the
// start of each bar, unfolds the repeat flags into a playing order and adds up bar lengths into
// start ticks. A new PartReader for each part then replays the bars from those saved states,
// carrying open ties, open slurs and waiting graces from bar to bar until finish takes its notes.
// The readers share one Collected and one note budget, and the collected marks are shaped into
// tempo, dynamics and labels at the end. Parts point into the tree, which must outlive both
// passes.
Tick toTicks(std::optional<double> count, const PartState& state) {
  if (!count || !std::isfinite(*count)) return 0;
  // With 4 divisions per quarter, a count of 2 gives 2 * 960 / 4 = 480 ticks. The bound is applied
  // before rounding, so a huge count ends at kMaxTicks, and the sign is kept for negative offsets.
  // The division relies on divisions staying above 0, which applyAttributes and firstDivisions see
  // to.
  double ticks = std::clamp(*count * kPpq / state.divisions, -kMaxTicks, kMaxTicks);
  return roundHalfUp(ticks);
}

Tick durationOf(const XmlElement& e, const PartState& state) { return toTicks(numberAt(&e, "duration"), state); }

// 6/8 gives 6 * 3840 / 8 = 2880 ticks. The denominator is at least 1 because applyAttributes
// stores nothing smaller.
Tick nominalBarLength(const PartState& state) { return roundHalfUp(state.num * 3840.0 / state.den); }

void applyAttributes(const XmlElement& attributes, PartState& state, int* staves) {
  // Rounds first, then bounds the value to -bound..bound so that the cast fits an int.
  auto whole = [](double v, double bound) { return static_cast<int>(std::clamp<double>(roundHalfUp(v), -bound, bound)); };
  // Divisions that are not a positive number would make every duration
  // meaningless: such a value is ignored and the previous one stays.
  if (auto d = numberAt(&attributes, "divisions"); d && std::isfinite(*d) && *d > 0) state.divisions = *d;
  if (auto f = numberAt(&attributes, "key", "fifths"); f && std::isfinite(*f)) state.fifths = whole(*f, 50);
  if (const XmlElement* time = child(&attributes, "time")) {
    auto beats = numberAt(time, "beats");
    auto beatType = numberAt(time, "beat-type");
    // A missing beat-type counts as 4, while one that is not finite or is below 1 leaves both
    // halves of the metre unchanged.
    double den = beatType ? *beatType : 4;
    // Compound beats such as 3+2 read as no number and leave the metre as it is.
    if (beats && std::isfinite(*beats) && *beats > 0 && std::isfinite(den) && den >= 1) {
      // A small fraction such as 0.3 passes the test above 0 but rounds to 0, so the result is
      // lifted to 1.
      state.num = std::max(1, whole(*beats, 4096));
      state.den = std::max(1, whole(den, 4096));
    }
  }
  if (const XmlElement* t = child(&attributes, "transpose")) {
    auto chromatic = numberAt(t, "chromatic");
    auto octave = numberAt(t, "octave-change");
    double c = chromatic && std::isfinite(*chromatic) ? *chromatic : 0;
    double o = octave && std::isfinite(*octave) ? *octave : 0;
    // The new value replaces the old one instead of adding to it, and a missing half counts as 0.
    // A chromatic of -2 with an octave-change of -1 gives -2 + 12 * -1 = -14.
    state.transpose = whole(c, 128) + 12 * whole(o, 10);
  }
  if (staves) {
    // The count only grows, so a later, smaller number does not lower it.
    auto n = numberAt(&attributes, "staves");
    if (n && std::isfinite(*n)) *staves = std::max(*staves, whole(*n, 64));
  }
}

}  // namespace musicxml

namespace {

ImportError notMusicXml(const char* message) { return ImportError{"not-musicxml", message}; }

// The first usable "divisions" of a measure, wherever it stands in it.
std::optional<double> firstDivisions(const XmlElement& measure) {
  for (const XmlElement* attributes : childrenNamed(&measure, "attributes"))
    if (auto d = numberAt(attributes, "divisions"); d && std::isfinite(*d) && *d > 0) return *d;
  return std::nullopt;
}

struct Part {
  const XmlElement* element = nullptr;
  std::string id;
  std::string name;
  std::vector<const XmlElement*> measures;
  std::vector<PartState> startStates;  // the state at the start of each measure
  int staves = 1;
  std::set<int> tablature;  // staves with a TAB clef
};

// Staves that an "attributes" element gives a TAB clef.
void readTablatureClefs(const XmlElement& attributes, std::set<int>& tablature) {
  for (const XmlElement* clef : childrenNamed(&attributes, "clef")) {
    auto sign = textAt(clef, "sign");
    if (!sign || *sign != "TAB"sv) continue;
    const std::string_view* number = clef->attr("number");
    double staff = number ? parseXmlNumber(*number) : 1;
    if (std::isfinite(staff) && staff >= 1 && staff <= 64) tablature.insert(static_cast<int>(staff));
  }
}

// What the first part says about one measure.
struct WrittenBar {
  int num = 4, den = 4;
  int fifths = 0;
};

// Jumps written only as words and signs, as many files write them: "D.C.
// al Fine", "D.S. al Coda", "Fine", "To Coda" and the segno sign set the
// flags that a "sound" would. Returns the number of coda signs.
int readJumpWords(const XmlElement& direction, MeasureFlags& flags) {
  int codaSigns = 0;
  for (const XmlElement* type : childrenNamed(&direction, "direction-type")) {
    for (const XmlElement& c : type->children) {
      if (c.name == "segno"sv) flags.segno = true;
      else if (c.name == "coda"sv) ++codaSigns;
      else if (c.name == "words"sv) {
        switch (jumpWord(c.text)) {
          case JumpWord::DaCapo: flags.daCapo = true; break;
          case JumpWord::DalSegno: flags.dalSegno = true; break;
          case JumpWord::Fine: flags.fine = true; break;
          case JumpWord::ToCoda: flags.toCoda = true; break;
          case JumpWord::None: break;
        }
      }
    }
  }
  return codaSigns;
}

// Reads a measure's repeat, volta and jump marks; returns its coda signs.
int readMeasureFlags(const XmlElement& measure, std::optional<std::vector<int>>& volta, MeasureFlags& flags) {
  bool closes = false;
  for (const XmlElement* barline : childrenNamed(&measure, "barline")) {
    for (const XmlElement& c : barline->children) {
      if (c.name == "repeat"sv) {
        const std::string_view* direction = c.attr("direction");
        if (!direction) continue;
        if (*direction == "forward"sv) {
          flags.repeatStart = true;
        } else if (*direction == "backward"sv) {
          const std::string_view* times = c.attr("times");
          double n = times ? parseXmlNumber(*times) : 2;
          flags.repeatEnd = !std::isfinite(n) || n == 0 ? 2 : static_cast<int>(std::clamp<double>(roundHalfUp(n), 1, 1e9));
        }
      } else if (c.name == "ending"sv) {
        const std::string_view* type = c.attr("type");
        if (!type) continue;
        if (*type == "start"sv) {
          const std::string_view* number = c.attr("number");
          volta = parseEndingNumbers(number ? std::string_view(*number) : std::string_view("1"));
        } else if (*type == "stop"sv || *type == "discontinue"sv) {
          closes = true;
        }
      }
    }
  }
  if (volta) flags.endings = *volta;
  if (closes) volta.reset();

  auto readSound = [&](const XmlElement& sound) {
    auto has = [&](const char* name) {
      const std::string_view* v = sound.attr(name);
      return v && !v->empty();
    };
    if (has("segno")) flags.segno = true;
    if (has("coda")) flags.coda = true;
    if (has("fine")) flags.fine = true;
    if (has("dalsegno")) flags.dalSegno = true;
    if (has("tocoda")) flags.toCoda = true;
    if (const std::string_view* dc = sound.attr("dacapo"); dc && *dc == "yes"sv) flags.daCapo = true;
  };
  int codaSigns = 0;
  for (const XmlElement& c : measure.children) {
    if (c.name == "sound"sv) readSound(c);
    else if (c.name == "direction"sv) {
      for (const XmlElement* s : childrenNamed(&c, "sound")) readSound(*s);
      codaSigns += readJumpWords(c, flags);
    }
  }
  return codaSigns;
}

// Coda signs say where a jump goes only where no "sound" says it: of two or
// more, the first is the place to jump from and the last the coda; a single
// sign is the coda.
void placeCodaSigns(const std::vector<int>& codaSigns, std::vector<MeasureFlags>& flags) {
  std::vector<size_t> marked;
  for (size_t i = 0; i < codaSigns.size(); ++i)
    if (codaSigns[i] > 0) marked.push_back(i);
  if (marked.empty()) return;
  const bool hasCoda = std::any_of(flags.begin(), flags.end(), [](const MeasureFlags& f) { return f.coda; });
  const bool hasToCoda = std::any_of(flags.begin(), flags.end(), [](const MeasureFlags& f) { return f.toCoda; });
  if (!hasCoda) flags[marked.back()].coda = true;
  if (!hasToCoda && (marked.size() > 1 || codaSigns[marked.front()] > 1) && marked.front() != marked.back())
    flags[marked.front()].toCoda = true;
}

// The children of a "note" that the reader looks at, found in one walk.
struct NoteParts {
  const XmlElement* chord = nullptr;
  const XmlElement* grace = nullptr;
  const XmlElement* pitch = nullptr;
  const XmlElement* staff = nullptr;
  const XmlElement* voice = nullptr;
  const XmlElement* notehead = nullptr;
  std::vector<const XmlElement*> ties;
  std::vector<const XmlElement*> notations;

  explicit NoteParts(const XmlElement& note) {
    for (const XmlElement& c : note.children) {
      std::string_view n = c.name;
      if (n == "chord"sv) chord = &c;
      else if (n == "grace"sv) grace = &c;
      else if (n == "pitch"sv) pitch = &c;
      else if (n == "staff"sv) staff = &c;
      else if (n == "voice"sv) voice = &c;
      else if (n == "notehead"sv) notehead = &c;
      else if (n == "tie"sv) ties.push_back(&c);
      else if (n == "notations"sv) notations.push_back(&c);
    }
  }
  // Children named `name` of the notations' `group` elements, in order.
  template <class F>
  void forEachIn(std::string_view group, F&& f) const {
    for (const XmlElement* n : notations)
      for (const XmlElement& g : n->children)
        if (g.name == group)
          for (const XmlElement& c : g.children) f(c);
  }
  template <class F>
  void forEachNotation(std::string_view name, F&& f) const {
    for (const XmlElement* n : notations)
      for (const XmlElement& c : n->children)
        if (c.name == name) f(c);
  }
};

// A step that is not one of the seven letters counts as C.
int stepSemitone(std::string_view step) {
  if (step.size() == 1) {
    switch (step[0]) {
      case 'C': return 0;
      case 'D': return 2;
      case 'E': return 4;
      case 'F': return 5;
      case 'G': return 7;
      case 'A': return 9;
      case 'B': return 11;
    }
  }
  return 0;
}

double finiteOr(std::optional<double> v, double fallback) { return v && std::isfinite(*v) ? *v : fallback; }

// The first fingering element decides, and within it the first digit from 1 to 5: "3-1" gives 3.
// If it holds no such digit, there is no finger and later fingering elements are not tried.
std::optional<int> fingerOf(const NoteParts& parts) {
  std::optional<int> finger;
  bool seen = false;
  parts.forEachIn("technical", [&](const XmlElement& t) {
    if (seen || t.name != "fingering"sv) return;
    seen = true;
    for (char c : t.text)
      if (c >= '1' && c <= '5') {
        finger = c - '0';
        break;
      }
  });
  return finger;
}

// Semitones of an accidental's name ("flat" -1, "double-sharp" 2, ...).
std::optional<int> accidentalAlter(std::string_view name) {
  static const std::pair<const char*, int> kAlters[] = {
      {"sharp", 1},  {"natural", 0},      {"flat", -1},       {"double-sharp", 2},
      {"sharp-sharp", 2}, {"flat-flat", -2}, {"double-flat", -2}, {"natural-sharp", 1}, {"natural-flat", -1},
  };
  // An unlisted name gives no value, and readOrnamentAccidentals then passes over that mark.
  for (const auto& [n, alter] : kAlters)
    if (name == n) return alter;
  return std::nullopt;
}

// The accidentals written with an ornament: above it for the upper note,
// below for the lower; without a placement, on the side the ornament leaves
// the main note to.
void readOrnamentAccidentals(const XmlElement& ornaments, Ornament& orn) {
  const bool lowerFirst = (orn.kind == "mordent" && !orn.upper) || (orn.kind == "turn" && orn.inverted);
  for (const XmlElement& mark : ornaments.children) {
    if (mark.name != "accidental-mark"sv) continue;
    auto alter = accidentalAlter(trim(mark.text));
    if (!alter) continue;
    const std::string_view* placement = mark.attr("placement");
    const bool below = placement ? *placement == "below"sv : lowerFirst;
    (below ? orn.lowerAlter : orn.upperAlter) = alter;
  }
}

std::optional<Ornament> ornamentIn(const XmlElement& ornaments) {
  std::optional<Ornament> found;
  for (const XmlElement& o : ornaments.children) {
    if (found) break;
    Ornament orn;
    if (o.name == "trill-mark"sv) {
      orn = trillOrnament(true);
    } else if (o.name == "mordent"sv || o.name == "inverted-mordent"sv) {
      orn = mordentOrnament(o.name == "inverted-mordent"sv);
    } else if (o.name == "turn"sv || o.name == "inverted-turn"sv || o.name == "delayed-turn"sv) {
      orn = turnOrnament(o.name == "inverted-turn"sv);
    } else if (o.name == "tremolo"sv) {
      const std::string_view* type = o.attr("type");
      if (type && *type != "single"sv) continue;
      double strokes = parseXmlNumber(o.text);
      orn = tremoloOrnament(!std::isfinite(strokes) || strokes == 0 ? 3 : static_cast<int>(std::clamp<double>(roundHalfUp(strokes), 0, 1000)));
    } else {
      continue;
    }
    found = orn;
  }
  return found;
}

// The first group that yields an ornament is used, and the accidentals are read from that same
// group, so a mark in another group does not affect it.
std::optional<Ornament> ornamentOf(const NoteParts& parts) {
  std::optional<Ornament> found;
  for (const XmlElement* n : parts.notations)
    for (const XmlElement& group : n->children)
      if (group.name == "ornaments"sv && !found) {
        found = ornamentIn(group);
        if (found) readOrnamentAccidentals(group, *found);
      }
  return found;
}

// Reading one part in playing order.
class PartReader {
 public:
  PartReader(const Part& part, const std::vector<int>& order, Collected& collected)
      : part_(part), order_(order), out_(collected) {}

  // Reads the k-th played measure, which starts at `start` and ends at `end`.
  void readMeasure(const XmlElement& measure, PartState state, Tick start, Tick end, size_t k) {
    played_ = k;
    barStart_ = start;
    barEnd_ = end;
    double offset = 0;
    Tick chordOnset = start;
    for (const XmlElement& c : measure.children) {
      std::string_view name = c.name;
      if (name == "note"sv) {
        readNote(c, state, start, offset, chordOnset);
      } else if (name == "attributes"sv) {
        applyAttributes(c, state, nullptr);
      } else if (name == "backup"sv) {
        offset -= static_cast<double>(durationOf(c, state));
      } else if (name == "forward"sv) {
        offset += static_cast<double>(durationOf(c, state));
      } else if (name == "sound"sv) {
        if (auto bpm = soundTempo(c)) out_.tempo.push_back({at(start, offset), *bpm});
        if (auto swing = soundSwing(c, at(start, offset))) out_.swing.push_back(*swing);
      } else if (name == "direction"sv) {
        readDirection(c, at(start, offset + static_cast<double>(toTicks(numberAt(&c, "offset"), state))), out_);
      } else if (name == "harmony"sv) {
        if (auto label = harmonyLabel(c))
          out_.labels.push_back(
              {at(start, offset + static_cast<double>(toTicks(numberAt(&c, "offset"), state))), handOf(c), *label});
      }
    }
  }

  // Finished notes and ghost notes of the part, and the staves that hold
  // any; the budget's refusal once the score plays too many notes.
  Result<std::vector<ImportedNote>> finish(std::set<int>& staves, NoteBudget& budget) {
    std::map<std::string, size_t> unclosed;
    for (const auto& [key, open] : openSlurs_)
      for (const auto& [id, from] : open) {
        auto [it, fresh] = unclosed.emplace(key, from);
        if (!fresh) it->second = std::min(it->second, from);
      }
    markUnclosedSlurs(pending_, unclosed);
    alternateTremolos(pending_, tremolos_);
    auto finished = finishNotes(std::move(pending_), budget);
    if (!finished) return finished.failure();
    std::vector<ImportedNote> notes = std::move(*finished);
    for (auto& g : ghosts_) notes.push_back(std::move(g));
    for (const auto& n : notes) staves.insert(n.source.staff.value_or(1));
    return notes;
  }

 private:
  // A tick of the score: never before the start, whatever a backup says.
  static Tick at(Tick start, double offset) {
    // The bound is the start of the score, not of the bar: offset -480 gives 0 in a bar at 0, but
    // 3360 in a bar at 3840.
    return std::max<Tick>(0, start + static_cast<Tick>(offset));
  }

  void readNote(const XmlElement& note, const PartState& state, Tick start, double& offset, Tick& chordOnset) {
    NoteParts parts(note);
    const Tick d = durationOf(note, state);
    Tick onset;
    if (parts.chord) {
      onset = chordOnset;
    } else {
      onset = at(start, offset);
      chordOnset = onset;
      if (!parts.grace) offset += static_cast<double>(d);
    }
    if (!parts.grace) {
      bool fermata = false;
      parts.forEachNotation("fermata", [&](const XmlElement&) { fermata = true; });
      if (fermata) out_.fermatas.push_back({onset, d});
    }
    if (!parts.pitch) return;  // rests and unpitched notes only take time

    double octave = std::clamp(finiteOr(numberAt(parts.pitch, "octave"), 4), -20.0, 20.0);
    double alter = std::clamp(finiteOr(numberAt(parts.pitch, "alter"), 0), -20.0, 20.0);
    std::optional<std::string> step = textAt(parts.pitch, "step");
    int pitch = static_cast<int>((octave + 1) * 12) + stepSemitone(step ? *step : "C") +
                static_cast<int>(roundHalfUp(alter)) + state.transpose;

    double staffNumber = parts.staff ? finiteOr(parseXmlNumber(parts.staff->text), 1) : 1;
    int staff = static_cast<int>(std::clamp<double>(roundHalfUp(staffNumber), 1, 64));
    std::string voiceText = parts.voice ? std::string(trim(parts.voice->text)) : "1";
    double voiceNumber = parseXmlNumber(voiceText);
    int voice = std::isfinite(voiceNumber) && voiceNumber != 0 && std::fabs(voiceNumber) < 1e6
                    ? static_cast<int>(roundHalfUp(voiceNumber))
                    : 1;
    std::string key = std::to_string(staff) + ":" + voiceText;

    ImportedNote n;
    n.tick = static_cast<double>(onset);
    n.dur = std::max<double>(1, static_cast<double>(d));
    n.pitch = pitch;
    n.source.part = part_.id;
    n.source.staff = staff;
    n.source.voice = voice;
    n.fingering = fingerOf(parts);
    parts.forEachIn("technical", [&](const XmlElement& t) {
      if (t.name != "other-technical"sv) return;
      const std::string_view* smufl = t.attr("smufl");
      if (auto dir = recogniseBellowsMark(smufl ? *smufl : t.text)) out_.bellows.push_back({onset, *dir});
    });

    if (const std::string_view* parens = attrOf(parts.notehead, "parentheses"); parens && *parens == "yes"sv) {
      n.ghost = true;
      n.fingering.reset();
      ghosts_.push_back(std::move(n));
      return;
    }
    // Slurs of this voice. A grace note can begin or end one too.
    bool starts = false, stops = false;
    std::vector<std::string> started, stopped;
    parts.forEachNotation("slur", [&](const XmlElement& s) {
      const std::string_view* type = s.attr("type");
      if (!type) return;
      const std::string_view* number = s.attr("number");
      std::string id(number ? *number : "1"sv);
      if (*type == "start"sv) starts = true, started.push_back(id);
      else if (*type == "stop"sv) stops = true, stopped.push_back(id);
    });
    if (parts.grace) {
      closeSlurs(key, stopped);
      openSlurs(key, started);
      const std::string_view* slash = parts.grace->attr("slash");
      waitingGraces_[voiceText].push_back({staff, PendingGrace{pitch, slash && *slash == "yes"sv, n.fingering}});
      return;
    }
    const bool legato = (!openSlurs_[key].empty() || starts) && !stops;
    closeSlurs(key, stopped);
    openSlurs(key, started);

    // Ties: a stop continues the open note of this pitch.
    bool tieStart = false, tieStop = false;
    auto readTie = [&](const XmlElement& t) {
      const std::string_view* type = t.attr("type");
      if (!type) return;
      if (*type == "start"sv) tieStart = true;
      else if (*type == "stop"sv) tieStop = true;
    };
    for (const XmlElement* t : parts.ties) readTie(*t);
    parts.forEachNotation("tied", readTie);
    const TieKey tieKey{pitch, key};
    if (continueTie(tieKey, tieStop, tieStart, onset, d, legato)) return;

    PendingNote e;
    parts.forEachIn("articulations", [&](const XmlElement& a) {
      if (auto factor = articulationLength(a.name)) e.articulation = std::min(e.articulation.value_or(*factor), *factor);
      if (accentAmount(a.name)) e.accent = true;
    });
    e.ornament = ornamentOf(parts);
    readTwoNoteTremolo(parts, key, static_cast<double>(onset));
    if (state.transpose == 0) n.alter = static_cast<int>(roundHalfUp(alter));
    e.note = std::move(n);
    e.key = key;
    e.tied = tieStart;
    e.slurStart = starts;
    e.slurEnd = stops;
    e.legato = legato;
    parts.forEachNotation("arpeggiate", [&](const XmlElement&) { e.arpeggio = true; });
    e.fifths = state.fifths;

    std::vector<PendingGrace> graces = takeGraces(voiceText, staff);
    if (!graces.empty()) attachGraces(e, graces, pending_);
    if (tieStart) openTies_[tieKey] = OpenTie{pending_.size(), played_, onset + d == barEnd_};
    pending_.push_back(std::move(e));
  }

  // A tremolo between two notes: "start" on the first, "stop" on the second
  // of the voice; the pair is played out when the part is finished.
  void readTwoNoteTremolo(const NoteParts& parts, const std::string& key, double onset) {
    parts.forEachIn("ornaments", [&](const XmlElement& o) {
      if (o.name != "tremolo"sv) return;
      const std::string_view* type = o.attr("type");
      if (!type) return;
      double strokes = parseXmlNumber(o.text);
      int n = !std::isfinite(strokes) || strokes < 1 ? 3 : static_cast<int>(std::min(strokes, 8.0));
      if (*type == "start"sv) {
        tremoloStarts_[key] = {onset, n};
      } else if (*type == "stop"sv) {
        auto start = tremoloStarts_.find(key);
        if (start == tremoloStarts_.end()) return;
        tremolos_.push_back({key, start->second.first, onset, start->second.second});
        tremoloStarts_.erase(start);
      }
    });
  }

  // Slur stops close the slur of that number in this voice, else the one
  // open in another voice of the part (a slur may cross voices and staves).
  void closeSlurs(const std::string& key, const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
      // The voice's own slur is tried first. Otherwise the first voice in key order with that
      // number open gives it up, and only one slur is closed per stop.
      if (openSlurs_[key].erase(id)) continue;
      for (auto& [other, open] : openSlurs_)
        if (open.erase(id)) break;
    }
  }

  // Slur starts open a slur of that number in this voice, beginning at the
  // next pending note.
  void openSlurs(const std::string& key, const std::vector<std::string>& ids) {
    // If the number is already open, emplace keeps its earlier start.
    for (const auto& id : ids) openSlurs_[key].emplace(id, pending_.size());
  }

  using TieKey = std::pair<int, std::string>;  // pitch, voice key
  struct OpenTie {
    size_t index;   // of the pending note
    size_t played;  // the played measure it stands in
    bool endsBar;   // it ends where its bar ends
  };

  // A tie continues into a note of its pitch:
  // - that it reaches in playing order: a tie stop of this voice or of
  //   another voice of the part (a tie may cross voices), or the next note of
  //   this voice without a tie stop (the second ending often lacks one);
  // - that it does not reach, in its voice: a tie stop, or a later note of
  //   the pitch where the tie has no stop, unless the playing order jumps
  //   between them; or a tie stop across a jump (a tie into an ending played
  //   on another pass). The note is not struck, and the tied note lasts as
  //   long as both are written, as MuseScore plays it;
  // - without a tie stop, that is written at the start of the bar after the
  //   tied note's bar, which it filled, when the playing order jumps there.
  // Returns true when this note joined the tie, or ends a tie begun on
  // another pass, and is not struck.
  bool continueTie(const TieKey& key, bool tieStop, bool tieStart, Tick onset, Tick d, bool legato) {
    auto it = openTie(key, static_cast<double>(onset), tieStop);
    if (it == openTies_.end()) {
      // A tie end at the start of a bar that the playing order jumps to
      // (a repeat played again): its tie began on the other pass, and the
      // note is held, not struck.
      const bool jumpedTo = played_ > 0 && order_[played_] != order_[played_ - 1] + 1;
      return tieStop && jumpedTo && onset == barStart_;
    }
    const OpenTie open = it->second;
    PendingNote& tied = pending_[open.index];
    if (!(static_cast<double>(onset) > tied.note.tick)) return false;
    const bool reaches = continuesTie(tied, static_cast<double>(onset));
    const bool jumped = jumpBetween(open.played, played_);
    const bool writtenNext = open.endsBar && onset == barStart_ && played_ > open.played && jumped &&
                             order_[played_] == order_[open.played] + 1;
    if (reaches) {
      tied.note.dur = std::max(tied.note.dur, static_cast<double>(onset + d) - tied.note.tick);
    } else if (tieStop || !jumped || writtenNext) {
      tied.note.dur += static_cast<double>(d);
    } else {
      return false;
    }
    tied.legato = legato;
    openTies_.erase(it);
    if (tieStart) openTies_[key] = OpenTie{open.index, played_, onset + d == barEnd_};
    return true;
  }

  // Whether the playing order leaves the written order between the k1-th and
  // the k2-th played measure.
  bool jumpBetween(size_t k1, size_t k2) const {
    for (size_t k = k1; k < k2 && k + 1 < order_.size(); ++k)
      if (order_[k + 1] != order_[k] + 1) return true;
    return false;
  }

  // The open tie a note of this voice and pitch continues: this voice's own,
  // else, for a tie stop, one of another voice of the part on the same pitch
  // that reaches it (a tie may cross voices).
  std::map<TieKey, OpenTie>::iterator openTie(const TieKey& key, double onset, bool tieStop) {
    auto own = openTies_.find(key);
    if (own != openTies_.end() || !tieStop) return own;
    constexpr int kLookedAt = 16;  // voices of one pitch worth trying
    int looked = 0;
    for (auto it = openTies_.lower_bound({key.first, std::string()});
         it != openTies_.end() && it->first.first == key.first && looked < kLookedAt; ++it, ++looked)
      if (continuesTie(pending_[it->second.index], onset)) return it;
    return openTies_.end();
  }

  // The graces waiting before a note of this voice: those written on its
  // staff, else those of the same voice on another staff (a grace note
  // written across the staves).
  std::vector<PendingGrace> takeGraces(const std::string& voiceText, int staff) {
    auto it = waitingGraces_.find(voiceText);
    if (it == waitingGraces_.end() || it->second.empty()) return {};
    auto& waiting = it->second;
    // With graces waiting on staves 1 and 2, a note on staff 2 takes its own and leaves the other.
    // If only staff 1 has any, the note on staff 2 takes them all. Both lists keep the written
    // order.
    const bool own = std::any_of(waiting.begin(), waiting.end(), [&](const auto& w) { return w.first == staff; });
    std::vector<PendingGrace> taken;
    std::vector<std::pair<int, PendingGrace>> left;
    for (auto& w : waiting) {
      if (!own || w.first == staff) taken.push_back(w.second);
      else left.push_back(std::move(w));
    }
    waiting = std::move(left);
    return taken;
  }

  const Part& part_;
  Collected& out_;
  std::vector<PendingNote> pending_;
  std::vector<ImportedNote> ghosts_;
  // Graces waiting for their note, by voice text, with the staff each is written on.
  std::unordered_map<std::string, std::vector<std::pair<int, PendingGrace>>> waitingGraces_;
  // Open slurs by voice key: number -> index of the first pending note under it.
  std::map<std::string, std::map<std::string, size_t>> openSlurs_;
  std::map<TieKey, OpenTie> openTies_;
  const std::vector<int>& order_;
  size_t played_ = 0;
  Tick barStart_ = 0, barEnd_ = 0;
  std::map<std::string, std::pair<double, int>> tremoloStarts_;  // voice key -> onset, strokes
  std::vector<TwoChordTremolo> tremolos_;
};

// Treats an empty text as missing, so that an empty work title still gives way to the movement
// title.
std::optional<std::string> nonEmpty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

void readHeader(const XmlElement& root, ImportedScore& score) {
  score.title = nonEmpty(textAt(&root, "work", "work-title"));
  if (!score.title) score.title = nonEmpty(textAt(&root, "movement-title"));
  for (const XmlElement* credit : childrenNamed(&root, "credit")) {
    auto type = textAt(credit, "credit-type");
    if (type && *type == "subtitle"sv) {
      score.subtitle = textAt(credit, "credit-words");
      break;
    }
  }
  const XmlElement* identification = child(&root, "identification");
  for (const XmlElement* creator : childrenNamed(identification, "creator")) {
    const std::string_view* type = creator->attr("type");
    if (type && *type == "composer"sv) {
      score.composer = std::string(trim(creator->text));
      break;
    }
  }
  score.copyright = textAt(identification, "rights");
}

}  // namespace

ImportResult readMusicXml(std::string_view text) {
  auto parsed = parseXml(text);
  if (!parsed && parsed.failure().code == "too-large") return parsed.failure();
  if (!parsed) return notMusicXml("not a valid XML file");
  const XmlElement& root = parsed.value();
  if (root.name == "score-timewise"sv) return ImportError{"timewise", "timewise MusicXML is not supported"};
  if (root.name != "score-partwise"sv) return notMusicXml("not a MusicXML score");

  std::unordered_map<std::string, std::string> partNames;
  for (const XmlElement* sp : childrenNamed(child(&root, "part-list"), "score-part")) {
    const std::string_view* id = sp->attr("id");
    if (id && !partNames.count(std::string(*id))) partNames[std::string(*id)] = textAt(sp, "part-name").value_or("");
  }

  std::vector<Part> parts;
  for (const XmlElement& p : root.children) {
    if (p.name != "part"sv) continue;
    Part part;
    part.element = &p;
    const std::string_view* id = p.attr("id");
    part.id = id ? *id : "";
    auto name = partNames.find(part.id);
    if (name != partNames.end()) part.name = name->second;
    part.measures = childrenNamed(&p, "measure");
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return notMusicXml("score has no parts");

  // First pass: bar lengths over all parts; metre, keys and flags of the first.
  size_t measureCount = 0;
  for (const Part& p : parts) measureCount = std::max(measureCount, p.measures.size());
  std::vector<Tick> lengths(measureCount, 0);
  std::vector<size_t> contentSize(measureCount, 0);  // elements of the bar over all parts
  std::vector<size_t> noteCount(measureCount, 0);    // its pitched notes over all parts
  std::vector<std::optional<WrittenBar>> written(measureCount);
  std::vector<MeasureFlags> flags(measureCount);
  std::vector<int> codaSigns(measureCount, 0);
  bool unpitched = false;
  for (size_t pi = 0; pi < parts.size(); ++pi) {
    Part& part = parts[pi];
    PartState state;
    // Divisions written after the first note still count from the start.
    if (!part.measures.empty()) state.divisions = firstDivisions(*part.measures.front()).value_or(state.divisions);
    std::optional<std::vector<int>> volta;
    part.startStates.reserve(part.measures.size());
    for (size_t i = 0; i < part.measures.size(); ++i) {
      const XmlElement& measure = *part.measures[i];
      part.startStates.push_back(state);
      double position = 0, furthest = 0;
      for (const XmlElement& c : measure.children) {
        if (c.name == "attributes"sv) {
          applyAttributes(c, state, &part.staves);
          readTablatureClefs(c, part.tablature);
        } else if (c.name == "note"sv) {
          if (!child(&c, "chord") && !child(&c, "grace")) position += static_cast<double>(durationOf(c, state));
          if (child(&c, "pitch")) ++noteCount[i];
          else if (child(&c, "unpitched")) unpitched = true;
        } else if (c.name == "backup"sv) {
          position -= static_cast<double>(durationOf(c, state));
        } else if (c.name == "forward"sv) {
          position += static_cast<double>(durationOf(c, state));
        }
        furthest = std::max(furthest, position);
      }
      Tick length = furthest > 0 ? static_cast<Tick>(std::min(furthest, kMaxTicks)) : nominalBarLength(state);
      lengths[i] = std::max(lengths[i], length);
      contentSize[i] += measure.children.size();
      if (pi == 0) {
        written[i] = WrittenBar{state.num, state.den, state.fifths};
        codaSigns[i] = readMeasureFlags(measure, volta, flags[i]);
      }
    }
  }

  placeCodaSigns(codaSigns, flags);

  // Playing order and time base.
  // Repeats multiply what is read; a score that would play too much is
  // refused, never cut.
  auto playing = playingOrder(flags, contentSize, noteCount);
  if (!playing) return playing.failure();
  const std::vector<int>& order = playing->measures;
  if (playing->writtenNotes == 0 && unpitched) return percussionOnlyScore();
  NoteBudget budget(playing->writtenNotes);
  std::vector<Tick> starts(order.size());
  std::vector<PlayedBar> playedBars;
  ImportedScore score;
  std::vector<KeySignature> barKeys;
  Tick tick = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    int m = order[k];
    starts[k] = tick;
    WrittenBar bar = written[m].value_or(WrittenBar{});
    listTimeSignature(score.timeBase.metres, tick, bar.num, bar.den, static_cast<double>(lengths[m]));
    playedBars.push_back({static_cast<double>(tick), static_cast<double>(lengths[m]), bar.num * 3840.0 / bar.den});
    barKeys.push_back({tick, bar.fifths});
    tick += lengths[m];
  }
  score.timeBase.keys = keyChanges(barKeys);

  // Second pass.
  Collected collected;
  for (const Part& part : parts) {
    PartReader reader(part, order, collected);
    for (size_t k = 0; k < order.size(); ++k) {
      size_t m = static_cast<size_t>(order[k]);
      if (m < part.measures.size())
        reader.readMeasure(*part.measures[m], part.startStates[m], starts[k], starts[k] + lengths[m], k);
    }
    std::set<int> staves;
    auto finished = reader.finish(staves, budget);
    if (!finished) return finished.failure();
    std::vector<ImportedNote> notes = std::move(*finished);
    score.notes.insert(score.notes.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
    for (int staff : staves) {
      NoteSource source;
      source.part = part.id;
      source.staff = staff;
      score.sources.push_back({sourceKey(source), part.name, std::nullopt, part.id, staff});
    }
  }

  std::set<std::pair<std::string, int>> tablature;
  for (const Part& part : parts)
    for (int staff : part.tablature) tablature.insert({part.id, staff});
  dropCopiedTablature(score.notes, score.sources, tablature);

  readHeader(root, score);
  score.timeBase.ppq = 960;
  std::vector<SwingSetting> swing = std::move(collected.swing);
  applyScoreMarks(std::move(collected), score);
  score.swing = swingMarks(swing);
  applySwing(score.notes, std::move(swing), playedBars);
  dropPitchesOutOfRange(score.notes);
  sortNotes(score.notes);
  mergeUnisons(score.notes);
  return score;
}

}  // namespace velmora
