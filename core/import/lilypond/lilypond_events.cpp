// The events table: "main grace<TAB>kind<TAB>values..." lines, read into
// played notes (graces spread, ornaments expanded, ties joined, slurs made
// legato, fermatas slowing the tempo) plus the time base and the marks.
#include "core/import/lilypond/lilypond_events.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "core/base/text.h"
#include "core/import/expand/expand.h"
#include "core/model/chords/chord_symbol.h"
#include "core/model/document/project_rules.h"

namespace velmora {

namespace {

Ornament ornament(std::string kind, bool startUpper = false, bool upper = false, int strokes = 0, bool inverted = false) {
  Ornament o;
  o.kind = std::move(kind);
  o.startUpper = startUpper;
  o.upper = upper;
  o.strokes = strokes;
  o.inverted = inverted;
  return o;
}

}  // namespace

// The trill has to stay first: readGroup takes entry 0 for a trill line that starts on a note.
const std::vector<std::pair<std::string, Ornament>> LILYPOND_ORNAMENTS = {
    {"trill", ornament("trill", true)},
    {"prall", ornament("mordent", false, true)},
    {"mordent", ornament("mordent", false, false)},
    {"turn", ornament("turn")},
    {"reverseturn", ornament("turn", false, false, 0, true)},
};

// Applied by addName before lengths and accents are looked up; ornament names are matched without
// it.
const std::vector<std::pair<std::string, std::string>> LILYPOND_ARTICULATION_ALIASES = {
    {"portato", "detached-legato"},
    {"marcato", "strong-accent"},
};

namespace {

// One table line, with args holding the fields after the kind. A missing field reads as empty, so
// short lines need no checks of their own. The views from arg() point into args and last only as
// long as the line.
struct EventLine {
  Tick main = 0;
  Tick grace = 0;
  std::string kind;
  std::vector<std::string> args;

