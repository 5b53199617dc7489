/*
 * Compares projects by value, looks up a few of their fields, and converts them to and from JSON.
 * projectToJson and projectFromJson mirror each other key by key, so a field added to one needs
 * its counterpart in the other, and in the equality operators too. Notes are immutable and shared
 * through pointers: a change means a new copy, and comparison can stop early at equal pointers.
 * Optional project fields are left out of the JSON when unset, and the reader leaves them unset
 * when the key is absent.
 */
#include "core/model/document/project.h"

#include <algorithm>

#include "core/model/instrument/catalogue.h"

namespace velmora {

// Compares what the pointers refer to, not the pointers themselves. A null source counts as the
// empty source, so a note built without one equals a note that went through makeNote.
bool ProjectNote::operator==(const ProjectNote& o) const {
  auto sourceOf = [](const ProjectNote& n) -> const NoteSource& { return n.source ? *n.source : *emptySource(); };
  // The pointer test covers a shared origin and two null ones; if just one side is null, the notes
  // differ.
  bool sameOrigin = origin == o.origin || (origin && o.origin && *origin == *o.origin);
  return id == o.id && tick == o.tick && dur == o.dur && pitch == o.pitch && writtenPitch == o.writtenPitch &&
         sourceOf(*this) == sourceOf(o) &&
         fingering == o.fingering && sameOrigin && hand == o.hand && assignment == o.assignment && alter == o.alter &&
         articulations == o.articulations && ghost == o.ghost && skipped == o.skipped;
}

// Replaces a null source with the shared empty one before the note becomes const, since it can't
// be patched afterwards.
NotePtr makeNote(ProjectNote note) {
  if (!note.source) note.source = emptySource();
  return std::make_shared<const ProjectNote>(std::move(note));
}

const std::shared_ptr<const NoteSource>& emptySource() {
  // Built once, on first use, and then shared by every caller, so notes without a source cost no
  // allocation of their own.
  static const std::shared_ptr<const NoteSource> kEmpty = std::make_shared<const NoteSource>();
  return kEmpty;
}

// Takes a non-null note and leaves it untouched, since other holders may share it; a changed hand
// or assignment yields a new object with the same id.
NotePtr withHandAndAssignment(const NotePtr& note, char hand, const std::optional<Assignment>& assignment) {
  // Handing back the same pointer when nothing changes saves a copy and keeps the quick pointer
  // test in Project's comparison working.
  if (note->hand == hand && note->assignment == assignment) return note;
  ProjectNote copy = *note;
  copy.hand = hand;
  copy.assignment = assignment;
  return std::make_shared<const ProjectNote>(std::move(copy));
}

// Tries the requested language, then "en", then the first entry, and gives an empty string if
// there are no titles. With titles in "uk" and "en", a request for "de" gets the "en" text.
std::string PieceMeta::titleFor(const std::string& language) const {
  for (const auto& [lang, text] : title)
    if (lang == language) return text;
  for (const auto& [lang, text] : title)
    if (lang == "en") return text;
  return title.empty() ? std::string() : title.front().second;
}

// Compares by value throughout, including the instrument and the notes behind their pointers. A
// new Project field has to be added here, or two projects differing only in it would compare
// equal.
bool Project::operator==(const Project& o) const {
  bool sameInstrument = instrument == o.instrument || (instrument && o.instrument && *instrument == *o.instrument);
  // The sizes must be compared first: this form of std::equal reads as many elements from the
  // second list as the first one has. Order counts, so the same notes in another order are
  // unequal.
  bool sameNotes = notes.size() == o.notes.size() &&
                   std::equal(notes.begin(), notes.end(), o.notes.begin(),
                              [](const NotePtr& a, const NotePtr& b) { return a == b || *a == *b; });
  return format == o.format && formatVersion == o.formatVersion && meta == o.meta && sameInstrument && timeBase == o.timeBase &&
         expression == o.expression && leftMode == o.leftMode && sources == o.sources && sourceHands == o.sourceHands &&
         registers == o.registers && sameNotes && bellows == o.bellows && labels == o.labels && texts == o.texts && swing == o.swing && slurs == o.slurs &&
         dynamics == o.dynamics && issues == o.issues && leftSystem == o.leftSystem &&
         singleNoteChords == o.singleNoteChords && chordNotes == o.chordNotes && fingering == o.fingering &&
         arrangements == o.arrangements && variants == o.variants && chordSymbols == o.chordSymbols &&
         accompaniment == o.accompaniment;
}

// Gives 0 for a project without notes, so the result plus 1 is an unused id in either case; for
// ids 1, 7 and 3 it returns 7.
int Project::maxNoteId() const {
  int m = 0;
  for (const auto& n : notes) m = std::max(m, n->id);
  return m;
}

// The first pair with the key wins, and a source with no entry is reported as "auto".
std::string Project::sourceHandFor(const std::string& key) const {
  for (const auto& [k, v] : sourceHands)
    if (k == key) return v;
  return "auto";
}

// ---------------------------------------------------------------- writing

namespace {

// A hand of 0 means that none is set and is written as null; otherwise the character becomes a
// string of length one.
Json handJson(char hand) { return hand ? Json(std::string(1, hand)) : Json(nullptr); }

Json pairsToObject(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Json o = Json::object();
  // Assignment by key means that a repeated key keeps its last value, whereas the lookups in
  // titleFor and sourceHandFor take the first.
  for (const auto& [k, v] : pairs) o[k] = v;
  return o;
}

template <class T, class F>
Json listJson(const std::vector<T>& list, F each) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  Json a = Json::array();
  for (const auto& e : list) a.push_back(each(e));
  return a;
}

Json changeJson(const LeftModeChange& c) { return Json{{"tick", c.tick}, {"mode", c.mode}}; }
Json registerJson(const RegisterChange& c) { return Json{{"tick", c.tick}, {"register", c.registerId}}; }
Json registersJson(const HandRegisters& r) {
  return Json{{"right", listJson(r.right, registerJson)}, {"left", listJson(r.left, registerJson)}};
}
// An unset assignment becomes null. Within a set one, a missing finger is written as null too, so
// the three keys are present whenever there is an object.
Json assignmentJson(const std::optional<Assignment>& a) {
  if (!a) return nullptr;
  return Json{{"button", a->button}, {"finger", a->finger ? Json(*a->finger) : Json(nullptr)}, {"locked", a->locked}};
}

// Here an unset leftSystem or fingering is written as null, while projectToJson leaves the key
// out.
Json snapshotJson(const ArrangementSnapshot& s) {
  Json j = Json::object();
  j["leftSystem"] = s.leftSystem ? Json(*s.leftSystem) : Json(nullptr);
  j["leftMode"] = listJson(s.leftMode, changeJson);
  j["registers"] = registersJson(s.registers);
  j["fingering"] = s.fingering ? pairsToObject(*s.fingering) : Json(nullptr);
  Json as = Json::object();
  for (const auto& [id, e] : s.assignments)
    as[std::to_string(id)] = Json{{"hand", handJson(e.hand)}, {"assignment", assignmentJson(e.assignment)}};
  j["assignments"] = std::move(as);
  return j;
}

}  // namespace

