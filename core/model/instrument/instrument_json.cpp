// instrument.json: writing and lenient reading of an Instrument.
#include <algorithm>
#include <limits>

#include "core/model/instrument/catalogue.h"
#include "core/model/instrument/instrument_entry.h"

namespace velmora {

namespace {

template <class E>
struct EnumName {
  E value;
  const char* name;
};
constexpr EnumName<LayoutKind> kKinds[] = {
    {LayoutKind::Piano, "piano"}, {LayoutKind::Chromatic, "chromatic"}, {LayoutKind::Converter, "converter"}};
constexpr EnumName<Shape> kShapes[] = {{Shape::Round, "round"}, {Shape::White, "white"}, {Shape::Black, "black"}};
constexpr EnumName<Match> kMatches[] = {{Match::Exact, "exact"}, {Match::PitchClass, "pitchClass"}};

// A value that is not in the table gets the first row's name, so writing never fails here. Passing
// the array by reference lets N be deduced.
template <class E, size_t N>
const char* nameOf(const EnumName<E> (&table)[N], E value) {
  for (const auto& e : table)
    if (e.value == value) return e.name;
  return table[0].name;
}

// Stricter than nameOf: text that matches no row throws, with `what` naming the field in the
// message.
template <class E, size_t N>
E readEnum(const EnumName<E> (&table)[N], const Json& j, const char* what) {
  const std::string& text = asString(j, what);
  for (const auto& e : table)
    if (text == e.name) return e.value;
  throw JsonShapeError(std::string(what) + ": unknown value \"" + text + "\"");
}

// Checks the range in 64 bits before narrowing, so 3000000000 is an error instead of a wrapped
// negative number.
int readInt(const Json& j, const char* what) {
  int64_t v = asInt(j, what);
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw JsonShapeError(std::string(what) + ": out of range");
  return static_cast<int>(v);
}

std::vector<int> readInts(const Json& j, const char* what) {
  std::vector<int> out;
  for (const Json& v : asArray(j, what)) out.push_back(readInt(v, what));
  return out;
}

Json localizedToJson(const LocalizedText& text) {
  Json j = Json::object();
  for (const auto& [lang, value] : text) j[lang] = value;
  return j;
}

// A null pointer stands for an absent member and gives an empty text, so callers can pass the
// result of optionalMember directly.
LocalizedText localizedFromJson(const Json* j) {
  LocalizedText out;
  if (!j) return out;
  for (const auto& [lang, value] : asObject(*j, "name").items()) out.emplace_back(lang, asString(value, "name"));
  return out;
}

Json soundToJson(const ButtonSound& s) {
  Json j = {{"pitches", s.pitches}, {"match", nameOf(kMatches, s.match)}, {"role", roleName(s.role)}};
  // Note has no root. soundFromJson demands one for the other roles, so the two conditions must
  // stay the same.
  if (s.role != Role::Note) j["root"] = s.root;
  return j;
}

ButtonSound soundFromJson(const Json& j) {
  ButtonSound s;
  s.pitches = readInts(member(j, "pitches"), "pitches");
  // deriveLists compares whole pitch vectors to find duplicates, so [64, 60] and [60, 64] in the
  // file have to end up equal.
  std::sort(s.pitches.begin(), s.pitches.end());
  if (const Json* m = optionalMember(j, "match")) s.match = readEnum(kMatches, *m, "match");
  if (const Json* r = optionalMember(j, "role")) {
    auto role = roleFromName(asString(*r, "role"));
    if (!role) throw JsonShapeError("role: unknown value \"" + r->get<std::string>() + "\"");
    s.role = *role;
  }
  // Depends on the role read just above. A root outside 0..11 is rejected rather than reduced, so
  // 12 is an error and not another way to write 0.
  if (s.role != Role::Note) {
    int root = readInt(member(j, "root"), "root");
    if (root < 0 || root > 11) throw JsonShapeError("root: expected a pitch class 0..11");
    s.root = root;
  }
  return s;
}

Json buttonToJson(const Button& b) {
  Json j = {{"id", b.id},        {"row", b.row},        {"col", b.col},
            {"x", jsonNumber(b.x)}, {"y", jsonNumber(b.y)}, {"shape", nameOf(kShapes, b.shape)}};
  // Left out when false, which is the value buttonFromJson keeps for an absent member.
  if (b.marker) j["marker"] = true;
  return j;
}

// Only the id is required; an absent member leaves the default that Button declares, such as row 0
// or a round shape.
Button buttonFromJson(const Json& j) {
  Button b;
  b.id = asString(member(j, "id"), "button id");
  if (const Json* v = optionalMember(j, "row")) b.row = readInt(*v, "row");
  if (const Json* v = optionalMember(j, "col")) b.col = readInt(*v, "col");
  if (const Json* v = optionalMember(j, "x")) b.x = asNumber(*v, "x");
  if (const Json* v = optionalMember(j, "y")) b.y = asNumber(*v, "y");
  if (const Json* v = optionalMember(j, "shape")) b.shape = readEnum(kShapes, *v, "shape");
  if (const Json* v = optionalMember(j, "marker")) b.marker = asBool(*v, "marker");
  return b;
}

Json modeToJson(const HandMode& m) {
  Json map = Json::object();
  for (const auto& [id, sound] : m.map) map[id] = soundToJson(sound);
  Json j = {{"id", m.id}, {"name", localizedToJson(m.name)}, {"map", std::move(map)}};
  // An absent list and an empty one stay distinct through writing and reading, as the comparison
  // of modes tells them apart.
  if (m.auxiliaryRows) j["auxiliaryRows"] = *m.auxiliaryRows;
  return j;
}

// Leaves the mode unindexed, so find() returns null for its buttons until handFromJson reindexes
// the whole hand.
HandMode modeFromJson(const Json& j) {
  HandMode m;
  m.id = asString(member(j, "id"), "mode id");
  m.name = localizedFromJson(optionalMember(j, "name"));
  if (const Json* map = optionalMember(j, "map"))
    for (const auto& [id, sound] : asObject(*map, "map").items()) m.map.emplace_back(id, soundFromJson(sound));
  if (const Json* aux = optionalMember(j, "auxiliaryRows")) m.auxiliaryRows = readInts(*aux, "auxiliaryRows");
  return m;
}

Json handToJson(const HandLayout& h) {
  Json j = {{"kind", nameOf(kKinds, h.kind)}, {"fingers", h.fingers}};
  if (h.rowFingers) {
    Json rows = Json::object();
    // JSON keys are strings, so row 3 is written as "3"; handFromJson parses it back.
    for (const auto& [row, finger] : *h.rowFingers) rows[std::to_string(row)] = finger;
    j["rowFingers"] = std::move(rows);
  }
  Json buttons = Json::array();
  for (const Button& b : h.buttons) buttons.push_back(buttonToJson(b));
  Json modes = Json::array();
  for (const HandMode& m : h.modes) modes.push_back(modeToJson(m));
  j["buttons"] = std::move(buttons);
  j["modes"] = std::move(modes);
  return j;
}

// `what` names the hand in error messages. The order of reading matters only at the end, where the
// indexes are built from the finished vectors.
HandLayout handFromJson(const Json& j, const char* what) {
  asObject(j, what);
  HandLayout h;
  h.kind = readEnum(kKinds, member(j, "kind"), "kind");
  // An absent list keeps the default 1 to 5, while an empty array replaces it with no fingers.
  if (const Json* f = optionalMember(j, "fingers")) h.fingers = readInts(*f, "fingers");
  if (const Json* rf = optionalMember(j, "rowFingers")) {
    std::map<int, int> rows;
    for (const auto& [key, finger] : asObject(*rf, "rowFingers").items()) {
      size_t used = 0;
      int row = 0;
      try {
        // stoi stops at the first character it can't use, so "3a" yields 3 with `used` at 1, and
        // the comparison with the key's length rejects it. Text without a number and numbers too
        // large for int throw, and are turned into the same shape error.
        row = std::stoi(key, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // The test for 0 is needed for an empty key, whose length also equals `used`.
      if (used == 0 || used != key.size()) throw JsonShapeError("rowFingers: row \"" + key + "\" is not a number");
      // Different spellings of one row, such as "3" and "03", share an entry, and the later one
      // wins.
      rows[row] = readInt(finger, "rowFingers");
    }
    h.rowFingers = std::move(rows);
  }
  for (const Json& b : asArray(member(j, "buttons"), "buttons")) h.buttons.push_back(buttonFromJson(b));
  for (const Json& m : asArray(member(j, "modes"), "modes")) h.modes.push_back(modeFromJson(m));
  // Every query falls back to the first mode, so a hand needs one.
  if (h.modes.empty()) throw JsonShapeError(std::string(what) + ": no modes");
  // Has to come after both vectors are filled, as it stores positions in them and indexes the
  // modes too.
  h.reindex();
  return h;
}

Json registersToJson(const std::vector<Register>& list) {
  Json out = Json::array();
  for (const Register& r : list) {
    Json reeds = Json::array();
    for (const Reed& reed : r.reeds) {
      Json jr = {{"offset", reed.offset}};
      // An unset detune is omitted and not written as 0, so it is still unset when read back.
      if (reed.detune) jr["detune"] = jsonNumber(*reed.detune);
      reeds.push_back(std::move(jr));
    }
    out.push_back({{"id", r.id}, {"name", localizedToJson(r.name)}, {"reeds", std::move(reeds)}});
  }
  return out;
}

// An absent list reads as empty, the same as an empty array.
std::vector<Register> registersFromJson(const Json* j) {
  std::vector<Register> out;
  if (!j) return out;
  for (const Json& jr : asArray(*j, "registers")) {
    Register r;
    r.id = asString(member(jr, "id"), "register id");
    r.name = localizedFromJson(optionalMember(jr, "name"));
    if (const Json* reeds = optionalMember(jr, "reeds")) {
      for (const Json& reed : asArray(*reeds, "reeds")) {
        Reed rd;
        rd.offset = readInt(member(reed, "offset"), "offset");
        if (const Json* d = optionalMember(reed, "detune")) rd.detune = asNumber(*d, "detune");
        r.reeds.push_back(rd);
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

Json instrumentToJson(const Instrument& in) {
  Json j = {{"id", in.id},
            {"name", localizedToJson(in.name)},
            {"family", in.family},
            {"rightHand", handToJson(in.rightHand)},
            {"leftHand", handToJson(in.leftHand)}};
  // Omitted when the instrument has no registers of its own; registersOf then takes those of its
  // family.
  if (in.registers)
    j["registers"] = {{"right", registersToJson(in.registers->right)}, {"left", registersToJson(in.registers->left)}};
  j["sound"] = {{"velocity", in.velocity}};
  return j;
}

Json instrumentEntryJson(const Instrument& in) {
  return {{"id", in.id},
          {"name", localizedToJson(in.name)},
          {"family", in.family},
          {"leftModes", in.leftHand.modes.size()},
          {"rightKind", nameOf(kKinds, in.rightHand.kind)}};
}

// Both hands are required. The other members fall back to defaults when absent, but a member that
// is present with the wrong shape is an error.
Instrument instrumentFromJson(const Json& j) {
  asObject(j, "instrument");
  Instrument in;
  if (const Json* id = optionalMember(j, "id")) in.id = asString(*id, "id");
  in.name = localizedFromJson(optionalMember(j, "name"));
  in.rightHand = handFromJson(member(j, "rightHand"), "rightHand");
  in.leftHand = handFromJson(member(j, "leftHand"), "leftHand");
  // Read after the hands because the default comes from the right hand's kind: Piano gives
  // "piano", Chromatic and Converter give "button".
  if (const Json* f = optionalMember(j, "family"))
    in.family = asString(*f, "family");
  else
    in.family = in.rightHand.kind == LayoutKind::Piano ? "piano" : "button";
  if (const Json* regs = optionalMember(j, "registers")) {
    asObject(*regs, "registers");
    // Once "registers" is present the family's set no longer applies, so a missing "left" means a
    // left hand with no registers.
    in.registers = RegisterSet{registersFromJson(optionalMember(*regs, "right")),
                               registersFromJson(optionalMember(*regs, "left"))};
  }
  if (const Json* sound = optionalMember(j, "sound"))
    if (const Json* v = optionalMember(asObject(*sound, "sound"), "velocity")) in.velocity = readInt(*v, "velocity");
  return in;
}

}  // namespace velmora