  std::string_view arg(size_t i) const { return i < args.size() ? std::string_view(args[i]) : std::string_view(); }
};

using Block = std::vector<EventLine>;

// The whole trimmed text must be a number that fits an int: "12a", "+3", an empty text and an
// overflowing value all give none.
std::optional<int> parseInt(std::string_view text) {
  text = trim(text);
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Copied into a string because strtod needs a terminated text. It also accepts words for infinity
// and not-a-number, which the finite check turns away.
std::optional<double> parseReal(std::string_view text) {
  std::string t(trim(text));
  if (t.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A tempo in quarter notes a minute that can be played: a value of zero or
// less, or beyond the fastest tempo a project keeps, has no meaning (and
// would stop the clock or overflow it) and is left out like an unreadable one.
std::optional<double> parseTempo(std::string_view text) {
  std::optional<double> bpm = parseReal(text);
  if (!bpm || *bpm <= 0 || *bpm > kFastestTempo) return std::nullopt;
  return bpm;
}

// Empty pieces are kept, so a blank field does not shift the ones after it. An empty text still
// gives one piece, which is why parseBlocks can read fields[0].
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  while (true) {
    size_t to = text.find(at, from);
    parts.push_back(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from));
    if (to == std::string_view::npos) return parts;
    from = to + 1;
  }
}

// The table's lines by score run. A line before the start of the piece
// (a negative main moment; graces before a note have a negative grace part
// only) is no music LilyPond plays: the table is refused.
Result<std::vector<Block>> parseBlocks(std::string_view text) {
  // The first block takes lines that come before any "score" line. A "score" line opens a new
  // block and becomes its first entry.
  std::vector<Block> blocks(1);
  size_t number = 0;
  for (std::string_view line : split(text, '\n')) {
    // Counted before blank lines are skipped, so the number in the message is the line's place in
    // the table.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty()) continue;
    std::vector<std::string_view> fields = split(line, '\t');
    EventLine event;
    std::string_view moment = fields[0];
    size_t blank = moment.find(' ');
    // "1/4 -1/16" gives main 960 and grace -240. A fraction that cannot be read counts as 0, the
    // start of the piece.
    event.main = fractionTicks(moment.substr(0, blank));
    if (event.main < 0) {
      const std::string shown(moment.substr(0, std::min<size_t>(blank, 40)));
      return Failure{"failed", "failed: the events table puts line " + std::to_string(number) +
                                   " before the start of the piece (moment " + shown + ")"};
    }
    if (blank != std::string_view::npos) event.grace = fractionTicks(moment.substr(blank + 1));
    if (fields.size() > 1) event.kind = std::string(fields[1]);
    for (size_t i = 2; i < fields.size(); ++i) event.args.emplace_back(fields[i]);
    if (event.kind == "score") blocks.emplace_back();
    blocks.back().push_back(std::move(event));
  }
  return blocks;
}

// A note line's values: staff, voice, pitch, duration, paren flag, fifths, tokens...
struct NoteLine {
  // Points into the block, as do the views from tokens(), so the block must stay in place while
  // note lines are in use.
  const EventLine* line;
  int staff;
  int pitch;
  Tick duration;
  bool paren;
  int fifths;
  std::vector<std::string_view> tokens() const {
    std::vector<std::string_view> out;
    for (size_t i = 6; i < line->args.size(); ++i) out.push_back(line->args[i]);
    return out;
  }
};

// A note without a readable pitch cannot be played or shown: it is left out.
// A duration below one tick (none, zero or negative) counts as one tick, also
// where it lengthens a tied note.
std::optional<NoteLine> noteLine(const EventLine& e) {
  if (e.kind != "note") return std::nullopt;
  auto pitch = parseInt(e.arg(2));
  if (!pitch) return std::nullopt;
  // Only the pitch is essential; an unreadable staff or key falls back to 0 and the note stays.
  return NoteLine{&e, parseInt(e.arg(0)).value_or(0), *pitch, std::max<Tick>(1, fractionTicks(e.arg(3))),
                  e.arg(4) == "paren", parseInt(e.arg(5)).value_or(0)};
}

// A note played or shown: bracketed notes are kept as hints, as the other
// readers keep them, so a staff of hints is a staff with notes.
bool isNote(const EventLine& e) { return noteLine(e).has_value(); }

// Staff number -> where its notes come from.
struct StaffPlace {
  std::string part;
  int position = 1;  // within the part, from 1
};

// Staves that have notes, gathered into parts in reading order. A staff not listed in places
// counts as a part of its own, named by its number, at position 1.
struct Parts {
  struct Part {
    std::string number;
    std::string name;
    std::vector<int> staves;
  };
  std::vector<Part> parts;
  std::map<int, StaffPlace> places;

  StaffPlace place(int staff) const {
    auto it = places.find(staff);
    return it != places.end() ? it->second : StaffPlace{std::to_string(staff), 1};
  }
};

// The first line for a staff wins, and staves without notes are dropped before positions are
// counted. If one part has staves 1, 2 and 3 and staff 2 is silent, staff 1 gets position 1 and
// staff 3 gets position 2.
Parts readParts(const Block& block) {
  struct StaffLine {
    std::string part, partName, staffName;
  };
  std::map<int, StaffLine> staffLines;
  std::vector<int> order;  // staff-line order, then staves without a line by first note
  for (const EventLine& e : block) {
    if (e.kind != "staff") continue;
    auto staff = parseInt(e.arg(0));
    if (!staff || staffLines.count(*staff)) continue;
    staffLines[*staff] = {std::string(e.arg(1)), std::string(e.arg(2)), std::string(e.arg(3))};
    order.push_back(*staff);
  }
  std::set<int> withNotes;
  for (const EventLine& e : block)
    if (auto note = noteLine(e)) {
      if (withNotes.insert(note->staff).second && !staffLines.count(note->staff)) order.push_back(note->staff);
    }

  Parts result;
  std::map<std::string, size_t> partIndex;
  for (int staff : order) {
    if (!withNotes.count(staff)) continue;
    auto line = staffLines.find(staff);
    std::string number = line != staffLines.end() ? line->second.part : std::to_string(staff);
    auto [it, fresh] = partIndex.emplace(number, result.parts.size());
    if (fresh) result.parts.push_back({number, line != staffLines.end() ? line->second.partName : "", {}});
    Parts::Part& part = result.parts[it->second];
    part.staves.push_back(staff);
    result.places[staff] = {number, int(part.staves.size())};
  }
  // A nameless part borrows its staff's name only when it has one staff, since with several no
  // single staff name would speak for the whole.
  for (Parts::Part& part : result.parts)
    if (part.name.empty() && part.staves.size() == 1) {
      auto line = staffLines.find(part.staves[0]);
      if (line != staffLines.end()) part.name = line->second.staffName;
    }
  return result;
}

// The bar starts before the end of the music and the signature listed at each.
struct Metre {
  std::vector<Tick> barStarts;
  std::vector<TimeSignature> signatures;
};

Metre readMetre(const Block& block, Tick end) {
  // A set keeps the starts in order and without doubles, however many staves report the same bar.
  // Tick 0 is put in from the outset, so there is at least one bar.
  std::set<Tick> starts{0};
  for (const EventLine& e : block)
    if (e.kind == "bar" && e.main > 0 && e.main < end) starts.insert(e.main);
  // The signature at a tick is that of the last "time" line, in table order,
  // at or before it: by moment, the running latest line of the table.
  struct TimeLine {
    Tick main;
    size_t order;
    int num, den;
  };
  std::vector<TimeLine> times;
  for (const EventLine& e : block) {
    if (e.kind != "time") continue;
    auto n = parseInt(e.arg(0));
    auto d = parseInt(e.arg(1));
    if (n && d && *n > 0 && *d > 0) times.push_back({e.main, times.size(), *n, *d});
  }
  std::stable_sort(times.begin(), times.end(), [](const TimeLine& a, const TimeLine& b) { return a.main < b.main; });
  // A line that stood earlier in the table than the one now before it takes over that one's
  // signature and keeps its own moment. With 3/4 at 3840 listed first and 4/4 at 0 listed second,
  // 4/4 holds at 3840 too. Going forward carries the latest line on through a whole run of older
  // ones.
  for (size_t i = 1; i < times.size(); ++i)
    if (times[i - 1].order > times[i].order) {
      Tick main = times[i].main;
      times[i] = times[i - 1];
      times[i].main = main;
    }

  Metre metre;
  metre.barStarts.assign(starts.begin(), starts.end());
  for (size_t i = 0; i < metre.barStarts.size(); ++i) {
    Tick start = metre.barStarts[i];
    auto after = std::upper_bound(times.begin(), times.end(), start,
                                  [](Tick t, const TimeLine& line) { return t < line.main; });
    // Bars before the first time line count as 4/4.
    int num = after == times.begin() ? 4 : std::prev(after)->num;
    int den = after == times.begin() ? 4 : std::prev(after)->den;
    // The last bar has no following start to measure by, so it lasts a full bar or up to the end
    // of the music, whichever is longer. A 3/4 bar from 2880 with music ending at 4800 gets 2880
    // ticks and stays 3/4; with music ending at 6720 it gets 3840 and is listed as 4/4.
    double length = i + 1 < metre.barStarts.size()
                        ? double(metre.barStarts[i + 1] - start)
                        : std::max(double(end), start + double(roundHalfUp(num * 3840.0 / den))) - start;
    listTimeSignature(metre.signatures, start, num, den, length);
  }
  return metre;
}

// The first line of the kind decides alone: when it is blank the result is none, even if a later
// one has text.
std::optional<std::string> firstText(const Block& block, std::string_view kind) {
  for (const EventLine& e : block)
    if (e.kind == kind) {
      std::string text(trim(e.arg(0)));
      if (text.empty()) return std::nullopt;
      return text;
    }
  return std::nullopt;
}

// Reads only what stands at the very start. The words are required and the number is optional:
// "Allegro" with 120 gives "Allegro 120", while a number without words gives none.
std::optional<std::string> tempoText(const Block& block) {
  const EventLine* words = nullptr;
  const EventLine* number = nullptr;
  for (const EventLine& e : block) {
    if (e.main != 0) continue;
    if (!words && e.kind == "tempotext") words = &e;
    if (!number && e.kind == "tempo" && parseTempo(e.arg(0))) number = &e;
  }
  if (!words) return std::nullopt;
  std::string text(trim(words->arg(0)));
  if (text.empty()) return std::nullopt;
  if (number) text += " " + std::to_string(roundHalfUp(*parseTempo(number->arg(0))));
  return text;
}

std::optional<std::string> bellowsGlyph(std::string_view text) {
  if (text == "accordion.push") return "push";
  if (text == "accordion.pull") return "pull";
  return std::nullopt;
}

// What one voice carries from group to group.
struct VoiceState {
  // Filled by grace groups and emptied by the next group of the voice that has notes.
  std::vector<PendingGrace> graces;
  std::vector<size_t> openSlurs;  // where each open slur begins (index of the next pending note then)
  // An index and not a pointer, because pending grows and may move its notes.
  std::map<int, size_t> openTies;  // pitch -> index of the tied note
};

// The marks of one group that shape its notes.
struct GroupMarks {
  std::optional<double> length;
  bool accent = false;
  std::optional<Ornament> ornament;
  bool fermata = false;
  int slurStarts = 0;
  int slurEnds = 0;

  void addName(std::string_view name) {
    std::string alias(name);
    for (const auto& [from, to] : LILYPOND_ARTICULATION_ALIASES)
      if (from == name) alias = to;
    // The shortest mark wins whatever their order, and a factor above 1 counts as 1.
    if (auto factor = articulationLength(alias)) length = std::min(length.value_or(1), *factor);
    if (accentAmount(alias)) accent = true;
    for (const auto& [ornamentName, ornamentValue] : LILYPOND_ORNAMENTS)
      if (ornamentName == name && !ornament) ornament = ornamentValue;
    if (name == "fermata") fermata = true;
  }
};

// Collects the notes and marks of all groups. Ties, slurs and waiting graces pass from one group
// to the next by voice, so a voice's groups must be read in order of time. The parts are held by
// reference and must outlive it.
struct Reading {
  const Parts& parts;
  std::vector<PendingNote> pending;
  std::vector<ImportedNote> ghosts;
  std::vector<MarkEvent> marks;
  std::vector<Fermata> fermatas;
  std::vector<BellowsMark> textBellows;
  std::vector<ChordLabel> labels;
  std::map<std::string, VoiceState> voices;

  NoteSource source(int staff, std::string_view voice) const {
    StaffPlace place = parts.place(staff);
    NoteSource s;
    s.part = place.part;
    s.staff = place.position;
    s.voice = parseInt(voice);
    return s;
  }

  void readGroup(const std::vector<const EventLine*>& group);

  // Notes the index the next pending note will get, so it must run before the group's notes are
  // added.
  void openSlurs(VoiceState& voice, int count) {
    constexpr size_t kMaxOpenSlurs = 1024;  // more is nonsense, and each is remembered
    for (int i = 0; i < count && voice.openSlurs.size() < kMaxOpenSlurs; ++i) voice.openSlurs.push_back(pending.size());
  }
  static void closeSlurs(VoiceState& voice, int count) {
    // The slur opened last is closed first, and an end without an open slur is ignored.
    for (int i = 0; i < count && !voice.openSlurs.empty(); ++i) voice.openSlurs.pop_back();
  }

  // Slurs still open at the end: their notes fill no rests.
  void markUnclosed() {
    // The front entry is the earliest slur still open, so everything the voice played from there
    // on is covered.
    std::map<std::string, size_t> unclosed;
    for (const auto& [key, voice] : voices)
      if (!voice.openSlurs.empty()) unclosed[key] = voice.openSlurs.front();
    markUnclosedSlurs(pending, unclosed);
  }
};

// Handles one voice at one moment. Lines are first sorted into notes and marks; a grace group then
// only stores its notes, while a main group gathers its marks, moves the slurs on, and adds each
// note to pending or to the tied note it continues. The group must not be empty, and its lines
// share moment, grace part and voice, so the first line speaks for all.
void Reading::readGroup(const std::vector<const EventLine*>& group) {
  const EventLine& head = *group.front();
  const Tick at = head.main;
  std::string voiceKey(head.arg(1));
  VoiceState& voice = voices[voiceKey];

  std::vector<NoteLine> notes;
  std::vector<const EventLine*> others;
  std::vector<std::optional<int>> fingers;
  for (const EventLine* e : group) {
    if (auto note = noteLine(*e)) {
      // Bracketed notes go straight to the ghosts and take no part in ties, slurs, fingerings or
      // ornaments.
      if (note->paren) {
        ImportedNote ghost;
        ghost.tick = double(at);
        ghost.dur = double(note->duration);
        ghost.pitch = note->pitch;
        ghost.source = source(note->staff, voiceKey);
        ghost.ghost = true;
        ghosts.push_back(std::move(ghost));
      } else {
        notes.push_back(*note);
      }
      continue;
    }
    if (e->kind == "note") continue;
    others.push_back(e);
    // An unreadable finger keeps its place as an empty entry, so the fingers after it still match
    // their notes.
    if (e->kind == "finger") fingers.push_back(parseInt(e->arg(2)));
    if (e->kind == "text") {
      std::string text(trim(e->arg(2)));
      if (text.empty()) continue;
      if (auto dir = bellowsGlyph(text)) {
        textBellows.push_back({at, *dir});
      } else {
        int staff = parseInt(e->arg(0)).value_or(0);
        // The second staff of a part is taken as the left hand; every other staff as the right.
        labels.push_back({at, parts.place(staff).position == 2 ? 'L' : 'R', text});
      }
    }
  }
  // From here on notes[0] is the lowest. Graces go before the lowest new note, and the fingers, in
  // table order, are matched to the pitches from the bottom up.
  std::stable_sort(notes.begin(), notes.end(), [](const NoteLine& a, const NoteLine& b) { return a.pitch < b.pitch; });
  auto finger = [&](size_t i) { return i < fingers.size() ? fingers[i] : std::nullopt; };

  if (head.grace != 0) {
    // A slur may begin or end on a grace note.
    int starts = 0, ends = 0;
    for (const EventLine* e : others)
      if (e->kind == "slur") {
        if (e->arg(2) == "-1") ++starts;
        if (e->arg(2) == "1") ++ends;
      }
    // Ends come before starts, so that a slur beginning on this grace is not the one closed by
    // another ending here.
    closeSlurs(voice, ends);
    openSlurs(voice, starts);
    // Each note of a grace chord is stored as a grace of its own, lowest first.
    for (size_t i = 0; i < notes.size(); ++i) voice.graces.push_back({notes[i].pitch, true, finger(i)});
    return;
  }

  GroupMarks shape;
  bool tied = false, arpeggio = false;
  for (const EventLine* e : others) {
    std::string_view value = e->arg(2);
    if (e->kind == "art") {
      shape.addName(value);
    } else if (e->kind == "trill") {
      if (value == "-1" && !shape.ornament) shape.ornament = LILYPOND_ORNAMENTS[0].second;
    } else if (e->kind == "tremolo") {
      auto type = parseReal(value);
      if (type && *type > 0) {
        // Strokes are the flags of the note value: 32 gives log2 5 and so 3 strokes, 8 gives 1,
        // and 4 gives 0, which is no tremolo.
        int strokes = int(roundHalfUp(std::log2(*type))) - 2;
        if (strokes > 0 && !shape.ornament) shape.ornament = ornament("tremolo", false, false, strokes);
      }
    } else if (e->kind == "slur") {
      if (value == "-1") ++shape.slurStarts;
      if (value == "1") ++shape.slurEnds;
    } else if (e->kind == "dynamic") {
      if (auto mark = dynamicMarkEvent(value, double(at))) marks.push_back(*mark);
    } else if (e->kind == "cresc" || e->kind == "decresc") {
      MarkEvent wedge;
      wedge.tick = double(at);
      wedge.kind = MarkEvent::Kind::Wedge;
      // Only the start of a wedge carries a direction; its end is stored with dir left at the
      // default.
      if (value == "-1") wedge.dir = e->kind == "cresc" ? 1 : -1;
      if (value == "-1" || value == "1") marks.push_back(wedge);
    } else if (e->kind == "tie") {
      tied = true;
    } else if (e->kind == "arpeggio") {
      arpeggio = true;
    }
  }
  // A mark on a single chord note goes into the shared shape, so it works on the whole chord.
  for (const NoteLine& note : notes)
    for (std::string_view token : note.tokens())
      if (startsWith(token, "art:")) shape.addName(token.substr(4));

  // Dynamics, wedges and texts have been stored by now, so they count even where the voice plays
  // nothing. Waiting graces stay for the voice's next notes.
  if (notes.empty()) return;

  if (shape.fermata) {
    // A chord is held for its longest note.
    Tick longest = 0;
    for (const NoteLine& note : notes) longest = std::max(longest, note.duration);
    fermatas.push_back({at, longest});
  }
  // Worked out before the slurs are moved on, so that a note where a slur begins counts as
  // slurred. A note where one ends does not, since it should not be stretched towards the next
  // phrase.
  const bool legato = (!voice.openSlurs.empty() || shape.slurStarts > 0) && shape.slurEnds == 0;
  closeSlurs(voice, shape.slurEnds);
  openSlurs(voice, shape.slurStarts);
  std::vector<PendingGrace> graces = std::move(voice.graces);
  // A moved-from vector may still hold anything, so it is emptied before the voice collects graces
  // again.
  voice.graces.clear();

  bool first = true;
  for (size_t i = 0; i < notes.size(); ++i) {
    const NoteLine& note = notes[i];
    std::vector<std::string_view> tokens = note.tokens();
    const bool tiedOn = tied || std::find(tokens.begin(), tokens.end(), "tie") != tokens.end();
    auto openTie = voice.openTies.find(note.pitch);
    if (openTie != voice.openTies.end()) {
      ImportedNote& held = pending[openTie->second].note;
      // The tie holds only if the earlier note ends exactly here. A note from 0 lasting 960 and
      // tied to one of 480 at 960 becomes a single note of 1440. Graces in front of it do not
      // upset this, as they move its start and cut its length by the same amount.
      if (std::llround(held.tick + held.dur) == at) {
        held.dur += double(note.duration);
        // The last tied part decides, because that is the one meeting the next note.
        pending[openTie->second].legato = legato;
        // While the tie goes on, the entry still points at the first note, so a whole chain adds
        // up there.
        if (!tiedOn) voice.openTies.erase(openTie);
        continue;
      }
    }
    PendingNote entry;
    entry.note.tick = double(at);
    entry.note.dur = double(note.duration);
    entry.note.pitch = note.pitch;
    entry.note.source = source(note.staff, voiceKey);
    std::optional<int> fingering;
    for (std::string_view token : tokens)
      if (startsWith(token, "finger:")) {
        auto digit = parseInt(token.substr(7));
        // Finger 0 means none, and the fingers listed for the group are tried next.
        fingering = digit && *digit != 0 ? digit : std::nullopt;
        break;
      }
    if (!fingering) {
      // The group's fingers are used only when they match the notes one to one. A single note
      // takes the first of several, but a chord with a different count gets none, since nothing
      // tells which note each belongs to.
      if (fingers.size() == notes.size()) fingering = finger(i);
      else if (notes.size() == 1) fingering = finger(0);
    }
    entry.note.fingering = fingering;
    entry.key = voiceKey;
    entry.tied = tiedOn;
    entry.articulation = shape.length;
    entry.accent = shape.accent;
    entry.ornament = shape.ornament;
    entry.legato = legato;
    entry.slurStart = shape.slurStarts > 0;
    entry.slurEnd = shape.slurEnds > 0;
    entry.arpeggio = arpeggio;
    entry.fifths = note.fifths;
    // Graces go before the first note struck anew, not before one that only continues a tie. The
    // call adds them to pending and may shift and shorten the entry.
    if (first) attachGraces(entry, graces, pending);
    first = false;
    // Taken after attachGraces, whose graces would otherwise sit at this index in place of the
    // tied note.
    if (tiedOn) voice.openTies[note.pitch] = pending.size();
    pending.push_back(std::move(entry));
  }
}

// Keys are read from the notes, as each note line carries its own fifths. A bar takes the key of
// its first note, and a bar without notes keeps the key before it. Empty bars at the start use the
// first pending entry's key.
std::vector<KeySignature> readKeys(const std::vector<PendingNote>& pending, const std::vector<Tick>& barStarts) {
  std::vector<const PendingNote*> byTick;
  for (const PendingNote& p : pending) byTick.push_back(&p);
  std::stable_sort(byTick.begin(), byTick.end(),
                   [](const PendingNote* a, const PendingNote* b) { return a->note.tick < b->note.tick; });
  int key = pending.empty() ? 0 : pending.front().fifths;
  std::vector<KeySignature> bars;
  for (size_t i = 0; i < barStarts.size(); ++i) {
    auto first = std::lower_bound(byTick.begin(), byTick.end(), double(barStarts[i]),
                                  [](const PendingNote* p, double t) { return p->note.tick < t; });
    const bool last = i + 1 == barStarts.size();
    // The last bar has no upper limit, so a note anywhere after its start counts.
    if (first != byTick.end() && (last || (*first)->note.tick < double(barStarts[i + 1]))) key = (*first)->fifths;
    bars.push_back({barStarts[i], key});
  }
  return keyChanges(bars);
}

// Sorted by tick (stable), the first entry of each key kept.
template <class T, class Key>
std::vector<T> firstOfEach(std::vector<T> list, Key key) {
  // Being stable, the sort leaves entries of one tick in list order, so whatever the caller put in
  // first is kept.
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.tick < b.tick; });
  std::set<decltype(key(list.front()))> seen;
  std::vector<T> out;
  for (T& item : list)
    if (seen.insert(key(item)).second) out.push_back(std::move(item));
  return out;
}

// The chords of chord mode as chord symbols over the melody: a line gives the
// root's name, the slash bass's name ("-": none) and the semitones above the root.
// A chord no symbol names is left out.
std::vector<ChordLabel> readChordNames(const Block& block) {
  std::vector<ChordLabel> out;
  for (const EventLine& e : block) {
    if (e.kind != "chord" || e.grace != 0) continue;
    PitchClassSet intervals;
    std::string_view list = e.arg(2);
    // "0 4 7" sets bits 0, 4 and 7. A doubled blank gives an empty piece, which parseInt refuses,
    // and values outside 0 to 11 are passed over.
    for (size_t at = 0; at < list.size();) {
      size_t blank = std::min(list.find(' ', at), list.size());
      if (auto semitones = parseInt(list.substr(at, blank - at)); semitones && *semitones >= 0 && *semitones < 12)
        intervals.set(size_t(*semitones));
      at = blank + 1;
    }
    std::string_view bass = e.arg(1) == "-" ? std::string_view{} : e.arg(1);
    if (auto symbol = chordSymbolOfNotes(e.arg(0), intervals, bass)) out.push_back({e.main, 'R', symbol->text});
  }
  return out;
}

}  // namespace

