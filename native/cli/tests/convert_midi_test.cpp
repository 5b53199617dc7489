// `velmora convert SCORE -o OUT.mid`: the arrangement as played, read back
// through our own MIDI reader, holds the notes the playback timeline sounds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <tuple>

#include "core/import/midi/midi_reader.h"
#include "core/model/files/player_file.h"
#include "core/model/instrument/catalogue.h"
#include "core/playback/timeline.h"

namespace fs = std::filesystem;

namespace velmora {
namespace {

// Runs the built command line tool as a child process and judges it by exit code and output files.
// Each demo score is converted twice, to MIDI and to project JSON. The JSON is turned into a
// playback timeline in this process, and both sides are reduced to sets of (track, pitch, tick)
// that must be equal. A second test feeds in a truncated file and expects exit code 1 with no
// output left behind.
const char* kDemos = "/usr/share/mscore3-3.2/demos/";

Bytes slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

int convert(const fs::path& in, const fs::path& out) {
  std::string cmd = std::string(VELMORA_BIN) + " convert '" + in.string() + "' -o '" + out.string() + "' >/dev/null 2>&1";
  int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code. A child that did not exit normally gives
  // -1, which matches neither code the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConvertToMidi, RealScoresReadBackWithTheNotesPlaybackSounds) {
  fs::path dir = fs::temp_directory_path() / ("velmora-midi-" + std::to_string(getpid()));
  fs::create_directories(dir);
  int checked = 0;
  for (const char* name : {"Reunion.mscz", "Unclaimed_Gift.mscx"}) {
    fs::path score = fs::path(kDemos) / name;
    if (!fs::exists(score)) continue;
    ASSERT_EQ(convert(score, dir / "out.mid"), 0) << name;
    ASSERT_EQ(convert(score, dir / "out.json"), 0) << name;

    // What playback sounds: (hand track, pitch, start tick) of every reed of every press.
    Bytes text = slurp(dir / "out.json");
    Project project = projectFromJson(Json::parse(text.begin(), text.end()));
    // Must be set before buildPlayerDocument, since the document and the timeline's reeds follow
    // from the project.
    project.instrument = catalogueInstrument("button-accordion-b");
    PlayerDocument doc = buildPlayerDocument(project).document;
    PlaybackTimeline timeline = buildTimeline(doc);
    TempoMap tempo(doc.score.timeBase);
    // As a set, reeds that land on the same pitch and tick in one hand count once; lengths are not
    // compared.
    std::set<std::tuple<int, int, int64_t>> sounded;
    // Press starts are in seconds, so they go back through the tempo map and are rounded to whole
    // ticks for exact comparison. A press without reeds still counts, through one default Reed.
    for (const Press& p : timeline.presses)
      for (int pitch : p.pitches)
        for (const Reed& r : p.reeds.empty() ? std::vector<Reed>{Reed{}} : p.reeds)
          sounded.emplace(p.hand == "R" ? 1 : 2, pitch + r.offset, std::llround(tempo.secondsToTick(p.start)));

    auto raw = readMidi(slurp(dir / "out.mid"));
    ASSERT_TRUE(raw.ok()) << name << ": " << raw.failure().message;
    EXPECT_EQ(raw->timeBase.ppq, doc.score.timeBase.ppq);
    std::set<std::tuple<int, int, int64_t>> read;
    for (const auto& n : raw->notes) read.emplace(n.track, n.pitch, n.tick);
    EXPECT_EQ(read, sounded) << name;
    EXPECT_EQ(raw->timeBase.tempo.size(), doc.score.timeBase.tempo.size()) << name;
    ++checked;
  }
  fs::remove_all(dir);
  // Skips only when neither score was found; one is enough to count as a run.
  if (checked == 0) GTEST_SKIP() << "MuseScore's demo scores are not installed";
}

TEST(ConvertToMidi, UnreadableInputWritesNothing) {
  fs::path dir = fs::temp_directory_path() / ("velmora-midi-bad-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Only the four-byte chunk tag, without the length and header fields that must follow.
  std::ofstream(dir / "broken.mid", std::ios::binary) << "MThd";
  EXPECT_EQ(convert(dir / "broken.mid", dir / "out.mid"), 1);
  EXPECT_FALSE(fs::exists(dir / "out.mid"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora
