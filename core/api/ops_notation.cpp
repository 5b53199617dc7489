// Staff notation, its drawing and the score exports.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_set>

#include "core/api/args.h"
#include "core/api/engine.h"
#include "core/api/score_export.h"
#include "core/notation/drawing/command_list.h"
#include "core/notation/drawing/draw_staff.h"
#include "core/notation/notation_json.h"
#include "core/notation/staff_input.h"

namespace velmora::api {

namespace {

// A project's notation with the margins of the whole piece. Projects never
// change, so what is derived from one stays true for as long as it lives; the
// few most recent are kept, since the staff strip draws one tile after another
// from the same version.
struct StaffView {
  std::weak_ptr<const Project> project;
  std::shared_ptr<const Notation> notation;
  StaffMargins margins;
};

class StaffViews {
 public:
  std::shared_ptr<const StaffView> of(const ProjectPtr& project) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = views_.begin(); it != views_.end(); ++it) {
      const auto& held = (*it)->project;
      if (!held.owner_before(project) && !project.owner_before(held) && !held.expired()) {
        auto view = *it;
        views_.erase(it);
        views_.push_front(view);
        return view;
      }
    }
    auto view = std::make_shared<StaffView>();
    view->project = project;
    view->notation = std::make_shared<const Notation>(projectNotation(*project));
    view->margins = pieceMargins(*view->notation);
    views_.push_front(view);
    while (views_.size() > kKept) views_.pop_back();
    return view;
  }

 private:
  static constexpr size_t kKept = 4;
  std::mutex mutex_;
  std::deque<std::shared_ptr<const StaffView>> views_;
};

StaffViews& staffViews() {
  static StaffViews views;
  return views;
}

double numberOr(const Json& args, const char* key, double fallback) {
  const Json* v = optionalMember(args, key);
  return v ? asNumber(*v, key) : fallback;
}

bool flagOr(const Json& args, const char* key, bool fallback) {
  const Json* v = optionalMember(args, key);
  return v ? asBool(*v, key) : fallback;
}

std::vector<int> idsOf(const Json& list, const char* what) {
  std::vector<int> ids;
  for (const Json& id : asArray(list, what)) ids.push_back(static_cast<int>(asInt(id, what)));
  return ids;
}

double positive(const Json& args, const char* key) {
  double v = asNumber(member(args, key), key);
  if (!(v > 0) || !std::isfinite(v)) throw JsonShapeError(std::string(key) + ": expected a positive number");
  return v;
}

Json placementJson(const StaffPlacement& p) { return Json{{"y0", p.y0}, {"yR", p.yR}, {"yL", p.yL}}; }

}  // namespace

