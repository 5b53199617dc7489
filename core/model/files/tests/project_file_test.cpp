/*
 * Checks that a project survives saving and loading, and that damaged files are refused with a
 * code and not an exception. fullProject fills the parts of a project so that a loss in the round
 * trip shows up as inequality. For files the saver would not write, stored builds the three JSON
 * documents separately, a test edits them, and Stored::zip packs them for loadProjectFile. Other
 * tests cover how a stored instrument is reconciled with the catalogue, which can move notes to
 * other buttons.
 */
#include "core/model/files/project_file.h"

#include "core/model/files/player_file.h"

#include <gtest/gtest.h>

#include "core/model/checker/tests/project_fixture.h"
#include "core/zip/zip.h"

namespace velmora {
namespace {

using testing::emptyProject;
using testing::note;
using testing::on;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A project with something in every part of the document.
Project fullProject() {
  // A field left at its default here could be lost by the saver without the equality test
  // noticing, so a new project field needs a value in this function that differs from the default.
  Project p = emptyProject();
  p.meta.subtitle = "Op. 1";
  p.meta.composer = "Anon";
  p.meta.tempoMark = "Moderato";
  // The fractional tempo would expose a writer or reader that rounds to whole numbers.
  p.timeBase.tempo = {{0, 96}, {1920, 72.5}};
  p.timeBase.metres = {{0, 3, 4}};
  p.timeBase.keys = std::vector<KeySignature>{{0, -2}};
  p.expression = {{0, 0.5, CurveShape::Step}, {960, 0.8, CurveShape::Linear}};
  p.leftMode = {{0, "ready"}, {2880, "selective"}};
  p.sourceHands = {{"track:1", "R"}};
  p.registers.right = {{0, "clarinet"}};
  p.notes = {note(1, 0, 480, 64, 'R', on("R-r2-c8", 2, true)), note(2, 0, 480, 41, 'L', on("L-r2-c0", 3)),
             testing::changed(note(3, 480, 240, 66, 'R'), [](ProjectNote& n) {
               n.alter = 1;
               n.articulations = kStaccato | kAccent;
             }),
             testing::changed(note(4, 480, 240, 40, 'L'), [](ProjectNote& n) { n.ghost = true; })};
  p.bellows = {{0, "push"}};
  p.labels = {{0, 'L', "M"}};
  p.texts = {{0, "dolce"}, {480, "cresc."}};
  p.slurs = {{1, 3}};
  // One dynamic has no end and the other ends at 960, so both forms of the optional value pass
  // through the file.
  p.dynamics = {{0, "mf", std::nullopt}, {480, "cresc", 960}};
  p.issues = {Issue{"warning", "octave-shift", {3}, "", std::nullopt}};
  p.leftSystem = "auto";
  p.fingering = std::vector<std::pair<std::string, std::string>>{{"thumb", "free"}};
  p.variants = std::vector<std::string>{"piano-accordion"};
  return p;
}

TEST(ProjectFile, SavedAndLoadedEqualsTheSavedProject) {
  Project p = fullProject();
  auto loaded = loadProjectFile(saveProjectFile(p));
  ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
  EXPECT_TRUE(*loaded == p);
  // The catalogue instrument is the one built now, not a copy of the stored one.
  EXPECT_EQ(loaded->instrument, catalogueInstrument("button-accordion-b"));
}

TEST(ProjectFile, EntriesAreTheThreeDocumentsInOrder) {
  auto entries = readZip(saveProjectFile(fullProject()));
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].first, "manifest.json");
  EXPECT_EQ((*entries)[1].first, "instrument.json");
  EXPECT_EQ((*entries)[2].first, "project.json");
  Json manifest = Json::parse(std::string((*entries)[0].second.begin(), (*entries)[0].second.end()));
  EXPECT_EQ(manifest["format"], "accproj");
  EXPECT_EQ(manifest["formatVersion"], 1);
  EXPECT_EQ(manifest["meta"]["composer"], "Anon");
  Json project = Json::parse(std::string((*entries)[2].second.begin(), (*entries)[2].second.end()));
  // The instrument has its own entry and is not repeated inside project.json.
  EXPECT_FALSE(project.contains("instrument"));
}