// Unset fields are left out, so a source with none of them set becomes {}, the same as noteToJson
// writes for a null source.
Json sourceToJson(const NoteSource& s) {
  Json j = Json::object();
  if (s.track) j["track"] = *s.track;
  if (s.channel) j["channel"] = *s.channel;
  if (s.part) j["part"] = *s.part;
  if (s.staff) j["staff"] = *s.staff;
  if (s.voice) j["voice"] = *s.voice;
  return j;
}

Json originToJson(const NoteOrigin& o) {
  Json j{{"group", o.group},
         {"written", {{"tick", jsonNumber(o.written.tick)}, {"dur", jsonNumber(o.written.dur)}, {"pitch", o.written.pitch}}},
         {"fifths", o.fifths}};
  if (o.ornament) {
    const Ornament& orn = *o.ornament;
    Json oj{{"kind", orn.kind}};
    // The kind decides which of these fields are written, so a value set on an ornament of another
    // kind isn't saved. The reader keeps its defaults for the keys left out.
    if (orn.kind == "trill") {
      oj["startUpper"] = orn.startUpper;
      if (orn.speed) oj["speed"] = jsonNumber(*orn.speed);
    } else if (orn.kind == "mordent") {
      oj["upper"] = orn.upper;
    } else if (orn.kind == "tremolo") {
      oj["strokes"] = orn.strokes;
    } else if (orn.kind == "turn" && orn.inverted) {
      oj["inverted"] = true;
    }
    // The alterations don't depend on the kind and are written whenever they are set, including a
    // value of 0.
    if (orn.upperAlter) oj["upperAlter"] = *orn.upperAlter;
    if (orn.lowerAlter) oj["lowerAlter"] = *orn.lowerAlter;
    j["ornament"] = std::move(oj);
  }
  // The "kind" entry is for whoever reads the JSON; readOrigin takes just the pitches and the
  // slash.
  if (o.graces) j["graces"] = Json{{"kind", "grace"}, {"pitches", o.graces->pitches}, {"slash", o.graces->slash}};
  if (o.collapsed) j["collapsed"] = true;
  return j;
}

