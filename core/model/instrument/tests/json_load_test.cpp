/*
 * Checks how instruments are written to JSON, read back, and matched to the catalogue when a
 * stored one is loaded. The first tests cover the text form: a lossless round trip, the exact
 * keys, defaults for what is left out, and an exception for wrong shapes. The fixture tests then
 * feed edited copies to the loader, which either returns the catalogue's own build with a way to
 * migrate button ids, or keeps the stored instrument. A copy whose buttons or pitches were edited
 * has to be reindexed before its lookups are used.
 */
#include <gtest/gtest.h>

#include "core/model/instrument/catalogue.h"

namespace velmora {
namespace {

TEST(InstrumentJson, RoundTripOfEveryCatalogueInstrument) {
  for (const std::string& id : catalogueIds()) {
    const Instrument& in = *catalogueInstrument(id);
    Json j = instrumentToJson(in);
    // Going through dumped text, not just the Json value, also covers what parsing does to numbers
    // and non-ASCII names.
    Instrument back = instrumentFromJson(Json::parse(j.dump()));
    EXPECT_EQ(back, in) << id;
    // The derived indexes work on what was read.
    EXPECT_EQ(back.rightHand.buttonIndex(in.rightHand.buttons[5].id), 5);
    EXPECT_EQ(chordButton(back.leftHand, "ready", Role::Bass, 48), chordButton(in.leftHand, "ready", Role::Bass, 48));
  }
}

TEST(InstrumentJson, KeysAsStored) {
  Json j = instrumentToJson(*catalogueInstrument("button-accordion-b"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The expected order is not alphabetical, so it holds only while the Json type keeps insertion
  // order and the writer adds the keys in this order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "family", "rightHand", "leftHand", "registers", "sound"}));
  EXPECT_EQ(j["sound"], Json({{"velocity", 100}}));
  EXPECT_EQ(j["rightHand"]["rowFingers"], Json::parse(R"({"1":4,"2":3,"3":2})"));
  EXPECT_EQ(j["rightHand"]["buttons"][0], Json::parse(R"({"id":"R-r1-c0","row":1,"col":0,"x":4,"y":0,"shape":"round"})"));
  // Buttons are stored row by row with 20 in a row: index 23 is 20 for row 1 plus column 3 of row
  // 2. The marker key appears here, while the unmarked button above is stored without it.
  EXPECT_EQ(j["leftHand"]["buttons"][23],
            Json::parse(R"({"id":"L-r2-c3","row":2,"col":3,"x":1,"y":2.5,"shape":"round","marker":true})"));
  EXPECT_EQ(j["leftHand"]["modes"][0]["map"]["L-r2-c0"],
            Json::parse(R"({"pitches":[29,41],"match":"pitchClass","role":"bass","root":5})"));
  // A free-bass note is stored without a root, unlike the bass entry above, whose root 5 is 41 mod
  // 12.
  EXPECT_EQ(j["leftHand"]["modes"][1]["map"]["L-r4-c19"], Json::parse(R"({"pitches":[28],"match":"exact","role":"note"})"));
  EXPECT_EQ(j["leftHand"]["modes"][1]["auxiliaryRows"], Json::parse("[6]"));
  EXPECT_EQ(j["registers"]["right"][7]["reeds"], Json::parse(R"([{"offset":0},{"offset":0,"detune":2}])"));
}

TEST(InstrumentJson, LenientDefaults) {
  // The smallest input that still loads: buttons without positions, a mode without a map, even an
  // empty button list. The family is derived from the kind of the right hand, and a sound without
  // a match counts as exact.
  Json j = Json::parse(R"({
    "rightHand": {"kind": "piano", "buttons": [{"id": "R-k60"}],
                  "modes": [{"id": "main", "map": {"R-k60": {"pitches": [60]}}}]},
    "leftHand": {"kind": "chromatic", "buttons": [], "modes": [{"id": "m"}]}
  })");
  Instrument in = instrumentFromJson(j);
  EXPECT_EQ(in.family, "piano");
  EXPECT_EQ(in.velocity, 100);
  EXPECT_FALSE(in.registers.has_value());
  EXPECT_EQ(in.rightHand.fingers, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(soundOf(in.rightHand, "main", "R-k60")->match, Match::Exact);
  // This lookup goes through the derived index, so it also shows that reading builds it.
  EXPECT_EQ(buttonsForPitch(in.rightHand, "main", 60), (std::vector<ButtonId>{"R-k60"}));
}

TEST(InstrumentJson, WrongShapesThrow) {
  // In order: not an object, no right hand, an unknown kind, no modes, buttons not in an array, a
  // numeric id, pitches not in an array, a bass without a root, a row key that is not a number, a
  // row too large for an int, and a register with neither id nor reeds.
  const char* bad[] = {
      R"([])",
      R"({"leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "harp", "buttons": [], "modes": [{"id": "m"}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": [], "modes": []},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": {}, "modes": [{"id": "m"}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": [{"id": 3}], "modes": [{"id": "m"}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": [], "modes": [{"id": "m", "map": {"a": {"pitches": "C"}}}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": [], "modes": [{"id": "m", "map": {"a": {"pitches": [1], "role": "bass"}}}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": [], "rowFingers": {"one": 2}, "modes": [{"id": "m"}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": [{"id": "a", "row": 1e30}], "modes": [{"id": "m"}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}})",
      R"({"rightHand": {"kind": "piano", "buttons": [], "modes": [{"id": "m"}]},
          "leftHand": {"kind": "converter", "buttons": [], "modes": [{"id": "m"}]}, "registers": {"right": [{"reeds": []}]}})",
  };
  // Parsing happens inside the expectation, so malformed text would raise another exception type
  // and fail the case instead of passing by accident.
  for (const char* text : bad) EXPECT_THROW(instrumentFromJson(Json::parse(text)), JsonShapeError) << text;
}

// Holds a reference to the shared catalogue build, so a test must copy it into its own Instrument
// before editing.
class LoadInstrument : public ::testing::Test {
 protected:
  const Instrument& current = *catalogueInstrument("button-accordion-b");
};

TEST_F(LoadInstrument, CurrentBuildIsIdentifiedAndKeepsIds) {
  for (const std::string& id : catalogueIds()) {
    const Instrument& in = *catalogueInstrument(id);
    EXPECT_EQ(identifyInstrument(in), id);
    Instrument stored = instrumentFromJson(instrumentToJson(in));
    LoadedInstrument loaded = loadInstrument(stored);
    // The loader returns the catalogue object itself, not the copy that was read, so migrating
    // leaves each id as it is.
    EXPECT_EQ(loaded.instrument.get(), catalogueInstrument(id).get());
    EXPECT_EQ(loaded.migrate('L', "selective", "L-r4-c19"), "L-r4-c19");
    EXPECT_EQ(loaded.migrate('R', "main", in.rightHand.buttons[3].id), in.rightHand.buttons[3].id);
  }
}

TEST_F(LoadInstrument, StoredIdIsPreferredThenCatalogueOrder) {
  // The copy is edited step by step and identified after each step. A foreign id and name do not
  // matter, because the match is then made by layout; moving a right-hand button changes the
  // layout, and no id is found.
  Instrument renamed = current;
  renamed.id = "my-accordion";
  renamed.name = {{"en", "Mine"}};
  EXPECT_EQ(identifyInstrument(renamed), "button-accordion-b");
  // The left-hand positions do not count.
  renamed.leftHand.buttons[0].x = 40;
  EXPECT_EQ(identifyInstrument(renamed), "button-accordion-b");
  EXPECT_EQ(layoutFingerprint(renamed), layoutFingerprint(current));
  // The right-hand positions do.
  renamed.rightHand.buttons[0].y = 40;
  EXPECT_FALSE(identifyInstrument(renamed).has_value());
}

TEST_F(LoadInstrument, ChangedFreeBassMapMigratesToSamePitch) {
  // An older free-bass map: every free-bass note one column further along,
  // so the button that sounded 40 then sounds 40 at another place now.
  Instrument old = current;
  // Free-bass pitches fall by 3 per column, so adding 3 gives each button the pitch that its
  // neighbour one column back sounds now. Bass buttons have another role and stay as they are.
  HandMode& selective = old.leftHand.modes[1];
  for (auto& [id, sound] : selective.map)
    if (sound.role == Role::Note) sound.pitches[0] += 3;
  old.leftHand.reindex();
  // The edited copy must not coincide with the C-griff build, or the moves below would say nothing
  // about migration.
  ASSERT_NE(layoutFingerprint(old), layoutFingerprint(*catalogueInstrument("button-accordion-c")));
  LoadedInstrument loaded = loadInstrument(instrumentFromJson(instrumentToJson(old)));
  EXPECT_EQ(loaded.instrument.get(), catalogueInstrument("button-accordion-b").get());

  struct Move {
    const char* mode;
    const char* from;
    const char* to;
  };
  // For L-r4-c10: the pitch now is 85 − 30 = 55, so the old one was 58, which is sounded today by
  // column 9 (85 − 27). For L-r6-c5: the old pitch was 72 + 3 = 75, found on L-r3-c3 (84 − 9) and
  // on row 6, and the first in button order is taken.
  const Move moves[] = {
      {"selective", "L-r4-c10", "L-r4-c9"},  // old 55 -> now sounded one column back
      {"selective", "L-r6-c5", "L-r3-c3"},   // old 75: row 3 comes before the repeat row 6
      {"selective", "L-r2-c4", "L-r2-c4"},   // Stradella bass is not exact: kept
      {"ready", "L-r3-c4", "L-r3-c4"},
      {"selective", "L-r4-c0", "L-r4-c0"},   // old 88 sounds nowhere now: kept
      {"selective", "L-r9-c0", "L-r9-c0"},   // unknown id: kept
  };
  for (const Move& m : moves) EXPECT_EQ(loaded.migrate('L', m.mode, m.from), m.to) << m.from;
}

TEST_F(LoadInstrument, UnidentifiedIsUsedAsStoredWithFamilyFromTheRightHand) {
  Instrument odd = current;
  odd.rightHand.kind = LayoutKind::Piano;
  odd.rightHand.buttons.pop_back();
  // The button list was changed in place, so the indexes derived from it must be rebuilt.
  odd.rightHand.reindex();
  odd.family = "button";
  LoadedInstrument loaded = loadInstrument(odd);
  // The stored family "button" is overruled by the piano kind of the right hand.
  EXPECT_EQ(loaded.instrument->family, "piano");
  EXPECT_EQ(loaded.instrument->rightHand.buttons.size(), 105u);
  EXPECT_EQ(loaded.migrate('R', "main", "R-r1-c0"), "R-r1-c0");
}

}  // namespace
}  // namespace velmora