// Stored as saved, with one entry's JSON changed.
struct Stored {
  Json manifest, instrument, project;
  // Uses the same entry names and order as a saved project, so a test differs from a real file
  // just by its edit.
  Bytes zip() const {
    return writeZip({{"manifest.json", text(manifest.dump())},
                     {"instrument.json", text(instrument.dump())},
                     {"project.json", text(project.dump())}});
  }
};

// Builds the same documents as the saver but leaves them as editable JSON. The format and version
// written here must stay ones the loader accepts, or the failure tests would be refused for the
// wrong reason.
Stored stored(const Project& p) {
  Stored s;
  s.project = projectToJson(p);
  s.manifest = Json{{"format", "accproj"}, {"formatVersion", 1}, {"meta", s.project["meta"]}};
  s.instrument = instrumentToJson(*p.instrument);
  return s;
}

TEST(ProjectFile, AChangedFreeBassMapMovesTheButtonsToThoseThatNowSoundTheNote) {
  Project p = emptyProject();
  // Selects the free bass from tick 0, so the left note below is read with the map that gets
  // changed.
  p.leftMode = {{0, "selective"}};
  Instrument old = *p.instrument;
  // An older build whose free bass had two buttons of row 3 the other way round.
  HandMode& freeBass = old.leftHand.modes[1];
  // The mode is picked by position, so this guards against a change in the order of the
  // catalogue's modes.
  ASSERT_EQ(freeBass.id, "selective");
  auto find = [&](const char* id) {
    for (auto& [b, s] : freeBass.map)
      if (b == id) return &s;
    // Both returns of the lambda must have the same type, hence the cast of the null pointer. The
    // callers dereference the result, so the ids they pass must be in the map.
    return static_cast<ButtonSound*>(nullptr);
  };
  // Swaps the sounds in place while the button ids stay. In the old instrument c5 now sounds what
  // c6 sounds in the catalogue, and the other way round.
  std::swap(*find("L-r3-c5"), *find("L-r3-c6"));
  // Read after the swap, so this is the pitch of c5 in the old instrument, the one the stored note
  // was assigned for.
  const int stillSounding = find("L-r3-c5")->pitches.front();
  p.notes = {note(1, 0, 480, stillSounding, 'L', on("L-r3-c5", 2, true)), note(2, 0, 480, 64, 'R', on("R-r2-c8"))};

  Stored s = stored(p);
  // Just the instrument entry is replaced. The project entry still assigns note 1 to c5.
  s.instrument = instrumentToJson(old);
  auto loaded = loadProjectFile(s.zip());
  ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
  EXPECT_EQ(loaded->instrument, catalogueInstrument("button-accordion-b"));
  const ProjectNote* moved = testing::findNote(*loaded, 1);
  // The loader keeps the sound and changes the button: c5 becomes c6, while the finger and the
  // flag stay. Note 2 is the control, since the right hand's map did not change.
  EXPECT_EQ(moved->assignment, on("L-r3-c6", 2, true));
  EXPECT_EQ(*soundOf(loaded->instrument->leftHand, "selective", "L-r3-c6"), *find("L-r3-c5"));
  EXPECT_EQ(testing::findNote(*loaded, 2)->assignment, on("R-r2-c8"));
}

TEST(ProjectFile, AnInstrumentNotInTheCatalogueIsKeptAsStored) {
  Project p = emptyProject();
  Instrument own = *p.instrument;
  own.id = "my-accordion";
  own.family = "";
  own.rightHand.buttons.pop_back();  // another layout
  own.rightHand.reindex();
  // The copy has to be edited before this point, because the project holds its instrument as
  // const.
  p.instrument = std::make_shared<const Instrument>(own);
  auto loaded = loadProjectFile(saveProjectFile(p));
  ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
  EXPECT_EQ(loaded->instrument->id, "my-accordion");
  // The family was stored empty, so the loader fills it in; the id and the shortened button list
  // stay as stored.
  EXPECT_EQ(loaded->instrument->family, "button");
  EXPECT_EQ(loaded->instrument->rightHand.buttons.size(), own.rightHand.buttons.size());
}

// One row of the table of refused files. The name becomes part of the test name, so it must be
// unique and made of letters and digits.
struct LoadFailure {
  const char* name;
  // A function and not ready bytes, so each file is built when its test runs and not while the
  // tests are being registered.
  std::function<Bytes()> bytes;
  const char* code;
  const char* message;
};