Json noteToJson(const ProjectNote& n) {
  Json j{{"id", n.id}, {"tick", n.tick}, {"dur", n.dur}, {"pitch", n.pitch}};
  if (n.writtenPitch) j["writtenPitch"] = *n.writtenPitch;
  // The key is written even for a null source, as an empty object.
  j["source"] = n.source ? sourceToJson(*n.source) : Json::object();
  if (n.fingering) j["fingering"] = *n.fingering;
  if (n.origin) j["origin"] = originToJson(*n.origin);
  j["hand"] = handJson(n.hand);
  j["assignment"] = assignmentJson(n.assignment);
  if (n.alter) j["alter"] = *n.alter;
  // The bits are stored as names, which keeps the files independent of the bit values. A note with
  // both gives ["staccato", "accent"], and one with no bits set has no key. A new articulation
  // needs a name here and in projectFromJson.
  if (n.articulations) {
    Json a = Json::array();
    if (n.articulations & kStaccato) a.push_back("staccato");
    if (n.articulations & kAccent) a.push_back("accent");
    j["articulations"] = std::move(a);
  }
  // Written only when true, as the reader leaves the note's default in place when the key is
  // missing.
  if (n.ghost) j["ghost"] = true;
  // Tests whether a value is set, not what it is, so an explicit false is kept apart from an unset
  // one.
  if (n.skipped) j["skipped"] = *n.skipped;
  return j;
}

Json issueToJson(const Issue& i) {
  Json j{{"level", i.level}, {"code", i.code}, {"noteIds", i.noteIds}, {"message", i.message}};
  if (i.eventId) j["eventId"] = *i.eventId;
  return j;
}