void registerNotationOps(OpTable& ops) {
  // {project} -> the notation of the project.
  ops["notation"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    return OpOutput{notationToJson(*staffViews().of(projectArg(engine, args))->notation), {}};
  };

  // {project, height} -> what the staff strip lays its tiles out by: staff space,
  // header width and gutter (where tick 0 lies), the staves' lines, the longest
  // segment, the end of the last bar, and the bars where key or time change
  // (the header shows those of the bar at the left edge).
  ops["staffLayout"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    auto view = staffViews().of(projectArg(engine, args));
    const Notation& n = *view->notation;
    double height = positive(args, "height");
    double a = staffSpace(height, view->margins);
    Json signatures = Json::array();
    for (size_t i = 0; i < n.bars.size(); ++i)
      if (i == 0 || keyChangeAt(n, i))
        signatures.push_back(Json{{"tick", n.bars[i].tick}, {"fifths", keyAt(n, n.bars[i].tick)}, {"num", n.bars[i].num},
                                  {"den", n.bars[i].den}});
    Json out{{"staffSpace", a},
             {"headerWidth", headerWidth(n, a)},
             {"gutter", staffGutter(n, a)},
             {"ppq", n.ppq},
             {"maxLen", n.maxLen},
             {"end", n.bars.back().end},
             {"staves", placementJson(placeStaves(Rect{0, 0, 1, height}, a, view->margins))},
             {"signatures", std::move(signatures)}};
    return OpOutput{std::move(out), {}};
  };

  // {project, x?, y?, width, height, scale, left?, playhead?, selected?, ghost?
  //  {ids, dx, dSteps}, palette? "dark"|"print", musicFont?, music?, header?, marks?, chords?}
  // and, as bytes, more selected note ids (int32 each) -> {strings, numbers, hits}:
  // the bytes hold `numbers` float32 drawing commands, then `hits` noteheads of
  // five 32-bit values each, x, y, w, h as float32 and the note id as int32.
  // A selection of thousands and a tile of thousands of noteheads cross as
  // bytes: written out as JSON they cost more than the drawing.
  ops["drawStaff"] = [](Engine& engine, const Json& args, ByteView input) -> Result<OpOutput> {
    auto view = staffViews().of(projectArg(engine, args));
    Rect rect{numberOr(args, "x", 0), numberOr(args, "y", 0), positive(args, "width"), positive(args, "height")};
    StaffOptions o;
    o.scale = positive(args, "scale");
    o.left = numberOr(args, "left", 0);
    if (const Json* v = optionalMember(args, "playhead")) o.playhead = asNumber(*v, "playhead");
    std::unordered_set<int> selected;
    if (const Json* v = optionalMember(args, "selected")) {
      std::vector<int> ids = idsOf(*v, "selected");
      selected.insert(ids.begin(), ids.end());
      o.selected = &selected;
    }
    if (input.size() % 4 != 0) throw JsonShapeError("selected: the bytes must hold whole 32-bit ids");
    if (!input.empty()) {
      selected.reserve(selected.size() + input.size() / 4);
      for (size_t i = 0; i < input.size(); i += 4) {
        int32_t id;
        std::memcpy(&id, input.data() + i, 4);
        selected.insert(id);
      }
      o.selected = &selected;
    }
    if (const Json* v = optionalMember(args, "ghost"))
      o.ghost = StaffGhost{idsOf(member(*v, "ids"), "ghost.ids"), asNumber(member(*v, "dx"), "ghost.dx"),
                           static_cast<int>(asInt(member(*v, "dSteps"), "ghost.dSteps"))};
    if (const Json* v = optionalMember(args, "palette")) {
      const std::string& palette = asString(*v, "palette");
      if (palette != "dark" && palette != "print") throw JsonShapeError("palette: expected \"dark\" or \"print\"");
      o.palette = palette == "print" ? Palette::Print : Palette::Dark;
    }
    o.musicFont = flagOr(args, "musicFont", true);
    o.music = flagOr(args, "music", true);
    o.header = flagOr(args, "header", true);
    o.marks = marksArg(args);
    o.chordStyle = chordStyleArg(args);
    o.margins = &view->margins;
    std::vector<StaffHit> hits;
    o.hits = &hits;
    CommandRecorder recorder;
    drawStaff(recorder, *view->notation, rect, o);
    DrawingCommands commands = recorder.take();
    Bytes bytes = commandBytes(commands);
    size_t at = bytes.size();
    bytes.resize(at + hits.size() * 20);
    for (const StaffHit& h : hits) {
      for (double v : {h.x, h.y, h.w, h.h}) {
        float f = static_cast<float>(v);
        std::memcpy(bytes.data() + at, &f, 4);
        at += 4;
      }
      int32_t id = h.id;
      std::memcpy(bytes.data() + at, &id, 4);
      at += 4;
    }
    Json out{{"strings", std::move(commands.strings)}, {"numbers", commands.numbers.size()}, {"hits", hits.size()}};
    return OpOutput{std::move(out), std::move(bytes)};
  };

  // {project, height, y, tick} -> {hand, step, pitch}: the note a double click
  // at that height adds, in the key at the tick.
  ops["staffPitchAt"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    auto view = staffViews().of(projectArg(engine, args));
    double height = positive(args, "height");
    StaffPlacement place = placeStaves(Rect{0, 0, 1, height}, staffSpace(height, view->margins), view->margins);
    StaffStep at = stepAt(place, asNumber(member(args, "y"), "y"));
    Tick tick = static_cast<Tick>(std::floor(asNumber(member(args, "tick"), "tick")));
    at.step -= clefShift(*view->notation, staffOf(at.hand), tick);  // the clef in force there
    int pitch = std::clamp(stepToPitch(at.step, keyAt(*view->notation, tick)), 0, 127);
    return OpOutput{Json{{"hand", std::string(1, at.hand)}, {"step", at.step}, {"pitch", pitch}}, {}};
  };

  // {project, note, steps} -> {pitchDelta}: moving a note by steps of the key in force at it.
  ops["staffStepPitch"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr project = projectArg(engine, args);
    int id = static_cast<int>(asInt(member(args, "note"), "note"));
    int steps = static_cast<int>(asInt(member(args, "steps"), "steps"));
    auto it = std::find_if(project->notes.begin(), project->notes.end(), [&](const NotePtr& n) { return n->id == id; });
    if (it == project->notes.end()) throw JsonShapeError("note: no note with id " + std::to_string(id));
    const ProjectNote& note = **it;
    int fifths = keyAt(*staffViews().of(project)->notation, note.tick);
    int pitch = steps == 0 ? note.pitch : stepToPitch(spellPitch(note.pitch, fifths, note.alter).step + steps, fifths);
    return OpOutput{Json{{"pitchDelta", pitch - note.pitch}}, {}};
  };

  // {project, language?, name?, marks?} -> the MusicXML document as UTF-8 bytes.
  ops["writeMusicXml"] = [](Engine& engine, const Json& args, ByteView) -> Result<OpOutput> {
    ProjectPtr project = projectArg(engine, args);
    std::string language = "en", name = "score";
    if (const Json* v = optionalMember(args, "language")) language = asString(*v, "language");
    if (const Json* v = optionalMember(args, "name")) name = asString(*v, "name");
    std::string xml = writeMusicXml(*staffViews().of(project)->notation, scoreTexts(*project, language, name), marksArg(args));
    return OpOutput{Json{{"bytes", xml.size()}}, Bytes(xml.begin(), xml.end())};
  };
}

}  // namespace velmora::api