// Each change starts from a fresh full project, so the table can rely on two notes, a tempo and a
// metre being there to edit.
Bytes changedProject(const std::function<void(Stored&)>& change) {
  Stored s = stored(fullProject());
  change(s);
  return s.zip();
}

class LoadFailures : public ::testing::TestWithParam<LoadFailure> {};

// Code and message are both compared exactly, so rewording a message in the loader breaks these
// tests. An exception that escaped the loader would fail the test too.
TEST_P(LoadFailures, AreCodedNeverThrown) {
  auto result = loadProjectFile(GetParam().bytes());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.failure().code, GetParam().code);
  EXPECT_EQ(result.failure().message, GetParam().message);
}

const char* const kNotZip = "file is not a zip container";
const char* const kMissing = "project files are missing";
const char* const kInvalid = "project data is not valid JSON";

INSTANTIATE_TEST_SUITE_P(
    ProjectFile, LoadFailures,
    ::testing::Values(
        LoadFailure{"NotAZip", [] { return text("{\"format\":\"accproj\"}"); }, "not-project", kNotZip},
        LoadFailure{"Empty", [] { return Bytes{}; }, "not-project", kNotZip},
        LoadFailure{"Truncated",
                    [] {
                      // A zip keeps its directory at the end, so half a file no longer reads as a
                      // container at all.
                      Bytes b = saveProjectFile(fullProject());
                      b.resize(b.size() / 2);
                      return b;
                    },
                    "not-project", kNotZip},
        LoadFailure{"PlayerFileHasNoProjectEntry",
                    [] { return writePlayerFile(buildPlayerDocument(fullProject()).document); },
                    "not-project", kMissing},
        LoadFailure{"ManifestOfAPlayerFile",
                    [] { return changedProject([](Stored& s) { s.manifest["format"] = "accplay"; }); }, "not-project",
                    "not an .accproj file"},
        LoadFailure{"ManifestWithoutFormat",
                    [] { return changedProject([](Stored& s) { s.manifest.erase("format"); }); }, "not-project",
                    "not an .accproj file"},
        LoadFailure{"NewerVersion",
                    [] { return changedProject([](Stored& s) { s.manifest["formatVersion"] = 2; }); }, "too-new",
                    "project was made by a newer editor"},
        LoadFailure{"ProjectNotJson",
                    [] {
                      // Zipped by hand because Stored::zip dumps whole JSON values and cannot
                      // produce text that breaks off.
                      Stored s = stored(fullProject());
                      return writeZip({{"manifest.json", text(s.manifest.dump())},
                                       {"instrument.json", text(s.instrument.dump())},
                                       {"project.json", text("{\"notes\": [")}});
                    },
                    "not-project", kInvalid},
        LoadFailure{"StringForANumber",
                    [] { return changedProject([](Stored& s) { s.project["notes"][0]["tick"] = "zero"; }); },
                    "not-project", kInvalid},
        LoadFailure{"NoNotes", [] { return changedProject([](Stored& s) { s.project.erase("notes"); }); },
                    "not-project", kInvalid},
        LoadFailure{"NotesNotAList", [] { return changedProject([](Stored& s) { s.project["notes"] = 5; }); },
                    "not-project", kInvalid},
        LoadFailure{"RepeatedNoteIds",
                    [] { return changedProject([](Stored& s) { s.project["notes"][1]["id"] = 1; }); },
                    "not-project", kInvalid},
        LoadFailure{"TickBelowZero",
                    [] { return changedProject([](Stored& s) { s.project["notes"][0]["tick"] = -1; }); },
                    "not-project", kInvalid},
        LoadFailure{"EndBeyondAnyPiece",
                    [] {
                      // The value fits in 64 bits but is far beyond any usable length. The cast
                      // matters, since shifting a plain int by 62 would overflow.
                      return changedProject([](Stored& s) { s.project["notes"][0]["dur"] = int64_t(1) << 62; });
                    },
                    "not-project", kInvalid},
        LoadFailure{"LengthZero", [] { return changedProject([](Stored& s) { s.project["notes"][0]["dur"] = 0; }); },
                    "not-project", kInvalid},
        LoadFailure{"PitchAbove127",
                    [] { return changedProject([](Stored& s) { s.project["notes"][0]["pitch"] = 300; }); },
                    "not-project", kInvalid},
        LoadFailure{"ZeroBeatsInABar",
                    [] { return changedProject([](Stored& s) { s.project["timeSignatures"][0]["den"] = 0; }); },
                    "not-project", kInvalid},
        LoadFailure{"TempoOfZero", [] { return changedProject([](Stored& s) { s.project["tempo"][0]["bpm"] = 0; }); },
                    "not-project", kInvalid},
        LoadFailure{"HandWithoutModes",
                    [] { return changedProject([](Stored& s) { s.instrument["leftHand"]["modes"] = Json::array(); }); },
                    "not-project", kInvalid},
        LoadFailure{"InstrumentNotARecord", [] { return changedProject([](Stored& s) { s.instrument = "piano"; }); },
                    "not-project", kInvalid},
        LoadFailure{"ManifestNotARecord", [] { return changedProject([](Stored& s) { s.manifest = Json::array(); }); },
                    "not-project", kInvalid}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectFile, SoundsOfButtonsTheHandDoesNotHaveAreDropped) {
  Project p = emptyProject();
  Instrument own = *p.instrument;
  // An id outside the catalogue makes the loader use the stored instrument; otherwise the extra
  // sound would vanish along with the replaced map.
  own.id = "own";
  // Adds a sound for a button that is not in the layout's button list. Loading succeeds without
  // it, even though a note is assigned to that button.
  own.rightHand.modes[0].map.emplace_back("R-r9-c9", ButtonSound{{60}, Match::Exact, Role::Note, 0});
  own.rightHand.reindex();
  p.instrument = std::make_shared<const Instrument>(own);
  p.notes = {note(1, 0, 480, 60, 'R', on("R-r9-c9"))};
  auto loaded = loadProjectFile(saveProjectFile(p));
  ASSERT_TRUE(loaded.ok()) << loaded.failure().message;
  EXPECT_EQ(soundOf(loaded->instrument->rightHand, "main", "R-r9-c9"), nullptr);
}

TEST(ProjectFile, AMissingVersionPasses) {
  Bytes b = changedProject([](Stored& s) { s.manifest.erase("formatVersion"); });
  EXPECT_TRUE(loadProjectFile(b).ok());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Every cut of each entry's JSON, and every value replaced by values of other
// kinds, loads or fails with a code; nothing throws or crashes.
TEST(ProjectFile, DamagedDocumentsAreRefusedWithACode) {
  Stored s = stored(fullProject());
  for (const char* entry : {"manifest", "instrument", "project"}) {
    Stored damaged = s;
    Json& doc = std::string(entry) == "manifest" ? damaged.manifest
                : std::string(entry) == "instrument" ? damaged.instrument
                                                     : damaged.project;
    std::string textOf = doc.dump();
    // Tries cuts at 0, 97, 194 and so on. The cut stays below the full length, so at least the
    // closing brace is lost and every one of these files must be refused.
    for (size_t cut = 0; cut < textOf.size(); cut += 97) {
      Bytes zip = writeZip({{"manifest.json", text(entry == std::string("manifest") ? textOf.substr(0, cut) : s.manifest.dump())},
                            {"instrument.json", text(entry == std::string("instrument") ? textOf.substr(0, cut) : s.instrument.dump())},
                            {"project.json", text(entry == std::string("project") ? textOf.substr(0, cut) : s.project.dump())}});
      auto r = loadProjectFile(zip);
      EXPECT_FALSE(r.ok()) << entry << " cut at " << cut;
    }
  }
  // Covers each kind of JSON value a reader might trip over, with a negative number and one too
  // large for any integer type.
  const Json others[] = {Json(nullptr), Json("x"), Json(-7), Json(1e300), Json::array(), Json::object()};
  // Walks the untouched original while the change is made in a copy, so the loop's iterator stays
  // valid.
  for (auto& [key, value] : s.project["notes"][0].items()) {
    for (const Json& other : others) {
      Stored damaged = s;
      damaged.project["notes"][0][key] = other;
      auto r = loadProjectFile(damaged.zip());
      // Some replacements are still acceptable for their field, so loading may succeed; just the
      // code of a failure is fixed.
      if (!r.ok()) EXPECT_EQ(r.failure().code, "not-project") << key;
    }
  }
}

}  // namespace
}  // namespace velmora
