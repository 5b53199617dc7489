// The instrument view's operations: what the page paints, where a click
// lands, which buttons the selection lights and what a click would assign.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <string>

#include "core/api/engine.h"
#include "core/model/instrument/catalogue.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

// Every test gets a fresh engine, so a project handle from one test means nothing in another. The
// helpers send an operation by name with JSON arguments, the way the tests need it: ok() for the
// answer, failure() for the error code, and arranged() for a project to work on.
class KeyboardOps : public ::testing::Test {
 protected:
  Engine engine;

  // A refused operation is reported with its code and message but does not stop the test, because
  // ASSERT macros work only in functions returning void. The caller then gets a null Json, so
  // comparisons after it may fail too: read the first message.
  Json ok(const std::string& op, const Json& args) {
    auto r = engine.run(op, args);
    EXPECT_TRUE(r.ok()) << op << ": " << (r.ok() ? "" : r.failure().code + " " + r.failure().message);
    return r.ok() ? r->json : Json();
  }
  // Success comes back as the word "ok", so an operation that wrongly accepts its arguments shows
  // up as "ok" against the expected code.
  std::string failure(const std::string& op, const Json& args) {
    auto r = engine.run(op, args);
    return r.ok() ? "ok" : r.failure().code;
  }
  // A melody over a bass line, arranged.
  int arranged() {
    using velmora::testing::MidiTrackBuilder;
    // The first number of each event is the delay since the one before it. With 480 ticks to a
    // quarter, both tracks strike a note at 0, 480, 960 and 1440, so melody and bass sound
    // together.
    MidiTrackBuilder melody, bass;
    for (int p : {72, 74, 76, 77}) melody.noteOn(0, 0, p).noteOff(480, 0, p);
    for (int p : {48, 43, 48, 43}) bass.noteOn(0, 1, p).noteOff(480, 1, p);
    Bytes midi = velmora::testing::midiFile(480, {melody.endOfTrack(), bass.endOfTrack()});
    // Arranging gives the notes their buttons, which the selection test reads from the project.
    auto r = engine.run("importScore", {{"name", "tune.mid"}, {"arrange", true}}, midi);
    EXPECT_TRUE(r.ok());
    return r->json["project"].get<int>();
  }
};

// The layout is compared with the catalogue for each instrument in both views, then tied to the
// hit test by a round trip: a centre the layout reports must lead back to the same button and
// hand.
TEST_F(KeyboardOps, LayoutListsEveryButtonWithItsPlaceAndLabel) {
  for (const std::string& id : catalogueIds()) {
    const Instrument& in = *catalogueInstrument(id);
    for (const char* view : {"front", "player"}) {
      Json layout = ok("instrumentLayout", {{"instrument", id}, {"width", 446}, {"height", 502}, {"view", view}});
      EXPECT_EQ(layout["family"], in.family);
      EXPECT_EQ(layout["hands"]["R"]["buttons"].size(), in.rightHand.buttons.size());
      EXPECT_EQ(layout["hands"]["L"]["buttons"].size(), in.leftHand.buttons.size());
      EXPECT_EQ(layout["hands"]["R"]["kind"], in.rightHand.kind == LayoutKind::Piano ? "piano" : "buttons");
      EXPECT_EQ(layout["hands"]["L"]["mode"], "ready");
      // The body picture is always drawn from the front.
      EXPECT_LT(layout["frontBody"]["trebleCase"][0].get<double>(), layout["frontBody"]["bassCase"][0].get<double>());
      // Each listed centre is where the hit test finds that button.
      for (const char* hand : {"R", "L"}) {
        for (const auto& b : layout["hands"][hand]["buttons"]) {
          // The rect starts at 0, 0 and has the size the layout was asked for, so the button's x
          // and y can be passed on as the point unchanged. A different size or origin here would
          // need the point converted first.
          Json hit = ok("hitTestInstrument", {{"instrument", id}, {"rect", {0, 0, 446, 502}}, {"view", view},
                                              {"point", {b["x"], b["y"]}}});
          // ASSERT ends the test at the first wrong button, since one shifted row would otherwise
          // report a failure for each of its buttons.
          ASSERT_EQ(hit["button"], b["id"]) << id << " " << view;
          ASSERT_EQ(hit["hand"], hand);
        }
      }
    }
  }
}

