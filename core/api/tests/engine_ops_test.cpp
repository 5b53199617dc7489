// The engine as the editor window drives it: the shapes of the answers it
// reads, the coded failures it turns into messages, and the handles it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/api/engine.h"
#include "core/model/instrument/catalogue.h"
#include "core/testing/midi_builder.h"

namespace velmora::api {
namespace {

using velmora::testing::MidiTrackBuilder;
using velmora::testing::midiFile;

// Quarter notes one after another on one channel.
MidiTrackBuilder line(const std::vector<int>& pitches, int channel) {
  // The first number of each event is the time since the one before it: a note starts the moment
  // the last one ends and sounds for 480 ticks, a quarter at the 480 ticks per quarter the callers
  // write into the file.
  MidiTrackBuilder t;
  for (int p : pitches) t.noteOn(0, channel, p).noteOff(480, channel, p);
  return t.endOfTrack();
}

// A melody track and a bass track, eight quarter notes each.
Bytes twoTracks() {
  // Both lines last 8 × 480 = 3840 ticks, so each melody note has a bass note that starts and ends
  // with it.
  return midiFile(480, {line({72, 74, 76, 77, 79, 77, 76, 74}, 0), line({48, 43, 48, 43, 41, 43, 48, 48}, 1)});
}

// One LilyPond events table line: moment, kind and values joined by tabs.
std::string tableLine(const std::string& kind, const std::vector<std::string>& values) {
  // Every row gets the same fixed moment, which is enough for tables of a single note. For
  // example, kind "score" with the value "1" gives "0/1 0/1", a tab, "score", a tab, "1" and a
  // line end.
  std::string out = "0/1 0/1\t" + kind;
  for (const auto& v : values) out += "\t" + v;
  return out + "\n";
}

// A titled table of one staff with one note.
std::string melodyTable() {
  // The import test relies on these rows: the title comes back as the summary's title, and the
  // single note is why its hand counts are 1.
  return tableLine("score", {"1"}) + tableLine("title", {"Tune"}) + tableLine("staff", {"1", "1", "", "Melody"}) +
         tableLine("note", {"1", "1", "60", "1/4", "-", "0"});
}

// Each test gets a fixture of its own and with it a fresh engine, so handles and handle counts
// never carry over from one test to another.
class EngineOps : public ::testing::Test {
 protected:
  Engine engine;