// Writes the keys in a fixed sequence, with notes and marks in list order; nothing is sorted or
// checked here. The notes must not be null, since each one is dereferenced.
Json projectToJson(const Project& p, bool withInstrument) {
  Json j = Json::object();
  j["format"] = p.format;
  j["formatVersion"] = p.formatVersion;
  Json meta{{"title", pairsToObject(p.meta.title)}};
  if (p.meta.subtitle) meta["subtitle"] = *p.meta.subtitle;
  if (p.meta.composer) meta["composer"] = *p.meta.composer;
  if (p.meta.copyright) meta["copyright"] = *p.meta.copyright;
  if (p.meta.tempoMark) meta["tempoMark"] = *p.meta.tempoMark;
  j["meta"] = std::move(meta);
  // projectFromJson doesn't read this key, so a caller loading a project has to attach the
  // instrument itself.
  if (withInstrument && p.instrument) j["instrument"] = instrumentToJson(*p.instrument);
  j["ppq"] = p.timeBase.ppq;
  j["tempo"] = listJson(p.timeBase.tempo, [](const TempoPoint& t) { return Json{{"tick", t.tick}, {"bpm", jsonNumber(t.bpm)}}; });
  j["timeSignatures"] = listJson(p.timeBase.metres, [](const TimeSignature& t) {
    return Json{{"tick", t.tick}, {"num", t.num}, {"den", t.den}};
  });
  // No key signatures and an empty list of them are different states: the first leaves the key
  // out, the second writes [].
  if (p.timeBase.keys)
    j["keySignatures"] = listJson(*p.timeBase.keys, [](const KeySignature& k) { return Json{{"tick", k.tick}, {"fifths", k.fifths}}; });
  j["expression"] = listJson(p.expression, [](const ExpressionPoint& e) {
    return Json{{"tick", e.tick}, {"value", jsonNumber(e.value)}, {"shape", e.shape == CurveShape::Linear ? "linear" : "step"}};
  });
  j["leftMode"] = listJson(p.leftMode, changeJson);
  j["sources"] = listJson(p.sources, [](const SourceEntry& s) {
    Json e{{"key", s.key}, {"name", s.name}};
    if (s.track) e["track"] = *s.track;
    if (s.part) e["part"] = *s.part;
    if (s.staff) e["staff"] = *s.staff;
    return e;
  });
  j["sourceHands"] = pairsToObject(p.sourceHands);
  j["registers"] = registersJson(p.registers);
  Json notes = Json::array();
  for (const auto& n : p.notes) notes.push_back(noteToJson(*n));
  j["notes"] = std::move(notes);
  j["bellows"] = listJson(p.bellows, [](const BellowsMark& b) { return Json{{"tick", b.tick}, {"dir", b.dir}}; });
  j["labels"] = listJson(p.labels, [](const ChordLabel& l) {
    return Json{{"tick", l.tick}, {"hand", std::string(1, l.hand)}, {"text", l.text}};
  });
  // Texts and swing are left out when empty; readList turns the missing key back into an empty
  // list, so nothing is lost.
  if (!p.texts.empty())
    j["texts"] = listJson(p.texts, [](const ScoreText& t) { return Json{{"tick", t.tick}, {"text", t.text}}; });
  if (!p.swing.empty())
    j["swing"] = listJson(p.swing, [](const SwingMark& s) { return Json{{"tick", s.tick}, {"unit", s.unit}, {"ratio", s.ratio}}; });
  j["slurs"] = listJson(p.slurs, [](const Slur& s) { return Json{{"from", s.from}, {"to", s.to}}; });
  j["dynamics"] = listJson(p.dynamics, [](const DynamicMark& d) {
    // "end" appears just for marks that have one, and the reader leaves it unset otherwise.
    if (d.end) return Json{{"tick", d.tick}, {"end", *d.end}, {"mark", d.mark}};
    return Json{{"tick", d.tick}, {"mark", d.mark}};
  });
  j["issues"] = listJson(p.issues, issueToJson);
  // From here on the fields are optional. The tests ask whether a value is set, so
  // singleNoteChords = false or an empty variants list is still written.
  if (p.leftSystem) j["leftSystem"] = *p.leftSystem;
  if (p.singleNoteChords) j["singleNoteChords"] = *p.singleNoteChords;
  if (p.chordNotes) j["chordNotes"] = *p.chordNotes;
  if (p.fingering) j["fingering"] = pairsToObject(*p.fingering);
  if (p.arrangements) {
    Json a = Json::object();
    for (const auto& [id, s] : *p.arrangements) a[id] = snapshotJson(s);
    j["arrangements"] = std::move(a);
  }
  if (p.variants) j["variants"] = *p.variants;
  if (p.chordSymbols) j["chordSymbols"] = chordSymbolsToJson(*p.chordSymbols);
  if (p.accompaniment) j["accompaniment"] = accompanimentToJson(*p.accompaniment);
  return j;
}

