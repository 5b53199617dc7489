// What the instrument view shows and what a click on a button assigns.
#include <algorithm>

#include "core/api/args.h"
#include "core/api/engine.h"
#include "core/api/import_project.h"
#include "core/model/arranger/steps.h"
#include "core/model/edits/edits.h"
#include "core/model/instrument/catalogue.h"
#include "core/views/keyboard/keyboard_view.h"

namespace velmora::api {

namespace {

using namespace velmora::keyboard;

// The instrument of {project} or of the catalogue entry {instrument}.
InstrumentPtr viewedInstrument(Engine& engine, const Json& args) {
  if (optionalMember(args, "project")) {
    InstrumentPtr instrument = projectArg(engine, args)->instrument;
    if (!instrument) throw JsonShapeError("project: the project has no instrument");
    return instrument;
  }
  const std::string& id = asString(member(args, "instrument"), "instrument");
  InstrumentPtr instrument = catalogueInstrument(id);
  if (!instrument) throw JsonShapeError("instrument: unknown instrument " + id);
  return instrument;
}

ViewSide viewArg(const Json& args) {
  const Json* v = optionalMember(args, "view");
  if (!v) return ViewSide::Front;
  auto side = viewSideFromName(asString(*v, "view"));
  if (!side) throw JsonShapeError("view: expected \"front\" or \"player\"");
  return *side;
}

double finiteArg(const Json& j, const char* what) {
  double v = asNumber(j, what);
  if (!std::isfinite(v)) throw JsonShapeError(std::string(what) + ": expected a finite number");
  return v;
}

Rect rectArg(const Json& args, const char* key) {
  const Json& a = asArray(member(args, key), key);
  if (a.size() != 4) throw JsonShapeError(std::string(key) + ": expected [x, y, width, height]");
  Rect r{finiteArg(a[0], key), finiteArg(a[1], key), finiteArg(a[2], key), finiteArg(a[3], key)};
  if (r.w < 0 || r.h < 0) throw JsonShapeError(std::string(key) + ": a negative size");
  return r;
}

Point pointArg(const Json& args, const char* key) {
  const Json& a = asArray(member(args, key), key);
  if (a.size() != 2) throw JsonShapeError(std::string(key) + ": expected [x, y]");
  return {finiteArg(a[0], key), finiteArg(a[1], key)};
}

std::string styleArg(const Json& args, const char* key, std::initializer_list<const char*> allowed) {
  const Json* v = optionalMember(args, key);
  if (!v) return *allowed.begin();
  const std::string& s = asString(*v, key);
  for (const char* a : allowed)
    if (s == a) return s;
  throw JsonShapeError(std::string(key) + ": unknown style " + s);
}

LabelStyle labelStyleArg(const Json& args) {
  return {styleArg(args, "octaves", {"ordinal", "scientific"}),
          styleArg(args, "names", {"letters", "german", "solfege", "solfege-uk"}),
          styleArg(args, "chords", {"standard", "words", "uk", "uk-words"})};
}

Json rectJson(const Rect& r) { return Json::array({r.x, r.y, r.w, r.h}); }

Json bodyJson(const BodyLayout& b) {
  return Json{{"unit", b.unit},
              {"trebleCase", rectJson(b.trebleCase)},
              {"bellows", rectJson(b.bellows)},
              {"bassCase", rectJson(b.bassCase)},
              {"right", rectJson(b.right)},
              {"left", rectJson(b.left)}};
}

// The mode a hand shows: the requested one when the hand has it, else its first.
const HandMode* shownMode(const HandLayout& hand, const std::string& requested) {
  if (const HandMode* m = modeOf(hand, requested)) return m;
  return hand.modes.empty() ? nullptr : &hand.modes.front();
}

// Stradella roots are named by their column's place on the circle of fifths.
int stradellaFifthsOf(const HandLayout& hand, const HandMode* mode, const Button& b, const ButtonSound* sound) {
  if (!mode || !sound || sound->match != Match::PitchClass) return 0;
  return stradellaFifths(hand, mode->id, b, *sound);
}

Json handJson(const HandLayout& hand, const HandGeometry& g, const HandMode* mode, const LabelStyle& style) {
  Json modes = Json::array();
  for (const auto& m : hand.modes) modes.push_back(m.id);
  Json buttons = Json::array();
  for (const auto& b : hand.buttons) {
    const ButtonSound* sound = mode ? mode->find(b.id) : nullptr;
    Point c = g.centre(b);
    LabelBox box = labelBox(g, b);
    Json j{{"id", b.id},
           {"x", c.x},
           {"y", c.y},
           {"shape", b.shape == Shape::White ? "white" : b.shape == Shape::Black ? "black" : "round"},
           {"dark", isDarkButton(b, sound)},
           {"sounding", sound != nullptr},
           {"label", buttonLabel(sound, style, stradellaFifthsOf(hand, mode, b, sound))},
           {"labelAt", Json::array({box.at.x, box.at.y, box.maxWidth, box.maxHeight})}};
    if (b.marker) j["marker"] = true;
    if (g.piano) j["key"] = rectJson(g.keyRect(b));
    buttons.push_back(std::move(j));
  }
  return Json{{"kind", g.piano ? "piano" : "buttons"},
              {"mode", mode ? Json(mode->id) : Json(nullptr)},
              {"modes", std::move(modes)},
              {"unit", g.unit},
              {"board", rectJson(g.board)},
              {"left", g.left},
              {"top", g.top},
              {"width", g.width},
              {"mirrorX", g.mirrorX},
              {"mirrorY", g.mirrorY},
              {"buttons", std::move(buttons)}};
}

Json markJson(const std::vector<MarkedButton>& marks) {
  Json out = Json::array();
  for (const auto& m : marks)
    out.push_back(Json{{"button", m.button}, {"finger", m.finger ? Json(*m.finger) : Json(nullptr)}, {"fingerHidden", m.fingerHidden}});
  return out;
}

std::vector<const HandMode*> firstMode(const HandLayout& hand) {
  if (hand.modes.empty()) return {};
  return {&hand.modes.front()};
}

// The left-hand modes a left system plays in: for "ready" the Stradella mode
// (the one with chord buttons), for "free" the other, for "auto" and
// "manual" both, since the arrangement may change between them at any bar.
std::vector<const HandMode*> leftSystemModes(const HandLayout& hand, const std::string& system) {
  if (hand.modes.size() < 2) return firstMode(hand);
  auto chords = std::find_if(hand.modes.begin(), hand.modes.end(), arranging::hasChordButtons);
  const HandMode* stradella = chords == hand.modes.end() ? &hand.modes.front() : &*chords;
  const HandMode* free = stradella == &hand.modes.front() ? &hand.modes[1] : &hand.modes.front();
  if (system == "ready") return {stradella};
  if (system == "free") return {free};
  return {stradella, free};
}

// Every button of a hand with what it sounds in each of `modes`, in button
// order; a button that sounds the same in several modes is listed once with
// all of them. `usual` marks, among the buttons of one role on one root, the
// one nearest the middle column (the one a player reaches for).
Json handButtonsJson(const HandLayout& hand, const std::vector<const HandMode*>& modes) {
  Json out = Json::array();
  for (const Button& b : hand.buttons) {
    std::vector<std::pair<const ButtonSound*, Json>> listed;  // each sound with the modes it is in
    for (const HandMode* mode : modes) {
      const ButtonSound* sound = mode->find(b.id);
      if (!sound) continue;
      auto same = std::find_if(listed.begin(), listed.end(), [&](const auto& l) { return *l.first == *sound; });
      if (same != listed.end()) {
        same->second["modes"].push_back(mode->id);
        continue;
      }
      Json j{{"button", b.id}, {"modes", Json::array({mode->id})}, {"role", roleName(sound->role)}, {"pitches", sound->pitches}};
      if (sound->role != Role::Note) {
        const ButtonId* usual = mode->chordButton(sound->role, sound->root);
        if (usual && *usual == b.id) j["usual"] = true;
      }
      listed.emplace_back(sound, std::move(j));
    }
    for (auto& l : listed) out.push_back(std::move(l.second));
  }
  return out;
}

}  // namespace

void registerKeyboardOps(OpTable& ops) {
  // {project | instrument, width, height, view?, leftMode?, octaves?, names?, chords?}
  //   -> {family, unit, body, frontBody, hands: {R, L}}
  // Everything the view paints for a content rectangle at (0, 0) of that
  // size: the body's rectangles (in the chosen view, and in the front view
  // that the body picture is drawn in), and for each hand its board, the
  // flips and every button with its centre, key rectangle, label and where
  // the label goes. The right hand shows its first mode, the left hand
  // `leftMode` (its first mode when it has no such mode).
  ops["instrumentLayout"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    InstrumentPtr instrument = viewedInstrument(engine, args);
    Rect content{0, 0, finiteArg(member(args, "width"), "width"), finiteArg(member(args, "height"), "height")};
    if (content.w < 0 || content.h < 0) return badArgs("width and height must not be negative");
    ViewSide view = viewArg(args);
    LabelStyle style = labelStyleArg(args);
    const Json* leftMode = optionalMember(args, "leftMode");
    InstrumentGeometry g = instrumentGeometry(*instrument, content, view);
    const HandMode* rightMode = shownMode(instrument->rightHand, "");
    const HandMode* leftShown = shownMode(instrument->leftHand, leftMode ? asString(*leftMode, "leftMode") : "");
    Json out{{"family", instrument->family},
             {"unit", g.body.unit},
             {"body", bodyJson(g.body)},
             {"frontBody", bodyJson(view == ViewSide::Front ? g.body : bodyLayout(*instrument, content, ViewSide::Front))},
             {"hands", Json{{"R", handJson(instrument->rightHand, g.right, rightMode, style)},
                            {"L", handJson(instrument->leftHand, g.left, leftShown, style)}}}};
    return OpOutput{std::move(out), {}};
  };

  // {project | instrument, leftSystem?} -> {leftSystem, R: [sound], L: [sound]}, each sound
  //   {button, modes: [mode id], role, pitches, usual?}
  // Every button of the instrument with the pitches it sounds: the right hand
  // in its first mode, the left hand in the modes of the left system
  // ("auto", "ready", "free" or "manual"; by default the project's, else
  // "auto"), treble notes, basses, counterbasses, chords and free-bass notes
  // alike. What a MIDI instrument sends is decoded against it.
  ops["instrumentButtons"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    InstrumentPtr instrument = viewedInstrument(engine, args);
    std::string system = "auto";
    if (const Json* given = optionalMember(args, "leftSystem")) {
      system = asString(*given, "leftSystem");
      if (!isLeftSystemChoice(system) && system != "manual")
        return badArgs("leftSystem: expected \"auto\", \"ready\", \"free\" or \"manual\"");
    } else if (optionalMember(args, "project")) {
      system = projectArg(engine, args)->leftSystem.value_or("auto");
    }
    Json out{{"leftSystem", system},
             {"R", handButtonsJson(instrument->rightHand, firstMode(instrument->rightHand))},
             {"L", handButtonsJson(instrument->leftHand, leftSystemModes(instrument->leftHand, system))}};
    return OpOutput{std::move(out), {}};
  };

  // {project | instrument, rect: [x, y, w, h], view?, point: [x, y]} -> {hand, button} or {hand: null}
  ops["hitTestInstrument"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    InstrumentPtr instrument = viewedInstrument(engine, args);
    auto hit = hitTestInstrument(*instrument, rectArg(args, "rect"), viewArg(args), pointArg(args, "point"));
    if (!hit) return OpOutput{Json{{"hand", nullptr}, {"button", nullptr}}, {}};
    return OpOutput{Json{{"hand", std::string(1, hit->hand)}, {"button", hit->button}}, {}};
  };

  // {project | instrument, rect, view?, hand, button} -> {centre: [x, y] or null}
  ops["buttonCentre"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    InstrumentPtr instrument = viewedInstrument(engine, args);
    auto c = buttonCentre(*instrument, rectArg(args, "rect"), viewArg(args), handArg(args),
                          asString(member(args, "button"), "button"));
    return OpOutput{Json{{"centre", c ? Json::array({c->x, c->y}) : Json(nullptr)}}, {}};
  };

  // {project, notes: [id], tick?} -> {leftMode, R: [{button, finger, fingerHidden}], L: [...]}
  // The buttons the selected notes light while the user edits, and the
  // left-hand mode to show (at the first selected note, else at `tick`).
  ops["selectionMarks"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    std::vector<int> notes;
    for (const auto& id : asArray(member(args, "notes"), "notes")) notes.push_back(static_cast<int>(asInt(id, "notes")));
    Tick tick = 0;
    if (const Json* t = optionalMember(args, "tick")) tick = std::max<int64_t>(0, asInt(*t, "tick"));
    SelectionMarks marks = selectionMarks(*p, notes, tick);
    return OpOutput{Json{{"leftMode", marks.leftMode}, {"R", markJson(marks.right)}, {"L", markJson(marks.left)}}, {}};
  };

  // {project, notes: [id], hand, button} -> {fits: [id]}: the selected notes a
  // click on the button would assign to it (none: the click is refused).
  ops["assignPreview"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr p = projectArg(engine, args);
    std::vector<int> fits = notesButtonFits(*p, notesArg(args), handArg(args), asString(member(args, "button"), "button"));
    return OpOutput{Json{{"fits", fits}}, {}};
  };
}

}  // namespace velmora::api