TEST_F(KeyboardOps, LabelsFollowTheNamingAndTheLeftMode) {
  // Looks a button up by id and copies it out. An id that is not listed gives a null Json, whose
  // label equals no string, so the comparison fails instead of reading a wrong button.
  auto button = [](const Json& layout, const char* hand, const std::string& id) {
    for (const auto& b : layout["hands"][hand]["buttons"])
      if (b["id"] == id) return b;
    return Json();
  };
  Json piano = ok("instrumentLayout", {{"instrument", "piano-accordion"}, {"width", 400}, {"height", 400},
                                       {"names", "german"}, {"octaves", "scientific"}, {"chords", "words"}});
  // Key 61 is one semitone above 60, the C of octave 4 in scientific numbering, hence Cis4 with
  // German names.
  EXPECT_EQ(button(piano, "R", "R-k61")["label"], "Cis4");
  EXPECT_EQ(button(piano, "R", "R-k61")["dark"], true);
  EXPECT_EQ(button(piano, "R", "R-k61")["shape"], "black");
  // Only the piano layout gives its buttons a "key" of four values; the button accordion's right
  // hand, checked further down, leaves the field out.
  EXPECT_EQ(button(piano, "R", "R-k61")["key"].size(), 4u);
  Json b = ok("instrumentLayout", {{"instrument", "button-accordion-b"}, {"width", 400}, {"height", 400}});
  // Row 2 holds the basses and row 1 the counterbasses, a major third higher and in lower case:
  // column 0 has F and a.
  EXPECT_EQ(button(b, "L", "L-r2-c0")["label"], "F");
  EXPECT_EQ(button(b, "L", "L-r1-c0")["label"], "a");
  EXPECT_EQ(button(b, "L", "L-r3-c0")["label"], "M");
  // Stradella roots by their place on the circle of fifths: flats beyond F, sharps beyond G.
  EXPECT_EQ(button(b, "L", "L-r2-c13")["label"], "B♭");
  // Columns step by fifths, so columns 3 and 15 are twelve fifths apart and share one pitch class.
  // They are still spelled differently, G♯ and A♭, because the spelling depends on the column and
  // not on the pitch.
  EXPECT_EQ(button(b, "L", "L-r2-c15")["label"], "A♭");
  EXPECT_EQ(button(b, "L", "L-r2-c3")["label"], "G♯");
  // Column 14 lies between B♭ and A♭, so its bass is E♭ and its counterbass g.
  EXPECT_EQ(button(b, "L", "L-r1-c14")["label"], "g");
  EXPECT_EQ(button(b, "L", "L-r2-c3")["marker"], true);
  // The marker field is left out of unmarked buttons rather than set to false, so the test asks
  // whether it is there.
  EXPECT_FALSE(button(b, "L", "L-r2-c0").contains("marker"));
  EXPECT_FALSE(button(b, "R", "R-r1-c0").contains("key"));
  // Free bass: silent buttons (outside 28..85) are listed without a sound or label.
  Json free = ok("instrumentLayout", {{"instrument", "button-accordion-b"}, {"width", 400}, {"height", 400}, {"leftMode", "selective"}});
  EXPECT_EQ(free["hands"]["L"]["mode"], "selective");
  EXPECT_EQ(button(free, "L", "L-r3-c19")["sounding"], false);
  EXPECT_EQ(button(free, "L", "L-r3-c19")["label"], "");
  EXPECT_EQ(button(free, "L", "L-r4-c19")["label"], "E2");
  // A mode the hand lacks shows its first mode.
  Json unknown = ok("instrumentLayout", {{"instrument", "button-accordion-b"}, {"width", 400}, {"height", 400}, {"leftMode", "bayan"}});
  EXPECT_EQ(unknown["hands"]["L"]["mode"], "ready");
}