// Plays the first score run that has notes and ignores the others. Pending notes are first
// gathered group by group, then read for the keys and marked for open slurs, and only then handed
// over to finishNotes, so whatever needs them as written must come before that call.
ImportResult readLilyPondEvents(std::string_view text) {
  const Failure noNotes{"no-notes", "LilyPond produced no notes"};
  Result<std::vector<Block>> parsed = parseBlocks(text);
  if (!parsed.ok()) return parsed.failure();
  std::vector<Block>& blocks = *parsed;
  auto chosen = std::find_if(blocks.begin(), blocks.end(), [](const Block& block) {
    return std::any_of(block.begin(), block.end(), isNote);
  });
  if (chosen == blocks.end()) return noNotes;
  const Block& block = *chosen;

  const Parts parts = readParts(block);
  Tick end = 0;
  for (const EventLine& e : block)
    if (auto note = noteLine(e)) end = std::max(end, e.main + note->duration);
  const Metre metre = readMetre(block, end);

  std::vector<TempoPoint> tempo;
  std::vector<BellowsMark> bellows;
  for (const EventLine& e : block) {
    if (e.kind == "tempo") {
      // Kept to thousandths: 132.33333 becomes 132.333.
      if (auto bpm = parseTempo(e.arg(0))) tempo.push_back({e.main, double(roundHalfUp(*bpm * 1000)) / 1000});
    } else if (e.kind == "mark") {
      if (auto dir = bellowsGlyph(e.arg(0))) bellows.push_back({e.main, *dir});
    }
  }
  std::vector<ChordLabel> chordNames = readChordNames(block);

  // Voice lines grouped by moment and voice, in order of first appearance.
  static const std::set<std::string> kNotVoiceLines = {"staff", "time", "tempo", "title", "composer", "chord"};
  std::map<std::string, size_t> groupIndex;
  std::vector<std::vector<const EventLine*>> groups;
  for (const EventLine& e : block) {
    // A line with fewer than two values names no voice and cannot belong to a group.
    if (e.args.size() < 2 || kNotVoiceLines.count(e.kind)) continue;
    // The grace part belongs to the key, so "960|-240|1" and "960|0|1" stay apart and a grace is
    // not read as part of the chord it leads to.
    std::string key = std::to_string(e.main) + "|" + std::to_string(e.grace) + "|" + e.args[1];
    auto [it, fresh] = groupIndex.emplace(key, groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(&e);
  }
  Reading reading{parts, {}, {}, {}, {}, {}, {}, {}};
  for (const auto& group : groups) reading.readGroup(group);

  ImportedScore score;
  score.timeBase.ppq = 960;
  score.title = firstText(block, "title");
  score.subtitle = firstText(block, "subtitle");
  score.composer = firstText(block, "composer");
  score.copyright = firstText(block, "copyright");
  score.tempoText = tempoText(block);
  // The fermatas are known only once every group has been read.
  score.timeBase.tempo = stretchForFermatas(dedupeByTick(std::move(tempo)), reading.fermatas);
  score.timeBase.metres = metre.signatures;
  score.timeBase.keys = readKeys(reading.pending, metre.barStarts);
  score.expression = buildExpressionCurve(reading.marks);
  score.dynamics = marksToDynamics(reading.marks);
  // Bellows from mark lines stand before those from texts, so at the same tick the mark line is
  // the one kept.
  bellows.insert(bellows.end(), reading.textBellows.begin(), reading.textBellows.end());
  score.bellows = firstOfEach(std::move(bellows), [](const BellowsMark& b) { return b.tick; });
  reading.labels.insert(reading.labels.end(), chordNames.begin(), chordNames.end());
  score.labels = firstOfEach(std::move(reading.labels),
                             [](const ChordLabel& l) { return std::make_tuple(l.tick, l.hand, l.text); });
  // Must come before finishNotes, since the stored slur starts are indices into pending as it
  // stands now.
  reading.markUnclosed();
  // Counts note lines as written, graces and tied continuations included. Bracketed notes are left
  // out because they do not pass through finishNotes.
  size_t written = 0;
  for (const EventLine& e : block)
    if (auto note = noteLine(e); note && !note->paren) ++written;
  NoteBudget budget(written);
  auto finished = finishNotes(std::move(reading.pending), budget);
  if (!finished) return finished.failure();
  score.notes = std::move(*finished);
  // Ghosts join only now, after the lengths and ornaments are settled, but early enough to share
  // the range check and the sort.
  score.notes.insert(score.notes.end(), reading.ghosts.begin(), reading.ghosts.end());
  dropPitchesOutOfRange(score.notes);
  sortNotes(score.notes);
  // Comes after the sort, which puts notes of the same tick and pitch next to each other.
  mergeUnisons(score.notes);
  for (const Parts::Part& part : parts.parts)
    for (size_t i = 0; i < part.staves.size(); ++i) {
      SourceEntry entry;
      NoteSource s;
      s.part = part.number;
      // The position within the part, not LilyPond's staff number, so that the keys agree with the
      // sources Parts::place gave the notes.
      s.staff = int(i + 1);
      entry.key = sourceKey(s);
      entry.name = part.name;
      entry.part = part.number;
      entry.staff = int(i + 1);
      score.sources.push_back(std::move(entry));
    }
  return score;
}

}  // namespace velmora