  // Runs an operation that has to succeed. A failure is recorded with its code and message but
  // doesn't stop the test here; the caller gets a null value, and reading a handle out of that
  // throws, which ends the test.
  Json ok(const std::string& op, const Json& args = Json::object(), ByteView input = {}) {
    auto r = engine.run(op, args, input);
    EXPECT_TRUE(r.ok()) << op << ": " << (r.ok() ? "" : r.failure().code + " " + r.failure().message);
    return r.ok() ? r->json : Json();
  }
  Result<OpOutput> run(const std::string& op, const Json& args, ByteView input = {}) { return engine.run(op, args, input); }
  // Each call imports the same two tracks again and answers a new handle, so a test can hold a raw
  // and an arranged project side by side.
  int imported(bool arrange = false) {
    Bytes midi = twoTracks();
    return ok("importScore", {{"name", "two-tracks.mid"}, {"arrange", arrange}}, midi)["project"].get<int>();
  }
  // The whole project as the engine holds it, the measure that the shorter answers of projectView
  // are compared with.
  Json document(int handle) { return ok("projectJson", {{"project", handle}}); }
};

// --------------------------------------------------------------- shapes

TEST_F(EngineOps, AnswersCarryTheFieldsTheWindowReads) {
  // The cases need both states: the import settings and source hands are tried on the raw project,
  // the checks and file writers on the arranged one.
  int raw = imported();
  int arranged = imported(true);
  // The table below holds its input as a ByteView, so the saved file is kept in a local that lives
  // as long as the cases do.
  Bytes saved = run("saveProjectFile", {{"project", arranged}})->bytes;
  struct Case {
    const char* op;
    Json args;
    ByteView input;
    std::vector<const char*> keys;
  } cases[] = {
      {"projectView", {{"project", arranged}}, {}, {"document", "instrument", "leftModes", "issues", "errors", "exportErrors"}},
      {"projectView", {{"project", arranged}, {"player", true}}, {}, {"document", "issues", "player"}},
      {"applyImportSettings", {{"project", raw}, {"instrument", "piano-accordion"}, {"leftSystem", "free"}}, {}, {"project"}},
      {"setSingleNoteChords", {{"project", raw}, {"singleNoteChords", true}}, {}, {"project"}},
      {"setChordNotes", {{"project", arranged}, {"chordNotes", "single"}}, {}, {"project"}},
      {"localizedName", {{"name", {{"en", "Accordion"}}}, {"language", "pl"}}, {}, {"text"}},
      {"setSourceHands", {{"project", raw}, {"sourceHands", {{"track:1", "skip"}}}}, {}, {"project"}},
      {"arrangeProject", {{"project", raw}}, {}, {"project", "issues"}},
      {"addChordLabelsAndHints", {{"project", arranged}}, {}, {"project", "issues"}},
      {"collectIssues", {{"project", arranged}}, {}, {"issues", "errors", "exportErrors"}},
      {"pieceInfo", {{"project", arranged}, {"language", "en"}}, {}, {"title", "subtitle", "composer", "copyright", "tempo"}},
      {"saveProjectFile", {{"project", arranged}}, {}, {"size"}},
      {"loadProjectFile", Json::object(), saved, {"project"}},
      {"writePlayerFile", {{"project", arranged}}, {}, {"failed", "notice"}},
      {"summary", {{"project", arranged}}, {}, {"title", "instrument", "notes", "sources", "issues"}},
  };
  // Checks only that the keys are there; further keys are allowed, and the values are the business
  // of the tests below.
  for (const auto& c : cases) {
    Json out = ok(c.op, c.args, c.input);
    for (const char* key : c.keys) EXPECT_TRUE(out.contains(key)) << c.op << " answers without " << key;
  }
}

// One projectView call has to give the same as projectJson, collectIssues and buildPlayerDocument
// asked one by one, otherwise the window would show a different state depending on which way it
// asked.
TEST_F(EngineOps, ProjectViewAgreesWithTheSingleOperations) {
  int h = imported(true);
  // Lock an impossible finger on one note: one checker error, in both lists.
  int id = document(h)["notes"][0]["id"].get<int>();
  int broken = ok("setFinger", {{"project", h}, {"notes", {id}}, {"finger", 9}})["project"].get<int>();
  // The same comparisons run on a project without export errors and on one with an error, so that
  // agreement isn't shown for empty results alone.
  for (int handle : {h, broken}) {
    Json view = ok("projectView", {{"project", handle}});
    Json issues = ok("collectIssues", {{"project", handle}});
    // The two can be equal as a whole only while the project keeps no arrangements for other
    // instruments, because a view leaves those out.
    EXPECT_EQ(view["document"], document(handle));
    EXPECT_EQ(view["issues"], issues["issues"]);
    EXPECT_EQ(view["errors"], issues["errors"]);
    EXPECT_EQ(view["exportErrors"], issues["exportErrors"]);
    EXPECT_EQ(view["instrument"], "button-accordion-b");
    // The view carries the number of left-hand modes, not the modes themselves.
    EXPECT_EQ(view["leftModes"].get<size_t>(), catalogueInstrument("button-accordion-b")->leftHand.modes.size());
    EXPECT_FALSE(view.contains("player"));
    Json player = ok("buildPlayerDocument", {{"project", handle}});
    Json withPlayer = ok("projectView", {{"project", handle}, {"player", true}});
    EXPECT_EQ(withPlayer["player"]["score"], player["score"]);
    EXPECT_EQ(withPlayer["player"]["manifest"], player["manifest"]);
  }
  // Agreement between two answers would also hold if both were wrong in the same way, so the
  // counts themselves are fixed here: 0 before the impossible finger, 1 after it.
  EXPECT_EQ(ok("projectView", {{"project", h}})["exportErrors"], 0);
  EXPECT_EQ(ok("projectView", {{"project", broken}})["exportErrors"], 1);
}

// The notes of `since` with the changes applied, by id.
std::map<int, Json> patched(const Json& sinceNotes, const Json& changes) {
  // Keyed by id, so the order of the lists plays no part. With notes 1, 2, 3, removed [2] and
  // changed [3, 4], the result holds 1, the new 3, and 4.
  std::map<int, Json> notes;
  for (const auto& n : sinceNotes) notes[n["id"].get<int>()] = n;
  // Erasing must hit exactly one note: an id that the earlier version lacks, or one listed twice,
  // gives 0 and fails.
  for (const auto& id : changes["removed"]) EXPECT_EQ(notes.erase(id.get<int>()), 1u) << "removed note " << id;
  // Altered and added notes arrive in the same list: the assignment overwrites a known id and
  // inserts an unknown one.
  for (const auto& n : changes["changed"]) notes[n["id"].get<int>()] = n;
  return notes;
}

// Brings a full note list into the same form as patched(), so that the two can be compared without
// regard to order.
std::map<int, Json> byId(const Json& notes) {
  std::map<int, Json> out;
  for (const auto& n : notes) out[n["id"].get<int>()] = n;
  return out;
}

// A view asked with "since" sends only the notes that differ from that held project. For each kind
// of edit the test applies those changes to the old notes and expects the new ones, first forwards
// and then backwards.
TEST_F(EngineOps, NoteChangesAgainstAHeldProjectRebuildTheNotes) {
  int h = imported(true);
  Json first = document(h)["notes"][0];
  int id = first["id"].get<int>();
  struct Case {
    const char* what;
    const char* op;
    Json args;
  } cases[] = {
      {"arranging again changes nothing", "arrangeProject", {{"project", h}}},
      {"a finger", "setFinger", {{"project", h}, {"notes", {id}}, {"finger", 3}}},
      {"a deleted note", "deleteNotes", {{"project", h}, {"notes", {id}}}},
      {"an added note", "addNote", {{"project", h}, {"tick", 0}, {"pitch", 84}}},
      {"a move", "moveNotes", {{"project", h}, {"notes", {id}}, {"tickDelta", 240}, {"pitchDelta", 0}}},
      {"piece info only", "setPieceInfo", {{"project", h}, {"title", "T"}, {"composer", "C"}}},
      {"another instrument", "changeInstrument", {{"project", h}, {"instrument", "button-accordion-c"}}},
  };
  // Every case edits h itself, not the result of the case before, so h is the right base for each
  // comparison.
  for (const auto& c : cases) {
    int next = ok(c.op, c.args)["project"].get<int>();
    Json view = ok("projectView", {{"project", next}, {"since", h}});
    Json whole = document(next);
    ASSERT_TRUE(view.contains("noteChanges")) << c.what;
    EXPECT_EQ(view["noteChanges"]["since"], h);
    // The notes come as changes or in the document, not both.
    EXPECT_FALSE(view["document"].contains("notes")) << c.what;
    EXPECT_EQ(patched(document(h)["notes"], view["noteChanges"]), byId(whole["notes"])) << c.what;
    // The arrangements kept for other instruments stay in the engine.
    Json rest = whole;
    // The notes were compared just above and the view doesn't carry them, so they are taken out
    // before the rest is compared.
    rest.erase("notes");
    rest.erase("arrangements");
    EXPECT_EQ(view["document"], rest) << c.what;
    // A view without "since" leaves the arrangements out too, although it brings its notes whole.
    EXPECT_EQ(ok("projectView", {{"project", next}})["document"].contains("arrangements"), false) << c.what;
    // Undo shows the earlier version against the later one.
    Json back = ok("projectView", {{"project", h}, {"since", next}});
    // Going back turns the roles round: the note that addNote made must now be in "removed", and
    // the one that deleteNotes took away must return in "changed".
    EXPECT_EQ(patched(whole["notes"], back["noteChanges"]), byId(document(h)["notes"])) << c.what << ", undone";
  }
  // Notes that swap places in the list are the same notes: nothing crosses for them.
  {
    Json notes = document(h)["notes"];
    int a = notes[0]["id"].get<int>();
    int b = notes[1]["id"].get<int>();
    int later = ok("moveNotes", {{"project", h}, {"notes", {a}}, {"tickDelta", 1920}, {"pitchDelta", 0}})["project"].get<int>();
    int swapped = ok("moveNotes", {{"project", later}, {"notes", {b}}, {"tickDelta", 960}, {"pitchDelta", 0}})["project"].get<int>();
    // The base is the project after the first move, so this view spans the second move alone.
    Json view = ok("projectView", {{"project", swapped}, {"since", later}});
    EXPECT_EQ(patched(document(later)["notes"], view["noteChanges"]), byId(document(swapped)["notes"]));
  }
  // Versions share the notes an edit did not touch: nothing to send for them.
  int same = ok("arrangeProject", {{"project", h}})["project"].get<int>();
  // The key has to be present with an empty list; a missing key would mean that the notes came
  // whole.
  EXPECT_EQ(ok("projectView", {{"project", same}, {"since", h}})["noteChanges"]["changed"], Json::array());
  int info = ok("setPieceInfo", {{"project", h}, {"title", "T"}})["project"].get<int>();
  // A new title changes the document but no note, so the list is empty here as well.
  EXPECT_EQ(ok("projectView", {{"project", info}, {"since", h}})["noteChanges"]["changed"], Json::array());

  // A project no longer held cannot serve: the notes come whole.
  int gone = ok("arrangeProject", {{"project", h}})["project"].get<int>();
  ok("releaseProject", {{"project", gone}});
  // A released handle in "since" is no failure: the engine falls back to the full document. A
  // "since" that isn't a number is refused with "bad-args", as the failure cases below show.
  Json view = ok("projectView", {{"project", h}, {"since", gone}});
  EXPECT_FALSE(view.contains("noteChanges"));
  EXPECT_EQ(view["document"], document(h));
}

// --------------------------------------------------------------- settings

TEST_F(EngineOps, ImportSettingsChangeInstrumentAndSystemWithoutArranging) {
  int raw = imported();
  // A register change on the button accordion ("celeste") becomes its piano counterpart.
  int registered = ok("setRegister", {{"project", raw}, {"hand", "R"}, {"tick", 0}, {"register", "celeste"}})["project"].get<int>();
  ok("setLeftSystem", {{"project", registered}, {"system", "ready"}});
  Json before = document(registered);
  // One call sets instrument, left system and single-note chords together, and its result is a new
  // project; the one it started from is compared again at the end.
  int set = ok("applyImportSettings", {{"project", registered},
                                       {"instrument", "piano-accordion"},
                                       {"leftSystem", "free"},
                                       {"singleNoteChords", true}})["project"]
                .get<int>();
  Json after = document(set);
  EXPECT_EQ(ok("summary", {{"project", set}})["instrument"], "piano-accordion");
  EXPECT_EQ(after["leftSystem"], "free");
  EXPECT_EQ(after["singleNoteChords"], true);
  EXPECT_EQ(after["leftMode"], Json::array());
  EXPECT_EQ(after["registers"]["right"][0]["register"], "violin");
  EXPECT_EQ(after["notes"], before["notes"]) << "the notes wait for the arranger";
  EXPECT_EQ(document(registered), before) << "the project it came from is unchanged";

  // Passing null withdraws the choice: the key leaves the document, where true was stored as a
  // value.
  Json cleared = document(ok("setSingleNoteChords", {{"project", set}, {"singleNoteChords", nullptr}})["project"].get<int>());
  EXPECT_FALSE(cleared.contains("singleNoteChords"));
}

TEST_F(EngineOps, ChordNotesAreSetAndRemoved) {
  int h = imported(true);
  struct Case {
    Json choice;
    Json stored;  // null: the key is left out
  } cases[] = {{"full", "full"}, {"single", "single"}, {nullptr, nullptr}};
  // The cases form a chain and their order matters: "single" has to replace a stored "full", and
  // null has to remove a stored "single".
  for (const auto& c : cases) {
    int next = ok("setChordNotes", {{"project", h}, {"chordNotes", c.choice}})["project"].get<int>();
    Json doc = document(next);
    if (c.stored.is_null())
      EXPECT_FALSE(doc.contains("chordNotes"));
    else
      EXPECT_EQ(doc["chordNotes"], c.stored);
    // Without this step the null case would start from a project that never had the key, and would
    // prove nothing about removing it.
    h = next;
  }
}

TEST_F(EngineOps, LocalizedNamesFallBackThroughEnglish) {
  // Polish and German aren't in the first name, yet they answer with their own word instead of the
  // English one. "Something else" has no such word and falls back to English, a name without
  // English gives the text it has, and an empty name gives an empty string.
  struct Case {
    Json name;
    const char* language;
    const char* text;
  } cases[] = {
      {{{"uk", "Акордеон"}, {"en", "Accordion"}}, "uk", "Акордеон"},
      {{{"uk", "Акордеон"}, {"en", "Accordion"}}, "pl", "Akordeon"},
      {{{"uk", "Акордеон"}, {"en", "Accordion"}}, "de", "Akkordeon"},
      {{{"en", "Something else"}}, "fi", "Something else"},
      {{{"uk", "Тільки"}}, "en", "Тільки"},
      {Json::object(), "en", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ok("localizedName", {{"name", c.name}, {"language", c.language}})["text"], c.text);
}

// The short list the instrument choice starts from says of each instrument
// what its full document says.
TEST_F(EngineOps, CatalogueEntriesAgreeWithTheFullCatalogue) {
  Json entries = ok("catalogueEntries");
  Json full = ok("catalogue");
  // The loop reads both lists by the same index, so a difference in length has to stop the test
  // first. The instruments must also stand in the same order in both.
  ASSERT_EQ(entries.size(), full.size());
  ASSERT_EQ(entries.size(), catalogueIds().size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Json& e = entries[i];
    const Json& doc = full[i];
    EXPECT_EQ(e["id"], doc["id"]);
    EXPECT_EQ(e["name"], doc["name"]);
    EXPECT_EQ(e["family"], doc["family"]);
    // The entry holds a number where the full document holds the list of modes.
    EXPECT_EQ(e["leftModes"], doc["leftHand"]["modes"].size()) << e["id"];
    EXPECT_EQ(e["rightKind"], doc["rightHand"]["kind"]) << e["id"];
    EXPECT_FALSE(e.contains("rightHand") || e.contains("leftHand")) << "the entries carry no layouts";
  }
  // Fixed values for both kinds, tied to positions in the catalogue: putting another instrument at
  // place 0 or 2 can break these lines.
  EXPECT_EQ(entries[2]["rightKind"], "piano");
  EXPECT_EQ(entries[0]["rightKind"], "chromatic");
}

// The left-hand choices are fingering options: listed with their defaults,
// and set like the others.
TEST_F(EngineOps, CounterbassIsAFingeringOptionThePlayerCanTurnOff) {
  Json options = ok("fingeringOptions");
  std::map<std::string, std::string> defaults;
  // A key that the engine doesn't list reads as an empty string from the map below, so a missing
  // option fails its comparison.
  for (const Json& o : options) defaults[o["key"].get<std::string>()] = o["default"].get<std::string>();
  EXPECT_EQ(defaults["counterbass"], "use");
  EXPECT_EQ(defaults["leftJump"], "3");
  EXPECT_EQ(defaults["thumb"], "rare");

  // F, A, C, A as basses under a melody: the A lies on the counterbass beside F.
  Bytes midi = midiFile(480, {line({72, 74, 76, 77}, 0), line({41, 45, 48, 45}, 1)});
  int arranged = ok("importScore", {{"name", "thirds.mid"}, {"arrange", true}}, midi)["project"].get<int>();
  // Lists the row of each left-hand note in document order, using the first five characters of its
  // button's name, such as "L-r2-". Notes of the other hand are passed over.
  auto rowsOf = [&](int handle) {
    std::string rows;
    const Json doc = document(handle);
    for (const Json& n : doc["notes"])
      if (n["hand"] == "L") rows += n["assignment"]["button"].get<std::string>().substr(0, 5) + " ";
    return rows;
  };
  // The four basses in turn: F and C lie in row r2, and both As in row r1, the counterbass.
  EXPECT_EQ(rowsOf(arranged), "L-r2- L-r1- L-r2- L-r1- ");
  // No arrangeProject call follows, yet the rows below differ: setting the option also chooses the
  // buttons anew.
  int avoided = ok("setFingeringOptions", {{"project", arranged}, {"options", {{"counterbass", "avoid"}}}})["project"]
                    .get<int>();
  EXPECT_EQ(rowsOf(avoided), "L-r2- L-r2- L-r2- L-r2- ");
  // The project stores only the option that was set, not the defaults of the others.
  EXPECT_EQ(document(avoided)["fingering"], Json({{"counterbass", "avoid"}}));
}

TEST_F(EngineOps, AnEventsTableImportsLikeAScoreFile) {
  std::string table = melodyTable();
  // Arranging is turned off explicitly, which leaves the one note without a hand.
  Json out = ok("importEventsTable", {{"table", table}, {"name", "tune.ly"}, {"instrument", "piano-accordion"}, {"arrange", false}});
  ASSERT_TRUE(out.contains("project"));
  EXPECT_EQ(out["summary"]["title"], "Tune");
  EXPECT_EQ(out["summary"]["instrument"], "piano-accordion");
  EXPECT_EQ(out["summary"]["hands"]["none"], 1) << "not arranged";
  // With neither instrument nor "arrange" given, the note ends up in the right hand: arranging is
  // the default.
  Json arranged = ok("importEventsTable", {{"table", table}, {"name", "tune.ly"}});
  EXPECT_EQ(arranged["summary"]["hands"]["R"], 1);
}

// --------------------------------------------------------------- failures

TEST_F(EngineOps, BadRequestsFailWithTheirCodes) {
  int h = imported(true);
  int id = document(h)["notes"][0]["id"].get<int>();
  // Made for the writePlayerFile case, which must refuse a project that has an export error.
  int broken = ok("setFinger", {{"project", h}, {"notes", {id}}, {"finger", 9}})["project"].get<int>();
  // A right-hand button that does not sound the first note.
  const auto& mode = catalogueInstrument("button-accordion-b")->rightHand.modes.front();
  int pitch = document(h)["notes"][0]["pitch"].get<int>();
  // The search goes on to the end and keeps the last button that fits. Which one it is doesn't
  // matter, as long as there is one: an empty name would no longer test a wrong pitch.
  std::string silent;
  for (const auto& [button, sound] : mode.map)
    if (std::find(sound.pitches.begin(), sound.pitches.end(), pitch) == sound.pitches.end()) silent = button;
  const Bytes notAZip{'h', 'e', 'l', 'l', 'o'};
  // The same mistake can have different codes: an unknown instrument is "bad-args" for
  // applyImportSettings but "unknown-instrument" for importEventsTable. An empty table alone gives
  // "no-notes", but with a wrong left system the answer is "bad-args", so the argument is reported
  // ahead of the table's content.
  struct Case {
    const char* op;
    Json args;
    ByteView input;
    const char* code;
  } cases[] = {
      {"noSuchOperation", Json::object(), {}, "bad-op"},
      {"projectView", {{"project", 9999}}, {}, "bad-args"},
      {"projectView", {{"project", "one"}}, {}, "bad-args"},
      {"projectView", {{"project", h}, {"since", "before"}}, {}, "bad-args"},
      {"applyImportSettings", {{"project", h}, {"instrument", "harmonica"}, {"leftSystem", "auto"}}, {}, "bad-args"},
      {"applyImportSettings", {{"project", h}, {"instrument", "piano-accordion"}, {"leftSystem", "manual"}}, {}, "bad-args"},
      {"applyImportSettings", {{"project", h}, {"leftSystem", "auto"}}, {}, "bad-args"},
      {"setSingleNoteChords", {{"project", h}, {"singleNoteChords", "yes"}}, {}, "bad-args"},
      {"importEventsTable", {{"name", "a.ly"}, {"table", ""}, {"leftSystem", "sideways"}}, {}, "bad-args"},
      {"setChordNotes", {{"project", h}, {"chordNotes", "half"}}, {}, "bad-args"},
      {"localizedName", {{"name", "Accordion"}, {"language", "pl"}}, {}, "bad-args"},
      {"localizedName", {{"name", {{"en", 1}}}, {"language", "pl"}}, {}, "bad-args"},
      {"importEventsTable", {{"table", ""}, {"name", "empty.ly"}}, {}, "no-notes"},
      {"importEventsTable", {{"table", melodyTable()}, {"name", "x.ly"}, {"instrument", "kazoo"}}, {}, "unknown-instrument"},
      {"loadProjectFile", Json::object(), notAZip, "not-project"},
      {"writePlayerFile", {{"project", broken}}, {}, "export-errors"},
      {"assignButton", {{"project", h}, {"notes", {id}}, {"hand", "R"}, {"button", silent}}, {}, "wrong-pitch"},
      {"setSourceHands", {{"project", h}, {"sourceHands", {{"track:0", "both"}}}}, {}, "bad-args"},
  };
  // Counted after the preparation above, so that the projects made there are part of the base.
  size_t held = engine.handleCount();
  for (const auto& c : cases) {
    auto r = run(c.op, c.args, c.input);
    // Stops the test on an unexpected success, because the next lines read the failure.
    ASSERT_FALSE(r.ok()) << c.op << " " << c.args.dump();
    EXPECT_EQ(r.failure().code, c.code) << c.op << " " << c.args.dump() << ": " << r.failure().message;
    EXPECT_FALSE(r.failure().message.empty()) << c.op;
  }
  EXPECT_EQ(engine.handleCount(), held) << "a failure holds no new project";
}

// The other tests pass parsed values to run(); call() takes text and parses it itself. Only this
// way can broken JSON, an empty string, or an array in place of an object reach the engine. The
// last case has valid arguments, so its code can only come from the unknown name.
TEST_F(EngineOps, TheTextInterfaceReportsFailuresAsJson) {
  struct Case {
    const char* op;
    const char* args;
    const char* code;
  } cases[] = {
      {"projectView", "{not json", "bad-args"},
      {"localizedName", "[1, 2]", "bad-args"},
      {"projectView", "", "bad-args"},
      {"whatever", "{}", "bad-op"},
  };
  for (const auto& c : cases) {
    Reply reply = engine.call(c.op, c.args);
    EXPECT_FALSE(reply.ok) << c.op << " " << c.args;
    Json failure = Json::parse(reply.json);
    EXPECT_EQ(failure["code"], c.code) << c.op << " " << c.args;
    EXPECT_TRUE(failure["message"].is_string());
  }
}

// --------------------------------------------------------------- handles

TEST_F(EngineOps, EveryChangeHoldsANewProjectUntilReleased) {
  int raw = imported();
  int arranged = imported(true);
  struct Case {
    const char* op;
    Json args;
  } cases[] = {
      {"applyImportSettings", {{"project", raw}, {"instrument", "button-accordion-c"}, {"leftSystem", "auto"}}},
      {"setSingleNoteChords", {{"project", raw}, {"singleNoteChords", false}}},
      {"setChordNotes", {{"project", arranged}, {"chordNotes", "full"}}},
      {"arrangeProject", {{"project", arranged}}},
  };
  // Starts with the two imported projects, so a later answer that repeats one of their handles is
  // noticed too.
  std::set<int> handles{raw, arranged};
  for (const auto& c : cases) {
    size_t before = engine.handleCount();
    int h = ok(c.op, c.args)["project"].get<int>();
    EXPECT_TRUE(handles.insert(h).second) << c.op << " answered with a handle already in use";
    // Exactly one more project is held after each operation, even for arranging a project that is
    // already arranged.
    EXPECT_EQ(engine.handleCount(), before + 1) << c.op;
    ok("projectView", {{"project", h}});
  }
  for (int h : handles) {
    EXPECT_EQ(ok("releaseProject", {{"project", h}})["released"], true);
    // A second release is a normal answer with false and not a failure, so a caller may release a
    // handle twice.
    EXPECT_EQ(ok("releaseProject", {{"project", h}})["released"], false) << "released once only";
    // After its release a handle is refused like one that never existed.
    EXPECT_EQ(run("projectView", {{"project", h}}).failure().code, "bad-args");
  }
  // Two imports and four changes make six handles; with all of them released nothing may remain,
  // which would show a project held without its handle being answered.
  EXPECT_EQ(engine.handleCount(), 0u);
}

}  // namespace
}  // namespace velmora::api