// ---------------------------------------------------------------- reading

namespace {

// A missing key gives an empty list, so callers that must tell missing from empty test for the key
// first, as the key signatures do. Each element is passed through asObject before the callback
// sees it, and the order is kept.
template <class T, class F>
std::vector<T> readList(const Json& j, const char* key, F each) {
  std::vector<T> out;
  const Json* a = optionalMember(j, key);
  if (!a) return out;
  for (const auto& e : asArray(*a, key)) out.push_back(each(asObject(e, key)));
  return out;
}

std::optional<std::string> optString(const Json& j, const char* key) {
  const Json* v = optionalMember(j, key);
  if (!v) return std::nullopt;
  return asString(*v, key);
}

std::optional<int> optInt(const Json& j, const char* key) {
  const Json* v = optionalMember(j, key);
  if (!v) return std::nullopt;
  return static_cast<int>(asInt(*v, key));
}

// Takes a pointer so that the result of optionalMember can be passed straight in; null gives 0,
// meaning no hand. Other strings are refused, even "r" or "right", so a note's hand is 0, 'R' or
// 'L' after loading.
char readHand(const Json* v, const char* what) {
  if (!v) return 0;
  const std::string& s = asString(*v, what);
  if (s == "R" || s == "L") return s[0];
  throw JsonShapeError(std::string(what) + ": expected \"R\" or \"L\"");
}

// The pairs keep the order in which items() yields them. That matters to titleFor, which falls
// back on the first pair.
std::vector<std::pair<std::string, std::string>> readStringMap(const Json& j, const char* what) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : asObject(j, what).items()) out.emplace_back(k, asString(v, what));
  return out;
}

LeftModeChange readChange(const Json& e) {
  return {asInt(member(e, "tick"), "tick"), asString(member(e, "mode"), "mode")};
}
RegisterChange readRegister(const Json& e) {
  return {asInt(member(e, "tick"), "tick"), asString(member(e, "register"), "register")};
}
// A missing block gives empty lists for both hands, and a block naming one hand leaves the other
// empty.
HandRegisters readRegisters(const Json* j) {
  HandRegisters r;
  if (!j) return r;
  r.right = readList<RegisterChange>(*j, "right", readRegister);
  r.left = readList<RegisterChange>(*j, "left", readRegister);
  return r;
}

// A null pointer means no assignment. In a present one the finger and the lock may be missing; the
// lock then keeps its default.
std::optional<Assignment> readAssignment(const Json* j) {
  if (!j) return std::nullopt;
  asObject(*j, "assignment");
  Assignment a;
  a.button = asString(member(*j, "button"), "button");
  a.finger = optInt(*j, "finger");
  if (const Json* l = optionalMember(*j, "locked")) a.locked = asBool(*l, "locked");
  return a;
}

NoteSource readSource(const Json& j) {
  NoteSource s;
  s.track = optInt(j, "track");
  s.channel = optInt(j, "channel");
  s.part = optString(j, "part");
  s.staff = optInt(j, "staff");
  s.voice = optInt(j, "voice");
  return s;
}

