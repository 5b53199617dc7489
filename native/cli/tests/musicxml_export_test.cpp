// The score written as MusicXML by `velmora convert`, opened by MuseScore 3:
// real demo scores go to MIDI through MuseScore, through our converter to
// MusicXML, and back through MuseScore to MIDI, which must play the notes
// the staff shows, at the same onsets.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "core/api/import_project.h"
#include "core/import/midi/midi_reader.h"
#include "core/notation/staff_input.h"
#include "core/testing/midi_builder.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

Bytes slurpBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MuseScoreOpensOurMusicXml : public ::testing::Test {
 protected:
  // MuseScore runs once for all scores each way: starting it costs seconds.
  static void SetUpTestSuite() {
    if (std::system("command -v mscore3 >/dev/null 2>&1") != 0) return;
    fs::path demos;
    for (const char* d : {"/usr/share/mscore3-3.2/demos", "/usr/share/mscore3/demos"})
      if (fs::is_directory(d)) demos = d;
    if (demos.empty()) return;
    dir_ = fs::temp_directory_path() / ("velmora-musicxml-export-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::string toMidi = "[", back = "[";
    for (const auto& entry : fs::directory_iterator(demos)) {
      auto ext = entry.path().extension();
      if (ext != ".mscz" && ext != ".mscx") continue;
      std::string stem = entry.path().stem().string();
      names_.push_back(stem);
      if (toMidi.size() > 1) toMidi += ",", back += ",";
      toMidi += "{\"in\": \"" + entry.path().string() + "\", \"out\": \"" + (dir_ / (stem + ".mid")).string() + "\"}";
      back += "{\"in\": \"" + (dir_ / (stem + ".musicxml")).string() + "\", \"out\": [\"" + (dir_ / (stem + ".back.mid")).string() +
              "\", \"" + (dir_ / (stem + ".back.mscx")).string() + "\"]}";
    }
    std::ofstream(dir_ / "to-midi.json") << toMidi << "]";
    std::ofstream(dir_ / "back.json") << back << "]";
    if (!mscore("to-midi.json")) return names_.clear();
    for (const std::string& name : names_) {
      std::string cmd = std::string(VELMORA_BIN) + " convert '" + (dir_ / (name + ".mid")).string() + "' -o '" +
                        (dir_ / (name + ".musicxml")).string() + "' >/dev/null 2>&1";
      converted_[name] = std::system(cmd.c_str()) == 0;
    }
    mscoreOk_ = mscore("back.json");
  }
  static bool mscore(const std::string& job) {
    std::string cmd = "cd '" + dir_.string() + "' && QT_QPA_PLATFORM=offscreen timeout 300 mscore3 -j " + job + " >>mscore.log 2>&1";
    return std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  static fs::path dir_;
  static std::vector<std::string> names_;
  static std::map<std::string, bool> converted_;
  static bool mscoreOk_;
};
fs::path MuseScoreOpensOurMusicXml::dir_;
std::vector<std::string> MuseScoreOpensOurMusicXml::names_;
std::map<std::string, bool> MuseScoreOpensOurMusicXml::converted_;
bool MuseScoreOpensOurMusicXml::mscoreOk_ = false;

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// MuseScore keeps every finger number the file writes, as its own fingering.
TEST_F(MuseScoreOpensOurMusicXml, FingersComeBack) {
  if (names_.empty()) GTEST_SKIP() << "MuseScore 3 or its demo scores are not installed";
  ASSERT_TRUE(mscoreOk_) << "MuseScore could not convert our MusicXML";
  for (const std::string& name : names_) {
    SCOPED_TRACE(name);
    Bytes xml = slurpBytes(dir_ / (name + ".musicxml")), back = slurpBytes(dir_ / (name + ".back.mscx"));
    std::string written(xml.begin(), xml.end()), read(back.begin(), back.end());
    size_t fingers = occurrences(written, "<fingering placement=");
    EXPECT_GT(fingers, 0u);
    EXPECT_EQ(occurrences(read, "<Fingering>"), fingers);
  }
}

// MuseScore reads every chord button back as a chord symbol, labelled M, m
// or 7, with the bass held under it as the symbol's bass.
TEST_F(MuseScoreOpensOurMusicXml, ChordButtonsComeBackAsChordSymbols) {
  if (names_.empty()) GTEST_SKIP() << "MuseScore 3 or its demo scores are not installed";
  ASSERT_TRUE(mscoreOk_) << "MuseScore could not convert our MusicXML";
  size_t all = 0, basses = 0;
  for (const std::string& name : names_) {
    SCOPED_TRACE(name);
    Bytes xml = slurpBytes(dir_ / (name + ".musicxml")), back = slurpBytes(dir_ / (name + ".back.mscx"));
    std::string written(xml.begin(), xml.end()), read(back.begin(), back.end());
    size_t harmonies = occurrences(written, "<harmony "), withBass = occurrences(written, "<bass><bass-step>");
    EXPECT_EQ(occurrences(read, "<Harmony>"), harmonies);
    EXPECT_EQ(occurrences(read, "<base>"), withBass);
    // Labelled as the staff labels the buttons.
    for (const char* kind : {"M", "m", "7"})
      EXPECT_EQ(occurrences(read, std::string("<name>") + kind + "</name>"), occurrences(written, std::string("text=\"") + kind + "\">"))
          << kind;
    all += harmonies;
    basses += withBass;
  }
  EXPECT_GT(all, 0u);
  EXPECT_GT(basses, 0u);
}

TEST_F(MuseScoreOpensOurMusicXml, SamePitchesAndOnsets) {
  if (names_.empty()) GTEST_SKIP() << "MuseScore 3 or its demo scores are not installed";
  ASSERT_TRUE(mscoreOk_) << "MuseScore could not convert our MusicXML";
  std::ifstream log(dir_ / "mscore.log");
  for (std::string line; std::getline(log, line);) EXPECT_EQ(line.find("Error"), std::string::npos) << line;
  for (const std::string& name : names_) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(converted_[name]);
    // What the staff shows: the project as the converter made it. MuseScore
    // plays one note where both hands hold the same pitch, so onsets and
    // pitches are compared as sets.
    Bytes midi = slurpBytes(dir_ / (name + ".mid"));
    auto project = api::importProject(name + ".mid", midi, api::ImportOptions{});
    ASSERT_TRUE(project.ok());
    Notation notation = projectNotation(*project);
    std::set<std::pair<Tick, int>> expected, graceTicks;
    std::vector<WrittenHead> heads = writtenHeads(notation);
    for (const WrittenHead& h : heads) expected.insert({h.tick, h.pitch});
    // Grace notes go with the note they lead to; those inside a note held to
    // the bar line have none in their bar and are not written.
    for (int staff = 0; staff < 2; ++staff)
      for (const GraceChord& g : notation.graces[staff]) {
        const auto& segments = notation.segments[staff];
        auto next = std::find_if(segments.begin(), segments.end(), [&](const Segment& s) { return s.tick >= g.tick; });
        if (next == segments.end() || barIndexAt(notation, next->tick) != barIndexAt(notation, g.tick)) continue;
        for (const Head& h : g.heads) expected.insert({g.tick, h.pitch}), graceTicks.insert({g.tick, 0});
      }
    // What MuseScore plays of our file; it sounds the bracketed hints too, with the segment they are written with.
    auto back = readMidi(slurpBytes(dir_ / (name + ".back.mid")));
    ASSERT_TRUE(back.ok()) << back.failure().message;
    ImportedScore played = midiToImported(*back);
    std::set<std::pair<Tick, int>> actual, hints;
    for (const NotationHint& h : notation.hints)
      for (const Segment& s : notation.segments[staffOf(h.hand)])
        if (!s.rest && s.tick <= h.tick && h.tick < s.end()) hints.insert({s.tick, h.pitch});
    for (const ImportedNote& n : played.notes) {
      std::pair<Tick, int> note{static_cast<Tick>(std::llround(n.tick)), n.pitch};
      if (!hints.count(note) || expected.count(note)) actual.insert(note);
    }
    std::vector<std::pair<Tick, int>> missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    // A pitch the other hand holds already sounds on: MuseScore plays one note per channel and pitch.
    std::erase_if(missing, [&](const std::pair<Tick, int>& m) {
      return std::any_of(heads.begin(), heads.end(), [&](const WrittenHead& h) {
        return h.pitch == m.second && h.tick < m.first && m.first < h.tick + h.dur;
      });
    });
    // Grace notes are played on the beat: the notes they lead to start a little later.
    std::erase_if(missing, [&](const std::pair<Tick, int>& m) {
      auto grace = graceTicks.lower_bound({m.first - notation.ppq / 4, 0});
      if (grace == graceTicks.end() || grace->first > m.first) return false;
      auto late = std::find_if(extra.begin(), extra.end(), [&](const std::pair<Tick, int>& e) {
        return e.second == m.second && e.first > m.first && e.first <= m.first + notation.ppq / 4;
      });
      if (late == extra.end()) return false;
      extra.erase(late);
      return true;
    });
    // A rolled chord is played spread: its notes after the first start a little later.
    std::set<std::pair<Tick, int>> rolled;
    for (int staff = 0; staff < 2; ++staff)
      for (const std::vector<Segment>* list : voicesOf(notation, staff))
        for (const Segment& s : *list)
          if (s.rolled)
            for (const Head& h : s.heads) rolled.insert({s.tick, h.pitch});
    std::erase_if(missing, [&](const std::pair<Tick, int>& m) {
      if (!rolled.count(m)) return false;
      auto late = std::find_if(extra.begin(), extra.end(), [&](const std::pair<Tick, int>& e) {
        return e.second == m.second && e.first > m.first && e.first <= m.first + notation.ppq / 2;
      });
      if (late == extra.end()) return false;
      extra.erase(late);
      return true;
    });
    EXPECT_TRUE(missing.empty() && extra.empty())
        << expected.size() << " notes written, " << actual.size() << " played; missing " << missing.size()
        << (missing.empty() ? "" : " (first at " + std::to_string(missing[0].first) + ", pitch " + std::to_string(missing[0].second) + ")")
        << ", extra " << extra.size()
        << (extra.empty() ? "" : " (first at " + std::to_string(extra[0].first) + ", pitch " + std::to_string(extra[0].second) + ")");
  }
}

// The command itself, without MuseScore: the file written, and a failed write.
TEST(ConvertToMusicXml, WritesTheScoreOrSaysWhyNot) {
  fs::path dir = fs::temp_directory_path() / ("velmora-convert-xml-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  velmora::testing::MidiTrackBuilder melody;
  for (int p : {72, 74, 76, 77}) melody.noteOn(0, 0, p).noteOff(480, 0, p);
  Bytes midi = velmora::testing::midiFile(480, {melody.endOfTrack()});
  std::ofstream(dir / "tune.mid", std::ios::binary).write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
  auto run = [&](const std::string& output) {
    std::string cmd = std::string(VELMORA_BIN) + " convert '" + (dir / "tune.mid").string() + "' -o '" + output + "' 2>'" +
                      (dir / "err").string() + "'";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(run((dir / "tune.musicxml").string()), 0);
  std::string xml = decodeUtf8(slurpBytes(dir / "tune.musicxml"));
  EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE score-partwise"));
  EXPECT_NE(xml.find("<work-title>tune</work-title>"), std::string::npos);  // titled like the file
  EXPECT_EQ(run((dir / "no-such-folder" / "tune.musicxml").string()), 1);
  EXPECT_NE(decodeUtf8(slurpBytes(dir / "err")).find("write-failed"), std::string::npos);
  EXPECT_EQ(run((dir / "tune.xml").string()), 2);  // only .musicxml names the score
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