// Each case breaks one argument: an unknown name, a negative size, a project handle never given
// out, a rect of three numbers, text or a number of the wrong type. All must end in the same code.
TEST_F(KeyboardOps, BadArgumentsAreRefused) {
  struct Case {
    const char* op;
    Json args;
  } cases[] = {
      {"instrumentLayout", {{"instrument", "harmonica"}, {"width", 10}, {"height", 10}}},
      {"instrumentLayout", {{"instrument", "piano-accordion"}, {"width", -1}, {"height", 10}}},
      {"instrumentLayout", {{"instrument", "piano-accordion"}, {"width", 10}, {"height", 10}, {"view", "side"}}},
      {"instrumentLayout", {{"instrument", "piano-accordion"}, {"width", 10}, {"height", 10}, {"names", "roman"}}},
      {"instrumentLayout", {{"project", 999}, {"width", 10}, {"height", 10}}},
      {"hitTestInstrument", {{"instrument", "piano-accordion"}, {"rect", {0, 0, 10}}, {"point", {1, 1}}}},
      {"hitTestInstrument", {{"instrument", "piano-accordion"}, {"rect", {0, 0, 10, 10}}, {"point", {"a", 1}}}},
      {"buttonCentre", {{"instrument", "piano-accordion"}, {"rect", {0, 0, 10, 10}}, {"hand", "X"}, {"button", "R-k60"}}},
      {"selectionMarks", {{"project", 999}, {"notes", Json::array()}}},
      {"assignPreview", {{"project", 999}, {"notes", Json::array()}, {"hand", "R"}, {"button", "R-k60"}}},
      {"instrumentButtons", {{"instrument", "harmonica"}}},
      {"instrumentButtons", {{"instrument", "piano-accordion"}, {"leftSystem", "bayan"}}},
      {"instrumentButtons", {{"instrument", "piano-accordion"}, {"leftSystem", 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.op, c.args), "bad-args") << c.op << " " << c.args.dump();
}

// The list is checked from both sides: each entry must agree with the catalogue, and the entries
// together must cover all that the catalogue's modes can play.
TEST_F(KeyboardOps, InstrumentButtonsListEveryButtonWithItsPitchesInTheModesOfTheLeftSystem) {
  // left system, the left-hand modes it plays in
  const std::pair<const char*, std::set<std::string>> systems[] = {
      {"ready", {"ready"}}, {"free", {"selective"}}, {"auto", {"ready", "selective"}}, {"manual", {"ready", "selective"}}};
  for (const std::string& id : catalogueIds()) {
    const Instrument& in = *catalogueInstrument(id);
    for (const auto& [system, modes] : systems) {
      const std::string at = id + " " + system;
      Json all = ok("instrumentButtons", {{"instrument", id}, {"leftSystem", system}});
      EXPECT_EQ(all["leftSystem"], system);
      // The right hand: every key or button once, with its one pitch.
      ASSERT_EQ(all["R"].size(), in.rightHand.buttons.size()) << at;
      // Entries are paired with the catalogue by index, so the order of the right-hand list is
      // checked too.
      for (size_t i = 0; i < in.rightHand.buttons.size(); ++i) {
        EXPECT_EQ(all["R"][i]["button"], in.rightHand.buttons[i].id);
        EXPECT_EQ(all["R"][i]["role"], "note");
        EXPECT_EQ(all["R"][i]["pitches"].get<std::vector<int>>(), soundOf(in.rightHand, all["R"][i]["modes"][0], in.rightHand.buttons[i].id)->pitches);
      }
      // The left hand: each button with its sound in each mode of the system, a sound two modes share once with both.
      std::set<std::string> roles;
      // Filled from the reply, one triple for each mode an entry names, and compared below with
      // the same triples built from the catalogue.
      std::set<std::tuple<std::string, std::string, std::vector<int>>> sounds;  // mode, button, pitches
      std::set<std::pair<std::string, std::vector<int>>> listed;
      std::map<std::pair<std::string, int>, int> usual;  // role and root -> buttons marked usual
      for (const auto& s : all["L"]) {
        // A button may appear twice only with different pitches, as when it plays a chord in one
        // mode and a single note in another.
        EXPECT_TRUE(listed.insert({s["button"].get<std::string>(), s["pitches"].get<std::vector<int>>()}).second) << at << ": listed twice " << s.dump();
        roles.insert(s["role"]);
        for (const std::string mode : s["modes"]) {
          const ButtonSound* sound = soundOf(in.leftHand, mode, s["button"]);
          ASSERT_NE(sound, nullptr) << at << " " << s.dump();
          EXPECT_EQ(s["pitches"].get<std::vector<int>>(), sound->pitches) << at;
          EXPECT_EQ(s["role"], roleName(sound->role));
          sounds.insert({mode, s["button"].get<std::string>(), sound->pitches});
          // Counted under the first mode only; a bass that sounds the same in both modes would
          // otherwise count twice and break the check for exactly one usual button.
          if (s.contains("usual") && mode == s["modes"][0]) ++usual[{s["role"], sound->root}];
        }
      }
      std::set<std::tuple<std::string, std::string, std::vector<int>>> every;
      for (const std::string& mode : modes)
        for (const auto& [button, sound] : modeOf(in.leftHand, mode)->map) every.insert({mode, button, sound.pitches});
      // Comparing whole sets catches a missing sound as well as one that belongs to no mode of the
      // system.
      EXPECT_EQ(sounds, every) << at;
      // Basses and counterbasses everywhere; chords with Stradella, single notes with free bass.
      EXPECT_TRUE(roles.count("bass") && roles.count("counterbass")) << at;
      // Comparing two truth values checks both directions: major chords must appear with "ready"
      // and must be absent without it.
      EXPECT_EQ(roles.count("major") == 1, modes.count("ready") == 1) << at;
      EXPECT_EQ(roles.count("note") == 1, modes.count("selective") == 1) << at;
      // Each role on each root has one usual button: 12 roots for the two bass rows and the four chord rows.
      EXPECT_EQ(usual.size(), 12u * (modes.count("ready") ? 6 : 2)) << at;
      for (const auto& [key, n] : usual) EXPECT_EQ(n, 1) << at << " " << key.first << " " << key.second;
    }
  }
}

TEST_F(KeyboardOps, InstrumentButtonsOfAProjectFollowItsLeftSystem) {
  int h = arranged();
  EXPECT_EQ(ok("instrumentButtons", {{"project", h}})["leftSystem"], "auto");
  // The reply names the project that has the new system, and the following calls must use that
  // handle, not h.
  Json free = ok("setLeftSystem", {{"project", h}, {"system", "free"}});
  Json buttons = ok("instrumentButtons", {{"project", free["project"]}});
  EXPECT_EQ(buttons["leftSystem"], "free");
  for (const auto& s : buttons["L"]) EXPECT_EQ(s["modes"], Json::array({"selective"}));
  // The argument wins over the project's.
  EXPECT_EQ(ok("instrumentButtons", {{"project", free["project"]}, {"leftSystem", "ready"}})["L"][0]["modes"], Json::array({"ready"}));
}

// An area without size is a valid request: the unit becomes 0, and even the point on its corner
// hits nothing.
TEST_F(KeyboardOps, ATooSmallAreaGivesAnEmptyPictureAndNoHits) {
  Json layout = ok("instrumentLayout", {{"instrument", "button-accordion-c"}, {"width", 0}, {"height", 0}});
  EXPECT_EQ(layout["unit"], 0);
  Json hit = ok("hitTestInstrument", {{"instrument", "button-accordion-c"}, {"rect", {0, 0, 0, 0}}, {"point", {0, 0}}});
  EXPECT_TRUE(hit["button"].is_null());
  // Here the area is usable, so the null centre comes from the button id. Unlike an unknown hand,
  // this is an answer and not an error.
  Json none = ok("buttonCentre", {{"instrument", "button-accordion-c"}, {"rect", {0, 0, 100, 100}}, {"hand", "L"}, {"button", "L-r9-c9"}});
  EXPECT_TRUE(none["centre"].is_null());
}

TEST_F(KeyboardOps, SelectionMarksAndAssignPreviewFollowTheArrangement) {
  int h = arranged();
  Json doc = ok("projectJson", {{"project", h}});
  Json notes = Json::array();
  std::set<std::string> rightButtons;
  // Zero stands for "no left-hand note found yet", which the check before the previews relies on.
  int leftNote = 0;
  for (const auto& n : doc["notes"]) {
    notes.push_back(n["id"]);
    if (n["hand"] == "R") rightButtons.insert(n["assignment"]["button"].get<std::string>());
    if (n["hand"] == "L" && !leftNote) leftNote = n["id"].get<int>();
  }
  Json marks = ok("selectionMarks", {{"project", h}, {"notes", notes}});
  EXPECT_EQ(marks["leftMode"], "ready");
  std::set<std::string> lit;
  for (const auto& m : marks["R"]) lit.insert(m["button"].get<std::string>());
  // Both sides are sets, so a button played by several notes counts once, and a button lit without
  // a selected note fails the test.
  EXPECT_EQ(lit, rightButtons);
  ASSERT_FALSE(marks["L"].empty());

  // The bass C button takes a C from the selection but not a D.
  ASSERT_NE(leftNote, 0);
  // The whole selection is offered to one button. Of the pitches in the tune, 72 and 48 are C
  // (remainder 0 by 12), while 74 and 43 are not and must stay out of "fits".
  Json fits = ok("assignPreview", {{"project", h}, {"notes", notes}, {"hand", "L"}, {"button", "L-r2-c11"}});
  for (const auto& id : fits["fits"]) {
    for (const auto& n : doc["notes"])
      if (n["id"] == id) EXPECT_EQ(n["pitch"].get<int>() % 12, 0);
  }
  EXPECT_FALSE(fits["fits"].empty());
  // A note the button cannot take gives an empty list, not a refusal.
  Json none = ok("assignPreview", {{"project", h}, {"notes", Json::array({leftNote})}, {"hand", "R"}, {"button", "R-r1-c0"}});
  EXPECT_TRUE(none["fits"].empty());
}

}  // namespace
}  // namespace velmora::api