// Takes the ornament fields whatever the kind is, so a field that originToJson left out for that
// kind simply keeps its default. fifths and strokes fall back to 0.
NoteOrigin readOrigin(const Json& j) {
  NoteOrigin o;
  o.group = asString(member(j, "group"), "group");
  const Json& w = asObject(member(j, "written"), "written");
  o.written = {asNumber(member(w, "tick"), "tick"), asNumber(member(w, "dur"), "dur"),
               static_cast<int>(asInt(member(w, "pitch"), "pitch"))};
  o.fifths = optInt(j, "fifths").value_or(0);
  if (const Json* orn = optionalMember(j, "ornament")) {
    Ornament x;
    x.kind = asString(member(*orn, "kind"), "kind");
    if (const Json* v = optionalMember(*orn, "startUpper")) x.startUpper = asBool(*v, "startUpper");
    if (const Json* v = optionalMember(*orn, "speed")) x.speed = asNumber(*v, "speed");
    if (const Json* v = optionalMember(*orn, "upper")) x.upper = asBool(*v, "upper");
    x.strokes = optInt(*orn, "strokes").value_or(0);
    if (const Json* v = optionalMember(*orn, "inverted")) x.inverted = asBool(*v, "inverted");
    x.upperAlter = optInt(*orn, "upperAlter");
    x.lowerAlter = optInt(*orn, "lowerAlter");
    o.ornament = x;
  }
  if (const Json* g = optionalMember(j, "graces")) {
    GraceGroup gg;
    for (const auto& p : asArray(member(*g, "pitches"), "pitches")) gg.pitches.push_back(static_cast<int>(asInt(p, "pitch")));
    if (const Json* v = optionalMember(*g, "slash")) gg.slash = asBool(*v, "slash");
    o.graces = gg;
  }
  if (const Json* c = optionalMember(j, "collapsed")) o.collapsed = asBool(*c, "collapsed");
  return o;
}

// Returns one shared record per distinct source, so a thousand notes from one staff hold a
// thousand pointers to a single NoteSource. The search is linear, which suits a handful of
// sources. The caller owns the pool; the notes keep their records alive after it is gone.
std::shared_ptr<const NoteSource> internSource(std::vector<std::shared_ptr<const NoteSource>>& pool, NoteSource s) {
  if (s.empty()) return emptySource();
  for (const auto& p : pool)
    if (*p == s) return p;
  pool.push_back(std::make_shared<const NoteSource>(std::move(s)));
  return pool.back();
}

}  // namespace

// Builds the project in a local object, so an exception on bad input leaves the caller with no
// half-filled project. Lists and ticks are taken as stored, without sorting or checking their
// order.
Project projectFromJson(const Json& j) {
  asObject(j, "project");
  Project p;
  if (auto f = optString(j, "format")) p.format = *f;
  // A file without a version counts as version 1.
  p.formatVersion = optInt(j, "formatVersion").value_or(1);
  if (const Json* m = optionalMember(j, "meta")) {
    if (const Json* t = optionalMember(*m, "title")) p.meta.title = readStringMap(*t, "title");
    p.meta.subtitle = optString(*m, "subtitle");
    p.meta.composer = optString(*m, "composer");
    p.meta.copyright = optString(*m, "copyright");
    p.meta.tempoMark = optString(*m, "tempoMark");
  }
  // Ticks are taken as 960 to the quarter note, the resolution createProject scales to; the stored
  // "ppq" isn't consulted.
  p.timeBase.ppq = 960;
  p.timeBase.tempo = readList<TempoPoint>(j, "tempo", [](const Json& e) {
    return TempoPoint{asInt(member(e, "tick"), "tick"), asNumber(member(e, "bpm"), "bpm")};
  });
  p.timeBase.metres = readList<TimeSignature>(j, "timeSignatures", [](const Json& e) {
    return TimeSignature{asInt(member(e, "tick"), "tick"), static_cast<int>(asInt(member(e, "num"), "num")),
                         static_cast<int>(asInt(member(e, "den"), "den"))};
  });
  // Tests for the key itself, because readList would return an empty list for a missing one and so
  // lose the difference from no key signatures.
  if (optionalMember(j, "keySignatures"))
    p.timeBase.keys = readList<KeySignature>(j, "keySignatures", [](const Json& e) {
      return KeySignature{asInt(member(e, "tick"), "tick"), static_cast<int>(asInt(member(e, "fifths"), "fifths"))};
    });
  p.expression = readList<ExpressionPoint>(j, "expression", [](const Json& e) {
    auto shape = optString(e, "shape");
    return ExpressionPoint{asInt(member(e, "tick"), "tick"), asNumber(member(e, "value"), "value"),
                           shape && *shape == "linear" ? CurveShape::Linear : CurveShape::Step};
  });
  p.leftMode = readList<LeftModeChange>(j, "leftMode", readChange);
  p.sources = readList<SourceEntry>(j, "sources", [](const Json& e) {
    SourceEntry s;
    s.key = asString(member(e, "key"), "key");
    s.name = optString(e, "name").value_or("");
    s.track = optInt(e, "track");
    s.part = optString(e, "part");
    s.staff = optInt(e, "staff");
    return s;
  });
  if (const Json* sh = optionalMember(j, "sourceHands")) p.sourceHands = readStringMap(*sh, "sourceHands");
  p.registers = readRegisters(optionalMember(j, "registers"));

  // The pool spans the whole note loop; one made per note would share nothing.
  std::vector<std::shared_ptr<const NoteSource>> sourcePool;
  // Read through member and not readList: an empty list of notes is fine, but the other lists'
  // fallback for a missing key doesn't apply here.
  for (const auto& e : asArray(member(j, "notes"), "notes")) {
    asObject(e, "note");
    ProjectNote n;
    n.id = static_cast<int>(asInt(member(e, "id"), "id"));
    n.tick = asInt(member(e, "tick"), "tick");
    n.dur = asInt(member(e, "dur"), "dur");
    n.pitch = static_cast<int>(asInt(member(e, "pitch"), "pitch"));
    n.writtenPitch = optInt(e, "writtenPitch");
    const Json* src = optionalMember(e, "source");
    // A note without a source gets a default one, so n.source is never null after loading.
    n.source = internSource(sourcePool, src ? readSource(asObject(*src, "source")) : NoteSource{});
    n.fingering = optInt(e, "fingering");
    if (const Json* o = optionalMember(e, "origin")) n.origin = std::make_shared<const NoteOrigin>(readOrigin(asObject(*o, "origin")));
    n.hand = readHand(optionalMember(e, "hand"), "hand");
    n.assignment = readAssignment(optionalMember(e, "assignment"));
    n.alter = optInt(e, "alter");
    if (const Json* a = optionalMember(e, "articulations")) {
      for (const auto& s : asArray(*a, "articulations")) {
        const std::string& name = asString(s, "articulation");
        // Names other than these two are skipped without an error, and a repeated name changes
        // nothing, since the bits are OR-ed in.
        if (name == "staccato") n.articulations |= kStaccato;
        if (name == "accent") n.articulations |= kAccent;
      }
    }
    if (const Json* g = optionalMember(e, "ghost")) n.ghost = asBool(*g, "ghost");
    if (const Json* s = optionalMember(e, "skipped")) n.skipped = asBool(*s, "skipped");
    // The note is filled in while still mutable and becomes const here; later changes go through
    // copies, as in withHandAndAssignment.
    p.notes.push_back(std::make_shared<const ProjectNote>(std::move(n)));
  }
  p.bellows = readList<BellowsMark>(j, "bellows", [](const Json& e) {
    return BellowsMark{asInt(member(e, "tick"), "tick"), asString(member(e, "dir"), "dir")};
  });
  p.labels = readList<ChordLabel>(j, "labels", [](const Json& e) {
    char hand = readHand(optionalMember(e, "hand"), "hand");
    // A label needs a hand, so a missing one becomes 'R', whereas a note may stay without.
    return ChordLabel{asInt(member(e, "tick"), "tick"), hand ? hand : 'R', asString(member(e, "text"), "text")};
  });
  p.texts = readList<ScoreText>(j, "texts", [](const Json& e) {
    return ScoreText{asInt(member(e, "tick"), "tick"), asString(member(e, "text"), "text")};
  });
  p.swing = readList<SwingMark>(j, "swing", [](const Json& e) {
    SwingMark s{asInt(member(e, "tick"), "tick"), static_cast<int>(asInt(member(e, "unit"), "unit")),
                asNumber(member(e, "ratio"), "ratio")};
    // The range test is negated as a whole so that a NaN ratio fails it too. Ratios of 50 and 90
    // pass, 49.9 throws, and a unit of 0 is allowed.
    if (s.unit < 0 || !(s.ratio >= 50 && s.ratio <= 90)) throw JsonShapeError("swing: unit or ratio out of range");
    return s;
  });
  p.slurs = readList<Slur>(j, "slurs", [](const Json& e) {
    return Slur{static_cast<int>(asInt(member(e, "from"), "from")), static_cast<int>(asInt(member(e, "to"), "to"))};
  });
  p.dynamics = readList<DynamicMark>(j, "dynamics", [](const Json& e) {
    DynamicMark d{asInt(member(e, "tick"), "tick"), asString(member(e, "mark"), "mark"), std::nullopt};
    if (const Json* end = optionalMember(e, "end")) d.end = asInt(*end, "end");
    return d;
  });
  p.issues = readList<Issue>(j, "issues", [](const Json& e) {
    Issue i;
    i.level = asString(member(e, "level"), "level");
    i.code = asString(member(e, "code"), "code");
    // An issue need not name notes; without the key the list stays empty.
    if (const Json* ids = optionalMember(e, "noteIds"))
      for (const auto& id : asArray(*ids, "noteIds")) i.noteIds.push_back(static_cast<int>(asInt(id, "noteIds")));
    i.message = optString(e, "message").value_or("");
    i.eventId = optInt(e, "eventId");
    return i;
  });
  p.leftSystem = optString(j, "leftSystem");
  if (const Json* s = optionalMember(j, "singleNoteChords")) p.singleNoteChords = asBool(*s, "singleNoteChords");
  p.chordNotes = optString(j, "chordNotes");
  if (const Json* f = optionalMember(j, "fingering")) p.fingering = readStringMap(*f, "fingering");
  // An empty object still sets an empty map, which is distinct from a project with no arrangements
  // at all.
  if (const Json* a = optionalMember(j, "arrangements")) {
    std::map<std::string, ArrangementSnapshot> snaps;
    for (const auto& [id, s] : asObject(*a, "arrangements").items()) {
      ArrangementSnapshot snap;
      snap.leftSystem = optString(s, "leftSystem");
      snap.leftMode = readList<LeftModeChange>(s, "leftMode", readChange);
      snap.registers = readRegisters(optionalMember(s, "registers"));
      if (const Json* f = optionalMember(s, "fingering")) snap.fingering = readStringMap(*f, "fingering");
      if (const Json* as = optionalMember(s, "assignments")) {
        for (const auto& [noteId, entry] : asObject(*as, "assignments").items()) {
          ArrangementSnapshot::Entry en;
          en.hand = readHand(optionalMember(entry, "hand"), "hand");
          en.assignment = readAssignment(optionalMember(entry, "assignment"));
          // Reverses the std::to_string in snapshotJson: the key "12" becomes id 12 again.
          snap.assignments[static_cast<int>(std::strtol(noteId.c_str(), nullptr, 10))] = en;
        }
      }
      snaps[id] = std::move(snap);
    }
    // Set once all snapshots have been read, which also turns the optional on when the object was
    // empty.
    p.arrangements = std::move(snaps);
  }
  // As with the arrangements, [] gives a set but empty list, and a missing key leaves the optional
  // unset.
  if (const Json* v = optionalMember(j, "variants")) {
    std::vector<std::string> ids;
    for (const auto& e : asArray(*v, "variants")) ids.push_back(asString(e, "variant"));
    p.variants = std::move(ids);
  }
  // Both readers throw JsonShapeError on malformed data; it isn't caught here, so a bad chord
  // symbol fails the whole load.
  if (const Json* c = optionalMember(j, "chordSymbols")) p.chordSymbols = chordSymbolsFromJson(*c);
  if (const Json* a = optionalMember(j, "accompaniment")) p.accompaniment = accompanimentFromJson(*a);
  return p;
}

}  // namespace velmora
